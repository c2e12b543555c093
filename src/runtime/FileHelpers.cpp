/*
 * Small helpers over the platform file-system layer, some returning bool and some the int 1 or 0.
 * Folder walks go through ForEachEntry, which skips "." and "..". Forced deletes retry once after
 * making the entry writable. The delete helpers refuse relative paths and recurse only into
 * entries that IsRealFolder reports as folders.
 */
#include "runtime/FileHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include <platform/environment.h>
#include <platform/file_system.h>

#include "runtime/PathHelpers.h"

namespace {

// Calls `visit` with the name of every entry but "." and ".."; false when the folder cannot be listed.
bool ForEachEntry(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  std::vector<std::string> names;
  if (!platform::ListFolder(folder, names)) return false;
  for (const std::string& name : names) {
    if (name != "." && !IsDotDot(name)) visit(name);
  }
  return true;
}

bool IsRealFolder(const std::string& path) {
  // Passes false to KindOfEntry where PathExists and IsFile pass true; the delete helpers use this
  // test to decide whether to recurse.
  return platform::KindOfEntry(path, false) == platform::EntryKind::kFolder;
}

// errno is read right after the first remove, so it must be that call's own. Only EACCES or EPERM
// lead to mode 0666 and one more try; any other error, or a failed permission change, gives false
// at once.
bool RetryWritable(const std::string& path, bool (*remove)(const std::string&)) {
  if (remove(path)) return true;
  if (errno != EACCES && errno != EPERM) return false;
  if (!platform::SetPermissions(path, 0666)) return false;
  return remove(path);
}

}  // namespace

int MakeDirectoryPath(const std::string& path) {
  // 1 when the whole path exists afterwards, 0 on failure.
  return platform::MakeFolderPath(path, 0777) ? 1 : 0;
}

int CreateDirectoryPath2(const std::string& path) {
  return MakeDirectoryPath(path);
}

std::uint64_t FreeDiskBytes(const std::string& path) {
  return platform::FreeBytesOnVolume(path);
}

std::uint64_t FreeDiskSpaceMB(const std::string& path) {
  // Shifting right by 20 divides by 1,048,576 and rounds down: 1,572,864 free bytes gives 1.
  return FreeDiskBytes(path) >> 20;
}

bool PathExists(const std::string& path) {
  return platform::KindOfEntry(path, true) != platform::EntryKind::kMissing;
}

bool IsDirectory(const std::string& path) {
  return platform::IsFolder(path);
}

bool IsFile(const std::string& path) {
  // Only kOther counts, so a folder or a missing entry gives false.
  return platform::KindOfEntry(path, true) == platform::EntryKind::kOther;
}

bool IsDriveReady(const std::string&) {
  // Gives true for any path.
  return true;
}

bool DeleteFileForce(const std::string& path) {
  return RetryWritable(path, &platform::RemoveFile);
}

bool RemoveDirectoryForce(const std::string& path) {
  return RetryWritable(path, &platform::RemoveFolder);
}

bool DeleteFilesInFolder(const std::string& folder) {
  if (!IsAbsolutePath(folder)) return false;
  bool allDeleted = true;
  ForEachEntry(folder, [&](const std::string& name) {
    const std::string path = AppendPath(folder, name);
    // Subfolders are left in place. One failed delete makes the result false, but the rest are
    // still tried. A folder that cannot be listed deletes nothing and still gives true.
    if (!IsRealFolder(path) && !DeleteFileForce(path)) allDeleted = false;
  });
  return allDeleted;
}

bool DeleteFolderTree(const std::string& folder) {
  if (!IsAbsolutePath(folder) || !IsRealFolder(folder)) return false;
  bool allDeleted = true;
  const bool listed = ForEachEntry(folder, [&](const std::string& name) {
    const std::string path = AppendPath(folder, name);
    // Keeps going after a failure, so as much as possible is removed before the result turns
    // false.
    const bool deleted = IsRealFolder(path) ? DeleteFolderTree(path) : DeleteFileForce(path);
    allDeleted = allDeleted && deleted;
  });
  // The folder itself is removed only if it was listed and every entry inside it was deleted.
  return listed && allDeleted && RemoveDirectoryForce(folder);
}

bool IsFolderReadOnly(const std::string& folder) {
  const std::string probe = AppendPath(folder, "~.tmp");
  const bool made = CreateDirectoryPath2(probe) == 1;
  const bool removed = made && RemoveDirectoryForce(probe);
  // True when the probe folder cannot be made or cannot be removed; in the second case the probe
  // stays behind.
  return !(made && removed);
}

bool LastErrorIsAlreadyExists() {
  // Meaningful only right after the call that failed, before anything else sets errno.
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
  // Any entry but "." or ".." counts; a folder that cannot be listed gives false.
  ForEachEntry(folder, [&](const std::string&) { found = true; });
  return found;
}

unsigned GetDriveTypeOfPath(const std::string& path) {
  switch (platform::KindOfVolume(path)) {
    case platform::VolumeKind::kUnknown:
      return DRIVE_NO_ROOT_DIR;
    case platform::VolumeKind::kRemote:
      return DRIVE_REMOTE;
    case platform::VolumeKind::kRamDisk:
      return DRIVE_RAMDISK;
    case platform::VolumeKind::kOptical:
      return DRIVE_CDROM;
    case platform::VolumeKind::kFixed:
      // kFixed, and any value not named in a case, leave the switch and give DRIVE_FIXED.
      break;
  }
  return DRIVE_FIXED;
}

std::string GetCurrentFolder() {
  return platform::GetCurrentFolder();
}

bool SetCurrentFolder(const std::string& path) {
  return IsAbsolutePath(path) && platform::SetCurrentFolder(path);
}

std::string GetTempFolder() {
  const std::string configured = platform::EnvironmentValue("TMPDIR").value_or("");
  const std::string folder = !configured.empty() ? configured : "/tmp";
  // With TMPDIR unset or empty, "/tmp" is tried; if the chosen path is not a directory, "/" is
  // returned.
  return IsDirectory(folder) ? folder : "/";
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  return platform::CopyFileOver(from, to);
}

bool MoveFileSimple(const std::string& from, const std::string& to) {
  // Unlike MoveFileOver, which uses Rename, this goes through RenameNoReplace.
  return platform::RenameNoReplace(from, to);
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return platform::Rename(from, to);
}
