// Whether a descriptor is a terminal decides whether the runner reads its input as lines and asks its
// question there: only a terminal counts, not a pipe, a file or a closed descriptor.
#include <platform/standard_streams.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

TEST(StandardStreams, OnlyATerminalIsATerminal) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(platform::IsTerminal(pipeFds[0]));
  EXPECT_FALSE(platform::IsTerminal(pipeFds[1]));
  EXPECT_FALSE(platform::IsTerminal(file));
  EXPECT_FALSE(platform::IsTerminal(-1));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(file);

  const int primary = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (primary < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(::grantpt(primary), 0);
  ASSERT_EQ(::unlockpt(primary), 0);
  const int secondary = ::open(::ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(secondary, 0);
  EXPECT_TRUE(platform::IsTerminal(secondary));
  EXPECT_TRUE(platform::IsTerminal(primary));
  ::close(secondary);
  ::close(primary);
}

}  // namespace
