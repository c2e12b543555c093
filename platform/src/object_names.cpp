/*
 * Turns object names into POSIX shared-memory names under a prefix read from the environment. Each
 * byte outside [A-Za-z0-9._-] becomes three characters, and an encoding that grows too long is
 * shortened with a hash, so the result stays bounded.
 */
#include "object_names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform::detail {
namespace {

constexpr std::size_t kMaxRawName = 260;
constexpr std::size_t kMaxEncodedName = 240;
// Example: a 300-byte encoding keeps its first 180 bytes and gains 17 more (a tilde and 16 hex
// digits), 197 in all, within the 240 limit; the hash is taken of the raw name, so names that
// share those 180 bytes still get different tails unless their hashes collide.
constexpr std::size_t kKeptWhenHashed = 180;

bool IsKeptByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Encode(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (IsKeptByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string ObjectPrefix() {
  const char* prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : "vantorel.";
}

std::string SharedObjectName(const std::string& name) {
  return SharedObjectName(name, ObjectPrefix());
}

std::string SharedObjectName(const std::string& name, const std::string& prefix) {
  if (name.size() > kMaxRawName) return {};
  std::string encoded = Encode(name);
  if (encoded.size() > kMaxEncodedName) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llX", static_cast<unsigned long long>(Fnv1a64(name)));
    encoded = encoded.substr(0, kKeptWhenHashed) + hash;
  }
  return "/" + prefix + encoded;
}

std::string NamespaceLockName(const std::string& prefix) {
  return "/" + prefix + "%lock";
}

}  // namespace platform::detail
