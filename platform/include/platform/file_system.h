#pragma once
// Folder paths, entries and volumes: the folder and name parts of a path, creating every missing level of a
// folder path, listing, creating, resizing, removing and renaming entries, their access and times, the
// current folder, and the free space and kind of a volume.
// Failures set errno.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The folder part of `path` ("/" separates levels): "." without a separator, "/" for a top-level entry.
std::string FolderOfPath(const std::string& path);

// The name part of `path`: everything after its last "/" (the whole path without one, "" when it ends in
// one).
std::string NameOfPath(const std::string& path);

// Creates every missing level of `path` with `mode`; true when the folder exists at the end, false at the
// first level that neither exists as a folder nor can be created (the levels made before stay).
bool MakeFolderPath(const std::string& path, mode_t mode);

// Whether `path` names a folder (following links).
bool IsFolder(const std::string& path);

// The absolute path of the existing entry `path` names, with every symbolic link, "." and ".." resolved;
// "" on failure.
std::string ResolvePath(const std::string& path);

// Bytes free for the caller on the volume that holds `path`; 0 on failure.
std::uint64_t FreeBytesOnVolume(const std::string& path);

// What a path names: nothing (or it cannot be examined), a folder, or any other entry.
enum class EntryKind { kMissing, kFolder, kOther };

// The kind of entry `path` names; `followLinks` false examines a symbolic link itself.
EntryKind KindOfEntry(const std::string& path, bool followLinks);

// The names of every entry of `folder` in the order the system lists them, "." and ".." included; false (and
// `names` left empty) when the folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Whether `path` itself names a regular file: a symbolic link answers false, whatever it leads to.
bool IsRegularFile(const std::string& path);

// Sets the permission bits of `path` to `mode`.
bool SetPermissions(const std::string& path, mode_t mode);

// Removes the file (or symbolic link) `path`.
bool RemoveFile(const std::string& path);

// Removes the empty folder `path`.
bool RemoveFolder(const std::string& path);

// Cuts the file `path` to `size` bytes, or extends it with zero bytes to that size.
bool ResizeFile(const std::string& path, std::uint64_t size);

// Creates `path` as a new empty file with `mode`; fails (EEXIST) when an entry of that name exists, a
// symbolic link included.
bool CreateNewFile(const std::string& path, mode_t mode);

// Creates a new empty file of mode 0600 named `prefix` followed by six characters that no entry has yet;
// its path, or "" on failure.
std::string CreateUniqueFile(const std::string& prefix);

// Whether this process (by its effective ids) may write the regular file `path` or, when no entry has that
// name, create one in its folder. A symbolic link or any other kind of entry in its place answers false.
bool CanWriteOrCreateFile(const std::string& path);

// The last modification time of the entry `path` names (following links), in seconds since 1970 UTC.
bool ModificationTimeOf(const std::string& path, std::int64_t& seconds);

// The kind of volume that holds `path`, from its file-system type; kUnknown when it cannot be examined.
enum class VolumeKind { kUnknown, kRemote, kRamDisk, kOptical, kFixed };
VolumeKind KindOfVolume(const std::string& path);

// The calling process's current folder; "" on failure.
std::string GetCurrentFolder();

// Makes `path` the calling process's current folder.
bool SetCurrentFolder(const std::string& path);

// Gives `from` the name `to`; fails with EEXIST when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Gives `from` the name `to`, replacing an entry of that name.
bool Rename(const std::string& from, const std::string& to);

// Copies the file `from` to `to`, replacing a file of that name.
bool CopyFileOver(const std::string& from, const std::string& to);

}  // namespace platform
