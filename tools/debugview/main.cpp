// relio-debugview: prints the debugger output of every process that writes to this machine's debugger
// output socket (or the one named on the command line), one line per text, with the sender's process id.
// Senders number their texts and send a loss notice once the viewer takes datagrams again after a loss;
// when numbers of one process skip, the viewer says where and how many texts it missed, and when it ends
// (SIGINT, SIGTERM or SIGHUP) it sums up the losses of each process. What a sender wrote prints with its
// control characters escaped (ShownLines).
#include <platform/debug_output.h>
#include <platform/debug_output_listener.h>

#include <signal.h>

#include "cli/Arguments.h"
#include "cli/PrintableText.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kUsage = "usage: relio-debugview [--help] [--version] [--socket NAME]\n";

// The text without its line ends: the viewer ends every line itself.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A sender's text as the terminal gets it: bytes a terminal would act on print escaped, so no sender can
// move the cursor, recolour, clear or retitle the viewer's terminal, ring its bell or overwrite the
// process id of a line. Each line of a text (a binary dump has several) is a line of the viewer with the
// sender's process id before it. Tab stays as it is (it only moves to the next column stop, and dumps align
// with it); so does the backslash, common in the texts (registry keys), which makes an escape in the output
// ambiguous with the same four characters sent as text, a price the viewer pays for readable texts.
//
//   a carriage return alone -> \r   other C0 controls and DEL -> \xHH
//
// Bytes from 0x80 on pass when they form UTF-8 characters at or past U+00A0; the C1 controls (U+0080 to
// U+009F, which some terminals obey) and bytes that are not UTF-8 print as \xHH, one per byte.
std::string ShownLines(const std::string& tag, const std::string& text) {
  std::string out = tag;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c >= 0x20 && c < 0x7f) || c == '\t') {
      out += static_cast<char>(c);
      ++at;
    } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
      at += c == '\r' ? 2 : 1;
      out += "\n" + tag;
    } else if (c == '\r') {
      out += "\\r";
      ++at;
    } else if (const std::size_t length = c >= 0x80 ? cli::PrintableCharacterLength(text, at) : 0;
               length > 0) {
      out.append(text, at, length);
      at += length;
    } else {
      cli::AppendHexEscape(c, out);
      ++at;
    }
  }
  return out;
}

// Follows each sender's running numbers; a number further on than the next one means texts were lost.
class MissedTexts {
 public:
  // How many texts of `pid` went missing before the one numbered `sequence`; for a loss notice, up to and
  // including `sequence`.
  std::uint64_t Before(std::uint32_t pid, std::uint64_t sequence, bool notice) {
    if (sequence == 0) return 0;  // a sender that numbers nothing
    auto [last, first] = last_.try_emplace(pid, sequence);
    if (first) return 0;  // texts sent before the viewer listened are not counted
    const std::uint64_t next = last->second + (notice ? 0 : 1);
    const std::uint64_t missed = sequence > next ? sequence - next : 0;
    // A smaller number is a new process that got the id of an ended one (it starts afresh), or a notice
    // that a later text already told.
    if (!notice || sequence > last->second) last->second = sequence;
    total_[pid] += missed;
    return missed;
  }
  // Every process that lost texts, with how many in all.
  const std::map<std::uint32_t, std::uint64_t>& Totals() const { return total_; }

 private:
  std::map<std::uint32_t, std::uint64_t> last_;
  std::map<std::uint32_t, std::uint64_t> total_;
};

volatile std::sig_atomic_t g_ending = 0;

void OnEndSignal(int) {
  g_ending = 1;
}

// The losses at the end: one line per process that lost texts.
void SumUp(const MissedTexts& missed) {
  for (const auto& [pid, count] : missed.Totals()) {
    if (count == 0) continue;
    std::printf("[%u] relio-debugview: lost %llu %s of this process in all\n", static_cast<unsigned>(pid),
                static_cast<unsigned long long>(count), count == 1 ? "line" : "lines");
  }
  std::fflush(stdout);
}

// Reads the command line into `socketName`; the exit code when the program ends here, else -1.
int ReadArguments(int argc, char** argv, std::string& socketName) {
  const cli::Program program{
      "relio-debugview", kUsage,
      "Prints the debugger output of the system's processes as it arrives, one line per text:\n"
      "[process id] text. When a process's texts were lost, a line says how many where it happened;\n"
      "on SIGINT, SIGTERM or SIGHUP it ends with the number each process lost in all.\n"
      "The socket name defaults to VANTOREL_DEBUG_SOCKET, else to VANTOREL_OBJECT_PREFIX followed by\n"
      "'debug-output': a program started with an object-name prefix is seen by a viewer started with\n"
      "the same prefix. This viewer's socket now: " +
          platform::DebugOutputSocketName() + "\n"};
  return cli::Run(program, argc, argv, [&](cli::Arguments& arguments) {
    while (!arguments.Done()) {
      if (arguments.Take("--socket")) {
        socketName = arguments.Value();
        // An empty name is no name: refused as a missing one rather than taken for the default.
        if (socketName.empty()) throw cli::UsageError("`--socket` needs a value");
      } else if (arguments.IsOption()) {
        arguments.OtherOption();
      } else {
        arguments.Unexpected();
      }
    }
    return -1;
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketName;
  if (const int code = ReadArguments(argc, argv, socketName); code >= 0) return code;
  if (socketName.empty()) socketName = platform::DebugOutputSocketName();

  platform::DebugOutputListener listener;
  if (!listener.Open(socketName)) {
    std::fprintf(stderr, "relio-debugview: cannot listen on '%s': %s\n", socketName.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "relio-debugview: listening on '%s'\n", socketName.c_str());
  struct sigaction ending {};
  ending.sa_handler = &OnEndSignal;
  sigemptyset(&ending.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &ending, nullptr);

  std::string text;
  std::uint32_t pid = 0;
  std::uint64_t sequence = 0;
  bool notice = false;
  MissedTexts missed;
  while (g_ending == 0) {
    // Waits in short steps, so that an end signal is seen soon.
    if (!listener.Receive(text, pid, sequence, notice, 200)) {
      if (errno == EINTR || errno == EAGAIN) continue;
      std::fprintf(stderr, "relio-debugview: receiving failed: %s\n", std::strerror(errno));
      SumUp(missed);
      return 1;
    }
    const std::uint64_t lost = missed.Before(pid, sequence, notice);
    if (lost != 0) {
      std::printf("[%u] relio-debugview: missed %llu %s of this process\n", static_cast<unsigned>(pid),
                  static_cast<unsigned long long>(lost), lost == 1 ? "line" : "lines");
    }
    if (!notice) {
      const std::string tag = "[" + std::to_string(pid) + "] ";
      std::printf("%s\n", ShownLines(tag, WithoutLineEnd(text)).c_str());
    }
    std::fflush(stdout);
  }
  SumUp(missed);
  return 0;
}
