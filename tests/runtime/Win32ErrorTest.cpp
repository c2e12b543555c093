/*
 * Tests that CWin32Error keeps a numeric code, the text FormatWin32Message gives for that code,
 * and an optional context string, and that copies keep all three. A default-constructed error
 * takes its code from the last failed system call, so `open` failing with ENOENT gives
 * ERROR_FILE_NOT_FOUND. ResourceSource throws this error, with the key name in its context, when
 * the key resource cannot be found.
 */
#include "runtime/Win32Error.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "runtime/ResourceSource.h"

namespace {

TEST(CWin32Error, CarriesTheCodeTheSystemTextAndTheContext) {
  // Each case gives a code, a context and the expected text. A code OR'd with kSystemErrorBit
  // takes the text of that errno. Codes with no known meaning (99999, with or without the bit, and
  // all ones) give empty text.
  struct Case {
    std::uint32_t code;
    const char* context;
    std::string message;
  } cases[] = {
      {platform::ERROR_FILE_NOT_FOUND, "opening the key", std::strerror(ENOENT)},
      {platform::ERROR_INVALID_HANDLE, nullptr, std::strerror(EBADF)},
      {platform::ERROR_ALREADY_EXISTS, "creating the event", std::strerror(EEXIST)},
      {platform::kSystemErrorBit | EAGAIN, nullptr, std::strerror(EAGAIN)},
      {99999, "no such number", ""},
      {platform::kSystemErrorBit | 99999, "no such system error", ""},
      {0xFFFFFFFFu, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FormatWin32Message(c.code), c.message);
    const CWin32Error error(c.code, c.context);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(std::string(error.what()), c.message);
    // A null context must read back as an empty string, not a null pointer.
    EXPECT_EQ(std::string(error.Context()), c.context ? c.context : "");

    const CWin32Error copy(error);
    EXPECT_EQ(copy.Code(), c.code);
    EXPECT_EQ(std::string(copy.what()), c.message);
    EXPECT_EQ(std::string(copy.Context()), std::string(error.Context()));
  }
  // The known code must give non-empty text, so the table cannot pass with every message empty.
  EXPECT_FALSE(FormatWin32Message(platform::ERROR_FILE_NOT_FOUND).empty());
}

TEST(CWin32Error, TheDefaultFormTakesTheLastErrorOfTheFailedCall) {
  // The failing call must come first and nothing may run between it and the default construction,
  // or the last error would no longer be ENOENT.
  ASSERT_EQ(::open("/nonexistent/relio/file", O_RDONLY), -1);
  const CWin32Error error;
  EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(platform::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(std::string(error.what()), std::strerror(ENOENT));
  EXPECT_EQ(std::string(error.Context()), "");
}

TEST(CWin32Error, AMissingKeyResourceThrowsItWithTheLastErrorSet) {
  // Clears errno so that any error seen afterwards can only come from the ResourceSource attempt.
  errno = 0;
  try {
    qivsign::ResourceSource source("KEYNAME", "/some/module.so", nullptr);
    FAIL() << "a key resource was found";
  } catch (const CWin32Error& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(platform::ERROR_FILE_NOT_FOUND));
    EXPECT_NE(std::string(error.Context()).find("KEYNAME"), std::string::npos);
    // Throwing leaves the last error set, so a new default error built inside the handler reads
    // the same code.
    EXPECT_EQ(CWin32Error().Code(), static_cast<std::uint32_t>(platform::ERROR_FILE_NOT_FOUND));
  }
}

}  // namespace
