// A remote log viewer for the debug server tests: connects to 127.0.0.1:<port>, registers as slave <id>,
// prints every "LOG" line it receives as "LOG <type>|<id>|<line>" (preceded by "LOST <n>" when the line says
// n lines were lost before it), sends an unregistration naming <other> for each input line
// "disconnect <other>", and unregisters when its input ends (then waits to be killed, its connection still
// open).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/NetSocket.h"
#include "messaging/Receiver.h"

namespace {

class PrintingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr || msg->GetAction() != "LOG") return;
    const std::string* param = msg->FindParam("param0");
    std::string line = param != nullptr ? *param : "";
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (const std::string* lost = msg->FindParam("lost_lines")) std::printf("LOST %s\n", lost->c_str());
    std::printf("LOG %s|%s|%s\n", msg->GetObjType().c_str(), msg->GetObjId().c_str(), line.c_str());
    std::fflush(stdout);
  }
  void Delete() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int port = std::atoi(argv[1]);
  const std::string id = argv[2];

  PrintingReceiver receiver;
  NetSocket channel;
  channel.SetReceiver(&receiver);
  if (channel.Connect("127.0.0.1", port) == 0) return 3;
  std::thread reading([&channel] {
    while (channel.ReceivePending() != 0) {
    }
  });
  reading.detach();

  Event connected("SLAVE", id, "CONNECTED");
  connected.SetParam("TRANSPORT_ID", "debug");
  channel.Send(&connected);
  std::printf("READY\n");
  std::fflush(stdout);

  std::string command;
  while (std::getline(std::cin, command)) {
    if (command.rfind("disconnect ", 0) == 0) {
      Event other("SLAVE", command.substr(11), "DISCONNECTED");
      channel.Send(&other);
      std::printf("SENT\n");
      std::fflush(stdout);
    }
  }
  Event disconnected("SLAVE", id, "DISCONNECTED");
  channel.Send(&disconnected);
  std::printf("UNREGISTERED\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
