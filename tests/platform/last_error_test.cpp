#include <platform/last_error.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace platform;

// A failed system call is told in the Windows numbers, and those the Windows-shaped calls name come out as
// such.
TEST(LastError, SystemErrorsAreToldAsWindowsNumbers) {
  struct Case {
    int system;
    long windows;
  } cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EBADF, ERROR_INVALID_HANDLE},
      {ESRCH, ERROR_INVALID_HANDLE},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EEXIST, ERROR_ALREADY_EXISTS},
      {EPERM, ERROR_NOT_OWNER},
      {ETIMEDOUT, ERROR_TIMEOUT},
      {EIO, ERROR_IO_DEVICE},
      // No Windows number: the system's own, marked as such, never a Windows number of another meaning.
      {EAGAIN, static_cast<long>(kSystemErrorBit | EAGAIN)},
      {ECONNREFUSED, static_cast<long>(kSystemErrorBit | ECONNREFUSED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    errno = c.system;
    EXPECT_EQ(GetLastError(), c.windows);
    EXPECT_EQ(LastErrorOfSystemError(c.system), static_cast<std::uint32_t>(c.windows));
  }
  ASSERT_EQ(::close(-1), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What SetLastError sets, GetLastError gives back unchanged, also a number with no system error of its
// meaning; a failing call after it replaces it.
TEST(LastError, SetLastErrorRoundTrips) {
  for (const long code :
       {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE, ERROR_ALREADY_EXISTS, ERROR_TIMEOUT,
        ERROR_REGISTRY_CORRUPT, 77L, static_cast<long>(kSystemErrorBit | EAGAIN)}) {
    SCOPED_TRACE(code);
    SetLastError(static_cast<int>(code));
    EXPECT_EQ(GetLastError(), code);
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(errno, EEXIST);
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(errno, EBADF);
  SetLastError(77);
  ASSERT_EQ(::close(-1), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Every error the system sets has a text under the number GetLastError gives for it; numbers that stand for
// no error it knows have none.
TEST(LastError, EveryNumberTheSystemSetsHasItsText) {
  int known = 0;
  for (int error = 1; error < 4096; ++error) {
    if (strerrorname_np(error) == nullptr) continue;
    ++known;
    SCOPED_TRACE(strerrorname_np(error));
    const std::uint32_t number = LastErrorOfSystemError(error);
    EXPECT_FALSE(LastErrorText(number).empty());
    // The text of the error the number stands for (where errors share a number, the first of them).
    SetLastError(static_cast<int>(number));
    const int meaning = errno;
    EXPECT_EQ(LastErrorText(number), std::strerror(meaning));
    EXPECT_EQ(LastErrorOfSystemError(meaning), number);
  }
  EXPECT_GT(known, 100);
  EXPECT_EQ(LastErrorText(ERROR_ALREADY_EXISTS), std::strerror(EEXIST));
  EXPECT_EQ(LastErrorText(ERROR_INVALID_HANDLE), std::strerror(EBADF));
  EXPECT_EQ(LastErrorText(0), "");
  EXPECT_EQ(LastErrorText(77), "");
  EXPECT_EQ(LastErrorText(kSystemErrorBit | 5000), "");
  EXPECT_EQ(LastErrorText(kSystemErrorBit | EEXIST), "") << "EEXIST is told as ERROR_ALREADY_EXISTS only";
}

}  // namespace
