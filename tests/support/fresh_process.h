#pragma once
// For a test case that needs what a process sets up only once (a setting read on first use): the case runs
// again, alone, in a new process of this test program, so the whole program also passes in one process.
namespace relio::test {

// True in the new process, where the caller goes on with the case. In the calling process: starts the new
// one, waits for it, adds a failure when it did not pass, and answers false (the caller returns).
bool InFreshProcess();

}  // namespace relio::test
