// relio-host: the stand-in host core as a program. It loads the plug-in module, serves the runner's
// channels, starts the runner when told to, and takes its commands from the terminal or from a script.
//
// Usage: relio-host <Relio.mdl> [--script <file>] [--runner <program> [--runner-arg <argument>]...]
//                   [--wait <ms>] [--channels shm,tcp]
//   --script      runs the file's commands and ends; the first failing command ends it with exit code 1
//   --runner      the runner program, started at once and by "runner start"
//   --wait        how long "wait" waits when its command gives no time (default 10000)
//   --channels    the channels served: "shm", "tcp" or both (default "shm,tcp"); the runner tries shared
//                 memory first, so a core serving TCP alone is reached over TCP
// Without --script the commands come from standard input ("help" lists them) until its end or "quit".
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostCore.h"
#include "host/HostServer.h"
#include "host/HostShell.h"

namespace {

std::mutex g_outputMutex;

void Print(const std::string& text) {
  std::lock_guard lock(g_outputMutex);
  std::cout << text << (text.empty() || text.back() != '\n' ? "\n" : "") << std::flush;
}

int Usage() {
  std::cerr
      << "usage: relio-host <Relio.mdl> [--script <file>] [--runner <program> [--runner-arg <argument>]...]"
         " [--wait <ms>] [--channels shm,tcp]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string modulePath = argv[1];
  std::string script;
  std::vector<std::string> runner;
  std::vector<std::string> runnerArguments;
  long wait = 10000;
  bool sharedMemory = true;
  bool tcp = true;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--script") {
      script = value;
    } else if (option == "--runner") {
      runner = {value};
    } else if (option == "--runner-arg") {
      runnerArguments.push_back(value);
    } else if (option == "--channels") {
      sharedMemory = value.find("shm") != std::string::npos;
      tcp = value.find("tcp") != std::string::npos;
      if (!sharedMemory && !tcp) return Usage();
    } else if (option == "--wait") {
      wait = std::strtol(value.c_str(), nullptr, 10);
      if (wait <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (!runner.empty()) runner.insert(runner.end(), runnerArguments.begin(), runnerArguments.end());

  try {
    host::HostCore core;
    core.LoadModule(modulePath);
    const std::string transportId =
        core.Types().empty() ? "1204" : core.Handler(core.Types()[0])->GetSlaveId();
    host::HostServer server(core, transportId, Print);
    std::string channels;
    if (sharedMemory) {
      server.ServeSharedMemory();
      channels = "shared memory";
    }
    if (tcp) {
      const int port = server.ServeTcp();
      if (port == 0) Print("error: cannot listen for the runner over TCP");
      channels += (channels.empty() ? "" : " and ") + std::string("TCP port ") + std::to_string(port);
    }
    Print("host ready: " + std::to_string(core.Types().size()) +
          " object types, serving the runner's transport id " + transportId + " over " + channels);
    bool ok = true;
    {
      host::HostShell shell(core, &server, Print, runner);
      shell.SetDefaultWait(std::chrono::milliseconds(wait));
      if (!runner.empty() && !shell.StartRunner()) Print("error: cannot start " + runner[0]);
      if (script.empty()) {
        ok = shell.Run(std::cin, false);
      } else {
        std::ifstream file(script);
        if (!file) {
          Print("error: cannot read " + script);
          return 1;
        }
        ok = shell.Run(file, true);
      }
    }
    server.Stop();
    Print("host stopped");
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    Print(std::string("error: ") + error.what());
    return 1;
  }
}
