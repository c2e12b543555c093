// relio-host-demo: the stand-in host core working Relio.mdl's setup panels headlessly.
// A board object is created and its panel opened; the discovery it asks for is answered with "FOUND"
// events as the runner would send them (from another thread); a board is chosen and saved; the device
// tree is generated; an output's panel switches the output and the runner's confirmation checks its box.
// Every panel is printed as text, and so is every react the host received. The result of every step is
// checked; the demo ends with a one-line verdict and exits 0 only when every check held.
//
// Usage: relio-host-demo [--help] [<path to Relio.mdl>]   (without it, the module installed with the program)
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PanelControlIds.h"
#include "cli/Arguments.h"
#include "host/HostCore.h"
#include "host/HostPanel.h"
#include "host/InstalledModule.h"

namespace {

// Short names for the panel control ids this demo works.
constexpr int kUnusedDevices = relio::panel::kDeviceList;
constexpr int kGenerateTree = relio::panel::kGenerateButton;
constexpr int kChannelState = relio::panel::kStateCheck;
constexpr int kSensorValue = relio::panel::kCurrentValueEdit;
constexpr const char* kUsage = "usage: relio-host-demo [--help] [--version] [<path to Relio.mdl>]\n";

// Counts the checks that failed; each failure is printed where it happens.
class Checks {
 public:
  // Returns the outcome, so a check can guard the step that needs it, as with printing the bitmap
  // only when it exists.
  bool operator()(bool held, const std::string& what) {
    if (!held) {
      std::cout << "  CHECK FAILED: " << what << "\n";
      ++failed_;
    }
    return held;
  }
  int failed() const { return failed_; }

 private:
  int failed_ = 0;
};

void Stage(const std::string& title) {
  std::cout << "\n-- " << title << "\n";
}

void PrintReacts(host::HostCore& core) {
  // TakeReacts also forgets the reacts, so each printout shows only those sent since the last one.
  for (const auto& react : core.TakeReacts())
    std::cout << "  react to the runner: " << react.ToString() << "\n";
}

void PrintPanel(const host::HostPanel& panel) {
  std::cout << panel.Render();
}

// Prints rows top to bottom; a pixel equal to 9 prints as '#' and every other value as '.'.
void PrintBitmap(const host::PanelBitmap& bitmap) {
  for (int y = 0; y < bitmap.height; ++y) {
    std::string row = "  ";
    for (int x = 0; x < bitmap.width; ++x) row += bitmap.At(x, y) == 9 ? '#' : '.';
    std::cout << row << "\n";
  }
}

void ShowModule(const host::HostCore& core, Checks& check) {
  Stage("Relio.mdl loaded: its handlers, panels and bitmaps");
  check(!core.Types().empty(), "the module serves object types");
  for (const auto& type : core.Types()) {
    auto* handler = core.Handler(type);
    std::cout << "  " << type << " under " << handler->GetParentType() << ", panel "
              << handler->GetDialogName() << ", bitmap " << handler->GetBitmapName() << "\n";
  }
  const auto* bitmap = core.resources().FindBitmap("RELIO");
  // The bitmap is printed only when it was found, so a missing one fails the check without being
  // dereferenced.
  if (check(bitmap != nullptr, "the module carries the bitmap RELIO")) {
    std::cout << "  bitmap RELIO:\n";
    PrintBitmap(*bitmap);
  }
}

// The runner's answer to a discovery request: one "FOUND" event per board, on its own thread.
void AnswerDiscovery(host::HostCore& core, Checks& check) {
  const std::vector<std::map<std::string, std::string>> boards = {
      {{"brand", "TMSL"}, {"model", "RELIO-A2"}, {"firmware", "273"}, {"serial", "RA2-000123"}},
      {{"brand", "TMSL"}, {"model", "RELIO-B3"}, {"firmware", "257"}, {"serial", "RB3-000456"}},
  };
  // The events arrive on a thread other than the one that opened the panel. The main thread only
  // waits in join, so Checks and std::cout have one user at a time.
  std::thread runner([&] {
    for (const auto& board : boards) {
      Event found("RELIO", "", "FOUND");
      for (const auto& [name, value] : board) found.SetParam(name, value);
      std::cout << "  event from the runner: " << found.ToString() << "\n";
      // InjectEvent returns OnEvent's result, or 0 when no handler serves the type.
      check(core.InjectEvent(found) != 0, "the board's handler takes the FOUND event");
    }
  });
  runner.join();
}

void ListTree(const host::HostCore& core) {
  std::map<std::string, std::vector<std::string>> idsByType;
  // std::map groups ids by type in sorted type order; within a type, ids keep the tree's order.
  for (const auto& object : core.tree().All()) idsByType[object.type].push_back(object.id);
  for (const auto& [type, ids] : idsByType) {
    std::string line = "  " + type + ":";
    for (const auto& id : ids) line += " " + id;
    std::cout << line << "\n";
  }
}

// Runs every stage; the number of failed checks.
int Run(const std::string& modulePath) {
  Checks check;
  host::HostCore core;
  core.LoadModule(modulePath);
  ShowModule(core, check);

  Stage("A board object is created under the runner");
  host::HostObject board;
  board.type = "RELIO";
  board.id = "1";
  board.parentId = "1204";
  board.name = "RELIO 1";
  // CreateObject is false when the object already exists or its parent is missing.
  check(core.CreateObject(board), "the board object is created");
  PrintReacts(core);

  Stage("The board's panel opens and asks for a discovery");
  // OpenPanel throws HostError for a missing handler, template or object; main catches it.
  auto boardPanel = core.OpenPanel("RELIO", "1");
  // Reacts() does not forget, so the PrintReacts after it still prints these.
  check(!core.Reacts().empty(), "the panel asks the runner for a discovery");
  PrintReacts(core);
  AnswerDiscovery(core, check);
  PrintPanel(*boardPanel);

  Stage("The user chooses a board and saves");
  // Fails when the FOUND events did not offer this serial in the list.
  check(boardPanel->Select(kUnusedDevices, "RA2-000123"), "the board found is offered and chosen");
  PrintPanel(*boardPanel);
  check(boardPanel->Save(), "the panel saves");
  PrintPanel(*boardPanel);
  PrintReacts(core);

  Stage("The device tree is generated (the host shows the button its template hides)");
  // A hidden control refuses a click, so the control must be shown first or the click would reach
  // nobody.
  boardPanel->ShowControl(kGenerateTree);
  check(boardPanel->Click(kGenerateTree), "the generate button is clicked");
  const auto coreEvents = core.CoreEvents();
  // CoreEvents is a copy that forgets nothing. TakeReacts forgets, so these reacts are not printed
  // again later.
  const auto reacts = core.TakeReacts();
  if (check(!coreEvents.empty() && !reacts.empty(), "the tree's objects are created and announced")) {
    std::cout << "  " << coreEvents.size() << " CREATE_OBJECT events to the core, e.g. "
              << coreEvents.front().ToString() << "\n";
    std::cout << "  " << reacts.size() << " reacts to the runner, from " << reacts.front().ToString() << "\n"
              << "    to " << reacts.back().ToString() << "\n";
  }
  ListTree(core);
  // OnPanelExit; the panel stays printable afterwards.
  boardPanel->Close();

  Stage("An output's panel switches output 2 of the board");
  auto outputPanel = core.OpenPanel("DIGITAL_OUTPUT", "12");
  PrintPanel(*outputPanel);
  // An accepted click is reported to the module with OnPanelCommand; the check expects it to send
  // a react to the runner.
  check(outputPanel->Click(kChannelState), "the output's box is clicked");
  check(!core.Reacts().empty(), "the switch goes to the runner");
  PrintReacts(core);
  std::cout << "  the board reports the switch; the runner sends its event:\n";
  std::thread runner([&] {
    const Event on("DIGITAL_OUTPUT", "12", "ON");
    std::cout << "  event from the runner: " << on.ToString() << "\n";
    // InjectEvent turns "ON" into the object's state before OnEvent runs, which the state check
    // below relies on.
    check(core.InjectEvent(on) != 0, "the output's handler takes the ON event");
  });
  runner.join();
  PrintPanel(*outputPanel);
  // The CString's text is copied into a std::string.
  const std::string state = core.GetObjectState("DIGITAL_OUTPUT", "12").c_str();
  std::cout << "  state kept by the host: " << state << "\n";
  check(state == "ON", "the host keeps the output ON");
  check(outputPanel->model().GetCheck(kChannelState) == 1, "the output's box shows the confirmed state");
  outputPanel->Close();

  Stage("A sensor's panel shows its defaults and the value the runner reports");
  auto sensorPanel = core.OpenPanel("TEMPERATURE_SENSOR", "1");
  // The event's value is kept as the object's last event and handed to the open panel's handler
  // through OnEvent.
  check(core.InjectEvent(Event("TEMPERATURE_SENSOR", "1", "CHANGE", "value<23.5>")) != 0,
        "the sensor's handler takes the CHANGE event");
  PrintPanel(*sensorPanel);
  check(sensorPanel->model().GetText(kSensorValue) == "23.5", "the sensor's panel shows the value");
  sensorPanel->Close();
  // Returns the number of failed checks; main turns it into the exit code.
  return check.failed();
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Program program{
      "relio-host-demo", kUsage,
      "Loads the module with the stand-in host core and works its setup panels headlessly, as a user\n"
      "and the runner would; prints every panel as text and ends with a one-line verdict.\n"
      "  <path to Relio.mdl>   the module; without it, the one installed with this program\n"
      "                        (" RELIO_HOST_MODULE_FROM_BIN " beside its folder)\n"};
  std::string modulePath;
  const int code = cli::Run(program, argc, argv, [&](cli::Arguments& arguments) {
    while (!arguments.Done()) {
      if (arguments.IsOption()) {
        arguments.OtherOption();
      } else if (modulePath.empty()) {
        modulePath = arguments.Operand();
      } else {
        arguments.Unexpected();
      }
    }
    // A -1 lets main go on to run the demo; main returns any code of 0 or more at once.
    return -1;
  });
  if (code >= 0) return code;
  std::string noModule;
  // An empty path asks for the installed module. An empty result means none was found, and
  // noModule says why.
  modulePath = host::ChooseModule(modulePath, noModule);
  if (modulePath.empty()) {
    std::cerr << "relio-host-demo: " << noModule << "\n" << kUsage;
    return 2;
  }
  int failed = 0;
  try {
    failed = Run(modulePath);
  } catch (const std::exception& error) {
    std::cerr << "relio-host-demo: " << error.what() << "\n";
    std::cout << "\ndemo stopped: " << error.what() << "\n";
    return 1;
  }
  if (failed == 0) {
    std::cout << "\ndemo finished: every step as expected\n";
  } else {
    std::cout << "\ndemo finished with failures: " << failed << " checks failed\n";
  }
  // Exit code 0 only when every check held.
  return failed == 0 ? 0 : 1;
}
