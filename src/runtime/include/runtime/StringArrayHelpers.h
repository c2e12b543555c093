#pragma once
// Helpers for arrays of texts: search, sorting of up to three parallel arrays by the first, and fields of a
// separated text.
#include <string>
#include <vector>

// One row of the arrays being sorted together: the sort key, then the elements of the second and third
// arrays at the key's index (empty when there is no third array).
struct several_strings {
  std::string key;
  std::string second;
  std::string third;
};

// The index of the first element equal to `text` (exact, case-sensitive), or -1.
int FindString(const std::vector<std::string>& array, const std::string& text);

// Sorts `keys`, and with them `second` and `third` when given (either may be null), by the keys: by their
// numbers (the leading integer of each, as atoi reads it, saturated to the int range) when `numeric`,
// otherwise by the locale's collation. Elements with equal keys may change their order. Throws
// std::invalid_argument, changing nothing, when `second` or `third` has fewer elements than `keys`.
void SortStringArrays(std::vector<std::string>& keys, bool numeric, std::vector<std::string>* second,
                      std::vector<std::string>* third);

// The index-th field (from 0) between separators, empty when there are fewer fields; the whole text,
// whatever the index, when the separator does not occur in it.
std::string ExtractField(const std::string& text, int index, char separator);
