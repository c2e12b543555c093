// relio-host-demo: the stand-in host core working Relio.mdl's setup panels headlessly.
// A board object is created and its panel opened; the discovery it asks for is answered with "FOUND"
// events as the runner would send them (from another thread); a board is chosen and saved; the device
// tree is generated; an output's panel switches the output and the runner's confirmation checks its box.
// Every panel is printed as text, and so is every react the host received.
//
// Usage: relio-host-demo <path to Relio.mdl>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/HostCore.h"
#include "host/HostPanel.h"

namespace {

constexpr int kUnusedDevices = 1201;
constexpr int kGenerateTree = 1169;
constexpr int kChannelState = 1171;

void Stage(const std::string& title) {
  std::cout << "\n-- " << title << "\n";
}

void PrintReacts(host::HostCore& core) {
  for (const auto& react : core.TakeReacts())
    std::cout << "  react to the runner: " << react.ToString() << "\n";
}

void PrintPanel(const host::HostPanel& panel) {
  std::cout << panel.Render();
}

void PrintBitmap(const host::PanelBitmap& bitmap) {
  for (int y = 0; y < bitmap.height; ++y) {
    std::string row = "  ";
    for (int x = 0; x < bitmap.width; ++x) row += bitmap.At(x, y) == 9 ? '#' : '.';
    std::cout << row << "\n";
  }
}

void ShowModule(const host::HostCore& core) {
  Stage("Relio.mdl loaded: its handlers, panels and bitmaps");
  for (const auto& type : core.Types()) {
    auto* handler = core.Handler(type);
    std::cout << "  " << type << " under " << handler->GetParentType() << ", panel "
              << handler->GetDialogName() << ", bitmap " << handler->GetBitmapName() << "\n";
  }
  std::cout << "  bitmap RELIO:\n";
  PrintBitmap(*core.resources().FindBitmap("RELIO"));
}

// The runner's answer to a discovery request: one "FOUND" event per board, on its own thread.
void AnswerDiscovery(host::HostCore& core) {
  const std::vector<std::map<std::string, std::string>> boards = {
      {{"brand", "TMSL"}, {"model", "RELIO-A2"}, {"firmware", "273"}, {"serial", "RA2-000123"}},
      {{"brand", "TMSL"}, {"model", "RELIO-B3"}, {"firmware", "257"}, {"serial", "RB3-000456"}},
  };
  std::thread runner([&] {
    for (const auto& board : boards) {
      Event found("RELIO", "", "FOUND");
      for (const auto& [name, value] : board) found.SetParam(name, value);
      std::cout << "  event from the runner: " << found.ToString() << "\n";
      core.InjectEvent(found);
    }
  });
  runner.join();
}

void ListTree(const host::HostCore& core) {
  std::map<std::string, std::vector<std::string>> idsByType;
  for (const auto& object : core.tree().All()) idsByType[object.type].push_back(object.id);
  for (const auto& [type, ids] : idsByType) {
    std::string line = "  " + type + ":";
    for (const auto& id : ids) line += " " + id;
    std::cout << line << "\n";
  }
}

void Run(const std::string& modulePath) {
  host::HostCore core;
  core.LoadModule(modulePath);
  ShowModule(core);

  Stage("A board object is created under the runner");
  host::HostObject board;
  board.type = "RELIO";
  board.id = "1";
  board.parentId = "1204";
  board.name = "RELIO 1";
  core.CreateObject(board);
  PrintReacts(core);

  Stage("The board's panel opens and asks for a discovery");
  auto boardPanel = core.OpenPanel("RELIO", "1");
  PrintReacts(core);
  AnswerDiscovery(core);
  PrintPanel(*boardPanel);

  Stage("The user chooses a board and saves");
  boardPanel->Select(kUnusedDevices, "RA2-000123");
  PrintPanel(*boardPanel);
  boardPanel->Save();
  PrintPanel(*boardPanel);
  PrintReacts(core);

  Stage("The device tree is generated (the host shows the button its template hides)");
  boardPanel->ShowControl(kGenerateTree);
  boardPanel->Click(kGenerateTree);
  std::cout << "  " << core.CoreEvents().size() << " CREATE_OBJECT events to the core, e.g. "
            << core.CoreEvents().front().ToString() << "\n";
  const auto reacts = core.TakeReacts();
  std::cout << "  " << reacts.size() << " reacts to the runner, from " << reacts.front().ToString() << "\n"
            << "    to " << reacts.back().ToString() << "\n";
  ListTree(core);
  boardPanel->Close();

  Stage("An output's panel switches output 2 of the board");
  auto outputPanel = core.OpenPanel("DIGITAL_OUTPUT", "12");
  PrintPanel(*outputPanel);
  outputPanel->Click(kChannelState);
  PrintReacts(core);
  std::cout << "  the board reports the switch; the runner sends its event:\n";
  std::thread runner([&] {
    const Event on("DIGITAL_OUTPUT", "12", "ON");
    std::cout << "  event from the runner: " << on.ToString() << "\n";
    core.InjectEvent(on);
  });
  runner.join();
  PrintPanel(*outputPanel);
  std::cout << "  state kept by the host: " << core.GetObjectState("DIGITAL_OUTPUT", "12") << "\n";
  outputPanel->Close();

  Stage("A sensor's panel shows its defaults and the value the runner reports");
  auto sensorPanel = core.OpenPanel("TEMPERATURE_SENSOR", "1");
  core.InjectEvent(Event("TEMPERATURE_SENSOR", "1", "CHANGE", "value<23.5>"));
  PrintPanel(*sensorPanel);
  sensorPanel->Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: relio-host-demo <path to Relio.mdl>\n";
    return 2;
  }
  try {
    Run(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "relio-host-demo: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
