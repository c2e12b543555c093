// The other end of the shared-memory channel in its own process, driven by line commands on standard input
// and answering on standard output.
//
//   mmf_peer server <transport id> <token/ack ms> <poll ms>
//     SEND <slave id> <message text>  -> SENT <result>
//     BURST <slave id> <n>            -> BURST <sends that succeeded>   (events B|<i>|X)
//     STATS                           -> STATS <B events received> <1 when they came in order>
//     SLAVES                          -> SLAVES <count>
//     STOP_IN_READ -> ARMED: the mailbox's reading thread, once it has taken the next announcement's data
//                     event, prints "IN READ" and waits there (before it reads or acknowledges) for GO
//     GO                              lets it go on
//     CLOSE -> CLOSED                 closes the server end (on another thread: the close waits for the
//                                     reading thread, which may be stopped in its read)
//   mmf_peer slave <transport id> <name> <token/ack ms> <poll ms> [<connected ms>]
//     CONNECT -> CONNECTED <result>   DISCONNECT -> DONE   SEND <text> -> SENT <result>
//     BURST <n> -> BURST <sends that succeeded>   STATS -> as above
//     prints "LOST" when the Slave reports its connection lost
//   Both print "RECV <class> <sorted text>" for every received message that is not a B event, and end on QUIT
//   or at the end of input.
//   mmf_peer writer <transport id> <suffix, "-" for none>   a third writer on a channel's slave-to-core side:
//     OBJECT <message text> -> WRITTEN <1 when the reader acknowledged it>
//     HALF <message text>   -> WRITTEN ...   (the first half of the object's stream form)
//     GARBAGE <bytes>       -> WRITTEN ...   (that many bytes 0xEE)
//   mmf_peer hold <transport id>   a slave in the middle of its announcement: takes the mailbox's writer
//   mutex and its token, prints "HELD <1 when it has both>", and on QUIT gives both back and prints
//   "RELEASED" (killed, it gives back neither).
//   mmf_peer announce <transport id> <full name> <ms>   announces the name as a slave does and never
//   registers:
//     prints "ANNOUNCED <1 when the core opened the connection within the time>", then waits for its input to
//     end, holding its connected event.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/kernel_objects.h>

#include "messaging/Event.h"
#include "messaging/MMF.h"
#include "messaging/MMFChannel.h"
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

class LossPrinter : public Receiver {
 public:
  void OnDisconnected() override { Print("LOST"); }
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

// The mailbox's reading thread stopped in its read (STOP_IN_READ, GO).
std::mutex g_stopLock;
std::condition_variable g_stopChanged;
bool g_go = false;

void StopInRead() {
  MMF::SetMailboxReadHook(nullptr);  // once
  Print("IN READ");
  std::unique_lock<std::mutex> lock(g_stopLock);
  g_stopChanged.wait(lock, [] { return g_go; });
}

int RunServer(const std::string& id, const mmf::Timeouts& timeouts) {
  PrintingReceiver receiver;
  auto* transport = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize, timeouts);
  transport->SetReceiver(&receiver);
  transport->Listen(id);
  Print("READY");
  std::thread closing;
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
    const std::string command = Word(line, 0);
    if (command == "STOP_IN_READ") {
      MMF::SetMailboxReadHook(StopInRead);
      Print("ARMED");
    } else if (command == "GO") {
      const std::lock_guard<std::mutex> guard(g_stopLock);
      g_go = true;
      g_stopChanged.notify_all();
    } else if (command == "CLOSE" && transport != nullptr && !closing.joinable()) {
      closing = std::thread([doomed = transport] {
        delete doomed;
        Print("CLOSED");
      });
      transport = nullptr;
    } else if (transport == nullptr) {
      continue;
    } else if (command == "SEND") {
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
  {
    const std::lock_guard<std::mutex> guard(g_stopLock);
    g_go = true;
    g_stopChanged.notify_all();
  }
  if (closing.joinable()) closing.join();
  delete transport;
  return 0;
}

int RunSlave(const std::string& id, const std::string& name, const mmf::Timeouts& timeouts) {
  auto* owner = new LossPrinter;
  auto* slave = new PeerSlave(name, owner, 0);
  slave->AddTransport(NewTransport<TransportMMF>(timeouts), id);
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
  owner->Release();
  return 0;
}

// One hand-over of `bytes` into the slave-to-core side of the channel B + suffix, as a slave writes it.
int HandOver(const std::string& id, const std::string& suffix, const std::vector<std::uint8_t>& bytes,
             std::uint32_t milliseconds) {
  using namespace platform;
  HANDLE view = OpenFileMappingA(FILE_MAP_ALL_ACCESS, false, mmf::Name(id, mmf::kIn, suffix).c_str());
  HANDLE next = OpenEventA(EVENT_ALL_ACCESS, false, mmf::Name(id, mmf::kSlaveNextEvent, suffix).c_str());
  HANDLE data = OpenEventA(EVENT_ALL_ACCESS, false, mmf::Name(id, mmf::kSlaveEvent, suffix).c_str());
  int acknowledged = 0;
  if (view != nullptr && next != nullptr && data != nullptr &&
      WaitForSingleObject(next, milliseconds) == WAIT_OBJECT_0) {
    mmf::CopyToView(view, mmf::kViewSize, bytes);
    SetEvent(data);
    acknowledged = WaitForSingleObject(next, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
    SetEvent(next);
  }
  for (HANDLE handle : {view, next, data}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  return acknowledged;
}

std::vector<std::uint8_t> StreamForm(const std::string& text) {
  auto* event = new Event;
  event->ParseText(text);
  std::vector<std::uint8_t> bytes;
  std::string error;
  mmf::Serialize(event, mmf::kViewSize, bytes, error);
  event->Release();
  return bytes;
}

int RunWriter(const std::string& id, const std::string& suffix) {
  Print("READY");
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
    const std::string command = Word(line, 0);
    std::vector<std::uint8_t> bytes;
    if (command == "OBJECT") {
      bytes = StreamForm(Rest(line, 1));
    } else if (command == "HALF") {
      bytes = StreamForm(Rest(line, 1));
      bytes.resize(bytes.size() / 2);
    } else if (command == "GARBAGE") {
      bytes.assign(static_cast<std::size_t>(std::atol(Word(line, 1).c_str())), 0xEE);
    } else {
      continue;
    }
    Print("WRITTEN " + std::to_string(HandOver(id, suffix, bytes, 10000)));
  }
  return 0;
}

int RunAnnouncer(const std::string& id, const std::string& name, std::uint32_t milliseconds) {
  using namespace platform;
  HANDLE connected = CreateEventA(nullptr, true, false, mmf::Name(id, mmf::kSlaveConnected, name).c_str());
  ResetEvent(connected);
  auto* running = new Event("SLAVE", name, "RUNNING");
  std::vector<std::uint8_t> bytes;
  std::string error;
  mmf::Serialize(running, mmf::kViewSize, bytes, error);
  running->Release();
  HandOver(id, "", bytes, milliseconds);
  Print("ANNOUNCED " +
        std::string(WaitForSingleObject(connected, milliseconds) == WAIT_OBJECT_0 ? "1" : "0"));
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
  }
  CloseHandle(connected);
  return 0;
}

int RunHolder(const std::string& id) {
  using namespace platform;
  HANDLE writer = CreateMutexA(nullptr, false, mmf::Name(id, mmf::kSlaveWriter, "").c_str());
  HANDLE token = OpenEventA(EVENT_ALL_ACCESS, false, mmf::Name(id, mmf::kSlaveNextEvent, "").c_str());
  const bool held = writer != nullptr && token != nullptr &&
                    WaitForSingleObject(writer, 10000) == WAIT_OBJECT_0 &&
                    WaitForSingleObject(token, 10000) == WAIT_OBJECT_0;
  Print(std::string("HELD ") + (held ? "1" : "0"));
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
  }
  if (held) {
    SetEvent(token);
    ReleaseMutex(writer);
  }
  Print("RELEASED");
  for (HANDLE handle : {writer, token}) {
    if (handle != nullptr) CloseHandle(handle);
  }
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
  if (mode == "slave" && (argc == 6 || argc == 7)) {
    timeouts.token = timeouts.ack = static_cast<std::uint32_t>(std::atol(argv[4]));
    timeouts.poll = static_cast<std::uint32_t>(std::atol(argv[5]));
    if (argc == 7) timeouts.connected = static_cast<std::uint32_t>(std::atol(argv[6]));
    return RunSlave(argv[2], argv[3], timeouts);
  }
  if (mode == "writer" && argc == 4) return RunWriter(argv[2], std::string(argv[3]) == "-" ? "" : argv[3]);
  if (mode == "hold" && argc == 3) return RunHolder(argv[2]);
  if (mode == "announce" && argc == 5) {
    return RunAnnouncer(argv[2], argv[3], static_cast<std::uint32_t>(std::atol(argv[4])));
  }
  std::fputs(
      "usage: mmf_peer server <id> <ms> <poll> | slave <id> <name> <ms> <poll> [<connected ms>] |"
      " writer <id> <suffix|-> | hold <id> |"
      " announce <id> <name> <ms>\n",
      stderr);
  return 2;
}
