/*
 * Checks the parser of panel resource text: single control lines through ParseControlLine, and
 * whole texts of DIALOG, BITMAP and VERSION blocks through ParsePanelResources. Valid lines are
 * compared field by field against ControlTemplate values built by hand. Every malformed input must
 * throw ResourceFormatError carrying the number of the offending line in line(). For single lines,
 * the message must also begin with a "line N: " prefix. A dialog holding all 65,536 ids checks
 * that the full 16-bit range is accepted and that a duplicate is still reported at its own line.
 */
#include "host/PanelResources.h"

#include <gtest/gtest.h>

#include "host/PanelTemplate.h"

namespace host {
namespace {

TEST(PanelTemplateParse, ControlLinesGiveTheirFields) {
  struct Case {
    const char* line;
    ControlTemplate expected;
  };
  // Sets only kind, id, position, size and text; every flag keeps ControlTemplate's default, which
  // the flagless lines below must match.
  const auto make = [](ControlKind kind, int id, int x, int y, int w, int h, const char* text) {
    ControlTemplate control;
    control.kind = kind;
    control.id = id;
    control.x = x;
    control.y = y;
    control.width = w;
    control.height = h;
    control.text = text;
    return control;
  };
  ControlTemplate readOnly = make(ControlKind::Edit, 1100, 7, 7, 35, 12, "");
  readOnly.readOnly = true;
  ControlTemplate hiddenButton =
      make(ControlKind::PushButton, 1169, 257, 91, 113, 11, "Generate device tree");
  // One line carries two flags, so each must set its own field.
  hiddenButton.hidden = hiddenButton.disabled = true;
  ControlTemplate label = make(ControlKind::Label, kNoControlId, 168, 44, 83, 12, "Brand");
  // The "right" flag maps to rightAligned.
  label.rightAligned = true;
  ControlTemplate list = make(ControlKind::DropList, 1201, 214, 16, 48, 30, "");
  list.sorted = true;
  ControlTemplate box = make(ControlKind::CheckBox, 1171, 272, 16, 20, 12, "");
  box.autoCheck = box.disabled = true;
  ControlTemplate digits = make(ControlKind::Edit, 1010, 296, 14, 40, 14, "");
  // Two flags on one line, read-only and digits-only, as in the panel model's digit edit.
  digits.readOnly = digits.digitsOnly = true;

  // The cases vary leading blanks and tabs, a trailing CR, the "-" id that becomes kNoControlId,
  // the flag words, and text with escaped quotes and backslashes that must come back unescaped.
  const Case cases[] = {
      {"EDIT 1100 7 7 35 12 \"\" readonly", readOnly},
      {"  \tBUTTON 1169 257 91 113 11 \"Generate device tree\" hidden disabled\r", hiddenButton},
      {"LABEL - 168 44 83 12 \"Brand\" right", label},
      {"DROPLIST 1201 214 16 48 30 \"\" sorted", list},
      {"CHECKBOX 1171 272 16 20 12 \"\" auto disabled", box},
      {"EDIT 1010 296 14 40 14 \"\" readonly digits", digits},
      {"COMBOBOX 1201 257 15 113 64 \"\"", make(ControlKind::ComboBox, 1201, 257, 15, 113, 64, "")},
      {"UPDOWN 1170 360 33 10 14 \"\"", make(ControlKind::UpDown, 1170, 360, 33, 10, 14, "")},
      {"GROUPBOX - 163 3 211 32 \"Settings\"",
       make(ControlKind::GroupBox, kNoControlId, 163, 3, 211, 32, "Settings")},
      {R"(LABEL - 1 2 3 4 "say \"hi\" \\ there")",
       make(ControlKind::Label, kNoControlId, 1, 2, 3, 4, "say \"hi\" \\ there")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseControlLine(c.line, 1), c.expected);
  }
}

TEST(PanelTemplateParse, MalformedControlLinesNameTheirLine) {
  // Each line breaks one rule: missing or unquoted fields, numbers out of range (70000 is above
  // the 16-bit maximum 65535), negative or overflowing values, bad flags or escapes, or text not
  // followed by a blank.
  const char* lines[] = {
      "EDIT 1100 7 7 35 12",                    // no text
      "TEXTBOX 1100 7 7 35 12 \"\"",            // unknown kind
      "\"EDIT\" 1100 7 7 35 12 \"\"",           // quoted kind
      "EDIT 1100 7 7 35 12 plain",              // unquoted text
      "EDIT 11a0 7 7 35 12 \"\"",               // bad id
      "EDIT 70000 7 7 35 12 \"\"",              // id beyond 16 bits
      "EDIT 1100 -7 7 35 12 \"\"",              // negative position
      "EDIT 1100 7 7 99999999999 12 \"\"",      // overflowing size
      "EDIT 1100 7 7 35 12 \"\" readonyl",      // unknown flag
      "EDIT 1100 7 7 35 12 \"\" \"readonly\"",  // quoted flag
      "EDIT 1100 7 7 35 12 \"open",             // unterminated quote
      "EDIT 1100 7 7 35 12 \"bad \\n\"",        // unknown escape
      "EDIT 1100 7 7 35 12 \"\"readonly",       // no blank after the text
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    try {
      // The line number passed in is not 1, so the error is seen to carry the caller's number
      // rather than a count of its own.
      ParseControlLine(line, 17);
      ADD_FAILURE() << "accepted";
    } catch (const ResourceFormatError& error) {
      EXPECT_EQ(error.line(), 17);
      // rfind from position 0 can only match at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(std::string(error.what()).rfind("line 17: ", 0), 0u) << error.what();
    }
  }
}

// One text holding a comment, a blank line, two dialogs (one with no controls), a 3-by-2 bitmap
// and a version block, so a single parse meets every kind of block.
constexpr const char* kResources = R"(# panels of a test module

DIALOG IDD_A_SETUP 390 244 "MS Sans Serif" 8
  EDIT 1100 7 7 35 12 "" readonly
  LABEL - 7 25 82 8 "Parent"
END
DIALOG IDD_B_SETUP 100 50 "MS Sans Serif" 8
END
BITMAP A 3 2
  69F
  a0c
END
VERSION 0.0.0.0
  CompanyName "Company"
  FileVersion "1,0,0,0"
END
)";

TEST(PanelResourcesParse, DialogsBitmapsAndVersion) {
  const PanelResources resources = ParsePanelResources(kResources);
  ASSERT_EQ(resources.dialogs.size(), 2u);
  const PanelTemplate* a = resources.FindDialog("IDD_A_SETUP");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 390);
  EXPECT_EQ(a->height, 244);
  EXPECT_EQ(a->fontName, "MS Sans Serif");
  EXPECT_EQ(a->fontSize, 8);
  ASSERT_EQ(a->controls.size(), 2u);
  EXPECT_EQ(a->controls[1].text, "Parent");
  ASSERT_NE(a->Find(1100), nullptr);
  EXPECT_TRUE(a->Find(1100)->readOnly);
  EXPECT_EQ(a->Find(1200), nullptr);
  EXPECT_TRUE(resources.FindDialog("IDD_B_SETUP")->controls.empty());
  EXPECT_EQ(resources.FindDialog("IDD_C_SETUP"), nullptr);

  const PanelBitmap* bitmap = resources.FindBitmap("A");
  ASSERT_NE(bitmap, nullptr);
  // Each row character is one hex palette index, stored row after row: "69F" gives 6, 9, 15 and
  // "a0c" gives 10, 0, 12, lower case included.
  EXPECT_EQ(bitmap->pixels, (std::vector<unsigned char>{6, 9, 15, 10, 0, 12}));
  // At takes column then row: At(2, 1) is element 1 * 3 + 2 = 5, the value 12.
  EXPECT_EQ(bitmap->At(2, 1), 12);
  // Bitmaps and dialogs are looked up apart, so a dialog's name finds no bitmap.
  EXPECT_EQ(resources.FindBitmap("IDD_A_SETUP"), nullptr);

  // The VERSION header's value is kept as fileVersion, separate from the FileVersion string inside
  // the block.
  EXPECT_EQ(resources.version.fileVersion, "0.0.0.0");
  EXPECT_EQ(resources.version.strings.at("CompanyName"), "Company");
  EXPECT_EQ(resources.version.strings.at("FileVersion"), "1,0,0,0");
}

TEST(PanelResourcesParse, MalformedTextNamesTheLine) {
  struct Case {
    const char* name;
    const char* text;
    int line;
  };
  // Each expected line is where the fault shows: an unclosed dialog at its last line, a duplicate
  // at its second definition, an extra bitmap row at that row, a missing one at the END that comes
  // too early.
  const Case cases[] = {
      {"unclosed dialog", "DIALOG D 1 1 \"f\" 8\n  EDIT 1 1 1 1 1 \"\"\n", 2},
      {"dialog header short", "DIALOG D 1 1 \"f\"\nEND\n", 1},
      {"dialog of zero width", "DIALOG D 0 1 \"f\" 8\nEND\n", 1},
      {"duplicate control id", "DIALOG D 9 9 \"f\" 8\nEDIT 5 1 1 1 1 \"\"\nLABEL 5 1 1 1 1 \"\"\nEND\n", 3},
      {"duplicate dialog", "DIALOG D 9 9 \"f\" 8\nEND\n\nDIALOG D 9 9 \"f\" 8\nEND\n", 4},
      {"bad control inside", "DIALOG D 9 9 \"f\" 8\nEDIT x 1 1 1 1 \"\"\nEND\n", 2},
      {"short bitmap row", "BITMAP B 3 2\n69F\n69\nEND\n", 3},
      {"long bitmap row", "BITMAP B 3 2\n69F\n69FF\nEND\n", 3},
      {"too many bitmap rows", "BITMAP B 2 1\n69\n69\nEND\n", 3},
      {"too few bitmap rows", "BITMAP B 2 2\n69\nEND\n", 3},
      {"bad palette index", "BITMAP B 2 1\n6G\nEND\n", 2},
      {"huge bitmap", "BITMAP B 100000 1\nEND\n", 1},
      {"duplicate bitmap", "BITMAP B 1 1\n6\nEND\nBITMAP B 1 1\n6\nEND\n", 4},
      {"version string unquoted", "VERSION 1.0.0.0\nCompanyName Company\nEND\n", 2},
      {"second version", "VERSION 1.0.0.0\nEND\nVERSION 1.0.0.0\nEND\n", 3},
      {"unknown keyword", "\n# comment\nMENU M\n", 3},
      {"stray END", "END\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParsePanelResources(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ResourceFormatError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
    }
  }
}

// A dialog with every control id there is (65,536) is read whole; an id used twice is still named with its
// line at the end of it. (bench/host/panel_resources_bench measures how the time grows with the controls.)
TEST(PanelResourcesParse, DialogOfEveryControlId) {
  std::string text = "DIALOG D 9 9 \"f\" 8\n";
  for (int id = 0; id <= 65535; ++id) text += "EDIT " + std::to_string(id) + " 1 1 1 1 \"\"\n";
  const PanelResources resources = ParsePanelResources(text + "END\n");
  const PanelTemplate& dialog = resources.dialogs.at("D");
  ASSERT_EQ(dialog.controls.size(), 65536u);
  EXPECT_EQ(dialog.controls.back().id, 65535);
  try {
    ParsePanelResources(text + "LABEL 4711 1 1 1 1 \"\"\nEND\n");
    ADD_FAILURE() << "accepted";
  } catch (const ResourceFormatError& error) {
    EXPECT_EQ(error.line(), 65538) << error.what();
  }
}

TEST(PanelResourcesParse, EmptyTextHasNoResources) {
  // Blank lines, blank-only lines and # comments yield nothing, and with no VERSION block the file
  // version stays empty.
  const PanelResources resources = ParsePanelResources("\n  \n# nothing\n");
  EXPECT_TRUE(resources.dialogs.empty());
  EXPECT_TRUE(resources.bitmaps.empty());
  EXPECT_TRUE(resources.version.fileVersion.empty());
}

}  // namespace
}  // namespace host
