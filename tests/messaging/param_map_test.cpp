// The parameter map of messages: order, lookup and filling, checked against std::map as the reference.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "messaging/ParamMap.h"

namespace {

using Reference = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const ParamMap& map) {
  return Pairs(map.begin(), map.end());
}

Pairs PairsOf(const Reference& map) {
  return Pairs(map.begin(), map.end());
}

// Names that stress the comparison: bytes above 0x7F, prefixes of each other, common prefixes longer than
// a word and longer than the in-place comparison handles.
std::string RandomName(std::mt19937& random) {
  static const std::string prefixes[] = {"", "chan", "slave_id", std::string(9, 'p'), std::string(70, 'q')};
  static const char alphabet[] = {'a', 'b', 'A', '_', '0', '\x7F', '\x80', '\xE9', '\xFF'};
  std::string name = prefixes[random() % std::size(prefixes)];
  for (std::size_t length = random() % 4; length != 0; --length) {
    name.push_back(alphabet[random() % std::size(alphabet)]);
  }
  return name;
}

TEST(ParamMap, InsertOrAssignAndLookupMatchAnOrderedMap) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    ParamMap map;
    Reference reference;
    for (int i = 0, count = static_cast<int>(random() % 40); i < count; ++i) {
      const std::string name = RandomName(random);
      const std::string value = std::to_string(random());
      map.insert_or_assign(name, value);
      reference.insert_or_assign(name, value);
    }
    ASSERT_EQ(PairsOf(map), PairsOf(reference)) << "round " << round;
    for (int i = 0; i < 20; ++i) {
      const std::string name = RandomName(random);
      const auto found = reference.find(name);
      const std::string* value = map.FindValue(name);
      ASSERT_EQ(value != nullptr, found != reference.end()) << name;
      ASSERT_EQ(map.count(name), reference.count(name)) << name;
      if (value != nullptr) {
        EXPECT_EQ(*value, found->second);
        EXPECT_EQ(&map.find(name)->second, value);
      } else {
        EXPECT_EQ(map.find(name), map.end());
      }
    }
  }
}

// A filler takes pairs in any order, and a later pair of a name wins, as successive assignments would.
TEST(ParamMap, FillingMatchesSuccessiveAssignmentsWhateverItReplaces) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    ParamMap map;
    for (int i = 0, count = static_cast<int>(random() % 8); i < count; ++i) {
      map.insert_or_assign(RandomName(random), "old");  // pairs the filler overwrites or drops
    }
    Reference reference;
    {
      ParamMap::Filler filler(map);
      for (int i = 0, count = static_cast<int>(random() % 30); i < count; ++i) {
        const std::string name = RandomName(random);
        const std::string value = std::to_string(i);
        reference.insert_or_assign(name, value);
        if (random() % 2 == 0) {
          filler.Add(name, value);
        } else {
          ParamMap::value_type& pair = filler.Next();
          pair = {name, value};
          filler.Commit();
        }
      }
    }
    ASSERT_EQ(PairsOf(map), PairsOf(reference)) << "round " << round;
  }
}

TEST(ParamMap, FillingSortsAManyPairsInDescendingOrderOnce) {
  constexpr int kCount = 50'000;
  ParamMap map;
  Reference reference;
  {
    ParamMap::Filler filler(map);
    for (int i = kCount; i > 0; --i) {
      const std::string name = "n" + std::to_string(1'000'000 + i / 2);  // each name twice in a row
      filler.Add(name, std::to_string(i));
      reference.insert_or_assign(name, std::to_string(i));
    }
  }
  EXPECT_EQ(map.size(), reference.size());
  EXPECT_EQ(PairsOf(map), PairsOf(reference));
}

TEST(ParamMap, FillingStoppedByAnExceptionLeavesTheMapInOrder) {
  ParamMap map{{"z", "old"}};
  try {
    ParamMap::Filler filler(map);
    filler.Add("b", "1");
    filler.Add("a", "2");
    filler.Add("b", "3");
    filler.Next() = {"half", "built"};  // never committed
    throw std::runtime_error("stream ended");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(PairsOf(map), (Pairs{{"a", "2"}, {"b", "3"}}));
}

// A new pair may take its name or value from the map itself, whether it goes in the middle, at the end or
// makes the pairs move to a larger array.
TEST(ParamMap, InsertingTextsOfTheMapItself) {
  for (std::size_t pairs = 1; pairs <= 2 * ParamMap::kInlinePairs + 1; ++pairs) {
    ParamMap map;
    Reference reference;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::string name = "n" + std::to_string(10 + 2 * i);  // gaps between the names
      map.insert_or_assign(name, "v" + std::to_string(i));
      reference.insert_or_assign(name, "v" + std::to_string(i));
    }
    for (const auto& [source, added] : {std::pair{"n10", "n11"}, std::pair{"n10", "n99"}}) {
      const std::string& value = *map.FindValue(source);
      reference.insert_or_assign(added, reference.at(source));
      map.insert_or_assign(added, value);
      ASSERT_EQ(PairsOf(map), PairsOf(reference)) << pairs << " pairs, " << added;
    }
    const std::string& name = map.begin()->first;  // a name of the map taken as a new name's value
    reference.insert_or_assign("n0", reference.begin()->first);
    map.insert_or_assign("n0", name);
    ASSERT_EQ(PairsOf(map), PairsOf(reference)) << pairs << " pairs";
  }
}

TEST(ParamMap, EqualityAndTheListForm) {
  const ParamMap map{{"b", "2"}, {"a", "1"}, {"b", "3"}};
  EXPECT_EQ(PairsOf(map), (Pairs{{"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(map, (ParamMap{{"a", "1"}, {"b", "3"}}));
  EXPECT_NE(map, (ParamMap{{"a", "1"}, {"b", "2"}}));
  EXPECT_NE(map, (ParamMap{{"a", "1"}}));
  EXPECT_NE(map, (ParamMap{{"a", "1"}, {"c", "3"}}));
  EXPECT_EQ(ParamMap(), ParamMap{});
  EXPECT_TRUE(ParamMap().empty());
}

}  // namespace
