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
#include <cstdint>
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
  // A viewer with this many lines waiting misses further lines until its queue drains; the next line it
  // gets carries how many it missed in the parameter kLostLinesParam.
  static constexpr std::size_t kMaxQueuedLines = 100;
  static constexpr const char* kLostLinesParam = "lost_lines";
  // The listening transport id is the port text's number plus this.
  static constexpr int kTransportIdOffset = 3000;

  explicit DebugServer(CDebug& logger);
  ~DebugServer() override;
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  void Start(const std::string& portText) override;
  void Stop() override;
  // Handles "SLAVE" messages: "CONNECTED" (re)creates the viewer's sender, "DISCONNECTED" drops it. A
  // message that came over a connection speaks for that connection only: its "DISCONNECTED" drops the
  // sender registered from the same connection, whatever id it names. One made here (a lost connection the
  // server end reports) names the viewer by its id.
  void OnReceive(CNetObject* object) override;
  bool HasSlaves() const override { return senderCount_.load() != 0; }
  // Sends a "LOG" message (type: the computer name, id: the logger's module name, "param0": the line) to
  // every viewer with fewer than kMaxQueuedLines waiting.
  void Publish(const std::string& line) override;

  // Tests: the registered viewers, and the lines waiting for one (0 when it has no sender).
  std::size_t SenderCount() const { return senderCount_.load(); }
  std::size_t QueueLengthOf(const std::string& slaveId) const;

 private:
  struct Viewer {
    std::unique_ptr<DebugAsyncSender> sender;
    // The connection the registration came over (compared, never used); null for one made here.
    const ObjectSource* connection = nullptr;
    // Lines the viewer missed since it last got one.
    std::uint64_t lost = 0;
  };
  using SenderMap = std::map<std::string, Viewer>;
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
