// A settings hive file as a hand edit or a damaged disk leaves it, then read and written through the
// registry calls. Every key and value the file names is opened and queried (sizes, short buffers); then a
// value is written. A file that takes the write still serves every value read before it, unchanged, and
// the new one; a file that refuses it (corrupt) is left byte for byte as it was. The hive folder is this
// process's own (fuzz_isolation.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <platform/registry.h>

namespace {

using namespace platform;

constexpr std::size_t kMaxNames = 8;

struct ValueRead {
  std::string key;
  std::string name;
  long status = 0;
  std::uint32_t type = 0;
  std::string bytes;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `path` may name the key the probe value is written to, or its parent: those are left out of the
// comparison, as the write makes them.
bool IsProbeKey(const std::string& path) {
  std::string letters;
  for (char c : path) {
    if (c != '\\') letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return letters == "fuzz" || letters == "fuzzprobe";
}

// The key paths ("[...]" lines) and value names (the quoted text a line starts with) the text seems to
// name: a rough reading of its own, so that what the registry reads is asked for by name.
void NamesIn(const std::string& text, std::vector<std::string>& keys, std::vector<std::string>& values) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string path = line.substr(1, line.size() - 2);
      if (keys.size() < kMaxNames && !IsProbeKey(path)) keys.push_back(path);
    } else if (!line.empty() && line.front() == '"' && values.size() < kMaxNames) {
      std::string name;
      for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        name += line[i];
      }
      values.push_back(name);
    }
  }
  values.push_back("");  // the key's unnamed value
}

// Queries a value as callers do: its size first, then a buffer of that size, and a buffer one byte short.
ValueRead Query(HKEY key, const std::string& path, const std::string& name) {
  ValueRead read;
  read.key = path;
  read.name = name;
  std::uint32_t size = 0;
  read.status = RegQueryValueExA(key, name.c_str(), nullptr, &read.type, nullptr, &size);
  if (read.status != ERROR_SUCCESS) return read;
  std::vector<std::uint8_t> buffer(size + 1, 0xA5);
  std::uint32_t got = size;
  std::uint32_t type = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer.data(), &got) != ERROR_SUCCESS ||
      got != size || type != read.type || buffer[size] != 0xA5) {
    std::abort();
  }
  read.bytes.assign(buffer.begin(), buffer.begin() + size);
  if (size > 0) {
    std::uint32_t shortSize = size - 1;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, buffer.data(), &shortSize) != ERROR_MORE_DATA ||
        shortSize != size) {
      std::abort();
    }
  }
  return read;
}

std::vector<ValueRead> ReadAll(const std::vector<std::string>& keys, const std::vector<std::string>& names) {
  std::vector<ValueRead> reads;
  for (const std::string& path : keys) {
    HKEY key = nullptr;
    const long status = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
      ValueRead missing;
      missing.key = path;
      missing.status = status;
      reads.push_back(missing);
      continue;
    }
    for (const std::string& name : names) reads.push_back(Query(key, path, name));
    if (RegCloseKey(key) != ERROR_SUCCESS) std::abort();
  }
  return reads;
}

bool operator==(const ValueRead& a, const ValueRead& b) {
  return a.key == b.key && a.name == b.name && a.status == b.status && a.type == b.type && a.bytes == b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string hive = RegistryHivePath(HKEY_CURRENT_USER);
  std::ofstream(hive, std::ios::binary | std::ios::trunc) << text;

  std::vector<std::string> keys;
  std::vector<std::string> names;
  NamesIn(text, keys, names);
  const std::vector<ValueRead> before = ReadAll(keys, names);

  HKEY key = nullptr;
  const long created = RegCreateKeyExA(HKEY_CURRENT_USER, "Fuzz\\Probe", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (created == ERROR_REGISTRY_CORRUPT) {
    if (ReadWhole(hive) != text) std::abort();  // a file that cannot be read is never overwritten
    return 0;
  }
  if (created != ERROR_SUCCESS) std::abort();
  const std::uint8_t probe[4] = {1, 2, 3, 4};
  if (RegSetValueExA(key, "FuzzProbe", 0, REG_DWORD, probe, sizeof probe) != ERROR_SUCCESS) std::abort();
  const ValueRead written = Query(key, "Fuzz\\Probe", "fuzzprobe");
  if (RegCloseKey(key) != ERROR_SUCCESS) std::abort();
  if (written.status != ERROR_SUCCESS || written.type != REG_DWORD || written.bytes != "\x01\x02\x03\x04") {
    std::abort();
  }
  // The rewrite kept everything the file held, and made nothing of it appear.
  if (ReadAll(keys, names) != before) std::abort();
  return 0;
}
