#pragma once
// Folders and files on disk: creating folder paths level by level, free space, existence tests, forced
// deletes, whole-tree deletes, copies and moves. Failures are reported by result (0, false or an empty
// text) with errno set by the failing call.
#include <cstdint>
#include <string>

#include <platform/win_types.h>

using platform::DRIVE_CDROM;
using platform::DRIVE_FIXED;
using platform::DRIVE_NO_ROOT_DIR;
using platform::DRIVE_RAMDISK;
using platform::DRIVE_REMOTE;
using platform::DRIVE_REMOVABLE;
using platform::DRIVE_UNKNOWN;
using platform::FILE_ATTRIBUTE_DIRECTORY;

// Creates every missing level of `path` ("/" separates levels); 1 when the folder exists at the end, 0 at
// the first level that neither exists as a folder nor can be created (the levels made before stay).
int MakeDirectoryPath(const std::string& path);
// The same as MakeDirectoryPath, under its second name.
int CreateDirectoryPath2(const std::string& path);

// MiB (bytes) free for the caller on the volume that holds `path`; 0 on failure.
std::uint64_t FreeDiskSpaceMB(const std::string& path);
std::uint64_t FreeDiskBytes(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
constexpr bool HasDirectoryAttribute(std::uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// Volumes here are always mounted: true.
bool IsDriveReady(const std::string& path);

// Deletes a file (removes an empty folder); when refused for its permissions, makes it writable and tries
// once more.
bool DeleteFileForce(const std::string& path);
bool RemoveDirectoryForce(const std::string& path);
// Absolute folders only. Deletes every entry of the folder that is not a folder; true when none failed or
// the folder cannot be listed.
bool DeleteFilesInFolder(const std::string& folder);
// Absolute folders only. Deletes the folder with everything in it; symbolic links are removed, never
// followed. True only when everything went.
bool DeleteFolderTree(const std::string& folder);
// Whether a folder "~.tmp" cannot be created and removed again inside `folder`.
bool IsFolderReadOnly(const std::string& folder);
bool LastErrorIsAlreadyExists();
bool HasSubfolders(const std::string& folder);
bool IsFolderNonEmpty(const std::string& folder);

// The kind of volume that holds `path`, as one of the DRIVE_ numbers.
unsigned GetDriveTypeOfPath(const std::string& path);

std::string GetCurrentFolder();
// Absolute paths only.
bool SetCurrentFolder(const std::string& path);
// $TMPDIR, else /tmp; "/" when that is not an existing folder.
std::string GetTempFolder();

// Copies over an existing target; moves only to a name not in use; moves over an existing target.
bool CopyFileOver(const std::string& from, const std::string& to);
bool MoveFileSimple(const std::string& from, const std::string& to);
bool MoveFileOver(const std::string& from, const std::string& to);
