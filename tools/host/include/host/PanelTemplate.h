#pragma once
// A dialog template as the host reads it from a module's resources: the panel's size and font and its
// controls in template (tab) order, with the styles that decide how the panel behaves.
//
// Text form, one control per line (positions in dialog units: x y width height):
//   EDIT 1100 7 7 35 12 "" readonly
//   LABEL - 168 44 83 12 "Brand" right
// Kinds: EDIT LABEL CHECKBOX BUTTON GROUPBOX DROPLIST (no edit field) COMBOBOX (with an edit field) UPDOWN.
// The id is a decimal number or "-" for a control the code never addresses. Flags after the text:
// readonly, disabled, hidden, sorted, auto (an automatic check box), right (right-aligned label),
// digits (an edit taking digits only).
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ControlKind { Edit, Label, CheckBox, PushButton, GroupBox, DropList, ComboBox, UpDown };

// The id of a control that has none ("-" in the text form).
inline constexpr int kNoControlId = -1;

struct ControlTemplate {
  ControlKind kind = ControlKind::Label;
  int id = kNoControlId;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  bool readOnly = false;
  bool disabled = false;
  bool hidden = false;
  bool sorted = false;
  bool autoCheck = false;
  bool rightAligned = false;
  bool digitsOnly = false;

  bool operator==(const ControlTemplate&) const = default;
};

struct PanelTemplate {
  std::string name;
  int width = 0, height = 0;
  std::string fontName;
  int fontSize = 0;
  std::vector<ControlTemplate> controls;

  // The first control with this id, or nullptr.
  const ControlTemplate* Find(int id) const;
};

// A malformed line of resource text; `line` counts from 1 (0 when the text as a whole is at fault).
class ResourceFormatError : public std::runtime_error {
 public:
  ResourceFormatError(int line, const std::string& what);
  int line() const { return line_; }

 private:
  int line_;
};

// Parses one control line (leading blanks allowed); throws ResourceFormatError with `lineNumber`.
ControlTemplate ParseControlLine(std::string_view line, int lineNumber = 0);

// One word of a resource line; a quoted word comes back without its quotes and escapes.
struct ResourceWord {
  std::string text;
  bool quoted = false;
};

// Splits a line into words at blanks; a word in double quotes may hold blanks and the escapes \" and \\.
// Throws ResourceFormatError on an unterminated quote or a bad escape.
std::vector<ResourceWord> SplitResourceWords(std::string_view line, int lineNumber);

// Parses a whole decimal number within [min, max]; throws ResourceFormatError otherwise.
int ParseResourceNumber(std::string_view word, int min, int max, int lineNumber);

}  // namespace host
