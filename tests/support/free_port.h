#pragma once
// Ports for the processes a test or benchmark starts.

// A loopback port no one listens on: bound to port 0 and released.
int FreePort();
