// Events from a thread other than the panels' while panels open, load, save and close, and reports of
// boards arriving while the user chooses among them. Meant for the thread and address sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PanelControlIds.h"
#include "fake_host.h"
#include "loaded_module.h"

namespace relio::test {
namespace {

constexpr int kRounds = 300;

// Delivers events of every type for object "1" from another thread until stopped.
class EventPump {
 public:
  explicit EventPump(const LoadedModule& module)
      : thread_([this, &module] {
          int n = 0;
          while (!stop_) {
            for (vorn::IVornObjectDLLExt* handler : module.handlers()) {
              const std::string type = handler->GetType();
              Event state(type, "1", n % 2 ? "ON" : "OFF");
              Event change(type, "1", "CHANGE", "value<" + std::to_string(n) + ">");
              Event found("RELIO", "", "FOUND",
                          "serial<S" + std::to_string(n % 5) + ">,brand<B" + std::to_string(n) + ">");
              handler->OnEvent(state);
              handler->OnEvent(change);
              handler->OnEvent(found);
            }
            ++n;
            rounds_ = n;
          }
        }) {}
  ~EventPump() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

TEST(ModuleThreads, EventsFromAnotherThreadWhilePanelsOpenAndClose) {
  FakeHost host;
  LoadedModule module(host);
  EventPump pump(module);
  for (int round = 0; round < kRounds; ++round) {
    for (vorn::IVornObjectDLLExt* handler : module.handlers()) {
      Msg object(handler->GetType(), "1", "");
      auto panel = LoadedModule::OpenPanel(*handler, object);
      handler->OnPanelCommand(panel.get(), panel::kChannelList);
      handler->OnPanelSave(panel.get(), object);
      handler->OnPanelExit(panel.get());
    }  // each panel is destroyed right after its exit
  }
  pump.Stop();
  EXPECT_GT(pump.rounds(), 0) << "the events ran alongside the panels";

  // No panel that was closed is still bound: an event now reaches only a panel opened afterwards.
  vorn::IVornObjectDLLExt& output = module.Handler("DIGITAL_OUTPUT");
  Msg object("DIGITAL_OUTPUT", "1", "");
  auto panel = LoadedModule::OpenPanel(output, object);
  panel->SetCheck(panel::kStateCheck, 0);
  Event on("DIGITAL_OUTPUT", "1", "ON");
  EXPECT_EQ(output.OnEvent(on), 1);
  EXPECT_EQ(panel->GetCheck(panel::kStateCheck), 1);
  output.OnPanelExit(panel.get());
}

TEST(ModuleThreads, ABoardRecordIsNeverReadAfterAnotherThreadReplacedIt) {
  FakeHost host;
  LoadedModule module(host);
  vorn::IVornObjectDLLExt& board = module.Handler("RELIO");
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board, object);
  Event first("RELIO", "", "FOUND", "serial<S1>,brand<B0>,model<M>,firmware<1>");
  board.OnEvent(first);
  ASSERT_TRUE(panel->UserSelect(panel::kDeviceList, "S1"));

  std::atomic<bool> stop{false};
  std::thread reports([&] {
    for (int n = 1; !stop; ++n) {
      Event found("RELIO", "", "FOUND", "serial<S1>,brand<B" + std::to_string(n) + ">,model<M>,firmware<1>");
      board.OnEvent(found);  // replaces and frees the record of the selected item
    }
  });
  for (int round = 0; round < kRounds * 10; ++round) {
    board.OnPanelCommand(panel.get(), panel::kDeviceList);
    ASSERT_EQ(panel->GetText(panel::kSerialEdit), "S1");
    ASSERT_EQ(panel->GetText(panel::kBrandEdit).rfind('B', 0), 0u);
  }
  stop = true;
  reports.join();
  board.OnPanelExit(panel.get());
}

}  // namespace
}  // namespace relio::test
