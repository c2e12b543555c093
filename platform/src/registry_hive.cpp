/*
 * Reads and writes a hive's text form. Parse takes the text line by line: "[...]" headers pick the
 * current key, and each "name"=data line is decoded by Unquote and ParseData into that key's
 * values. Format writes every key back out through Quote and FormatData. Keys and values sit in
 * maps keyed by their lower-cased path or name, while the stored path or name keeps the first
 * spelling given. Every path goes through NormalizePath before a lookup, so "A\\B\" and "A\B"
 * reach one key.
 */
#include "registry_hive.h"

#include <platform/registry.h>

#include <cstdio>
#include <sstream>

namespace platform::detail {
namespace {

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // ASCII only: other bytes, UTF-8 included, stay as they are, so names that differ only in
    // non-ASCII case stay distinct.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Quote(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // A control byte or DEL becomes \x and two upper-case digits, e.g. a tab (0x09) gives
      // "\x09", which Unquote reads back.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      // Bytes from 0x80 up are copied raw.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Reads a quoted text starting at `pos` (at the opening quote); moves `pos` past the closing quote.
bool Unquote(const std::string& line, std::size_t& pos, std::string& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash as the line's last character leaves the text unclosed.
    if (++pos >= line.size()) return false;
    if (line[pos] == '\\' || line[pos] == '"') {
      text += line[pos];
    } else if (line[pos] == 'x' && pos + 2 < line.size() && HexDigit(line[pos + 1]) >= 0 &&
               HexDigit(line[pos + 2]) >= 0) {
      // Exactly two hex digits, e.g. "\x41" gives 4*16+1 = 65; pos moves onto the second digit and
      // the loop's ++pos passes it.
      text += static_cast<char>(HexDigit(line[pos + 1]) * 16 + HexDigit(line[pos + 2]));
      pos += 2;
    } else {
      return false;
    }
  }
  // The line ended before a closing quote.
  return false;
}

bool ParseHexBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Pairs of hex digits separated by single commas, e.g. "01,02,ff" gives three bytes; an empty
    // text gives zero bytes and succeeds.
    if (pos + 1 >= text.size() || HexDigit(text[pos]) < 0 || HexDigit(text[pos + 1]) < 0) return false;
    bytes += static_cast<char>(HexDigit(text[pos]) * 16 + HexDigit(text[pos + 1]));
    pos += 2;
    if (pos < text.size() && text[pos++] != ',') return false;
    // Rejects a trailing comma, as in "01,".
    if (pos == text.size() && text.back() == ',') return false;
  }
  return true;
}

std::string DwordBytes(std::uint32_t value) {
  std::string bytes(4, '\0');
  // Little-endian: 0x00000011 gives the bytes 11 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Parses the data after "=" into a type and raw bytes.
bool ParseData(const std::string& data, std::uint32_t& type, std::string& bytes) {
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    type = REG_SZ;
    // The closing quote must end the data; anything after it fails.
    return Unquote(data, pos, bytes) && pos == data.size();
  }
  if (data.rfind("dword:", 0) == 0) {
    const std::string digits = data.substr(6);
    // Exactly eight digits, e.g. "dword:00000011" gives 17.
    if (digits.size() != 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    type = REG_DWORD;
    bytes = DwordBytes(value);
    return true;
  }
  if (data.rfind("hex(", 0) == 0) {
    const std::size_t close = data.find("):");
    // close == 4 is "hex():", with no type digits.
    if (close == std::string::npos || close == 4) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i < close; ++i) {
      // At most eight digits, so the type fits 32 bits; "hex(3):01,02,ff" gives type 3.
      if (HexDigit(data[i]) < 0 || i - 4 >= 8) return false;
      value = value * 16 + static_cast<std::uint32_t>(HexDigit(data[i]));
    }
    type = value;
    return ParseHexBytes(data.substr(close + 2), bytes);
  }
  if (data.rfind("hex:", 0) == 0) {
    type = REG_BINARY;
    return ParseHexBytes(data.substr(4), bytes);
  }
  return false;
}

std::string FormatData(const RegistryValue& value) {
  char buffer[32];
  if (value.type == REG_SZ) return Quote(value.bytes);
  // A REG_DWORD whose data is not exactly four bytes falls through to the hex form, so it still
  // reads back unchanged.
  if (value.type == REG_DWORD && value.bytes.size() == 4) {
    std::uint32_t number = 0;
    // Rebuilds the number from the little-endian bytes, starting at the most significant one,
    // bytes[3].
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.bytes[i]);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
    return buffer;
  }
  // Every other type is written with its number in lower-case hex, so a "hex:" line comes back as
  // "hex(N):" with REG_BINARY's number.
  std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
  std::string out = buffer;
  for (std::size_t i = 0; i < value.bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x",
                  static_cast<unsigned char>(value.bytes[i]));
    out += buffer;
  }
  return out;
}

}  // namespace

std::string RegistryHive::NormalizePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::optional<RegistryHive> RegistryHive::Parse(const std::string& text, std::string& error) {
  RegistryHive hive;
  Key* current = nullptr;
  // An editor may start the file with a UTF-8 byte-order mark.
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  std::istringstream lines(text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                               ? text.substr(kByteOrderMark.size())
                               : text);
  std::string line;
  // number counts every line, blank and comment lines included, so the error names the file's own
  // line.
  for (int number = 1; std::getline(lines, line); ++number) {
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blanks left at a line's end by hand edits mean nothing: nothing written ends in one.
    while (!line.empty() && IsBlank(line.back())) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // A line with '[' but no closing ']' falls through to the value parse and fails there.
    if (line.front() == '[' && line.back() == ']') {
      // "[]" holds the values of the hive's root key.
      current = &hive.KeyFor(NormalizePath(line.substr(1, line.size() - 2)));
      continue;
    }
    RegistryValue value;
    std::size_t pos = 0;
    const auto skipBlanks = [&line, &pos] {
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
    };
    // A value line before any key header fails.
    bool parsed = current != nullptr && Unquote(line, pos, value.name);
    if (parsed) skipBlanks();
    parsed = parsed && pos < line.size() && line[pos] == '=';
    if (parsed) {
      ++pos;
      skipBlanks();
    }
    if (!parsed || !ParseData(line.substr(pos), value.type, value.bytes)) {
      error = "line " + std::to_string(number);
      return std::nullopt;
    }
    // A name given twice keeps its first spelling and takes the last data, as two writes of it would.
    RegistryValue& stored = current->values[Lower(value.name)];
    if (stored.name.empty()) stored.name = std::move(value.name);
    stored.type = value.type;
    stored.bytes = std::move(value.bytes);
  }
  return hive;
}

std::string RegistryHive::Format() const {
  std::string out;
  // Keys come out ordered by lower-cased path, each followed by a blank line; a key without values
  // still gets its header, so keys made by AddKey survive a round trip.
  for (const auto& [lowered, key] : keys_) {
    out += "[" + key.path + "]\n";
    for (const auto& [name, value] : key.values) out += Quote(value.name) + "=" + FormatData(value) + "\n";
    out += "\n";
  }
  return out;
}

bool RegistryHive::HasKey(const std::string& path) const {
  const std::string lowered = Lower(NormalizePath(path));
  // For a stored "a\b\c" only, HasKey("A\B") looks for "a\b\"; lower_bound lands on "a\b\c", which
  // starts with it, so the key counts as existing.
  if (lowered.empty() || keys_.count(lowered) != 0) return true;  // the empty path is the hive's root
  const std::string parent = lowered + "\\";
  const auto child = keys_.lower_bound(parent);
  return child != keys_.end() && child->first.rfind(parent, 0) == 0;
}

bool RegistryHive::AddKey(const std::string& path) {
  // Also false for a parent of an existing key, or the empty root path.
  if (HasKey(path)) return false;
  KeyFor(NormalizePath(path));
  return true;
}

const RegistryValue* RegistryHive::FindValue(const std::string& path, const std::string& name) const {
  const auto key = keys_.find(Lower(NormalizePath(path)));
  // A key that exists only through its sub-keys has no entry here, so it yields nullptr.
  if (key == keys_.end()) return nullptr;
  const auto value = key->second.values.find(Lower(name));
  return value == key->second.values.end() ? nullptr : &value->second;
}

void RegistryHive::SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                            std::string bytes) {
  // Creates the key when it is absent.
  auto& values = KeyFor(NormalizePath(path)).values;
  RegistryValue& value = values[Lower(name)];
  if (value.name.empty()) value.name = name;
  value.type = type;
  value.bytes = std::move(bytes);
}

std::size_t RegistryHive::ValueCount() const {
  std::size_t count = 0;
  for (const auto& entry : keys_) count += entry.second.values.size();
  return count;
}

RegistryHive::Key& RegistryHive::KeyFor(const std::string& path) {
  // Expects a normalised path; every caller normalises first.
  Key& key = keys_[Lower(path)];
  // The root's path stays empty, so Format writes it as "[]".
  if (key.path.empty()) key.path = path;
  return key;
}

}  // namespace platform::detail
