// relio-hidsim-ctl: sends one control command to the board simulator inside a running process.
//   relio-hidsim-ctl [--socket <path>] <command words...>
// The socket defaults to $VANTOREL_HIDSIM_SOCKET. Data lines of the reply go to standard output; the exit code
// is 0 for "OK", 1 for an error reply, 2 when the simulator cannot be reached or the call is wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hidsim/control_client.h"

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(10);

int PrintUsage() {
  std::fprintf(stderr,
               "usage: relio-hidsim-ctl [--socket <path>] <command words...>\n"
               "commands: plug, unplug, input, sensor, clock, report, advance, manual, fail, boards, received,\n"
               "          violations, reset\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* from_environment = std::getenv("VANTOREL_HIDSIM_SOCKET");
  std::string socket = from_environment ? from_environment : "";
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--socket") {
    socket = argv[2];
    first = 3;
  }
  if (first >= argc || socket.empty()) {
    return PrintUsage();
  }
  std::string line;
  for (int i = first; i < argc; ++i) {
    line += (i > first ? " " : "") + std::string(argv[i]);
  }
  std::string failure;
  const auto reply = hidsim::SendControlLine(socket, line, kReplyTimeout, failure);
  if (!reply) {
    std::fprintf(stderr, "relio-hidsim-ctl: %s\n", failure.c_str());
    return 2;
  }
  for (const std::string& data : reply->lines) {
    std::printf("%s\n", data.c_str());
  }
  if (!reply->ok) {
    std::fprintf(stderr, "relio-hidsim-ctl: %s\n", reply->error.c_str());
    return 1;
  }
  return 0;
}
