// The other end of the shared-memory channel in its own process, driven by line commands on standard input
// and answering on standard output.
//
//   mmf_peer server <transport id> <token/ack ms> <poll ms>
//     SEND <slave id> <message text>  -> SENT <result>
//     BURST <slave id> <n>            -> BURST <sends that succeeded>   (events B|<i>|X)
//     STATS                           -> STATS <B events received> <1 when they came in order>
//     SLAVES                          -> SLAVES <count>
//   mmf_peer slave <transport id> <name> <token/ack ms> <poll ms>
//     CONNECT -> CONNECTED <result>   DISCONNECT -> DONE   SEND <text> -> SENT <result>
//     BURST <n> -> BURST <sends that succeeded>   STATS -> as above
//   Both print "RECV <class> <sorted text>" for every received message that is not a B event, and end on QUIT
//   or at the end of input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "messaging/Event.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"

namespace {

std::mutex g_output;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_output);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Counts burst events per sender and checks their order.
class Tally {
 public:
  void Take(const Msg& message) {
    if (message.GetObjType() != "B") {
      Print("RECV " + std::string(message.GetRuntimeClass().name) + " " + message.ToSortedText());
      return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (message.GetObjId() != std::to_string(count_)) inOrder_ = false;
    ++count_;
  }
  std::string Stats() {
    std::lock_guard<std::mutex> guard(mutex_);
    return "STATS " + std::to_string(count_) + " " + (inOrder_ ? "1" : "0");
  }

 private:
  std::mutex mutex_;
  long count_ = 0;
  bool inOrder_ = true;
};

Tally g_tally;

class PrintingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    if (const Msg* message = AsMsg(object)) g_tally.Take(*message);
  }
};

class PeerSlave : public Slave {
 public:
  using Slave::Slave;
  void OnMessage(Msg* message) override { g_tally.Take(*message); }
};

std::string Rest(const std::string& line, std::size_t words) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < words && position != std::string::npos; ++i) {
    position = line.find(' ', position);
    if (position != std::string::npos) ++position;
  }
  return position == std::string::npos ? std::string() : line.substr(position);
}

std::string Word(const std::string& line, std::size_t index) {
  const std::string rest = Rest(line, index);
  return rest.substr(0, rest.find(' '));
}

int RunServer(const std::string& id, const mmf::Timeouts& timeouts) {
  PrintingReceiver receiver;
  auto* transport = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize, timeouts);
  transport->SetReceiver(&receiver);
  transport->Listen(id);
  Print("READY");
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
    const std::string command = Word(line, 0);
    if (command == "SEND") {
      auto* event = new Event;
      event->ParseText(Rest(line, 2));
      Print("SENT " + std::to_string(transport->Send(event, id, Word(line, 1))));
      event->Release();
    } else if (command == "BURST") {
      const long count = std::atol(Word(line, 2).c_str());
      long sent = 0;
      for (long i = 0; i < count; ++i) {
        auto* event = new Event("B", std::to_string(i), "X", "a<1>,b<2>,c<3>,d<4>");
        sent += transport->Send(event, id, Word(line, 1));
        event->Release();
      }
      Print("BURST " + std::to_string(sent));
    } else if (command == "STATS") {
      Print(g_tally.Stats());
    } else if (command == "SLAVES") {
      ServerTransport::SlaveList slaves;
      Print("SLAVES " + std::to_string(transport->GetSlaves(id, slaves)));
    }
  }
  delete transport;
  return 0;
}

int RunSlave(const std::string& id, const std::string& name, const mmf::Timeouts& timeouts) {
  auto* slave = new PeerSlave(name, nullptr, 0);
  slave->AddTransport(new TransportMMF(timeouts), id);
  Print("CONNECTED " + std::to_string(slave->Connect("127.0.0.1", 3000)));
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
    const std::string command = Word(line, 0);
    if (command == "CONNECT") {
      Print("CONNECTED " + std::to_string(slave->Connect("127.0.0.1", 3000)));
    } else if (command == "DISCONNECT") {
      slave->Disconnect(0);
      Print("DONE");
    } else if (command == "SEND") {
      auto* event = new Event;
      event->ParseText(Rest(line, 1));
      Print("SENT " + std::to_string(slave->Send(event)));
      event->Release();
    } else if (command == "BURST") {
      const long count = std::atol(Word(line, 1).c_str());
      long sent = 0;
      for (long i = 0; i < count; ++i) {
        auto* event = new Event("B", std::to_string(i), "X", "a<1>,b<2>,c<3>,d<4>");
        sent += slave->Send(event);
        event->Release();
      }
      Print("BURST " + std::to_string(sent));
    } else if (command == "STATS") {
      Print(g_tally.Stats());
    }
  }
  slave->Close(1);
  slave->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  mmf::Timeouts timeouts;
  if (mode == "server" && argc == 5) {
    timeouts.token = timeouts.ack = static_cast<std::uint32_t>(std::atol(argv[3]));
    timeouts.poll = static_cast<std::uint32_t>(std::atol(argv[4]));
    return RunServer(argv[2], timeouts);
  }
  if (mode == "slave" && argc == 6) {
    timeouts.token = timeouts.ack = static_cast<std::uint32_t>(std::atol(argv[4]));
    timeouts.poll = static_cast<std::uint32_t>(std::atol(argv[5]));
    return RunSlave(argv[2], argv[3], timeouts);
  }
  std::fputs("usage: mmf_peer server <id> <ms> <poll> | slave <id> <name> <ms> <poll>\n", stderr);
  return 2;
}
