/*
 * Tests three helpers that work on arrays of strings. FindString searches an array for an exact
 * match. SortStringArrays sorts a key array either by number or by collation and moves up to two
 * other arrays along with the keys. ExtractField takes one field from text split by a separator.
 * The cases record behaviour at the edges: duplicates, empty inputs, numbers beyond int, values
 * that are not numbers, arrays too short to match the keys, and indexes out of range.
 */
#include "runtime/StringArrayHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(FindString, GivesTheFirstExactMatch) {
  const Texts array = {"a", "B", "b", "b"};
  // The match is exact and case-sensitive, and the first of the duplicates wins. No match,
  // including an empty array, gives -1.
  EXPECT_EQ(FindString(array, "b"), 2);
  EXPECT_EQ(FindString(array, "B"), 1);
  EXPECT_EQ(FindString(array, "c"), -1);
  EXPECT_EQ(FindString(array, "b "), -1);
  EXPECT_EQ(FindString({}, ""), -1);
}

TEST(SortStringArrays, SortsTheKeysByNumberOrByCollation) {
  struct Case {
    Texts keys;
    bool numeric;
    Texts expected;
  } cases[] = {
      {{"10", "9", "1"}, true, {"1", "9", "10"}},
      {{"10", "9", "1"}, false, {"1", "10", "9"}},
      // The numbers are compared, never subtracted: no overflow turns the order round.
      {{"2147483647", "-1", "0"}, true, {"-1", "0", "2147483647"}},
      {{"-2147483648", "2147483647"}, true, {"-2147483648", "2147483647"}},
      {{"99999999999", "-99999999999", "5"}, true, {"-99999999999", "5", "99999999999"}},
      {{"12abc", "abc", "3"}, true, {"abc", "3", "12abc"}},
      {{}, false, {}},
  };
  for (Case& c : cases) {
    // Both other arrays are null, so only the keys are sorted.
    SortStringArrays(c.keys, c.numeric, nullptr, nullptr);
    EXPECT_EQ(c.keys, c.expected);
  }
}

TEST(SortStringArrays, MovesTheOtherArraysWithTheirKeys) {
  // Each array given moves with the keys, whichever of the two others is absent; elements past the keys
  // stay where they are.
  struct Case {
    const char* name;
    bool numeric;
    Texts keys;
    bool withSecond;
    Texts second;
    bool withThird;
    Texts third;
    Texts sortedKeys;
    Texts sortedSecond;
    Texts sortedThird;
  } cases[] = {
      {"both",
       true,
       {"3", "1", "2"},
       true,
       {"three", "one", "two", "extra"},
       true,
       {"c", "a", "b"},
       {"1", "2", "3"},
       {"one", "two", "three", "extra"},
       {"a", "b", "c"}},
      {"second only", false, {"b", "a"}, true, {"B", "A"}, false, {}, {"a", "b"}, {"A", "B"}, {}},
      {"third only",
       true,
       {"3", "1", "2"},
       false,
       {},
       true,
       {"three", "one", "two"},
       {"1", "2", "3"},
       {},
       {"one", "two", "three"}},
  };
  for (Case& c : cases) {
    SortStringArrays(c.keys, c.numeric, c.withSecond ? &c.second : nullptr, c.withThird ? &c.third : nullptr);
    EXPECT_EQ(c.keys, c.sortedKeys) << c.name;
    EXPECT_EQ(c.second, c.sortedSecond) << c.name;
    EXPECT_EQ(c.third, c.sortedThird) << c.name;
  }
}

TEST(SortStringArrays, AShortArrayThrowsAndChangesNothing) {
  Texts keys = {"2", "1"};
  Texts second = {"x"};
  Texts third = {"p", "q"};
  // A second array shorter than the keys throws std::invalid_argument.
  EXPECT_THROW(SortStringArrays(keys, true, &second, &third), std::invalid_argument);
  Texts longSecond = {"y", "x"};
  Texts shortThird = {"p"};
  // A long second array is not enough: the short third array still throws. Nothing has moved when
  // it does, as the two checks below show.
  EXPECT_THROW(SortStringArrays(keys, true, &longSecond, &shortThird), std::invalid_argument);
  EXPECT_EQ(keys, (Texts{"2", "1"}));
  EXPECT_EQ(longSecond, (Texts{"y", "x"}));
}

TEST(ExtractField, TakesTheIndexedFieldOrTheWholeText) {
  struct Case {
    std::string text;
    int index;
    char separator;
    std::string expected;
  } cases[] = {
      {"a,b,c", 0, ',', "a"},  {"a,b,c", 2, ',', "c"}, {"a,b,c", 3, ',', ""},  {"a,,c", 1, ',', ""},
      {",a", 0, ',', ""},      {"a,", 1, ',', ""},     {"abc", 0, ',', "abc"}, {"abc", 5, ',', "abc"},
      {"abc", -1, ',', "abc"}, {"a;b", -1, ';', ""},   {"", 0, ',', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.index));
    EXPECT_EQ(ExtractField(c.text, c.index, c.separator), c.expected);
  }
}

}  // namespace
