#pragma once
// Folders and files on disk: creating folder paths level by level, free space, existence tests, forced
// deletes, whole-tree deletes, copies and moves. Failures are reported by result (0, false or an empty
// text) with errno set by the failing call.
#include <cstdint>
#include <string>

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
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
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

// Kinds of volume, as Windows numbers them.
constexpr unsigned DRIVE_UNKNOWN = 0;
constexpr unsigned DRIVE_NO_ROOT_DIR = 1;
constexpr unsigned DRIVE_REMOVABLE = 2;
constexpr unsigned DRIVE_FIXED = 3;
constexpr unsigned DRIVE_REMOTE = 4;
constexpr unsigned DRIVE_CDROM = 5;
constexpr unsigned DRIVE_RAMDISK = 6;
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
