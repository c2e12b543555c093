// The one-line text form of messages: writer, parser, sorted form and the angle-bracket escapes.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/MsgText.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Copies the parameters into an ordered list. Every expected list in this file is written in byte
// order of name, the order these tests need GetParams to yield.
Params ParamsOf(const Msg& msg) {
  return Params(msg.GetParams().begin(), msg.GetParams().end());
}

// ToString always writes type|id|action| even with no parameters, and copies values raw: '|', '<',
// '>' and ',' inside a value stay as they are. Parameters come out in name order, so "raw"
// precedes "slave_id".
TEST(MsgText, WriterAlwaysWritesThreeBarsAndEscapesNothing) {
  Msg msg("DIGITAL_INPUT", "3", "ON");
  EXPECT_EQ(msg.ToString(), "DIGITAL_INPUT|3|ON|");
  EXPECT_EQ(msg.ParamsToText(), "");
  msg.SetParam("slave_id", "R1");
  EXPECT_EQ(msg.ToString(), "DIGITAL_INPUT|3|ON|slave_id<R1>");
  msg.SetParam("raw", "a|b<c>,d>");
  EXPECT_EQ(msg.ParamsToText(), "raw<a|b<c>,d>>,slave_id<R1>");
  EXPECT_EQ(Msg().ToString(), "|||");
}

// Order is by byte value: 'B' (0x42) before 'a' (0x61), and the byte 0xE9, above the ASCII range,
// after 'b'.
TEST(MsgText, SortedFormOrdersNamesByByteValue) {
  Msg msg("T", "1", "A");
  msg.SetParam("b", "2");
  msg.SetParam("a", "1");
  msg.SetParam("B", "3");
  msg.SetParam("\xE9", "4");
  EXPECT_EQ(msg.ToSortedText(), "T|1|A|B<3>,a<1>,b<2>,\xE9<4>");
}

// Input text, the value ParseText must return, and the fields and parameters expected afterwards.
struct ParseCase {
  const char* text;
  int result;
  const char* type;
  const char* id;
  const char* action;
  Params params;
};

// Parses each text into a message that already holds fields and a parameter, and checks the outcome.
void ExpectParsedIntoUsedMessage(std::span<const ParseCase> cases) {
  for (const ParseCase& c : cases) {
    // Each case starts from a message holding "old" in every field and a "stale" parameter, so
    // anything a parse leaves untouched shows up.
    Msg msg("old", "old", "old", "stale<1>");
    EXPECT_EQ(msg.ParseText(c.text), c.result) << c.text;
    EXPECT_EQ(msg.GetObjType(), c.type) << c.text;
    EXPECT_EQ(msg.GetObjId(), c.id) << c.text;
    EXPECT_EQ(msg.GetAction(), c.action) << c.text;
    EXPECT_EQ(ParamsOf(msg), c.params) << c.text;
  }
}

// After the third bar comes parameter text. Nested bracket pairs stay inside a value, and an
// unclosed bracket takes the rest of the line. After an item's closing bracket exactly one
// character is skipped, whatever it is: so '|' separates like ',', while a space or second comma
// becomes part of the next name. A name without brackets gets an empty value, and a repeated name
// keeps its last value.
TEST(MsgText, ParseTextTable) {
  const ParseCase cases[] = {
      {"A|B|C", 1, "A", "B", "C", {}},
      {"A|B|C|", 1, "A", "B", "C", {}},
      {"A|B|C|x<1>|y<2>", 1, "A", "B", "C", {{"x", "1"}, {"y", "2"}}},
      {"A|B|C|a<x<y>z>,b<2>", 1, "A", "B", "C", {{"a", "x<y>z"}, {"b", "2"}}},
      {"A|B|C|a<1>, b<2>", 1, "A", "B", "C", {{" b", "2"}, {"a", "1"}}},
      {"A|B|C|a<1>,,b<2>", 1, "A", "B", "C", {{",b", "2"}, {"a", "1"}}},
      {"A|B|C|a<1>,b", 1, "A", "B", "C", {{"a", "1"}, {"b", ""}}},
      {"A|B|C|a<1>,", 1, "A", "B", "C", {{"a", "1"}}},
      {"A|B|C|<v>", 1, "A", "B", "C", {{"", "v"}}},
      {"A|B|C|k<a<b>,z<1>", 1, "A", "B", "C", {{"k", "a<b>,z<1>"}}},
      {"A|B|C|k<unclosed", 1, "A", "B", "C", {{"k", "unclosed"}}},
      {"A|B|C|a<1>,a<2>", 1, "A", "B", "C", {{"a", "2"}}},
      {"A|B|C|a< 1 >", 1, "A", "B", "C", {{"a", " 1 "}}},
      {"A||C|", 1, "A", "", "C", {}},
      {"|||MMF<a>,SOCKET<b>", 1, "", "", "", {{"MMF", "a"}, {"SOCKET", "b"}}},
      {"A|B|C|D|E", 1, "A", "B", "C", {{"D|E", ""}}},
  };
  ExpectParsedIntoUsedMessage(cases);
}

// Parsing into a message that already has parameters gives what a new message gets, whatever the number,
// order and repetition of the names on either side.
TEST(MsgText, ParsingAgainGivesWhatANewMessageGets) {
  struct Case {
    const char* text;
    Params params;
  };
  // The result depends only on the new text: old parameters are all dropped, and a later repeat
  // wins, so "a<1>,a<2>,b<3>,a<4>" gives a=4.
  const Case cases[] = {
      {"", {}},
      {"x<9>", {{"x", "9"}}},
      {"b<1>,a<2>", {{"a", "2"}, {"b", "1"}}},
      {"a<1>,a<2>,b<3>,a<4>", {{"a", "4"}, {"b", "3"}}},
      {"c<1>,b<2>,a<3>,d<4>,e<5>,f<6>",
       {{"a", "3"}, {"b", "2"}, {"c", "1"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}},
      {"k<a<b>,z<1>", {{"k", "a<b>,z<1>"}}},
      {"a<1>,b<2>", {{"a", "1"}, {"b", "2"}}},
      {"a<1>,b<2>,x<3>", {{"a", "1"}, {"b", "2"}, {"x", "3"}}},
      {"a<1>,b<2>,a<3>", {{"a", "3"}, {"b", "2"}}},
      {"a<1>,c<3>", {{"a", "1"}, {"c", "3"}}},
  };
  // No old parameters, one, and five, some sharing names with the new texts and some not.
  const char* const before[] = {"", "a<1>", "a<old>,b<old>,c<old>,d<old>,e<old>"};
  for (const Case& c : cases) {
    for (const char* old : before) {
      Msg parsed("T", "1", "A", old);
      parsed.ParseParams(c.text);
      EXPECT_EQ(ParamsOf(parsed), c.params) << old << " then " << c.text;
      Msg reparsed("T", "1", "A", old);
      // The parameter part of ParseText must match ParseParams; with three fields present it
      // returns 1.
      EXPECT_EQ(reparsed.ParseText(std::string("U|2|B|") + c.text), 1);
      EXPECT_EQ(ParamsOf(reparsed), c.params) << old << " then " << c.text;
    }
  }
}

// The text may be one of the message's own fields.
TEST(MsgText, ParseTextOfItsOwnField) {
  Msg msg("DIGITAL_INPUT|3|ON|chan<5>", "id", "action");
  // The text parsed is the message's own type field, which the parse overwrites, yet all three
  // fields and the parameter come out right.
  EXPECT_EQ(msg.ParseText(msg.GetObjType()), 1);
  EXPECT_EQ(msg.GetObjType(), "DIGITAL_INPUT");
  EXPECT_EQ(msg.GetObjId(), "3");
  EXPECT_EQ(msg.GetAction(), "ON");
  EXPECT_EQ(ParamsOf(msg), (Params{{"chan", "5"}}));
}

// The parameters text may be one of the message's own values, which parsing replaces.
TEST(MsgText, ParseParamsOfItsOwnValue) {
  Msg msg("T", "1", "A", "a<b<1>,c<2>>,z<9>");
  // The value of "a" is itself parameter text. Parsing it replaces every parameter, including "a"
  // and "z", leaving only b and c.
  msg.ParseParams(*msg.FindParam("a"));
  EXPECT_EQ(ParamsOf(msg), (Params{{"b", "1"}, {"c", "2"}}));
  Msg whole("T", "1", "A", "form<U|2|B|k<v>>");
  EXPECT_EQ(whole.ParseText(*whole.FindParam("form")), 1);
  EXPECT_EQ(whole.ToString(), "U|2|B|k<v>");
}

// Fewer than three fields: the fields found are set, the first missing one is emptied, the rest and the
// parameters stay as they were.
TEST(MsgText, ParseTextWithFewerThanThreeFields) {
  // With fewer than three fields ParseText returns 0.
  const ParseCase cases[] = {
      {"A|B", 0, "A", "B", "", {{"stale", "1"}}},
      {"A", 0, "A", "", "old", {{"stale", "1"}}},
      {"", 0, "", "", "old", {{"stale", "1"}}},
  };
  ExpectParsedIntoUsedMessage(cases);
}

// A 112-character name is cut to 111 'n's, which sort after "b". A name of exactly 111 characters
// is kept whole.
TEST(MsgText, LongParameterNamesAreCutTo111Characters) {
  const std::string longName(112, 'n');
  Msg msg;
  msg.ParseParams(longName + "<v>,b<2>");
  EXPECT_EQ(ParamsOf(msg), (Params{{"b", "2"}, {std::string(111, 'n'), "v"}}));

  msg.ParseParams(std::string(111, 'm') + "<w>");
  EXPECT_EQ(GetParam(msg, std::string(111, 'm')), "w");

  std::string name;
  std::string value;
  const std::string text = longName + "<x>,next<1>";
  // SplitParamItem returns the characters consumed, not the stored length: 112 for the name, 3 for
  // "<x>" and 1 for the comma gives 116, while the name kept is 111.
  EXPECT_EQ(SplitParamItem(text, name, value), longName.size() + 4);
  EXPECT_EQ(name.size(), 111u);
  EXPECT_EQ(value, "x");
}

// Because ToString escapes nothing, "1>2" reads back wrong: its value ends at the first '>'.
TEST(MsgText, EscapesOfAngleBrackets) {
  Msg msg("T", "1", "A");
  msg.SetParam("cmp", "1>2");
  Msg reread;
  reread.ParseText(msg.ToString());
  EXPECT_NE(GetParam(reread, "cmp"), "1>2");

  msg.SetParam("x<y", "<b>");
  // EscapeParamValues rewrites '<' and '>' as &lt; and &gt; in values only; the name "x<y" is left
  // as it is.
  EscapeParamValues(msg);
  EXPECT_EQ(GetParam(msg, "cmp"), "1&gt;2");
  EXPECT_EQ(GetParam(msg, "x<y"), "&lt;b&gt;");
  reread.ParseText(msg.ToString());
  EXPECT_EQ(GetParam(reread, "cmp"), "1&gt;2");

  EXPECT_EQ(EscapeAngleBrackets("<a>"), "&lt;a&gt;");
  EXPECT_EQ(UnescapeAngleBrackets("&lt;a&gt;"), "<a>");
  // '&' is not escaped, so a literal "&gt;" in the input also turns into '>' on the way back.
  EXPECT_EQ(UnescapeAngleBrackets(EscapeAngleBrackets("a&gt;<b>")), "a><b>");  // '&' is not escaped
  EXPECT_EQ(EscapeAngleBrackets(""), "");
}

// Any message whose type, id and action hold no '|', whose names hold no '<' and whose values have
// balanced brackets reads back equal from its text form.
TEST(MsgText, TextSafeMessagesSurviveTheRoundTrip) {
  // A fixed seed makes the 500 random rounds the same on every run. Field text has no '|', names
  // may hold '|' and '>' but no '<', and a value holds at most one bracket pair.
  std::mt19937 random(12345);
  const std::string plain = "abcXYZ019 ,;:.-_\xE9";
  const auto pick = [&](const std::string& alphabet, std::size_t maxLength) {
    // The length is drawn from 0 to maxLength inclusive, so empty fields, names and values are
    // covered too.
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) {
      c = alphabet[random() % alphabet.size()];
    }
    return text;
  };
  const auto balancedValue = [&] {
    std::string value = pick(plain + "|", 6);
    if (random() % 2 != 0) {
      value = pick(plain, 3) + "<" + value + ">" + pick(plain, 3);
    }
    return value;
  };
  for (int round = 0; round < 500; ++round) {
    Msg msg(pick(plain, 8), pick(plain, 4), pick(plain, 8));
    // Zero to four parameters per message; a repeated random name simply replaces the earlier
    // value, and the reread copy must still match.
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      msg.SetParam(pick(plain + "|>", 10), balancedValue());
    }
    Msg reread;
    ASSERT_EQ(reread.ParseText(msg.ToString()), 1);
    EXPECT_EQ(reread.IsEqual(msg), 1) << msg.ToString() << " read back as " << reread.ToString();
  }
}

}  // namespace
