#include "messaging/ParamMap.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "messaging/TextAssign.h"

// Names are short, and for them a word-wise loop in place is cheaper than a library call; long names go
// to the library.
int ParamMap::CompareLongerNames(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common > 64) {
    if (const int order = a.compare(0, common, b.substr(0, common)); order != 0) {
      return order;
    }
  } else {
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
      std::uint64_t left;
      std::uint64_t right;
      std::memcpy(&left, a.data() + i, sizeof left);
      std::memcpy(&right, b.data() + i, sizeof right);
      if (left != right) {
        // Read as big-endian numbers, the words compare as their bytes do.
        if constexpr (std::endian::native == std::endian::little) {
          left = __builtin_bswap64(left);
          right = __builtin_bswap64(right);
        }
        return left < right ? -1 : 1;
      }
    }
    for (; i < common; ++i) {
      const auto left = static_cast<unsigned char>(a[i]);
      const auto right = static_cast<unsigned char>(b[i]);
      if (left != right) {
        return left < right ? -1 : 1;
      }
    }
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

ParamMap::ParamMap(std::initializer_list<value_type> pairs) {
  Filler filler(*this);
  for (const auto& [name, value] : pairs) {
    filler.Add(name, value);
  }
}

ParamMap::const_iterator ParamMap::LowerBound(std::string_view name) const {
  return std::lower_bound(begin(), end(), name, [](const value_type& pair, std::string_view key) {
    return CompareNames(pair.first, key) < 0;
  });
}

ParamMap::const_iterator ParamMap::find(std::string_view name) const {
  const const_iterator found = LowerBound(name);
  return found != end() && SameName(found->first, name) ? found : end();
}

const std::string* ParamMap::FindValue(std::string_view name) const {
  const const_iterator found = find(name);
  return found != end() ? &found->second : nullptr;
}

void ParamMap::insert_or_assign(std::string_view name, std::string_view value) {
  const auto position = pairs_.begin() + (LowerBound(name) - begin());
  if (position != pairs_.end() && SameName(position->first, name)) {
    position->second.assign(value);
    return;
  }
  if (position == pairs_.end() && pairs_.size() < pairs_.capacity()) {
    // Nothing moves, so the texts may be the map's own.
    pairs_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                        std::forward_as_tuple(value.data(), value.size()));
  } else {
    // The texts may be the map's own, which inserting moves: the pair is built before anything moves.
    pairs_.insert(position, value_type(name, value));
  }
}

bool ParamMap::operator==(const ParamMap& other) const {
  return std::equal(begin(), end(), other.begin(), other.end(), [](const value_type& a, const value_type& b) {
    return SameName(a.first, b.first) && a.second == b.second;
  });
}

// ---- Filler ----

ParamMap::Filler::~Filler() {
  Finish();
}

void ParamMap::Filler::Add(std::string_view name, std::string_view value) {
  if (used_ == pairs_.size()) {
    pairs_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                        std::forward_as_tuple(value.data(), value.size()));
  } else {
    AssignText(pairs_[used_].first, name);
    AssignText(pairs_[used_].second, value);
  }
  Commit();
}

void ParamMap::Filler::Finish() {
  pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(used_), pairs_.end());
  if (ordered_) {
    return;
  }
  // Sorted stably, pairs of one name keep the order they came in; the last of each run is kept.
  std::stable_sort(pairs_.begin(), pairs_.end(), [](const value_type& a, const value_type& b) {
    return CompareNames(a.first, b.first) < 0;
  });
  auto kept = pairs_.begin();
  for (auto pair = pairs_.begin(); pair != pairs_.end(); ++pair) {
    const auto next = pair + 1;
    if (next != pairs_.end() && SameName(next->first, pair->first)) {
      continue;
    }
    if (kept != pair) {
      *kept = std::move(*pair);
    }
    ++kept;
  }
  pairs_.erase(kept, pairs_.end());
}
