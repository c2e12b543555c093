/*
 * Writes one file into a folder reached from a root without following symbolic links, through a
 * hidden temporary name. OpenFolder walks plain names one descriptor at a time, Create makes the
 * temporary file, and Write and SetTimes act on it. Commit closes the file and renames it onto the
 * final name. Discard, run by the destructor and before a new Create or OpenFolder, removes an
 * uncommitted temporary file. Failures leave errno for the caller.
 */
#include <platform/confined_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "write_all.h"

namespace platform {
namespace {

std::atomic<unsigned> g_temporaryNumber{0};
// The longest file name (one level of a path) the system takes.
constexpr std::size_t kMaxFileName = 255;

timespec ToTimespec(std::uint64_t fileTime) {
  // Times before kFileTimeOf1970 become the epoch. Units are 100 ns apart, so kFileTimeOf1970 +
  // 15000000 gives 1 s and 500000000 ns.
  if (fileTime < kFileTimeOf1970) return timespec{0, 0};
  const std::uint64_t since1970 = fileTime - kFileTimeOf1970;
  return timespec{static_cast<time_t>(since1970 / 10000000ull),
                  static_cast<long>(since1970 % 10000000ull * 100)};
}

}  // namespace

ConfinedFileWriter::~ConfinedFileWriter() {
  Discard();
  CloseFolder();
}

// Accepts only a single path component, never a separator, an embedded NUL, "." or "..".
bool ConfinedFileWriter::IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void ConfinedFileWriter::CloseFolder() {
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

void ConfinedFileWriter::Discard() {
  if (file_ < 0) return;
  // errno is restored so that the cleanup's close and unlinkat do not replace the error that led
  // to it.
  const int saved = errno;
  ::close(file_);
  file_ = -1;
  ::unlinkat(folder_, temporaryName_.c_str(), 0);
  errno = saved;
}

bool ConfinedFileWriter::OpenFolder(const std::string& root, const std::vector<std::string>& folders) {
  Discard();
  CloseFolder();
  folder_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return false;
  for (const std::string& name : folders) {
    if (!IsPlainName(name)) {
      CloseFolder();
      errno = EINVAL;
      return false;
    }
    // An existing entry is accepted. If it is not a folder, the openat below fails with ENOTDIR.
    if (::mkdirat(folder_, name.c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      CloseFolder();
      errno = error;
      return false;
    }
    // O_NOFOLLOW: a symbolic link in place of the folder is refused (ELOOP), never entered.
    const int next = ::openat(folder_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is taken before CloseFolder, whose close could change it.
    const int error = errno;
    CloseFolder();
    if (next < 0) {
      errno = error;
      return false;
    }
    folder_ = next;
  }
  return true;
}

bool ConfinedFileWriter::Create(const std::string& name) {
  Discard();
  if (folder_ < 0 || !IsPlainName(name)) {
    errno = EINVAL;
    return false;
  }
  name_ = name;
  // "." + name + ".<pid>.<n>.part", the name cut so that the whole stays a valid file name: the process id
  // and the running number keep it unique.
  const std::string suffix = "." + std::to_string(::getpid()) + "." +
                             std::to_string(g_temporaryNumber.fetch_add(1, std::memory_order_relaxed)) +
                             ".part";
  // Keeps the whole name within kMaxFileName: one dot, the cut name and the suffix. A 12-character
  // suffix such as ".1234.0.part" leaves room for 242 characters of the name.
  temporaryName_ = "." + name.substr(0, kMaxFileName - 1 - suffix.size()) + suffix;
  // O_EXCL refuses any existing entry of that name, a link included, instead of reusing it.
  file_ =
      ::openat(folder_, temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  return file_ >= 0;
}

bool ConfinedFileWriter::Write(const void* data, std::size_t size) {
  if (file_ < 0) {
    errno = EBADF;
    return false;
  }
  return detail::WriteAll(file_, data, size);
}

bool ConfinedFileWriter::SetTimes(const FileTimes& times) {
  if (file_ < 0) {
    errno = EBADF;
    return false;
  }
  const timespec both[2] = {ToTimespec(times.lastAccess), ToTimespec(times.lastWrite)};
  return ::futimens(file_, both) == 0;
}

bool ConfinedFileWriter::Commit() {
  if (file_ < 0) {
    errno = EBADF;
    return false;
  }
  const bool closed = ::close(file_) == 0;
  file_ = -1;
  // If the close or the rename fails, the temporary file is removed and the error from that call
  // is kept.
  if (!closed || ::renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder_, temporaryName_.c_str(), 0);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace platform
