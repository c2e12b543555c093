/*
 * String-array helpers: a linear search, sorting either by text through strcoll (so the current
 * locale decides the order) or by the leading integer, with up to two companion arrays reordered
 * along with the keys, and the extraction of one separator-delimited field from a string.
 */
#include "runtime/StringArrayHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// atoi's reading of the leading integer, saturated instead of overflowing.
int LeadingNumber(const std::string& text) {
  // strtoll stops at the first character that is not part of the number and gives 0 when there is
  // none, so "12abc" reads 12 and "abc" reads 0.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int CompareKeys(const std::string& a, const std::string& b, bool numeric) {
  if (numeric) {
    const int x = LeadingNumber(a);
    const int y = LeadingNumber(b);
    // Gives -1, 0 or 1 without subtracting, which could overflow for values near INT_MIN and
    // INT_MAX.
    return (x > y) - (x < y);
  }
  return std::strcoll(a.c_str(), b.c_str());
}

}  // namespace

int FindString(const std::vector<std::string>& array, const std::string& text) {
  const auto found = std::find(array.begin(), array.end(), text);
  // Index of the first equal entry, or -1; later duplicates are not reported.
  return found == array.end() ? -1 : static_cast<int>(found - array.begin());
}

void SortStringArrays(std::vector<std::string>& keys, bool numeric, std::vector<std::string>* second,
                      std::vector<std::string>* third) {
  if (second == nullptr && third == nullptr) {
    // std::sort is not stable, so keys that compare equal, such as "7a" and "7b" in numeric mode,
    // may come out in either order.
    std::sort(keys.begin(), keys.end(), [numeric](const std::string& a, const std::string& b) {
      return CompareKeys(a, b, numeric) < 0;
    });
    return;
  }
  // Companion arrays may be longer than the keys; their entries past keys.size() stay where they
  // are.
  if ((second != nullptr && second->size() < keys.size()) ||
      (third != nullptr && third->size() < keys.size())) {
    throw std::invalid_argument("SortStringArrays: an array is shorter than the keys");
  }
  // One row per key, so that each array given moves with the keys whichever of the two is absent.
  std::vector<several_strings> rows;
  rows.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // An absent array contributes empty strings, which are never written anywhere.
    rows.push_back({keys[i], second != nullptr ? (*second)[i] : std::string(),
                    third != nullptr ? (*third)[i] : std::string()});
  }
  std::sort(rows.begin(), rows.end(), [numeric](const several_strings& a, const several_strings& b) {
    return CompareKeys(a.key, b.key, numeric) < 0;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    keys[i] = std::move(rows[i].key);
    if (second != nullptr) (*second)[i] = std::move(rows[i].second);
    if (third != nullptr) (*third)[i] = std::move(rows[i].third);
  }
}

std::string ExtractField(const std::string& text, int index, char separator) {
  // Text without any separator comes back whole whatever the index. With ',': index 1 of "a,b,c"
  // passes one separator, so start is 2 and end is 3, giving "b"; index 3 runs out of separators
  // and gives an empty string.
  if (text.find(separator) == std::string::npos) return text;
  if (index < 0) return {};
  std::size_t start = 0;
  for (int field = 0; field < index; ++field) {
    const std::size_t next = text.find(separator, start);
    if (next == std::string::npos) return {};
    start = next + 1;
  }
  const std::size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
