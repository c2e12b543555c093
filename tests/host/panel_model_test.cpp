/*
 * Drives a PanelModel built from a small parsed dialog template through program calls and
 * simulated user actions, then checks the state it reports back. Each test uses either the
 * fixture's fresh panel or a model of its own built from TestTemplate, so no test sees another's
 * changes. Template style flags set the initial enabled, shown, read-only, digits-only, sorted and
 * auto-check state. UserClick, UserType and UserSelect must refuse whatever that state forbids,
 * and Refusal must give the matching reason. Render and RenderHidden are compared as exact text,
 * and a two-thread test checks that concurrent module and user calls leave a consistent panel.
 */
#include "host/PanelModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "host/PanelResources.h"

namespace host {
namespace {

// Each control line gives kind, id ("-" for none), x, y, width, height, quoted text and trailing
// style flags; Render groups controls into rows by these y values, so moving a control here
// changes the expected render text further down.
constexpr const char* kTestPanel = R"(
DIALOG IDD_TEST_SETUP 200 120 "MS Sans Serif" 8
  EDIT 1100 7 7 35 12 "" readonly
  EDIT 1101 45 7 100 12 "start"
  CHECKBOX 1099 93 25 52 8 "Disable" auto
  LABEL - 7 25 82 8 "Parent"
  DROPLIST 1104 7 37 138 81 "" sorted
  DROPLIST 1105 7 60 60 30 ""
  COMBOBOX 1201 100 60 60 30 ""
  GROUPBOX - 140 35 60 30 "State"
  CHECKBOX 1171 150 40 20 12 "" auto disabled
  CHECKBOX 1172 170 40 20 12 "Manual"
  BUTTON 1169 7 90 100 11 "Generate" hidden disabled
  BUTTON 1168 110 90 60 11 "Apply"
  EDIT 1010 7 105 40 12 "" digits
  UPDOWN 1170 50 105 10 12 ""
END
)";

// Parses the whole text on every call and returns the one dialog; at throws if the name is
// missing, which would fail every test at setup.
PanelTemplate TestTemplate() {
  return ParsePanelResources(kTestPanel).dialogs.at("IDD_TEST_SETUP");
}

class PanelModelTest : public ::testing::Test {
 protected:
  // Every TEST_F starts from the template state, because gtest builds a new fixture for each test.
  PanelModel panel{TestTemplate()};
};

// What a user may and may not do, and what it leaves in the panel.
struct UserCase {
  const char* name;
  // Runs on a fresh model before act, to put the control into the state the case needs.
  std::function<void(PanelModel&)> prepare;
  // Returns what the user call returned; a few cases also AND in a selection check, so accepted
  // covers both.
  std::function<bool(PanelModel&)> act;
  bool accepted;
  // Read after act with GetText and GetCheck; the unknown id 4242 reads as empty text and check 0.
  int observedId;
  std::string expectedText;
  // Controls that are not check boxes read 0.
  int expectedCheck;
};

TEST_F(PanelModelTest, UserActionsRespectStateAndStyle) {
  const auto nothing = [](PanelModel&) {};
  // Gives drop list 1105 one item and combo 1201 two, with "b" selected so the combo's edit starts
  // as "b"; the combo cases then show typing or selecting replaces it.
  const auto listed = [](PanelModel& p) {
    p.ComboAdd(1105, "a");
    p.ComboAdd(1201, "a");
    p.ComboAdd(1201, "b");
    p.ComboSetSel(1201, 1);
  };
  // A refused action leaves text and check as they were, and a check box keeps its caption
  // whatever its check, so 1099 reads "Disable" in every case.
  const std::vector<UserCase> cases = {
      {"auto check toggles on", nothing, [](PanelModel& p) { return p.UserClick(1099); }, true, 1099,
       "Disable", 1},
      {"auto check toggles off", [](PanelModel& p) { p.SetCheck(1099, 1); },
       [](PanelModel& p) { return p.UserClick(1099); }, true, 1099, "Disable", 0},
      {"disabled check refuses", nothing, [](PanelModel& p) { return p.UserClick(1171); }, false, 1171, "",
       0},
      {"enabled again it toggles", [](PanelModel& p) { p.Enable(1171, true); },
       [](PanelModel& p) { return p.UserClick(1171); }, true, 1171, "", 1},
      {"hidden check refuses", [](PanelModel& p) { p.Show(1099, false); },
       [](PanelModel& p) { return p.UserClick(1099); }, false, 1099, "Disable", 0},
      {"manual check does not toggle", nothing, [](PanelModel& p) { return p.UserClick(1172); }, true, 1172,
       "Manual", 0},
      {"hidden and disabled button refuses", nothing, [](PanelModel& p) { return p.UserClick(1169); }, false,
       1169, "Generate", 0},
      {"enabled but hidden button refuses", [](PanelModel& p) { p.Enable(1169, true); },
       [](PanelModel& p) { return p.UserClick(1169); }, false, 1169, "Generate", 0},
      {"shown and enabled button clicks",
       [](PanelModel& p) {
         // Both calls are needed: the two cases before show that a button still hidden is refused
         // even once enabled.
         p.Enable(1169, true);
         p.Show(1169, true);
       },
       [](PanelModel& p) { return p.UserClick(1169); }, true, 1169, "Generate", 0},
      {"edit is not clickable", nothing, [](PanelModel& p) { return p.UserClick(1101); }, false, 1101,
       "start", 0},
      {"unknown id refuses", nothing, [](PanelModel& p) { return p.UserClick(4242); }, false, 4242, "", 0},
      {"read-only edit refuses typing", [](PanelModel& p) { p.SetText(1100, "3"); },
       [](PanelModel& p) { return p.UserType(1100, "9"); }, false, 1100, "3", 0},
      {"editable edit takes typing", nothing, [](PanelModel& p) { return p.UserType(1101, "typed"); }, true,
       1101, "typed", 0},
      {"disabled edit refuses typing", [](PanelModel& p) { p.Enable(1101, false); },
       [](PanelModel& p) { return p.UserType(1101, "x"); }, false, 1101, "start", 0},
      {"digits-only edit refuses letters", nothing, [](PanelModel& p) { return p.UserType(1010, "12a"); },
       false, 1010, "", 0},
      {"digits-only edit takes digits", nothing, [](PanelModel& p) { return p.UserType(1010, "125"); }, true,
       1010, "125", 0},
      {"drop list refuses typing", listed, [](PanelModel& p) { return p.UserType(1105, "a"); }, false, 1105,
       "", 0},
      {"combo edit takes typing and drops the selection", listed,
       [](PanelModel& p) { return p.UserType(1201, "zz") && p.ComboGetSel(1201) == -1; }, true, 1201, "zz",
       0},
      {"select a listed item", listed, [](PanelModel& p) { return p.UserSelect(1105, "a"); }, true, 1105, "a",
       0},
      {"select an unlisted item refuses", listed, [](PanelModel& p) { return p.UserSelect(1105, "A"); },
       false, 1105, "", 0},
      {"select in a disabled list refuses",
       [&](PanelModel& p) {
         // Captured by reference to reuse the items, then the list is disabled so the refusal
         // comes from the disabled state and not from a missing item.
         listed(p);
         p.Enable(1105, false);
       },
       [](PanelModel& p) { return p.UserSelect(1105, "a"); }, false, 1105, "", 0},
      {"select in a combo shows the item in its edit", listed,
       [](PanelModel& p) { return p.UserSelect(1201, "a") && p.ComboGetSel(1201) == 0; }, true, 1201, "a", 0},
      {"select in an edit refuses", nothing, [](PanelModel& p) { return p.UserSelect(1101, "start"); }, false,
       1101, "start", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model per case, not the fixture's panel, so one case's clicks and typing never carry
    // into the next.
    PanelModel model(TestTemplate());
    c.prepare(model);
    EXPECT_EQ(c.act(model), c.accepted);
    EXPECT_EQ(model.GetText(c.observedId), c.expectedText);
    EXPECT_EQ(model.GetCheck(c.observedId), c.expectedCheck);
  }
}

// A refused action is told with its reason, and an action with no reason is one the panel accepts.
TEST_F(PanelModelTest, RefusalsNameTheirReason) {
  using Action = PanelModel::UserAction;
  // All rows share this one panel, so accepted rows change it for later ones; "a" is added here so
  // the select rows have an item to find or miss.
  panel.ComboAdd(1105, "a");
  const struct {
    Action action;
    int id;
    const char* text;
    const char* reason;
  } cases[] = {
      {Action::Click, 4242, "", "the panel has no control 4242"},
      {Action::Click, 1169, "", "control 1169 is hidden (\"show 1169\" shows it)"},
      {Action::Click, 1171, "", "control 1171 is disabled"},
      {Action::Click, 1101, "", "control 1101 is not a button or check box"},
      {Action::Click, 1168, "", ""},
      {Action::Type, 1100, "9", "control 1100 is read-only"},
      {Action::Type, 1010, "12a", "control 1010 takes digits only"},
      {Action::Type, 1105, "a", "control 1105 takes no typing"},
      {Action::Type, 1010, "12", ""},
      {Action::Select, 1101, "start", "control 1101 is not a list"},
      {Action::Select, 1105, "b", "control 1105 has no item \"b\""},
      {Action::Select, 1105, "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Refusal is asked before the action runs, so it judges the same state the action then meets;
    // an empty reason must mean the User call returns true.
    EXPECT_EQ(panel.Refusal(c.action, c.id, c.text), c.reason);
    // Sends the same action to the real call; the text is unused for clicks.
    const bool accepted = c.action == Action::Click  ? panel.UserClick(c.id)
                          : c.action == Action::Type ? panel.UserType(c.id, c.text)
                                                     : panel.UserSelect(c.id, c.text);
    EXPECT_EQ(accepted, std::string(c.reason).empty());
  }
}

TEST_F(PanelModelTest, HiddenControlsAreListedApart) {
  // Only 1169 starts hidden, listed in its render form with its disabled marker, while Render
  // leaves it out.
  EXPECT_EQ(panel.RenderHidden(), "<Generate> (1169) (disabled)");
  EXPECT_EQ(panel.Render().find("1169"), std::string::npos);
  panel.Show(1169, true);
  // Showing 1169 and hiding 1101 swaps what is listed, so the list follows current visibility
  // rather than the template flags.
  panel.Show(1101, false);
  EXPECT_EQ(panel.RenderHidden(), "[1101: \"start\"]");
  panel.Show(1101, true);
  EXPECT_EQ(panel.RenderHidden(), "");
}

// 1100 is read-only yet enabled, 1171 disabled, 1169 hidden and disabled, and the button's text is
// its template caption; lists start empty with selection -1.
TEST_F(PanelModelTest, TemplateStylesGiveTheInitialState) {
  EXPECT_TRUE(panel.IsEnabled(1100));
  EXPECT_FALSE(panel.IsEnabled(1171));
  EXPECT_FALSE(panel.IsEnabled(1169));
  EXPECT_FALSE(panel.IsShown(1169));
  EXPECT_TRUE(panel.IsShown(1168));
  EXPECT_EQ(panel.GetText(1168), "Apply");
  EXPECT_EQ(panel.GetCheck(1099), 0);
  EXPECT_EQ(panel.ComboCount(1104), 0);
  EXPECT_EQ(panel.ComboGetSel(1104), -1);
}

struct InsertCase {
  const char* name;
  int listId;
  std::vector<std::string> added;
  // What each ComboAdd returned at the time of that insert, not the item's final position.
  std::vector<int> returnedIndexes;
  std::vector<std::string> finalOrder;
};

TEST_F(PanelModelTest, ComboInsertsSortedInByteOrderOrAppends) {
  // In sorted 1104, adding b, a, c, a returns 0 (b alone), 0 (a before b), 2 (c after a, b) and 1
  // (the second a goes after the first); byte order puts "10" before "2" and "B" before "a", while
  // unsorted lists return the append position.
  const std::vector<InsertCase> cases = {
      {"sorted", 1104, {"b", "a", "c", "a"}, {0, 0, 2, 1}, {"a", "a", "b", "c"}},
      {"sorted as text, not as numbers",
       1104,
       {"0", "1", "2", "10", "11"},
       {0, 1, 2, 2, 3},
       {"0", "1", "10", "11", "2"}},
      {"upper case before lower case", 1104, {"b", "B", "a"}, {0, 0, 1}, {"B", "a", "b"}},
      {"unsorted drop list appends", 1105, {"b", "a", "c"}, {0, 1, 2}, {"b", "a", "c"}},
      {"unsorted combo appends", 1201, {"2", "10", "1"}, {0, 1, 2}, {"2", "10", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelModel model(TestTemplate());
    std::vector<int> indexes;
    for (const auto& text : c.added) indexes.push_back(model.ComboAdd(c.listId, text));
    EXPECT_EQ(indexes, c.returnedIndexes);
    std::vector<std::string> order;
    for (int i = 0; i < model.ComboCount(c.listId); ++i) order.push_back(model.ComboItemText(c.listId, i));
    EXPECT_EQ(order, c.finalOrder);
  }
}

TEST_F(PanelModelTest, SelectionAndItemDataFollowTheirItemThroughSortedInserts) {
  int b = 2, c = 3;
  panel.ComboAdd(1104, "b");
  panel.ComboAdd(1104, "c");
  // 0 means stored; the pointers are compared as addresses later, so they only need to outlive the
  // panel's use in this test.
  EXPECT_EQ(panel.ComboSetData(1104, 0, &b), 0);
  EXPECT_EQ(panel.ComboSetData(1104, 1, &c), 0);
  EXPECT_EQ(panel.ComboSetSel(1104, 1), 1);
  // Inserting "a" at index 0 shifts b to 1 and c to 2: the selection moves from 1 to 2 and each
  // data pointer moves with its item, while the new item has none.
  panel.ComboAdd(1104, "a");
  EXPECT_EQ(panel.ComboGetSel(1104), 2);
  EXPECT_EQ(panel.GetText(1104), "c");
  EXPECT_EQ(panel.ComboGetData(1104, 1), &b);
  EXPECT_EQ(panel.ComboGetData(1104, 2), &c);
  EXPECT_EQ(panel.ComboGetData(1104, 0), nullptr);
}

TEST_F(PanelModelTest, SelectionRulesOfDropListsAndCombos) {
  for (const char* text : {"x", "y"}) {
    panel.ComboAdd(1105, text);
    panel.ComboAdd(1201, text);
  }
  EXPECT_EQ(panel.GetText(1105), "") << "no selection, no text";
  EXPECT_EQ(panel.ComboSetSel(1105, 1), 1);
  EXPECT_EQ(panel.GetText(1105), "y");
  // The old selection is not kept when the index is out of range.
  EXPECT_EQ(panel.ComboSetSel(1105, 2), -1) << "out of range clears";
  EXPECT_EQ(panel.ComboGetSel(1105), -1);
  panel.SetText(1105, "x");
  EXPECT_EQ(panel.ComboGetSel(1105), 0) << "setting a drop list's text selects the equal item";
  // The match is exact and case-sensitive: "X" equals no item, so the selection clears.
  panel.SetText(1105, "X");
  EXPECT_EQ(panel.ComboGetSel(1105), -1);

  EXPECT_EQ(panel.ComboSetSel(1201, 0), 0);
  EXPECT_EQ(panel.GetText(1201), "x") << "a combo shows its selection in its edit field";
  // A combo's edit holds any typed text, not only list items.
  panel.SetText(1201, "typed");
  EXPECT_EQ(panel.GetText(1201), "typed");
  // Selecting -1 clears both the selection and the edit text.
  EXPECT_EQ(panel.ComboSetSel(1201, -1), -1);
  EXPECT_EQ(panel.GetText(1201), "");
  // A selection is set first so the reset is seen to clear a real selection as well as the items.
  panel.ComboSetSel(1201, 1);
  panel.ComboReset(1201);
  EXPECT_EQ(panel.ComboCount(1201), 0);
  EXPECT_EQ(panel.ComboGetSel(1201), -1);
  EXPECT_EQ(panel.GetText(1201), "") << "reset empties the edit field too";
}

TEST_F(PanelModelTest, OutOfRangeAndUnknownControlsAreHarmless) {
  int data = 0;
  panel.ComboAdd(1105, "only");
  EXPECT_EQ(panel.ComboItemText(1105, 1), "");
  EXPECT_EQ(panel.ComboItemText(1105, -1), "");
  EXPECT_EQ(panel.ComboGetData(1105, 1), nullptr);
  EXPECT_EQ(panel.ComboSetData(1105, 1, &data), -1);
  EXPECT_EQ(panel.ComboSetData(1105, -1, &data), -1);

  // List calls on edit 1101 return -1, and SetCheck on it has no effect.
  EXPECT_EQ(panel.ComboAdd(1101, "not a list"), -1);
  EXPECT_EQ(panel.ComboCount(1101), -1);
  EXPECT_EQ(panel.ComboSetSel(1101, 0), -1);
  panel.SetCheck(1101, 1);
  EXPECT_EQ(panel.GetCheck(1101), 0);

  // kNoControlId and an unknown id must both read as empty, disabled, hidden and unchecked after
  // every write; the render check below shows writes to kNoControlId did not land on the id-less
  // label.
  for (const int id : {kNoControlId, 4242}) {
    panel.SetText(id, "x");
    panel.Enable(id, true);
    panel.Show(id, true);
    panel.SetCheck(id, 1);
    panel.ComboReset(id);
    EXPECT_EQ(panel.GetText(id), "");
    EXPECT_FALSE(panel.IsEnabled(id));
    EXPECT_FALSE(panel.IsShown(id));
    EXPECT_EQ(panel.GetCheck(id), 0);
    EXPECT_EQ(panel.ComboAdd(id, "x"), -1);
    EXPECT_EQ(panel.ComboGetSel(id), -1);
  }
  EXPECT_NE(panel.Render().find("Parent"), std::string::npos) << "the label without id is untouched";
}

TEST_F(PanelModelTest, SetCheckTreatsAnyNonZeroStateAsChecked) {
  panel.SetCheck(1099, 2);
  EXPECT_EQ(panel.GetCheck(1099), 1);
  panel.SetCheck(1099, 0);
  EXPECT_EQ(panel.GetCheck(1099), 0);
}

TEST(PanelModelRender, RowsByPositionGroupsMarkersAndSelection) {
  PanelModel panel(TestTemplate());
  panel.SetText(1100, "3");
  panel.SetCheck(1099, 1);
  panel.ComboAdd(1104, "b");
  panel.ComboAdd(1104, "a");
  panel.ComboSetSel(1104, 1);
  panel.ComboAdd(1201, "s1");
  panel.Show(1168, false);
  // Rows follow y, left to right by x: 1100 and 1101 share y 7, the label and 1099 y 25. 1104
  // sorts to a, b with * on the selected b at index 1, 1201 prints edit text then items after |,
  // and 1170 shows ^v. The checks inside the State group box come last, indented, and hidden 1169
  // and 1168 are absent.
  EXPECT_EQ(panel.Render(),
            "IDD_TEST_SETUP\n"
            "  [1100: \"3\"] (read-only)  [1101: \"start\"]\n"
            "  Parent  [x] Disable (1099)\n"
            "  [1104: a, *b]\n"
            "  [1105: (empty)]  [1201: \"\" | s1]\n"
            "  [1010: \"\"]  [1170 ^v]\n"
            "  == State ==\n"
            "    [ ] (1171) (disabled)  [ ] Manual (1172)\n");
}

TEST(PanelModelRender, ShownButtonChangedCaptionAndDisabledList) {
  PanelModel panel(TestTemplate());
  panel.Show(1169, true);
  panel.Enable(1105, false);
  panel.SetText(1168, "Apply now");
  const std::string text = panel.Render();
  // Once shown, the still disabled 1169 joins 1168 on the y 90 row, and 1168 shows its changed
  // caption instead of the template's.
  EXPECT_NE(text.find("  <Generate> (1169) (disabled)  <Apply now> (1168)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[1105: (empty)] (disabled)"), std::string::npos) << text;
}

// What a runner reported (a board's serial, a reading) prints escaped, each control on its own row still;
// the panel keeps the text itself unchanged.
TEST(PanelModelRender, ControlCharactersPrintEscaped) {
  PanelModel panel(TestTemplate());
  // The expectations below require these control characters to print as backslash escapes, so no
  // raw CR or escape byte reaches the output and the newline in a combo item cannot start a false
  // row.
  panel.SetText(1101, "a\r\nb\x1b[2J");
  panel.ComboAdd(1201, "s\n@@ 1");
  panel.SetText(1168, "Go\t");
  const std::string text = panel.Render();
  EXPECT_NE(text.find("  [1100: \"\"] (read-only)  [1101: \"a\\r\\nb\\x1b[2J\"]\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[1201: \"\" | s\\n@@ 1]"), std::string::npos) << text;
  EXPECT_NE(text.find("<Go\\t> (1168)"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(panel.GetText(1101), "a\r\nb\x1b[2J");
}

// The module fills a panel from an event thread while the user works it; every call must stay atomic.
TEST(PanelModelThreads, ModuleAndUserThreadsShareOnePanel) {
  PanelModel panel(TestTemplate());
  std::atomic<bool> stop{false};
  // The module stores pointers into this array as item data, so any non-null data the user thread
  // reads must point at one of its four elements.
  int records[4] = {};
  std::thread module([&] {
    for (int round = 0; round < 2000; ++round) {
      // Each round resets and refills the combo, so the user thread may find it empty, partly
      // filled or full, and a refused UserSelect is allowed.
      panel.ComboReset(1201);
      for (int i = 0; i < 4; ++i) {
        const int index = panel.ComboAdd(1201, std::to_string(i));
        panel.ComboSetData(1201, index, &records[i]);
      }
      panel.SetText(1100, std::to_string(round));
      // Check and enabled state change every round, so UserClick on 1171 meets both enabled and
      // disabled states.
      panel.SetCheck(1171, round % 2);
      panel.Enable(1171, round % 3 != 0);
    }
    stop = true;
  });
  std::thread user([&] {
    while (!stop) {
      panel.UserSelect(1201, "2");
      panel.UserClick(1171);
      // Selection and data come from two calls, and a reset can fall between them; the check only
      // asks for null or one of the records, not the matching one.
      const int selection = panel.ComboGetSel(1201);
      void* data = panel.ComboGetData(1201, selection);
      EXPECT_TRUE(data == nullptr || (data >= &records[0] && data <= &records[3]));
      EXPECT_FALSE(panel.Render().empty());
    }
  });
  module.join();
  user.join();
  // After both joins, the last round's four items and the text "1999" must remain, whatever the
  // user thread did.
  EXPECT_EQ(panel.ComboCount(1201), 4);
  EXPECT_EQ(panel.GetText(1100), "1999");
}

}  // namespace
}  // namespace host
