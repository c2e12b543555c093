/*
 * Checks DisplayText against a table of input bytes and their printed form, naming each failing
 * case. Control bytes, DEL and backslashes become escapes, while well-formed UTF-8 for printable
 * characters passes unchanged. Ill-formed sequences (overlong, cut, surrogate, above U+10FFFF) and
 * C1 controls, even when validly encoded, are escaped byte by byte.
 */
#include "host/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TEST(DisplayText, ControlCharactersAndBackslashesPrintEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "RELIO|1|ON|value<23.5>", "RELIO|1|ON|value<23.5>"},
      {"line breaks", "a\r\nb\n", "a\\r\\nb\\n"},
      {"tab", "a\tb", "a\\tb"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backslash", "C:\\n", "C:\\\\n"},
      {"UTF-8 letters pass", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c"},
      {"no-break space passes", "\xc2\xa0", "\xc2\xa0"},
      {"C1 control (CSI) as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"lone C1 byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"overlong encoding", "\xc0\x8a", "\\xc0\\x8a"},
      {"cut character", "a\xe2\x82", "a\\xe2\\x82"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace host
