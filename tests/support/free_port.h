#pragma once
// Ports for the processes a test or benchmark starts.

// A loopback port no one listens on, below the range the system hands out by itself; 0 when none is free.
int FreePort();
