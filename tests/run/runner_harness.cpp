/*
 * Collects in a RecordingLink, under a mutex, the text of each message the terminal sends, and
 * wakes any waiter. Commands turns a simulated board's received output reports into readable
 * lines. TerminalTest builds a CTerminal over the simulator with a manual clock, then checks on
 * teardown that no handle stays open and no violation was recorded.
 */
#include "runner_harness.h"

#include <hidsim/protocol.h>

#include "messaging/Msg.h"
#include "messaging/React.h"

namespace runnertest {

int RecordingLink::Send(CNetObject* message) {
  const Msg* msg = AsMsg(message);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // "?" stands for a message that is not a Msg, so the count still grows on every Send.
    m_texts.push_back(msg != nullptr ? msg->ToString() : "?");
  }
  m_changed.notify_all();
  return 1;
}

std::vector<std::string> RecordingLink::Texts() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_texts;
}

std::size_t RecordingLink::Count() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_texts.size();
}

bool RecordingLink::WaitForCount(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> hold(m_lock);
  // The predicate is checked again after each wakeup; false means the count was not reached within
  // patience.
  return m_changed.wait_for(hold, patience, [&] { return m_texts.size() >= count; });
}

std::vector<std::string> Commands(const hidsim::Board& board, bool withKicks) {
  std::vector<std::string> commands;
  const bool longForm =
      hidsim::UsesLongWatchdogForm(board.Description().product_id, board.Description().release);
  for (const auto& report : board.ReceivedReports()) {
    const hidsim::CheckedReport checked = hidsim::CheckOutputReport(report.data(), report.size(), longForm);
    if (!checked.command) {
      // A report that fails the check is kept as "bad" plus its hex, so it still shows in
      // comparisons.
      commands.push_back("bad " + hidsim::ToHex(report));
      continue;
    }
    if (checked.command->code == 8 && !withKicks) continue;
    // For example, code 5 with fields 1 and 0 gives "5(1,0)".
    std::string text = std::to_string(checked.command->code) + "(";
    for (std::size_t i = 0; i < checked.command->fields.size(); ++i) {
      if (i > 0) text += ",";
      text += std::to_string(checked.command->fields[i]);
    }
    commands.push_back(text + ")");
  }
  return commands;
}

std::size_t KickCount(const hidsim::Board& board) {
  std::size_t kicks = 0;
  // Only a kick with no fields matches, since "8()" is compared whole.
  for (const auto& command : Commands(board, true)) kicks += command == "8()" ? 1 : 0;
  return kicks;
}

void TerminalTest::SetUp() {
  Sim().Reset();
  Sim().SetManualClock(true);
  terminal = std::make_unique<CTerminal>(console, &link);
  terminal->OnInitialUpdate();
  ASSERT_TRUE(terminal->HasSdk());
}

void TerminalTest::TearDown() {
  terminal->OnDestroy();
  terminal.reset();
  // OnDestroy must have closed every handle the terminal opened.
  EXPECT_EQ(Sim().OpenHandles(), 0u);
  for (const hidsim::Violation& violation : Sim().Violations()) ADD_FAILURE() << hidsim::Describe(violation);
}

void TerminalTest::React(const std::string& text) {
  ::React* react = new ::React();
  react->ParseText(text);
  terminal->OnMessage(react);
  react->Release();
}

}  // namespace runnertest
