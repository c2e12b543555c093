#include <platform/thread_locale.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// The longest multibyte character of the calling thread's locale: 1 in "C", 6 in a UTF-8 locale.
std::size_t LongestCharacter() {
  return MB_CUR_MAX;
}

TEST(ThreadCharacterLocale, FollowsTheEnvironmentOnItsOwnThreadWhileItLives) {
  struct Case {
    const char* environment;
    std::size_t inside;
  } cases[] = {
      {"C.UTF-8", 6}, {"xx_NOWHERE.NONE", 1},  // cannot be loaded: the thread keeps the process locale
  };
  ASSERT_EQ(LongestCharacter(), 1u) << "the process locale is expected to be \"C\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    ::setenv("LC_ALL", c.environment, 1);
    std::size_t inside = 0;
    std::size_t otherThread = 0;
    std::size_t after = 0;
    std::thread([&] {
      {
        platform::ThreadCharacterLocale locale;
        inside = LongestCharacter();
        std::thread([&] { otherThread = LongestCharacter(); }).join();
      }
      after = LongestCharacter();
    }).join();
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(otherThread, 1u);
    EXPECT_EQ(after, 1u);
  }
  ::unsetenv("LC_ALL");
}

}  // namespace
