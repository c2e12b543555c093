// A small stand-in for the runner, for the stand-in core's tests across processes: a Slave named "Relio"
// with the runner's transports, shared memory then TCP, both with the transport id "1204". It registers
// (trying again every tick until a core serves the channel, and after losing it), prints every react it
// receives as "runner: react <text>", and answers as a runner with two boards plugged in would:
//   RELIO CREATE, INIT, ENABLE_EX, CHANGE -> RELIO <id> CONNECTED when "serial" is set, else DISCONNECTED
//   RELIO DISCOVER                        -> two RELIO FOUND events
//   DIGITAL_OUTPUT ON, OFF                -> the same event (the board confirms the switch)
// SIGTERM or SIGINT ends it with its unregistration; so does the end of standard input, or a line
// "QUIT", when it is started with "--stdin" (a test that starts it by hand).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "messaging/Event.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"
#include "messaging/TransportSocket.h"

namespace {

std::mutex g_output;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_output);
  std::fputs(("runner: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class FakeRunner : public Slave {
 public:
  FakeRunner() : Slave("Relio", nullptr, 0) {}

  void OnMessage(Msg* message) override {
    Print("react " + message->ToString());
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

 private:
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
  if (byStdin) {
    std::thread([] {
      for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }

  mmf::Timeouts timeouts;
  timeouts.connected = 1500;  // the core's answer can be slow under a sanitizer on a busy machine
  auto* runner = new FakeRunner;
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
