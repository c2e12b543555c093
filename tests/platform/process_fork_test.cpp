/*
 * Checks that handlers registered with RunInForkedChild run in a child after fork, in registration
 * order, and never in the parent. Each handler appends one letter, so the child expects "ab".
 */
#include <platform/process_fork.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// The handlers that ran in this process, in their order.
char g_ran[8] = {};
// g_count is the next free slot, and the zero-filled g_ran stays NUL-terminated after two letters.
std::size_t g_count = 0;

void First() {
  g_ran[g_count++] = 'a';
}

void Second() {
  g_ran[g_count++] = 'b';
}

TEST(ProcessFork, HandlersRunInTheForkedChildInTheirOrder) {
  ASSERT_TRUE(platform::RunInForkedChild(&First));
  ASSERT_TRUE(platform::RunInForkedChild(&Second));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(std::strcmp(g_ran, "ab") == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not run both handlers in order";
  EXPECT_STREQ(g_ran, "") << "the parent ran a child handler";
}

}  // namespace
