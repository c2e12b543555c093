/*
 * Tests the dialog helpers on a PanelModel parsed from an in-memory resource script with one edit
 * and one drop list, and the message pump on a fake queue registered per thread.
 */
#include "vorn/DialogHelpers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>

#include "host/PanelModel.h"
#include "host/PanelResources.h"

namespace {

// Control 1100 is an edit starting as "start"; 1104 is a drop list with no items.
constexpr const char* kPanel = R"(
DIALOG IDD_HELPERS 200 100 "MS Sans Serif" 8
  EDIT 1100 7 7 35 12 "start"
  DROPLIST 1104 7 37 138 81 ""
END
)";

host::PanelModel MakePanel() {
  return host::PanelModel(host::ParsePanelResources(kPanel).dialogs.at("IDD_HELPERS"));
}

TEST(DialogHelpers, ReadAndSetControlText) {
  host::PanelModel panel = MakePanel();
  EXPECT_EQ(GetControlText(panel, 1100), "start");
  SetControlText(panel, 1100, "changed");
  EXPECT_EQ(GetControlText(panel, 1100), "changed");
  // An unknown control reads as empty text.
  EXPECT_EQ(GetControlText(panel, 4711), "");
}

// The selection counts as empty with no item, with a single item even when it is selected, and
// with selection -1.
TEST(DialogHelpers, AComboSelectionCountsOnlyWithMoreThanOneItem) {
  host::PanelModel panel = MakePanel();
  EXPECT_EQ(GetComboSelection(panel, 1104), "");
  panel.ComboAdd(1104, "first");
  panel.ComboSetSel(1104, 0);
  EXPECT_EQ(GetComboSelection(panel, 1104), "");  // one item, selected
  panel.ComboAdd(1104, "second");
  EXPECT_EQ(GetComboSelection(panel, 1104), "first");
  panel.ComboSetSel(1104, 1);
  EXPECT_EQ(GetComboSelection(panel, 1104), "second");
  panel.ComboSetSel(1104, -1);
  EXPECT_EQ(GetComboSelection(panel, 1104), "");
}

class FakeQueue : public IThreadMessageQueue {
 public:
  explicit FakeQueue(std::deque<Pending> messages) : messages_(std::move(messages)) {}
  // Peek reports the front message's kind without removing it; ProcessOne pops it and counts, and
  // is only called on a non-empty queue.
  Pending Peek() const override { return messages_.empty() ? Pending::None : messages_.front(); }
  void ProcessOne() override {
    messages_.pop_front();
    ++processed;
  }
  int processed = 0;

 private:
  std::deque<Pending> messages_;
};

TEST(PumpPendingMessages, HandlesMessagesUntilEmptyOrAQuitWaits) {
  using P = IThreadMessageQueue::Pending;
  // Returns 1 once nothing is waiting and 0 when it stops at a Quit, which it leaves unprocessed.
  EXPECT_EQ(PumpPendingMessages(), 1);  // no queue: nothing waits

  FakeQueue plain({P::Other, P::Other});
  SetThreadMessageQueue(&plain);
  EXPECT_EQ(PumpPendingMessages(), 1);
  EXPECT_EQ(plain.processed, 2);

  FakeQueue quitting({P::Other, P::Quit, P::Other});
  SetThreadMessageQueue(&quitting);
  EXPECT_EQ(PumpPendingMessages(), 0);
  EXPECT_EQ(quitting.processed, 1);
  EXPECT_EQ(quitting.Peek(), P::Quit);  // the quit message stays for the thread's own loop

  // The queue belongs to the thread that set it.
  int other = -1;
  // A thread that set no queue of its own sees none and gets 1.
  std::thread([&] { other = PumpPendingMessages(); }).join();
  EXPECT_EQ(other, 1);
  // Clears the registration before the stack-local fakes go away.
  SetThreadMessageQueue(nullptr);
}

}  // namespace
