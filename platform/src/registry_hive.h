#pragma once
// The content of one hive file: keys with their values, in the text form
//
//   [SOFTWARE\Qiv\Vantorel\Debug]
//   "DebugLevel"="3"
//   "DebugOptions"=dword:00000011
//   "Blob"=hex(3):01,02,ff
//
// Strings escape '\', '"' and control bytes (\xHH). The values of the hive's root key stand under "[]".
// Names compare case-insensitively (ASCII) and keep the case of their first writer; a file that names a key
// or value twice reads as written in its order (the first line's spelling, the last line's data). Blank
// lines and lines starting with ';' are ignored. Reading also takes what hand edits leave: a UTF-8
// byte-order mark at the start, blanks (spaces, tabs) at a line's end and around '='; writing adds none.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

struct RegistryValue {
  std::string name;
  std::uint32_t type = 0;
  std::string bytes;  // the raw data; a REG_SZ text without its terminating NUL
};

class RegistryHive {
 public:
  // Parses a hive file's text; on failure `error` names the line and nothing is returned.
  static std::optional<RegistryHive> Parse(const std::string& text, std::string& error);
  std::string Format() const;

  // Key paths are normalised: repeated, leading and trailing backslashes are dropped.
  static std::string NormalizePath(const std::string& path);

  // A key exists when it or one of its sub-keys was created.
  bool HasKey(const std::string& path) const;
  // Adds an empty key; false when it existed.
  bool AddKey(const std::string& path);
  const RegistryValue* FindValue(const std::string& path, const std::string& name) const;
  void SetValue(const std::string& path, const std::string& name, std::uint32_t type, std::string bytes);

  std::size_t KeyCount() const { return keys_.size(); }
  std::size_t ValueCount() const;

 private:
  struct Key {
    std::string path;
    std::map<std::string, RegistryValue> values;  // by lower-cased name
  };

  Key& KeyFor(const std::string& path);

  std::map<std::string, Key> keys_;  // by lower-cased path
};

}  // namespace platform::detail
