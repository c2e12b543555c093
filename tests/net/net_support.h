#pragma once
// Helpers of the TCP channel tests: the base of every case (the registry put back at its end), the server
// fixture, a listener on the loopback address with a port of its own, a receiver that records what a
// channel delivers, registry values and raw peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/kernel_objects.h>
#include <platform/tcp_socket.h>

#include "messaging/Msg.h"
#include "messaging/NetObject.h"
#include "messaging/NetTransport.h"
#include "messaging/RasController.h"
#include "messaging/Receiver.h"
#include "messaging/ServerTransportSocket.h"
#include "registry_snapshot.h"
#include "reserved_port.h"

namespace nettest {

// Root-key registry values (the test main isolates the registry folder per process, NetTest per case).
void SetRootValue(const std::string& name, const std::string& value);
void SetValue(const std::string& subKey, const std::string& name, const std::string& value);
std::string GetRootValue(const std::string& name);

// Makes the port text `portText` (transport id + base port: "21204" for id 1204 at the default base) lead
// to `port` instead.
void MapPort(const std::string& portText, int port);

// The base of every case: the registry is put back as it was when the case began, so the values a case
// writes (and those the code under test writes back) never reach the next case of the same process.
class NetTest : public ::testing::Test {
 private:
  relio::test::RegistrySnapshot registry_;
};

// Remote-access timings for the case; the earlier ones are put back at its end.
class RasTimings {
 public:
  explicit RasTimings(const CRasController::Timings& timings) : saved_(CRasController::GetTimings()) {
    CRasController::SetTimings(timings);
  }
  ~RasTimings() { CRasController::SetTimings(saved_); }
  RasTimings(const RasTimings&) = delete;
  RasTimings& operator=(const RasTimings&) = delete;

 private:
  const CRasController::Timings saved_;
};

// A named event (manual reset, not set) held by the case until it ends.
class NamedEvent {
 public:
  explicit NamedEvent(const char* name) : handle_(platform::CreateEventA(nullptr, true, false, name)) {}
  ~NamedEvent() { platform::CloseHandle(handle_); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  void Set() { platform::SetEvent(handle_); }

 private:
  platform::HANDLE handle_;
};

// A listening socket bound to 127.0.0.1 on a port the system picks.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 5);
  ~LoopbackListener();
  int port() const { return port_; }
  // The next connection (blocking); -1 on failure.
  int Accept();

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A loopback listener whose accept queue is full: the system drops further connection requests, so a
// connect to it gets no answer.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
  std::vector<int> clients_;
};

// A raw connected client socket to 127.0.0.1:port; -1 on failure.
int ConnectRaw(int port);
void WriteAll(int socket, const std::vector<std::uint8_t>& bytes);
// Closes with a reset.
void ResetAndClose(int socket);
// The bytes that wait to be read on a socket.
std::size_t BytesWaiting(int socket);
// The connected TCP sockets of this process whose own port is `port`.
std::vector<int> ConnectedSocketsOnPort(int port);
// Whether a write to `socket` must wait: its send buffer is full.
bool SendBufferFull(int socket);

// Records the texts of delivered messages and the loss notices.
class RecordingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject* object) override;
  void OnDisconnected() override;
  int IsLastObject(CNetObject* object) override;

  std::vector<std::string> Texts() const;
  // Copies of the messages received, in order.
  std::vector<Msg> Messages() const;
  std::size_t Count() const;
  int Losses() const { return losses_.load(); }
  bool WaitForCount(std::size_t count, int timeoutMs = 30000) const;
  bool WaitForLoss(int timeoutMs = 30000) const;

  // Runs inside OnReceive, on the delivering thread.
  std::function<void(CNetObject*)> onReceive;
  // Text that makes IsLastObject answer 1 (compared with the message's action).
  std::string lastAction;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<Msg> messages_;
  std::atomic<int> losses_{0};
};

// A TCP server transport listening for transport id 1204 on a port reserved for the case, handing on to a
// recording receiver.
class ServerTest : public NetTest {
 protected:
  // Opens the server with the settings the registry has now; one opened before goes first.
  void StartServer();
  void TearDown() override { server.reset(); }

  // "<action> <slave id>" per message handed on, " abnormal" added to a server-made notice.
  std::vector<std::string> Seen() const;
  // The messages handed on with this action (and "abnormal" "1" when asked).
  int SeenCount(const std::string& action, bool abnormal = false) const;

  relio::test::ReservedPort reserved;
  const int port = reserved.port();
  std::unique_ptr<RecordingReceiver> receiver;
  std::unique_ptr<ServerTransportSocket> server;  // goes before its receiver
};

// Plays the remote-access program's server side: answers every registration on transport id 1099 with an
// Event whose action is `answer` ("silent": none).
class RasAnswerer : public Receiver {
 public:
  RasAnswerer(ServerTransportSocket& server, std::string answer)
      : server_(server), answer_(std::move(answer)) {}
  void OnReceive(CNetObject* object) override;
  std::atomic<int> registrations{0};

 private:
  ServerTransportSocket& server_;
  std::string answer_;
};

// Reads a channel on a thread of its own until ReceivePending answers 0.
class ReadLoop {
 public:
  explicit ReadLoop(NetTransport& channel);
  // A loop still reading when it goes (a case that failed before the channel ended) is ended by closing the
  // channel by its own side, so that the case fails instead of hanging.
  ~ReadLoop();
  ReadLoop(const ReadLoop&) = delete;
  ReadLoop& operator=(const ReadLoop&) = delete;
  void Join();
  bool ended() const { return ended_.load(); }
  // Waits until the reading thread is blocked waiting for bytes of the socket.
  bool WaitUntilBlocked() const;

 private:
  NetTransport& channel_;
  std::atomic<bool> ended_{false};
  std::atomic<pid_t> threadId_{0};
  std::thread thread_;
};

// Waits until thread `thread` is blocked in a readiness wait on descriptors (a socket's connect, accept,
// read or write).
bool WaitUntilPolling(pid_t thread);

}  // namespace nettest
