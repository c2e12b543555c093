#pragma once
// The resources a module carries for its setup panels: dialog templates, small bitmaps and the version
// record, parsed from their text form:
//
//   DIALOG IDD_RELIO_SETUP 390 244 "MS Sans Serif" 8
//     EDIT 1100 7 7 35 12 "" readonly          (one control per line, see PanelTemplate.h)
//   END
//   BITMAP RELIO 15 15
//     666666666666666                          (one row per line, one hex palette index per pixel)
//   END
//   VERSION 0.0.0.0
//     CompanyName "Company"                    (one string per line)
//   END
//
// Blank lines and lines starting with '#' are ignored. Keywords, and names within their kind, compare
// without regard to ASCII case, as the resource lookup does; names are unique within their kind. "KEY"
// blocks (keys the module carries, platform/module_resources.h) are passed over. A module file may carry
// several such texts (one per object file that has resources): every block must end within its own text,
// names are unique across all of them and one VERSION record is kept in all.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/PanelTemplate.h"

namespace host {

// A 4-bit bitmap over the standard 16-colour palette (6 is dark cyan, 9 red).
struct PanelBitmap {
  std::string name;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // palette indexes, row by row from the top

  unsigned char At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct VersionRecord {
  std::string fileVersion;                     // "major.minor.build.revision"
  std::map<std::string, std::string> strings;  // e.g. "CompanyName" -> "Company"
};

// Orders names by their ASCII lower-case form.
struct NameLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct PanelResources {
  std::map<std::string, PanelTemplate, NameLessIgnoringCase> dialogs;
  std::map<std::string, PanelBitmap, NameLessIgnoringCase> bitmaps;
  VersionRecord version;

  const PanelTemplate* FindDialog(const std::string& name) const;
  const PanelBitmap* FindBitmap(const std::string& name) const;
};

// Throws ResourceFormatError naming the offending line (and, for several texts, the text).
PanelResources ParsePanelResources(std::string_view text);
PanelResources ParsePanelResources(const std::vector<std::string>& texts);

}  // namespace host
