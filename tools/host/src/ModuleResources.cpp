#include "host/ModuleResources.h"

namespace host {

std::string ReadElfSection(const std::string& path, const std::string& sectionName) {
  std::string text;
  std::string error;
  if (!platform::ReadElfSectionText(path, sectionName, text, error)) throw ModuleResourceError(error);
  return text;
}

PanelResources ReadModuleResources(const std::string& libraryPath) {
  return ParsePanelResources(ReadElfSection(libraryPath, kModuleResourceSection));
}

}  // namespace host
