#pragma once
// Folder paths and volumes: the folder part of a path, creating every missing level of a folder path, and
// the free space of a volume. Failures set errno.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// The folder part of `path` ("/" separates levels): "." without a separator, "/" for a top-level entry.
std::string FolderOfPath(const std::string& path);

// Creates every missing level of `path` with `mode`; true when the folder exists at the end, false at the
// first level that neither exists as a folder nor can be created (the levels made before stay).
bool MakeFolderPath(const std::string& path, mode_t mode);

// Whether `path` names a folder (following links).
bool IsFolder(const std::string& path);

// Bytes free for the caller on the volume that holds `path`; 0 on failure.
std::uint64_t FreeBytesOnVolume(const std::string& path);

}  // namespace platform
