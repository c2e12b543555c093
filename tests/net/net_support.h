#pragma once
// Helpers of the TCP channel tests: a listener on the loopback address with a port of its own, a receiver
// that records what a channel delivers, registry values and raw peers.
#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/tcp_socket.h>

#include "free_port.h"
#include "messaging/Msg.h"
#include "messaging/NetObject.h"
#include "messaging/NetTransport.h"
#include "messaging/Receiver.h"
#include "messaging/ServerTransportSocket.h"

namespace nettest {

// Root-key registry values (the test main isolates the registry folder per process).
void SetRootValue(const std::string& name, const std::string& value);
void SetValue(const std::string& subKey, const std::string& name, const std::string& value);
std::string GetRootValue(const std::string& name);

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

// A raw connected client socket to 127.0.0.1:port; -1 on failure.
int ConnectRaw(int port);
void WriteAll(int socket, const std::vector<std::uint8_t>& bytes);
// Closes with a reset.
void ResetAndClose(int socket);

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
  explicit ReadLoop(NetTransport& channel)
      : thread_([&channel, this] {
          while (channel.ReceivePending() != 0) {
          }
          ended_.store(true);
        }) {}
  ~ReadLoop() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_.load(); }

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace nettest
