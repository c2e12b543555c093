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
#include <platform/last_error.h>
#include <platform/message_loop.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "host/HostCore.h"
#include "host/HostServer.h"
#include "host/HostShell.h"
#include "host/InstalledModule.h"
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

// Why the mailbox's objects could not be made: the system's words, and what they mean here.
std::string MailboxFailure(int error) {
  std::string text = platform::LastErrorText(static_cast<std::uint32_t>(error));
  if (text.empty()) text = error == 0 ? "cause unknown" : "error " + std::to_string(error);
  if (error == platform::ERROR_INVALID_PARAMETER) {
    text += " (one of its names is taken by an object of another kind)";
  } else if (error == platform::ERROR_ACCESS_DENIED) {
    text += " (its named objects, or their lock in /dev/shm, belong to another user)";
  }
  return text;
}

// The host's run, on one message loop from the start, so that SIGINT and SIGTERM end it as "quit" does at
// any moment, also while it waits for its mailbox or for a line: the runner it started is stopped, the
// channels are closed and its named objects go. A signal that arrives during a step (a command, an attempt
// at the mailbox) is served after it.
class HostRun {
 public:
  // From here on a signal ends the host as "quit" does: one that arrives before Run is served when it starts.
  explicit HostRun(const Options& options) : options_(options) {
    for (const int signal : {SIGINT, SIGTERM}) {
      loop_.OnSignal(signal, [this] {
        ending_ = true;
        loop_.Quit(0);
      });
    }
  }

  // Serves the channels for `transportId`, says "host ready" and takes the commands until they end, "quit" or
  // a signal. Answers the exit code: 1 when a channel asked for cannot be served (nothing was started then;
  // Failed() tells it), when a line of the script failed or the script cannot be read.
  int Run(host::HostCore& core, host::HostServer& server, const std::string& transportId) {
    core_ = &core;
    server_ = &server;
    transportId_ = transportId;
    loop_.Post([this] {
      if (options_.sharedMemory) {
        OpenMailbox();
      } else {
        Start();
      }
    });
    // The shell stops the runner and waits for the server's sends as it ends: end it here, while the server
    // still exists, also when an exception leaves the loop (the run outlives the server it was given).
    struct EndShell {
      std::unique_ptr<host::HostShell>& shell;
      ~EndShell() { shell.reset(); }
    } endShell{shell_};
    return loop_.Run();
  }

  bool Failed() const { return failed_; }

 private:
  // The mailbox of the shared-memory channel. The host is ready only once the runner can be heard there,
  // so a stall (another process holds the named objects' lock past its bound) is tried again every second;
  // a lasting failure is named, and the host goes on with TCP when it serves TCP too.
  void OpenMailbox() {
    loop_.KillTimer(kMailboxTimer);
    if (ending_) return;
    const host::HostServer::Served served = server_->ServeSharedMemory();
    if (served.listening) {
      channels_ = "shared memory";
    } else if (served.Stalled()) {
      PrintError("cannot open the shared-memory mailbox of transport id " + transportId_ +
                 " yet; trying again");
      loop_.SetTimer(kMailboxTimer, std::chrono::seconds(1), [this] { OpenMailbox(); });
      return;
    } else {
      PrintError("cannot serve the runner over shared memory: the mailbox of transport id " + transportId_ +
                 " cannot be made: " + MailboxFailure(served.error) +
                 (options_.tcp ? "; serving TCP alone" : ""));
      if (!options_.tcp) {
        Fail();
        return;
      }
      notServed_ = " (not over shared memory)";
    }
    Start();
  }

  void Start() {
    if (ending_) return;
    if (options_.tcp) {
      const int port = server_->ServeTcp();
      if (port == 0) {
        const int wanted = TransportSocket::PortFor(transportId_, TransportSocket::ReadBasePort());
        PrintError("cannot listen for the runner on TCP port " + std::to_string(wanted) +
                   " (in use?); the setting \"OVC\" (the base port, 20000) or a value named \"" +
                   std::to_string(wanted) + "\" under the key " + QivLog::kDefaultRegistryRoot +
                   "\\ChangePort moves it, and --channels shm serves shared memory alone");
        Fail();
        return;
      }
      channels_ += (channels_.empty() ? "" : " and ") + std::string("TCP port ") + std::to_string(port);
    }
    Print("host ready: " + std::to_string(core_->Types().size()) +
          " object types, serving the runner's transport id " + transportId_ + " over " + channels_ +
          notServed_);
    shell_ = std::make_unique<host::HostShell>(*core_, server_, Print, options_.runner);
    shell_->SetDefaultWait(std::chrono::milliseconds(options_.wait));
    if (!options_.runner.empty()) shell_->StartRunner();
    ReadCommands();
  }

  // Takes the commands from standard input, or from the script. A line of standard input is taken whole up
  // to kLongestLine bytes, far beyond any text a person types or pastes; a longer one runs no part of it
  // and is answered with an error line that names the limit.
  void ReadCommands() {
    if (options_.script.empty()) {
      platform::LineLimit limit;
      limit.longest = kLongestLine;
      limit.onTooLong = [] {
        Print("error: a line longer than " + std::to_string(kLongestLine) + " bytes was not run");
      };
      loop_.ReadLines(
          STDIN_FILENO,
          [this](const std::string& line) {
            if (!shell_->RunLine(line, false)) loop_.Quit(0);
          },
          [this] { loop_.Quit(0); }, limit);
      return;
    }
    script_.open(options_.script);
    if (!script_) {
      PrintError("cannot read " + options_.script);
      loop_.Quit(1);
      return;
    }
    loop_.Post([this] { NextLine(); });
  }

  // One line a task, so that a signal is served between two lines.
  void NextLine() {
    if (ending_) return;
    std::string line;
    if (std::getline(script_, line) && shell_->RunLine(line, true)) {
      loop_.Post([this] { NextLine(); });
    } else {
      loop_.Quit(shell_->Failed() ? 1 : 0);
    }
  }

  void Fail() {
    failed_ = true;
    loop_.Quit(1);
  }

  static constexpr unsigned kMailboxTimer = 1;
  static constexpr std::size_t kLongestLine = 1u << 20;

  const Options& options_;
  platform::MessageLoop loop_;
  host::HostCore* core_ = nullptr;
  host::HostServer* server_ = nullptr;
  std::string transportId_;
  std::string channels_;   // the channels served, as "host ready" names them
  std::string notServed_;  // what "host ready" adds for a channel asked for and not served
  std::unique_ptr<host::HostShell> shell_;
  std::ifstream script_;
  bool ending_ = false;  // a signal asked the host to end
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int code = ReadArguments(argc, argv, options); code >= 0) return code;
  std::string noModule;
  options.modulePath = host::ChooseModule(options.modulePath, noModule);
  if (options.modulePath.empty()) {
    PrintError(noModule);
    std::cerr << kUsage;
    return 2;
  }

  // A file that reaches the process's size limit (a received one, a log) fails its write, as a full disk
  // does, instead of ending the host.
  platform::IgnoreFileSizeLimit();
  try {
    HostRun run(options);
    host::HostCore core;
    core.LoadModule(options.modulePath);
    const std::string transportId =
        core.Types().empty() ? "1204" : core.Handler(core.Types()[0])->GetSlaveId();
    host::HostServer server(core, transportId, Print);
    const int code = run.Run(core, server, transportId);
    server.Stop();
    if (run.Failed()) return code;
    Print("host stopped");
    return code;
  } catch (const std::exception& error) {
    PrintError(error.what());
    return 1;
  }
}
