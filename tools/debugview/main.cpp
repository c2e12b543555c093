// relio-debugview: prints the debugger output of every process that writes to this machine's debugger
// output socket (or the one named on the command line), one line per text, with the sender's process id.
#include <platform/debug_output.h>
#include <platform/debug_output_listener.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void PrintUsage() {
  std::printf(
      "usage: relio-debugview [--socket NAME]\n"
      "Prints the debugger output of the system's processes as it arrives.\n"
      "The socket name defaults to the one taken from VANTOREL_DEBUG_SOCKET or VANTOREL_OBJECT_PREFIX.\n");
}

// The text without its line ends: the viewer ends every line itself.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketName;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--socket" && i + 1 < argc) {
      socketName = argv[++i];
    } else if (argument == "--help" || argument == "-h") {
      PrintUsage();
      return 0;
    } else {
      PrintUsage();
      return 2;
    }
  }
  if (socketName.empty()) socketName = platform::DebugOutputSocketName();

  platform::DebugOutputListener listener;
  if (!listener.Open(socketName)) {
    std::fprintf(stderr, "relio-debugview: cannot listen on '%s': %s\n", socketName.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "relio-debugview: listening on '%s'\n", socketName.c_str());
  std::string text;
  std::uint32_t pid = 0;
  for (;;) {
    if (!listener.Receive(text, pid, -1)) {
      std::fprintf(stderr, "relio-debugview: receiving failed: %s\n", std::strerror(errno));
      return 1;
    }
    std::printf("[%u] %s\n", static_cast<unsigned>(pid), WithoutLineEnd(text).c_str());
    std::fflush(stdout);
  }
}
