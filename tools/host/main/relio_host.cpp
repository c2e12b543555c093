// relio-host: the stand-in host core as a program. It loads the plug-in module, serves the runner's
// channels, starts the runner when told to, and takes its commands from the terminal or from a script.
//
// Usage: relio-host [<Relio.mdl>] [--script <file>] [--runner <program> [--runner-arg <argument>]...]
//                   [--wait <ms>] [--channels shm,tcp]
//   <Relio.mdl>   the module; without it, the one installed beside this program (../lib/relio/Relio.mdl)
//   --script      runs the file's commands and ends; the first failing command ends it with exit code 1
//   --runner      the runner program, started at once and by "runner start"
//   --wait        how long "wait" waits when its command gives no time (default 10000)
//   --channels    the channels served: "shm", "tcp" or both (default "shm,tcp"); the runner tries shared
//                 memory first, so a core serving TCP alone is reached over TCP
// Without --script the commands come from standard input ("help" lists them) until its end or "quit".
// What the core tells goes to standard output; errors that end it go to standard error.
#include <platform/file_system.h>
#include <platform/message_loop.h>
#include <platform/process_info.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Arguments.h"
#include "host/HostCore.h"
#include "host/HostServer.h"
#include "host/HostShell.h"
#include "messaging/TransportSocket.h"
#include "runtime/Debug.h"

namespace {

constexpr const char* kUsage =
    "usage: relio-host [--help] [--version] [<Relio.mdl>] [--script <file>] [--runner <program>\n"
    "                  [--runner-arg <argument>]...] [--wait <ms>] [--channels shm,tcp]\n";

constexpr const char* kHelp =
    "The stand-in host core: loads the plug-in module, serves the runner's channels (shared memory and\n"
    "TCP), starts the runner when told to and takes its commands from standard input (\"help\" lists\n"
    "them) or from a script.\n"
    "  <Relio.mdl>            the module; without it, the one installed with this program\n"
    "                         (" RELIO_HOST_MODULE_FROM_BIN
    " beside its folder)\n"
    "  --script <file>        runs the file's commands and ends; the first failing one ends with exit code "
    "1\n"
    "  --runner <program>     the runner, started at once and again by \"runner start\"\n"
    "  --runner-arg <word>    a word for the runner's command line (repeatable)\n"
    "  --wait <ms>            how long \"wait\" waits when its command gives no time (default 10000)\n"
    "  --channels shm,tcp     the channels served (default both); the runner tries shared memory first\n"
    "The TCP port is 20000 + the runner's transport id 1204 = 21204; the setting \"OVC\" (the base 20000) or "
    "a\n"
    "value named \"21204\" under the key ChangePort, both below SOFTWARE\\Qiv\\Vantorel, moves it.\n";

std::mutex g_outputMutex;

void Print(const std::string& text) {
  std::lock_guard lock(g_outputMutex);
  std::cout << text << (text.empty() || text.back() != '\n' ? "\n" : "") << std::flush;
}

void PrintError(const std::string& text) {
  std::lock_guard lock(g_outputMutex);
  std::cout << std::flush;
  std::cerr << "relio-host: " << text << "\n" << std::flush;
}

// The module installed with this program: its place relative to the program's own folder.
std::string InstalledModule() {
  static const int anchor = 0;
  const std::string program = platform::GetModulePathOf(&anchor);
  return platform::FolderOfPath(program) + "/" RELIO_HOST_MODULE_FROM_BIN;
}

struct Options {
  std::string modulePath;
  std::string script;
  std::vector<std::string> runner;
  long wait = 10000;
  bool sharedMemory = true;
  bool tcp = true;
};

// Reads the command line into `options`; the exit code when the program ends here, else -1.
int ReadArguments(int argc, char** argv, Options& options) {
  const cli::Program program{"relio-host", kUsage, kHelp};
  return cli::Run(program, argc, argv, [&](cli::Arguments& arguments) {
    std::vector<std::string> runnerArguments;
    while (!arguments.Done()) {
      if (arguments.Take("--script")) {
        options.script = arguments.Value();
      } else if (arguments.Take("--runner")) {
        options.runner = {arguments.Value()};
      } else if (arguments.Take("--runner-arg")) {
        runnerArguments.push_back(arguments.Value());
      } else if (arguments.Take("--channels")) {
        const std::string value = arguments.Value();
        options.sharedMemory = value.find("shm") != std::string::npos;
        options.tcp = value.find("tcp") != std::string::npos;
        if (!options.sharedMemory && !options.tcp)
          throw cli::UsageError("`--channels` takes shm, tcp or shm,tcp, not '" + value + "'");
      } else if (arguments.Take("--wait")) {
        const std::string value = arguments.Value();
        options.wait = std::strtol(value.c_str(), nullptr, 10);
        if (options.wait <= 0)
          throw cli::UsageError("`--wait` takes milliseconds above 0, not '" + value + "'");
      } else if (arguments.IsOption()) {
        arguments.OtherOption();
      } else if (options.modulePath.empty()) {
        options.modulePath = arguments.Operand();
      } else {
        arguments.Unexpected();
      }
    }
    if (!runnerArguments.empty() && options.runner.empty())
      throw cli::UsageError("`--runner-arg` needs `--runner`");
    options.runner.insert(options.runner.end(), runnerArguments.begin(), runnerArguments.end());
    return -1;
  });
}

// Takes the commands from standard input, or from `script`, on a message loop, so that SIGINT and SIGTERM
// end the host as "quit" does, also while it waits for a line: the runner it started is stopped, the
// channels are closed and its named objects go. A signal that arrives during a command is served after it.
// Answers the exit code: 1 when a line of the script failed or the script cannot be read.
int RunCommands(host::HostShell& shell, const std::string& script) {
  platform::MessageLoop loop;
  for (const int signal : {SIGINT, SIGTERM}) loop.OnSignal(signal, [&loop] { loop.Quit(0); });
  std::ifstream file;
  std::function<void()> next;
  if (script.empty()) {
    loop.ReadLines(
        STDIN_FILENO,
        [&](const std::string& line) {
          if (!shell.RunLine(line, false)) loop.Quit(0);
        },
        [&loop] { loop.Quit(0); });
  } else {
    file.open(script);
    if (!file) {
      PrintError("cannot read " + script);
      return 1;
    }
    // One line a task, so that a signal is served between two lines.
    next = [&] {
      std::string line;
      if (std::getline(file, line) && shell.RunLine(line, true)) {
        loop.Post(next);
      } else {
        loop.Quit(shell.Failed() ? 1 : 0);
      }
    };
    loop.Post(next);
  }
  return loop.Run();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int code = ReadArguments(argc, argv, options); code >= 0) return code;
  if (options.modulePath.empty()) {
    options.modulePath = InstalledModule();
    if (platform::KindOfEntry(options.modulePath, true) == platform::EntryKind::kMissing) {
      PrintError("no module given, and none is installed at " + options.modulePath);
      std::cerr << kUsage;
      return 2;
    }
  }

  try {
    host::HostCore core;
    core.LoadModule(options.modulePath);
    const std::string transportId =
        core.Types().empty() ? "1204" : core.Handler(core.Types()[0])->GetSlaveId();
    host::HostServer server(core, transportId, Print);
    std::string channels;
    if (options.sharedMemory) {
      // The host is ready only once the runner can be heard: a mailbox that cannot be opened yet (another
      // process holds the named objects' lock past its bound) is tried again until it opens.
      while (!server.ServeSharedMemory()) {
        PrintError("cannot open the shared-memory mailbox of transport id " + transportId +
                   " yet; trying again");
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      channels = "shared memory";
    }
    if (options.tcp) {
      const int port = server.ServeTcp();
      if (port == 0) {
        server.Stop();
        const int wanted = TransportSocket::PortFor(transportId, TransportSocket::ReadBasePort());
        PrintError("cannot listen for the runner on TCP port " + std::to_string(wanted) +
                   " (in use?); the setting \"OVC\" (the base port, 20000) or a value named \"" +
                   std::to_string(wanted) + "\" under the key " + QivLog::kDefaultRegistryRoot +
                   "\\ChangePort moves it, and --channels shm serves shared memory alone");
        return 1;
      }
      channels += (channels.empty() ? "" : " and ") + std::string("TCP port ") + std::to_string(port);
    }
    Print("host ready: " + std::to_string(core.Types().size()) +
          " object types, serving the runner's transport id " + transportId + " over " + channels);
    int code = 0;
    {
      host::HostShell shell(core, &server, Print, options.runner);
      shell.SetDefaultWait(std::chrono::milliseconds(options.wait));
      if (!options.runner.empty()) shell.StartRunner();
      code = RunCommands(shell, options.script);
    }
    server.Stop();
    Print("host stopped");
    return code;
  } catch (const std::exception& error) {
    PrintError(error.what());
    return 1;
  }
}
