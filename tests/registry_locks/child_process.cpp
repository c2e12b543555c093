/*
 * Forks a child to run a body and turns the way the child ended into one int. When asked and
 * running as root, the child first switches to user and group 65534.
 */
#include "child_process.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "test_env.h"

namespace relio::test {
namespace {

constexpr uid_t kNobody = 65534;

int Run(const std::function<int()>& body, bool dropPrivileges) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int code = 100;
    try {
      // Supplementary groups and the gid are changed before the uid, because once the uid is
      // dropped the process may no longer change them. Exit code 101 reports a failed switch, and
      // 102 reports a std::exception escaping the body.
      if (dropPrivileges && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(101);
      }
      code = body();
    } catch (const std::exception&) {
      code = 102;
    }
    ::_exit(code);
  }
  int status = 0;
  // The wait is retried on EINTR, so a signal arriving meanwhile does not lose the child's status.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A killed child reports 128 plus the signal number, as shells do.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
  return Run(body, false);
}

int RunAsUnprivilegedChild(const std::function<int()>& body) {
  return Run(body, true);
}

void OpenScratchToOtherUsers() {
  ::chmod(ScratchDir().c_str(), 0711);
}

}  // namespace relio::test
