/*
 * Reads the text entries of a named ELF section from a module file, turning a platform read
 * failure into a ModuleResourceError, and parses the module's resource section into panel
 * resources.
 */
#include "host/ModuleResources.h"

namespace host {

std::vector<std::string> ReadElfSection(const std::string& path, const std::string& sectionName) {
  std::vector<std::string> texts;
  std::string error;
  if (!platform::ReadElfSectionTexts(path, sectionName, texts, error)) throw ModuleResourceError(error);
  return texts;
}

PanelResources ReadModuleResources(const std::string& libraryPath) {
  return ParsePanelResources(ReadElfSection(libraryPath, kModuleResourceSection));
}

}  // namespace host
