/*
 * Splits resource lines into bare and quoted words and builds ControlTemplate values from control
 * lines; it also defines the ResourceFormatError thrown by all of this parsing. SplitResourceWords
 * tokenizes a line, ParseResourceNumber checks that a word is a decimal in a range, and
 * ParseControlLine combines the two with tables of control kinds and flag words.
 * PanelTemplate::Find looks a control up by id.
 */
#include "host/PanelTemplate.h"

#include <charconv>
#include <map>

namespace host {
namespace {

// Dialog units of a position or size: generous, but far from any overflow.
constexpr int kMaxUnits = 32767;
// Control ids as the templates hold them (16-bit).
constexpr int kMaxControlId = 65535;

// A line of 0 or less gets no prefix; the multi-text parser relies on this to build its own.
std::string AtLine(int line, const std::string& what) {
  return line > 0 ? "line " + std::to_string(line) + ": " + what : what;
}

const std::map<std::string_view, ControlKind>& KindsByName() {
  // A function-local static is built on first use and shared by all later calls.
  static const std::map<std::string_view, ControlKind> kinds = {
      {"EDIT", ControlKind::Edit},         {"LABEL", ControlKind::Label},
      {"CHECKBOX", ControlKind::CheckBox}, {"BUTTON", ControlKind::PushButton},
      {"GROUPBOX", ControlKind::GroupBox}, {"DROPLIST", ControlKind::DropList},
      {"COMBOBOX", ControlKind::ComboBox}, {"UPDOWN", ControlKind::UpDown},
  };
  return kinds;
}

void ApplyFlag(ControlTemplate& control, const ResourceWord& word, int lineNumber) {
  // Each flag word names one bool member to set. Lookup is case-sensitive, so the flags are
  // lowercase only.
  static const std::map<std::string_view, bool ControlTemplate::*> flags = {
      {"readonly", &ControlTemplate::readOnly}, {"disabled", &ControlTemplate::disabled},
      {"hidden", &ControlTemplate::hidden},     {"sorted", &ControlTemplate::sorted},
      {"auto", &ControlTemplate::autoCheck},    {"right", &ControlTemplate::rightAligned},
      {"digits", &ControlTemplate::digitsOnly},
  };
  // A quoted word is never treated as a flag, even if its text matches one.
  const auto found = word.quoted ? flags.end() : flags.find(word.text);
  if (found == flags.end()) throw ResourceFormatError(lineNumber, "unknown flag '" + word.text + "'");
  control.*(found->second) = true;
}

}  // namespace

// A linear scan that returns the first match. Find(kNoControlId) returns the first control that
// has no id.
const ControlTemplate* PanelTemplate::Find(int id) const {
  for (const auto& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

ResourceFormatError::ResourceFormatError(int line, const std::string& what)
    : std::runtime_error(AtLine(line, what)), line_(line) {}

// Blanks are space, tab and CR. For instance, EDIT 10 "Say \"hi\"" readonly gives the words EDIT,
// 10, a quoted Say "hi", and readonly. An empty "" gives an empty quoted word.
std::vector<ResourceWord> SplitResourceWords(std::string_view line, int lineNumber) {
  std::vector<ResourceWord> words;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    if (at == line.size()) return words;
    ResourceWord word;
    if (line[at] != '"') {
      const std::size_t end = line.find_first_of(" \t\r", at);
      word.text = std::string(line.substr(at, end == std::string_view::npos ? line.npos : end - at));
      at = end == std::string_view::npos ? line.size() : end;
      words.push_back(std::move(word));
      continue;
    }
    word.quoted = true;
    for (++at;; ++at) {
      if (at >= line.size()) throw ResourceFormatError(lineNumber, "unterminated quoted text");
      const char c = line[at];
      if (c == '"') break;
      if (c == '\\') {
        if (at + 1 >= line.size() || (line[at + 1] != '"' && line[at + 1] != '\\')) {
          throw ResourceFormatError(lineNumber, "bad escape in quoted text");
        }
        ++at;
      }
      word.text += line[at];
    }
    ++at;
    // Rejects text glued after a closing quote, such as "a"b.
    if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
      throw ResourceFormatError(lineNumber, "quoted text must be followed by a blank");
    }
    words.push_back(std::move(word));
  }
}

int ParseResourceNumber(std::string_view word, int min, int max, int lineNumber) {
  int value = 0;
  const char* end = word.data() + word.size();
  // from_chars reads base 10. It accepts a leading '-' but not '+', and a value too large for int
  // is reported as an error instead of wrapping. stop != end rejects trailing text such as "12px".
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  if (word.empty() || error != std::errc() || stop != end || value < min || value > max) {
    throw ResourceFormatError(lineNumber, "bad number '" + std::string(word) + "'");
  }
  return value;
}

// A typical line is BUTTON 100 4 40 50 14 "OK" disabled: kind, id, x, y, width, height, quoted
// text, then any flags.
ControlTemplate ParseControlLine(std::string_view line, int lineNumber) {
  const auto words = SplitResourceWords(line, lineNumber);
  if (words.size() < 7)
    throw ResourceFormatError(lineNumber, "a control needs kind, id, x, y, width, height, text");
  const auto kind = words[0].quoted ? KindsByName().end() : KindsByName().find(words[0].text);
  if (kind == KindsByName().end()) {
    throw ResourceFormatError(lineNumber, "unknown control kind '" + words[0].text + "'");
  }
  if (!words[6].quoted) throw ResourceFormatError(lineNumber, "the control's text must be quoted");

  ControlTemplate control;
  control.kind = kind->second;
  // Only a bare "-" means no id; a quoted "-" goes to number parsing and fails.
  control.id = words[1].text == "-" && !words[1].quoted
                   ? kNoControlId
                   : ParseResourceNumber(words[1].text, 0, kMaxControlId, lineNumber);
  control.x = ParseResourceNumber(words[2].text, 0, kMaxUnits, lineNumber);
  control.y = ParseResourceNumber(words[3].text, 0, kMaxUnits, lineNumber);
  control.width = ParseResourceNumber(words[4].text, 0, kMaxUnits, lineNumber);
  control.height = ParseResourceNumber(words[5].text, 0, kMaxUnits, lineNumber);
  control.text = words[6].text;
  // Every word after the text must be a flag; repeating one simply sets it again.
  for (std::size_t i = 7; i < words.size(); ++i) ApplyFlag(control, words[i], lineNumber);
  return control;
}

}  // namespace host
