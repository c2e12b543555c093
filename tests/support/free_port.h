#pragma once
// Ports for the processes a test or benchmark starts.

// A loopback port no one listens on, below the range the system hands out by itself; 0 when none is free.
// A probe only: another process may take the port before the caller listens. A server that listens with
// address reuse (every server of the system does) can be given a port held until it listens: ReservedPort.
int FreePort();
