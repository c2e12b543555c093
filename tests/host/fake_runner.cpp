// A small stand-in for the runner, for the stand-in core's tests across processes: a Slave named "Relio"
// with the runner's transports, shared memory then TCP, both with the transport id "1204". It registers
// (trying again every tick until a core serves the channel, and after losing it), prints every react it
// receives as "runner: react <text>", and answers as a runner with two boards plugged in would:
//   RELIO CREATE, INIT, ENABLE_EX, CHANGE -> RELIO <id> CONNECTED when "serial" is set, else DISCONNECTED
//   RELIO DISCOVER                        -> two RELIO FOUND events
//   DIGITAL_OUTPUT ON, OFF                -> the same event (the board confirms the switch)
// SIGTERM or SIGINT ends it with its unregistration; so does the end of standard input, or a line
// "QUIT", when it is started with "--stdin" (a test that starts it by hand). Started so, it also takes:
//   SEND <message text>       sends that event; "\n", "\r", "\t", "\e", "\\" and "\xHH" in the text stand
//                             for the bytes a line cannot carry (a runner sending text to forge host lines)
//   FLOOD <count> <bytes>     sends <count> events "FLOOD|<n>|TICK|fill<...>" of <bytes> filler each as fast
//                             as the channel takes them, then "FLOOD|last|TICK|", then prints "flooded"
// A react prints with its control characters and backslashes as \xHH, so a line stays one line.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "messaging/Event.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"
#include "messaging/TransportSocket.h"

namespace {

std::mutex g_output;

// The test's own escape of a react's bytes: every control character and the backslash as \xHH.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The bytes a SEND line stands for.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 't') {
      out += '\t';
    } else if (next == 'e') {
      out += '\x1b';
    } else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_output);
  std::fputs(("runner: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class FakeRunner : public Slave {
 public:
  FakeRunner() : Slave("Relio", nullptr, 0) {}

  void OnMessage(Msg* message) override {
    Print("react " + Escaped(message->ToString()));
    const std::string& type = message->GetObjType();
    const std::string& action = message->GetAction();
    if (type == "RELIO" &&
        (action == "CREATE" || action == "INIT" || action == "ENABLE_EX" || action == "CHANGE")) {
      Answer(Event("RELIO", message->GetObjId(),
                   GetParam(*message, "serial").empty() ? "DISCONNECTED" : "CONNECTED"));
    } else if (type == "RELIO" && action == "DISCOVER") {
      Answer(Event("RELIO", "", "FOUND", "brand<TMSL>,model<RELIO-A2>,firmware<273>,serial<RA2-000123>"));
      Answer(Event("RELIO", "", "FOUND", "brand<TMSL>,model<RELIO-B3>,firmware<257>,serial<RB3-000456>"));
    } else if (type == "DIGITAL_OUTPUT" && (action == "ON" || action == "OFF")) {
      Answer(Event("DIGITAL_OUTPUT", message->GetObjId(), action));
    }
  }

  void Answer(const Event& answer) {
    auto* event = new Event(answer);
    Send(event);
    event->Release();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool byStdin = argc > 1 && std::string(argv[1]) == "--stdin";
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  mmf::Timeouts timeouts;
  timeouts.connected = 1500;  // the core's answer can be slow under a sanitizer on a busy machine
  auto* runner = new FakeRunner;
  if (byStdin) {
    runner->AddRef();  // the reading thread's
    std::thread([runner] {
      for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
        if (line.rfind("SEND ", 0) == 0) {
          Event event;
          event.ParseText(Unescaped(line.substr(5)));
          runner->Answer(event);
        } else if (line.rfind("FLOOD ", 0) == 0) {
          std::istringstream words(line.substr(6));
          int count = 0;
          std::size_t bytes = 0;
          words >> count >> bytes;
          const std::string fill(bytes, 'f');
          for (int n = 0; n < count; ++n)
            runner->Answer(Event("FLOOD", std::to_string(n), "TICK", "fill<" + fill + ">"));
          runner->Answer(Event("FLOOD", "last", "TICK"));
          Print("flooded");
        }
      }
      runner->Release();
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  runner->AddTransport(NewTransport<TransportMMF>(timeouts), "1204");
  runner->AddTransport(NewTransport<TransportSocket>(), "1204");
  const timespec tick{0, 100 * 1000 * 1000};
  for (;;) {
    if (!runner->IsConnected() && runner->Connect("127.0.0.1", 10000) == 1) Print("registered");
    if (sigtimedwait(&stop, nullptr, &tick) > 0) break;
  }
  runner->Close(1);
  runner->Release();
  Print("stopped");
  return 0;
}
