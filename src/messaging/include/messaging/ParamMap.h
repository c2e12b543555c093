#pragma once
// ParamMap: a message's named string parameters, one value per name, kept in ascending byte order of name.
//
// A sorted array rather than a tree: messages carry a handful of parameters, so a lookup is a short binary
// search, and the first few pairs live inside the message itself. Decoding a message or parsing its text
// thus costs no allocation per parameter, and filling a reused message again reuses its strings.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <boost/container/small_vector.hpp>

class ParamMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = const value_type*;
  // The pairs are read through this map only: names stay in order, values change through its calls.
  using iterator = const_iterator;
  using size_type = std::size_t;
  // Pairs held without an allocation of their own.
  static constexpr std::size_t kInlinePairs = 6;

  ParamMap() = default;
  // A later pair of a name replaces an earlier one.
  ParamMap(std::initializer_list<value_type> pairs);

  const_iterator begin() const { return pairs_.data(); }
  const_iterator end() const { return pairs_.data() + pairs_.size(); }
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

  const_iterator find(std::string_view name) const;
  std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
  // The value under `name`, or null when there is none.
  const std::string* FindValue(std::string_view name) const;

  // Adds the pair, or gives an existing name the new value.
  void insert_or_assign(std::string_view name, std::string_view value);
  void clear() { pairs_.clear(); }

  bool operator==(const ParamMap& other) const;

  // Fills a map with pairs in any order, a later pair of a name replacing an earlier one. The map's own
  // pairs are overwritten in place (their strings keep their memory) and the rest dropped at the end. Pairs
  // in ascending order, as writers send them, simply go to the end; any other order is sorted once at the
  // end, so the order a peer chose cannot make filling slower than n log n.
  class Filler {
   public:
    explicit Filler(ParamMap& map) : pairs_(map.pairs_) {}
    // Puts the map in order; pairs added so far are kept when filling stops on an exception.
    ~Filler();
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;

    // The texts must not be the map's own.
    void Add(std::string_view name, std::string_view value);
    // The strings of the next pair, for a reader that splits its text straight into them; `Add` is the
    // same as filling both and calling `Commit`. Inline: readers call them for every pair.
    value_type& Next() {
      if (used_ == pairs_.size()) {
        pairs_.emplace_back();
      }
      return pairs_[used_];
    }
    void Commit() {
      if (used_ != 0 && ordered_) {
        value_type& last = pairs_[used_ - 1];
        value_type& added = pairs_[used_];
        const int order = CompareNames(added.first, last.first);
        if (order == 0) {
          last.second.swap(added.second);  // the later value wins; the slot is free again
          return;
        }
        ordered_ = order > 0;
      }
      ++used_;
    }

   private:
    void Finish();

    boost::container::small_vector<value_type, kInlinePairs>& pairs_;
    std::size_t used_ = 0;
    bool ordered_ = true;
  };

 private:
  // The byte order std::string compares in; names usually differ in their first byte, which is decided
  // here, in place.
  static int CompareNames(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a.front() != b.front()) {
      return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front()) ? -1 : 1;
    }
    return CompareLongerNames(a, b);
  }
  static int CompareLongerNames(std::string_view a, std::string_view b);
  static bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNames(a, b) == 0;
  }

  // The first pair whose name is not before `name`.
  const_iterator LowerBound(std::string_view name) const;

  boost::container::small_vector<value_type, kInlinePairs> pairs_;
};
