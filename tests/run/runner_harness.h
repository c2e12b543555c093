#pragma once
// What the runner's tests share: a link that records every event the console view hands on, and a
// fixture with the console view over the SDK built against the board simulator.
#include <gtest/gtest.h>
#include <hidsim/simulator.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleBuffer.h"
#include "IMsgSender.h"
#include "Terminal.h"

namespace runnertest {

using namespace std::chrono_literals;

// Records the text form of every message sent through it.
class RecordingLink : public Relio::IMsgSender {
 public:
  virtual ~RecordingLink() = default;
  int Send(CNetObject* message) override;
  std::vector<std::string> Texts() const;
  std::size_t Count() const;
  bool WaitForCount(std::size_t count, std::chrono::milliseconds patience = 10s) const;

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_texts;
};

// "code(field,field,...)" for every output report the board received, in order; kicks (code 8) left out
// unless asked for.
std::vector<std::string> Commands(const hidsim::Board& board, bool withKicks = false);
std::size_t KickCount(const hidsim::Board& board);

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  hidsim::Simulator& Sim() { return hidsim::Simulator::Instance(); }
  // Delivers a React built from its text form "TYPE|id|ACTION|name<value>,...".
  void React(const std::string& text);

  Relio::ConsoleBuffer console;
  RecordingLink link;
  std::unique_ptr<CTerminal> terminal;
};

}  // namespace runnertest
