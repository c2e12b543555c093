#include "platform/file_system.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace platform {
namespace {

bool IsFolderOrMade(const std::string& path, mode_t mode) {
  if (IsFolder(path)) return true;
  if (::mkdir(path.c_str(), mode) == 0) return true;
  const int error = errno;
  if (error == EEXIST && IsFolder(path)) return true;  // made by someone else meanwhile
  errno = error;
  return false;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const std::size_t separator = path.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? "/" : path.substr(0, separator);
}

bool MakeFolderPath(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::size_t level = path.find_first_not_of('/');  // the root always exists
  while (level < path.size()) {
    std::size_t end = path.find('/', level);
    if (end == std::string::npos) end = path.size();
    if (end > level && !IsFolderOrMade(path.substr(0, end), mode)) return false;
    level = end + 1;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::uint64_t FreeBytesOnVolume(const std::string& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return 0;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace platform
