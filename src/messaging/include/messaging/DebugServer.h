#pragma once
// The logger's debug server: remote viewers register with it as slaves over TCP, and every information line
// the logger publishes goes to each registered viewer through a DebugAsyncSender of its own. The logger
// (QivLog::CDebug) reaches it through QivLog::IDebugServer; InstallDebugServer makes loggers use it.
//
// Locks: the map lock guards the senders; the server lock guards the transport list. Neither is held while a
// sender is destroyed (it waits for its send) or while transports are removed (they wait for their readers,
// which deliver registrations here), so a stuck viewer never holds up a logging thread or a registration.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/DebugAsyncSender.h"
#include "messaging/SlaveServer.h"
#include "runtime/CriticalSection.h"
#include "runtime/DebugServerInterface.h"

namespace QivLog {

class DebugServer : public IDebugServer {
 public:
  // A viewer with this many lines waiting misses further lines until its queue drains.
  static constexpr std::size_t kMaxQueuedLines = 100;
  // The listening transport id is the port text's number plus this.
  static constexpr int kTransportIdOffset = 3000;

  explicit DebugServer(CDebug& logger);
  ~DebugServer() override;
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  void Start(const std::string& portText) override;
  void Stop() override;
  // Handles "SLAVE" messages: "CONNECTED" (re)creates the viewer's sender, "DISCONNECTED" drops it.
  void OnReceive(CNetObject* object) override;
  bool HasSlaves() const override { return senderCount_.load() != 0; }
  // Sends a "LOG" message (type: the computer name, id: the logger's module name, "param0": the line) to
  // every viewer with fewer than kMaxQueuedLines waiting.
  void Publish(const std::string& line) override;

  // Tests: the registered viewers, and the lines waiting for one (0 when it has no sender).
  std::size_t SenderCount() const { return senderCount_.load(); }
  std::size_t QueueLengthOf(const std::string& slaveId) const;

 private:
  using SenderMap = std::map<std::string, std::unique_ptr<DebugAsyncSender>>;
  // Takes every sender out of the map; the caller destroys them outside the lock.
  SenderMap UnlinkAllSenders();

  CDebug& logger_;
  std::string computerName_;

  mutable qivmisc::CriticalSection mapLock_;  // guards senders_
  SenderMap senders_;
  std::atomic<std::size_t> senderCount_{0};

  std::mutex serverLock_;  // guards server_
  std::unique_ptr<SlaveServer> server_;
};

// Makes every logger use DebugServer for its debug server.
void InstallDebugServer();

}  // namespace QivLog
