// A program that asks for the remote-access link once, for the tests of where the remote-access program is
// started from: that is decided by the folder this program runs from, so the tests copy it there.
//
//   ras_peer   makes one controller, prints "ANSWER <what WaitForAnswer answers>", then one line
//                "LOG <line>" per log line that refuses to start the program, then "END"; ends with its
//                input.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <platform/debug_output.h>

#include "messaging/RasController.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      std::puts("usage: ras_peer");
      return 0;
    }
    std::fprintf(stderr, "ras_peer: unknown option %s\n", argv[1]);
    return 2;
  }
  CRasController::SetTimings({10000, 0, 10000});
  // Every line to the debugger output, which this program reads itself.
  {
    RegistryKey key(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    key.WriteDword("DebugOptions", 0x10);
    key.WriteInt("DebugLevel", 3);
  }
  std::mutex linesLock;
  std::vector<std::string> lines;
  platform::SetDebugOutputCapture([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(linesLock);
    lines.push_back(line);
  });
  auto* controller = new CRasController();
  std::printf("ANSWER %d\n", controller->WaitForAnswer());
  std::vector<std::string> seen;
  {
    std::lock_guard<std::mutex> guard(linesLock);
    seen = lines;
  }
  for (const std::string& line : seen) {
    if (line.find("RAS: refusing to start ") != std::string::npos) std::printf("LOG %s\n", line.c_str());
  }
  std::puts("END");
  std::fflush(stdout);
  controller->Stop();
  controller->Release();
  platform::SetDebugOutputCapture(nullptr);
  // Ends with its input, so whoever drives it may still write to it.
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
