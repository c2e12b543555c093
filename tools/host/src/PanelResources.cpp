/*
 * Reads panel resource text into a PanelResources set of named dialogs, named bitmaps and at most
 * one version record. LineReader hands out lines that are neither blank nor comments and counts
 * every physical line, so errors point at the real line. ParseText upper-cases the first word of
 * each header line and passes the same reader to a block parser, which pulls body lines until a
 * line reading END. Repeated dialog or bitmap names are rejected, and so is a second VERSION.
 * Every failure is a ResourceFormatError; the many-text overload shares one result across all
 * texts and names which text failed.
 */
#include "host/PanelResources.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace host {
namespace {

// Upper bound for a dialog's width and height; the lower bound is 1.
constexpr int kMaxPanelUnits = 32767;
constexpr int kMaxFontSize = 72;
constexpr int kMaxBitmapSide = 256;

// ASCII only: other bytes pass through unchanged, so keyword matching does not depend on the
// locale.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks the text line by line, skipping blank and comment lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next meaningful line, or nullopt at the end.
  std::optional<std::string_view> Next() {
    while (at_ < text_.size()) {
      // With no trailing newline, end is the text size and at_ becomes size + 1, which ends the
      // loop. For "A\nB", "A" is read and at_ becomes 2; then "B" is read and at_ becomes 4.
      const std::size_t end = std::min(text_.find('\n', at_), text_.size());
      const std::string_view line = text_.substr(at_, end - at_);
      at_ = end + 1;
      // Skipped blank and comment lines are counted too, so number_ is the 1-based line of the
      // text just returned.
      ++number_;
      // Only leading blanks are stripped here. A '#' starts a comment only when it is the first
      // non-blank character.
      const std::size_t first = line.find_first_not_of(" \t\r");
      if (first != std::string_view::npos && line[first] != '#') return line.substr(first);
    }
    return std::nullopt;
  }

  // The body line of a block opened by `opener`: nullopt at its END.
  std::optional<std::string_view> NextInBlock(const std::string& opener) {
    const auto line = Next();
    // Running out of text inside a block is an error, reported at the last line counted.
    if (!line) throw ResourceFormatError(number_, opener + " is not closed by END");
    if (IsEnd(*line)) return std::nullopt;
    return line;
  }

  int number() const { return number_; }

 private:
  static bool IsEnd(std::string_view line) {
    // Next has already stripped leading blanks, so after trimming trailing ones the whole line
    // must be exactly "END", in capitals.
    return line.substr(0, line.find_last_not_of(" \t\r") + 1) == "END";
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

// The count must match exactly, so extra trailing words are rejected as well as missing ones.
void ExpectWords(const std::vector<ResourceWord>& words, std::size_t count, const char* form, int line) {
  if (words.size() != count) throw ResourceFormatError(line, std::string("expected ") + form);
}

// The name, width and height that follow the keyword of a DIALOG or BITMAP header.
template <typename Item>
void ParseNameAndSize(const std::vector<ResourceWord>& header, int maxSide, int line, Item& item) {
  // Callers run ExpectWords first, which guarantees that words 1 to 3 exist. The name is taken
  // whether or not it was quoted.
  item.name = header[1].text;
  item.width = ParseResourceNumber(header[2].text, 1, maxSide, line);
  item.height = ParseResourceNumber(header[3].text, 1, maxSide, line);
}

PanelTemplate ParseDialog(const std::vector<ResourceWord>& header, LineReader& reader) {
  const int line = reader.number();
  ExpectWords(header, 6, "DIALOG name width height \"font\" size", line);
  PanelTemplate dialog;
  ParseNameAndSize(header, kMaxPanelUnits, line, dialog);
  dialog.fontName = header[4].text;
  dialog.fontSize = ParseResourceNumber(header[5].text, 1, kMaxFontSize, line);
  // The ids seen so far, so that a dialog of many controls is read in linear time.
  std::unordered_set<int> ids;
  while (const auto body = reader.NextInBlock("DIALOG " + dialog.name)) {
    dialog.controls.push_back(ParseControlLine(*body, reader.number()));
    const int id = dialog.controls.back().id;
    // Controls written with "-" share kNoControlId and may repeat. Any other id must be unique
    // within this dialog only, not across dialogs.
    if (id != kNoControlId && !ids.insert(id).second) {
      throw ResourceFormatError(reader.number(), "control id " + std::to_string(id) + " used twice");
    }
  }
  return dialog;
}

// Maps one hex digit, in either case, to a palette index from 0 to 15.
unsigned char PaletteIndex(char digit, int line) {
  if (digit >= '0' && digit <= '9') return static_cast<unsigned char>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<unsigned char>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<unsigned char>(digit - 'a' + 10);
  throw ResourceFormatError(line, std::string("bad palette index '") + digit + "'");
}

PanelBitmap ParseBitmap(const std::vector<ResourceWord>& header, LineReader& reader) {
  const int line = reader.number();
  ExpectWords(header, 4, "BITMAP name width height", line);
  PanelBitmap bitmap;
  ParseNameAndSize(header, kMaxBitmapSide, line, bitmap);
  const auto sizeMismatch = [&] {
    return ResourceFormatError(reader.number(), "bitmap " + bitmap.name + " does not match its size");
  };
  int rows = 0;
  while (const auto body = reader.NextInBlock("BITMAP " + bitmap.name)) {
    // Leading blanks were already removed by Next, so neither indentation nor trailing blanks
    // count toward the row's width.
    const std::string_view row = body->substr(0, body->find_last_not_of(" \t\r") + 1);
    // A row beyond the height fails as soon as it is read. For width 3 and height 2, the rows
    // "012" and "34F" give six indices, stored row by row.
    if (++rows > bitmap.height || row.size() != static_cast<std::size_t>(bitmap.width)) throw sizeMismatch();
    for (const char digit : row) bitmap.pixels.push_back(PaletteIndex(digit, reader.number()));
  }
  // Catches a block that ends with fewer rows than the height.
  if (rows != bitmap.height) throw sizeMismatch();
  return bitmap;
}

VersionRecord ParseVersion(const std::vector<ResourceWord>& header, LineReader& reader) {
  ExpectWords(header, 2, "VERSION a.b.c.d", reader.number());
  VersionRecord version;
  version.fileVersion = header[1].text;
  while (const auto body = reader.NextInBlock("VERSION")) {
    const auto words = SplitResourceWords(*body, reader.number());
    // The name must be bare and the value quoted. A repeated name overwrites the earlier value.
    if (words.size() != 2 || words[0].quoted || !words[1].quoted) {
      throw ResourceFormatError(reader.number(), "expected Name \"value\"");
    }
    version.strings[words[0].text] = words[1].text;
  }
  return version;
}

template <typename Items, typename Item>
void AddUnique(Items& items, Item item, int line) {
  // The name is copied first because item is moved into the map below.
  const std::string name = item.name;
  // emplace never replaces an existing entry; a false second means the name is already taken.
  if (!items.emplace(name, std::move(item)).second) {
    throw ResourceFormatError(line, "'" + name + "' defined twice");
  }
}

// Parses one resource text into `resources`; a VERSION record is taken while `haveVersion` is false.
void ParseText(std::string_view text, PanelResources& resources, bool& haveVersion) {
  LineReader reader(text);
  while (const auto line = reader.Next()) {
    const int number = reader.number();
    // Next never returns a blank line, so the header has at least one word and front() is valid.
    const auto header = SplitResourceWords(*line, number);
    std::string keyword = header.front().text;
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), AsciiUpper);
    if (keyword == "DIALOG") {
      AddUnique(resources.dialogs, ParseDialog(header, reader), number);
    } else if (keyword == "BITMAP") {
      AddUnique(resources.bitmaps, ParseBitmap(header, reader), number);
    } else if (keyword == "VERSION" && !haveVersion) {
      resources.version = ParseVersion(header, reader);
      haveVersion = true;
    } else if (keyword == "KEY") {
      // A key the module carries for its signatures: not a panel's.
      while (reader.NextInBlock(keyword)) {
      }
    } else {
      throw ResourceFormatError(number, "unexpected '" + keyword + "'");
    }
  }
}

}  // namespace

const PanelTemplate* PanelResources::FindDialog(const std::string& name) const {
  const auto found = dialogs.find(name);
  // The pointer refers into the map and stays valid while the entry does.
  return found == dialogs.end() ? nullptr : &found->second;
}

const PanelBitmap* PanelResources::FindBitmap(const std::string& name) const {
  const auto found = bitmaps.find(name);
  return found == bitmaps.end() ? nullptr : &found->second;
}

// Compares after ASCII upper-casing, so "abc" sorts before "ABD" and a prefix sorts before the
// longer name.
bool NameLessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiUpper(x) < AsciiUpper(y); });
}

PanelResources ParsePanelResources(std::string_view text) {
  PanelResources resources;
  bool haveVersion = false;
  ParseText(text, resources, haveVersion);
  return resources;
}

PanelResources ParsePanelResources(const std::vector<std::string>& texts) {
  PanelResources resources;
  // One result and one flag serve every text, so a name defined in two texts, or a second VERSION
  // in any text, is an error.
  bool haveVersion = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    try {
      ParseText(texts[i], resources, haveVersion);
    } catch (const ResourceFormatError& error) {
      // A single text keeps its error unchanged, just like the one-text overload.
      if (texts.size() == 1) throw;
      // The line number counts within the text named.
      throw ResourceFormatError(0, "resource text " + std::to_string(i + 1) + ", " + error.what());
    }
  }
  return resources;
}

}  // namespace host
