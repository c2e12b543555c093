/*
 * Wraps POSIX and Linux file-system calls as plain functions. Most report failure by a false or
 * empty result, with errno left as the call set it. The path helpers split on the last '/'.
 * MakeFolderPath builds a path one level at a time through IsFolderOrMade. The rest are thin
 * wrappers over single calls such as stat, statfs, open and rename.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace platform {
namespace {

// File-system types linux/magic.h does not name.
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kIso9660Magic = 0x9660;

// Tolerates a concurrent maker: EEXIST counts as success only if the entry now is a folder.
// Otherwise mkdir's errno is restored, since IsFolder may have changed it.
bool IsFolderOrMade(const std::string& path, mode_t mode) {
  if (IsFolder(path)) return true;
  if (::mkdir(path.c_str(), mode) == 0) return true;
  const int error = errno;
  if (error == EEXIST && IsFolder(path)) return true;  // made by someone else meanwhile
  errno = error;
  return false;
}

}  // namespace

// "a/b" gives "a", "/a" gives "/", "a" gives ".", and "a/b/" gives "a/b", since only the last '/'
// counts.
std::string FolderOfPath(const std::string& path) {
  const std::size_t separator = path.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? "/" : path.substr(0, separator);
}

// Empty for a path ending in '/'.
std::string NameOfPath(const std::string& path) {
  const std::size_t separator = path.find_last_of('/');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool MakeFolderPath(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Leading slashes are skipped. For "/x//y" the loop makes "/x", passes over the empty part
  // between the slashes, then makes "/x//y".
  std::size_t level = path.find_first_not_of('/');  // the root always exists
  while (level < path.size()) {
    std::size_t end = path.find('/', level);
    if (end == std::string::npos) end = path.size();
    // Stops at the first level that is neither a folder nor makeable, leaving the levels already
    // made in place.
    if (end > level && !IsFolderOrMade(path.substr(0, end), mode)) return false;
    level = end + 1;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string ResolvePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::uint64_t FreeBytesOnVolume(const std::string& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return 0;
  // Counts only the blocks free to unprivileged users; a result of 0 also stands for failure.
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

EntryKind KindOfEntry(const std::string& path, bool followLinks) {
  struct stat status {};
  const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (result != 0) return EntryKind::kMissing;
  // Without followLinks a link is kOther itself, even one pointing to a folder.
  return S_ISDIR(status.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  // The names include "." and ".." in the order readdir gives them.
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  // lstat is used, so a link to a regular file does not count as one.
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool SetPermissions(const std::string& path, mode_t mode) {
  return ::chmod(path.c_str(), mode) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool ResizeFile(const std::string& path, std::uint64_t size) {
  // Larger sizes would turn negative as off_t, so they fail with EFBIG instead.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    return false;
  }
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool CreateNewFile(const std::string& path, mode_t mode) {
  // O_EXCL makes it fail when anything exists at path, a link included; the umask narrows the
  // mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string CreateUniqueFile(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  // mkostemp replaces the six X's in place and creates the file exclusively; the random part goes
  // right after the prefix.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  ::close(fd);
  return path;
}

bool CanWriteOrCreateFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    // An existing entry must be a regular file, not a link, and writable by the effective ids.
    return S_ISREG(status.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  }
  if (errno != ENOENT) return false;
  // A missing file needs write and search rights on its folder. An lstat failure other than ENOENT
  // gives false.
  return ::faccessat(AT_FDCWD, FolderOfPath(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool ModificationTimeOf(const std::string& path, std::int64_t& seconds) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  seconds = status.st_mtime;
  return true;
}

VolumeKind KindOfVolume(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return VolumeKind::kUnknown;
  // Any unlisted type, unknown ones included, is kFixed; kUnknown means statfs failed.
  switch (static_cast<long>(volume.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kCifsMagic:
    case kSmb2Magic:
      return VolumeKind::kRemote;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return VolumeKind::kRamDisk;
    case kIso9660Magic:
      return VolumeKind::kOptical;
    default:
      return VolumeKind::kFixed;
  }
}

std::string GetCurrentFolder() {
  std::vector<char> buffer(4096);
  // ERANGE means the buffer was too small, so it doubles and the call retries; other errors give
  // empty.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool SetCurrentFolder(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // Fails with EEXIST rather than replacing an existing target.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
  // Replaces an existing target.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  // The error_code's value is passed on as errno.
  if (error) errno = error.value();
  return !error;
}

}  // namespace platform
