#pragma once
// Runs code in a forked child and reports how it ended, so that tests can exercise other processes and
// other users without leaving the test process changed.
#include <functional>

namespace relio::test {

// The child's exit code, or 128 + signal when it was killed; -1 when fork failed.
int RunInChild(const std::function<int()>& body);

// As RunInChild, but the child first drops to the unprivileged user and group 65534 when running as root.
int RunAsUnprivilegedChild(const std::function<int()>& body);

// Lets an unprivileged child reach the files below the scratch folder: opens the folder for traversal.
void OpenScratchToOtherUsers();

}  // namespace relio::test
