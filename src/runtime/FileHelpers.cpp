#include "runtime/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <platform/file_system.h>

#include "runtime/PathHelpers.h"

namespace {

constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kIso9660Magic = 0x9660;

// Calls `visit` with the name of every entry but "." and ".."; false when the folder cannot be listed.
bool ForEachEntry(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && !IsDotDot(name)) names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) visit(name);
  return true;
}

bool IsRealFolder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool RetryWritable(const std::string& path, int (*remove)(const char*)) {
  if (remove(path.c_str()) == 0) return true;
  if (errno != EACCES && errno != EPERM) return false;
  if (::chmod(path.c_str(), 0666) != 0) return false;
  return remove(path.c_str()) == 0;
}

}  // namespace

int MakeDirectoryPath(const std::string& path) {
  return platform::MakeFolderPath(path, 0777) ? 1 : 0;
}

int CreateDirectoryPath2(const std::string& path) {
  return MakeDirectoryPath(path);
}

std::uint64_t FreeDiskBytes(const std::string& path) {
  return platform::FreeBytesOnVolume(path);
}

std::uint64_t FreeDiskSpaceMB(const std::string& path) {
  return FreeDiskBytes(path) >> 20;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool IsDirectory(const std::string& path) {
  return platform::IsFolder(path);
}

bool IsFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool IsDriveReady(const std::string&) {
  return true;
}

bool DeleteFileForce(const std::string& path) {
  return RetryWritable(path, &::unlink);
}

bool RemoveDirectoryForce(const std::string& path) {
  return RetryWritable(path, &::rmdir);
}

bool DeleteFilesInFolder(const std::string& folder) {
  if (!IsAbsolutePath(folder)) return false;
  bool allDeleted = true;
  ForEachEntry(folder, [&](const std::string& name) {
    const std::string path = AppendPath(folder, name);
    if (!IsRealFolder(path) && !DeleteFileForce(path)) allDeleted = false;
  });
  return allDeleted;
}

bool DeleteFolderTree(const std::string& folder) {
  if (!IsAbsolutePath(folder) || !IsRealFolder(folder)) return false;
  bool allDeleted = true;
  const bool listed = ForEachEntry(folder, [&](const std::string& name) {
    const std::string path = AppendPath(folder, name);
    const bool deleted = IsRealFolder(path) ? DeleteFolderTree(path) : DeleteFileForce(path);
    allDeleted = allDeleted && deleted;
  });
  return listed && allDeleted && RemoveDirectoryForce(folder);
}

bool IsFolderReadOnly(const std::string& folder) {
  const std::string probe = AppendPath(folder, "~.tmp");
  const bool made = CreateDirectoryPath2(probe) == 1;
  const bool removed = made && RemoveDirectoryForce(probe);
  return !(made && removed);
}

bool LastErrorIsAlreadyExists() {
  return errno == EEXIST;
}

bool HasSubfolders(const std::string& folder) {
  bool found = false;
  ForEachEntry(folder,
               [&](const std::string& name) { found = found || IsRealFolder(AppendPath(folder, name)); });
  return found;
}

bool IsFolderNonEmpty(const std::string& folder) {
  bool found = false;
  ForEachEntry(folder, [&](const std::string&) { found = true; });
  return found;
}

unsigned GetDriveTypeOfPath(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return DRIVE_NO_ROOT_DIR;
  switch (static_cast<long>(volume.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kCifsMagic:
    case kSmb2Magic:
      return DRIVE_REMOTE;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return DRIVE_RAMDISK;
    case kIso9660Magic:
      return DRIVE_CDROM;
    default:
      return DRIVE_FIXED;
  }
}

std::string GetCurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool SetCurrentFolder(const std::string& path) {
  return IsAbsolutePath(path) && ::chdir(path.c_str()) == 0;
}

std::string GetTempFolder() {
  const char* configured = std::getenv("TMPDIR");
  const std::string folder = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  return IsDirectory(folder) ? folder : "/";
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) errno = error.value();
  return !error;
}

bool MoveFileSimple(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
