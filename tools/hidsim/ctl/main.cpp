// relio-hidsim-ctl: sends one control command to the board simulator inside a running process.
//   relio-hidsim-ctl [--socket <path>] <command words...>
// The socket defaults to $VANTOREL_HIDSIM_SOCKET. Data lines of the reply go to standard output; the exit
// code is 0 for "OK", 1 for an error reply, 2 when the simulator cannot be reached or the call is wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "hidsim/control_client.h"

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(10);

constexpr const char* kUsage =
    "usage: relio-hidsim-ctl [--help] [--version] [--socket <path>] <command words...>\n";

}  // namespace

int main(int argc, char** argv) {
  const char* from_environment = std::getenv("VANTOREL_HIDSIM_SOCKET");
  std::string socket = from_environment ? from_environment : "";
  const cli::Program program{
      "relio-hidsim-ctl", kUsage,
      "Sends one command to the board simulator inside a running process and prints the reply's data lines.\n"
      "The socket is the one that process serves: --socket, else $VANTOREL_HIDSIM_SOCKET (now: " +
          (socket.empty() ? std::string("not set") : socket) +
          ").\n"
          "Commands: plug <row|product> <serial>, unplug <serial>, input <serial> <id> <0|1>,\n"
          "  sensor <serial> <dust|humidity|temperature|internal|external> <value>, clock <serial> <seconds> "
          "[field],\n"
          "  report <serial> <hex>, advance <ms>, manual <0|1>, fail <init|enumerate|open|read|write> "
          "[result] [times],\n"
          "  boards, received <serial>, violations, reset.\n"
          "Exit code: 0 for OK, 1 for an error reply, 2 when the process cannot be reached or the call is "
          "wrong.\n"};
  std::vector<std::string> words;
  const int code = cli::Run(program, argc, argv, [&](cli::Arguments& arguments) {
    while (arguments.IsOption()) {
      if (arguments.Take("--socket")) {
        socket = arguments.Value();
      } else {
        arguments.OtherOption();
      }
    }
    words = arguments.Rest();
    if (words.empty()) throw cli::UsageError("no command");
    return -1;
  });
  if (code >= 0) return code;
  if (socket.empty()) {
    std::fprintf(stderr,
                 "relio-hidsim-ctl: no socket: give --socket <path> or set VANTOREL_HIDSIM_SOCKET\n%s",
                 kUsage);
    return 2;
  }
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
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
