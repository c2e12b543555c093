#pragma once
// Reads a module's panel resources from the library file itself: they are text in a dedicated ELF section
// (kModuleResourceSection), so the library needs no export for them and the host needs not load it. The
// platform layer reads the section (platform/module_resources.h); the panels parse it.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/module_resources.h>

#include "host/PanelResources.h"

namespace host {

using platform::kMaxModuleFileSize;
using platform::kMaxResourceSectionSize;
using platform::kModuleResourceSection;

// The file is missing, is not a 64-bit little-endian ELF file, is malformed or lacks the section.
class ModuleResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of the named section of an ELF64 file, one per object file that put one there (split at each
// NUL, empty pieces left out). Every offset and size read from the file is checked against the file's size.
// Throws ModuleResourceError.
std::vector<std::string> ReadElfSection(const std::string& path, const std::string& sectionName);

// The parsed resources of a module file, from every text of its section. Throws ModuleResourceError or
// ResourceFormatError.
PanelResources ReadModuleResources(const std::string& libraryPath);

}  // namespace host
