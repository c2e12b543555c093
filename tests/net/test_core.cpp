// A stand-in core for the TCP channel tests, run as a process of its own.
//
//   test_core echo   listens on transport id 1204; answers every "TICK" event of a slave with a
//                          "TICK" react carrying the same "seq"; prints one line per registration
//                          ("CONNECTED <id>"), per unregistration ("UNREG <id> <ticks> <in order>") and per
//                          lost connection ("LOST <id>"). Ends when its standard input closes.
//   test_core limited
//                          as echo, but with no descriptor left for an accept until a byte arrives on its
//                          standard input: prints "LIMITED" once no descriptor can be opened.
//   RAS.run                (the file name decides) plays the remote-access program: holds the event
//                          "VANTOREL_RAS", listens on transport id 1099 and answers every registration with
//                          an Event whose action is the registry value "TestRasAnswer" ("silent": none). It
//                          appends its pid and every registration to the file "TestRasLog" names and ends
//                          when the event "TestRasStop" is set (after a minute at most).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <platform/kernel_objects.h>

#include "messaging/Event.h"
#include "messaging/React.h"
#include "messaging/ServerTransportSocket.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

std::mutex g_outputLock;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_outputLock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string RootValue(const char* name) {
  RegistryKey key(QivLog::kDefaultRegistryRoot, false);
  return key.QueryString(name);
}

class EchoCore : public Receiver {
 public:
  explicit EchoCore(ServerTransportSocket& server) : server_(server) {}

  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr) return;
    const std::string& id = msg->GetObjId();
    if (msg->GetObjType() == "SLAVE") {
      if (msg->GetAction() == "CONNECTED") {
        std::lock_guard<std::mutex> guard(lock_);
        ticks_[id] = State{};
        Print("CONNECTED " + id);
      } else if (msg->GetAction() == "DISCONNECTED") {
        std::lock_guard<std::mutex> guard(lock_);
        const State state = ticks_[id];
        if (GetParam(*msg, "abnormal") == "1") {
          Print("LOST " + id);
        } else {
          Print("UNREG " + id + " " + std::to_string(state.count) + " " + (state.inOrder ? "1" : "0"));
        }
      }
      return;
    }
    if (msg->GetAction() != "TICK") return;
    const std::string slave = GetParam(*msg, "slave_id");
    const std::string seq = GetParam(*msg, "seq");
    {
      std::lock_guard<std::mutex> guard(lock_);
      State& state = ticks_[slave];
      if (seq != std::to_string(state.count)) state.inOrder = false;
      ++state.count;
    }
    React react("TICK", id, "ACK");
    react.SetParam("seq", seq);
    server_.Send(&react, "1204", slave);
  }

 private:
  struct State {
    int count = 0;
    bool inOrder = true;
  };
  ServerTransportSocket& server_;
  std::mutex lock_;
  std::map<std::string, State> ticks_;
};

class RasProgram : public Receiver {
 public:
  RasProgram(ServerTransportSocket& server, std::string answer, std::string log)
      : server_(server), answer_(std::move(answer)), log_(std::move(log)) {}

  void Append(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    std::ofstream(log_, std::ios::app) << line << "\n";
  }

  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr || msg->GetObjType() != "SLAVE" || msg->GetAction() != "CONNECTED") return;
    Append("CONNECTED " + msg->GetObjId());
    if (answer_ == "silent") return;
    Event answer("RAS", "1", answer_);
    server_.Send(&answer, "1099", msg->GetObjId());
  }

 private:
  ServerTransportSocket& server_;
  std::string answer_;
  std::string log_;
  std::mutex lock_;
};

// The server goes before its receiver: its connections' threads may still be calling it.
int RunEcho() {
  auto server = std::make_unique<ServerTransportSocket>();
  EchoCore core(*server);
  server->SetReceiver(&core);
  server->Listen("1204");
  Print("READY " + std::to_string(server->GetEndpointPort("1204")));
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  server.reset();
  return 0;
}

int RunLimited() {
  auto server = std::make_unique<ServerTransportSocket>();
  EchoCore core(*server);
  server->SetReceiver(&core);
  server->Listen("1204");
  // A limit of the three standard descriptors, which are open: every new descriptor fails (EMFILE), even when
  // another thread closes one of its own meanwhile. (Filling the free slots instead left a slot to the first
  // such close, and an accept that took it left the process without a descriptor for the sanitizers' own
  // checks.) Not lower: poll refuses to wait on more descriptors than the limit.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  rlimit standardOnly = limit;
  standardOnly.rlim_cur = 3;
  ::setrlimit(RLIMIT_NOFILE, &standardOnly);
  Print("LIMITED");
  char byte = 0;
  ::read(0, &byte, 1);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  while (::read(0, &byte, 1) > 0) {
  }
  server.reset();
  return 0;
}

int RunRas() {
  // Held from the start: the test may close its own handle of the event before this program waits for it.
  platform::HANDLE stop = platform::CreateEventA(nullptr, true, false, "TestRasStop");
  auto server = std::make_unique<ServerTransportSocket>();
  RasProgram program(*server, RootValue("TestRasAnswer"), RootValue("TestRasLog"));
  program.Append("PID " + std::to_string(::getpid()));
  server->SetReceiver(&program);
  server->Listen("1099");
  // The event tells that the program is up: it is made once the port listens.
  platform::HANDLE event = platform::CreateEventA(nullptr, true, false, "VANTOREL_RAS");
  platform::WaitForSingleObject(stop, 60000);
  server.reset();
  platform::CloseHandle(event);
  platform::CloseHandle(stop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.size() >= 7 && self.compare(self.size() - 7, 7, "RAS.run") == 0) return RunRas();
  if (argc > 1 && std::string(argv[1]) == "echo") return RunEcho();
  if (argc > 1 && std::string(argv[1]) == "limited") return RunLimited();
  std::fputs("usage: net_core_peer.run echo\n", stderr);
  return 2;
}
