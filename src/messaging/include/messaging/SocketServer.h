#pragma once
// SocketServer: one listening TCP port. Its thread accepts connections and starts a Reader for each, whose
// objects go to the owner receiver; it keeps the table of readers: by the address of their channel until
// the slave registers, then by slave id. The two kinds of key live in separate tables, so no slave id can
// ever name a reader that has not registered under it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "messaging/NetSocket.h"
#include "messaging/Reader.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"
#include "messaging/Socket.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

class SocketServer : public Thread {
 public:
  // Backs off after a failed accept that may succeed later (a signal, an aborted connection, no descriptors).
  static constexpr int kFirstAcceptBackOffMs = 50;
  static constexpr int kLastAcceptBackOffMs = 1000;
  // Settings (root key, decimal text; missing, empty or not positive: the default). Connections open at once
  // on one port, registered or not: beyond it a connection is closed as soon as it is accepted.
  static constexpr const char* kMaxConnectionsValue = "SERVER_MAX_CONNECTIONS";
  static constexpr int kDefaultMaxConnections = 400;
  // Milliseconds a connection may stay without registering before it is closed.
  static constexpr const char* kRegistrationTimeoutValue = "SERVER_REGISTRATION_TIMEOUT";
  static constexpr int kDefaultRegistrationTimeoutMs = 10000;
  // Milliseconds a connection's peer may take nothing of what is sent to it before it is dropped as lost.
  static constexpr const char* kSendTimeoutValue = "SERVER_SEND_TIMEOUT";
  static constexpr int kDefaultSendTimeoutMs = 30000;
  // The longest the accept thread waits before it looks for connections that did not register in time.
  static constexpr int kSweepPeriodMs = 1000;

  SocketServer();
  ~SocketServer() override;

  // Listens on `port` and starts the accept thread: 1 on success, 0 with no log line.
  int Open(int port);
  // Stops listening and closes every reader. Safe to call twice.
  void Close();
  // The registered reader of `slaveId` as a Sender with one reference added, or null.
  Sender* FindSender(const std::string& slaveId);
  // The channel of the registered reader of `slaveId` (no reference), or null.
  NetSocket* FindChannel(const std::string& slaveId);
  // Whether a reader is registered under `slaveId`.
  bool HasSlave(const std::string& slaveId);
  int GetPort() const { return port_.load(); }
  // Connections open now, registered or not.
  int GetConnectionCount();

  // The text key of an unregistered reader: the address of its channel.
  static std::string KeyOf(const NetSocket& channel);

 protected:
  int Run() override;
  void OnExit() override;
  // Where every reader delivers; set before Open.
  void SetReaderOwner(Receiver* owner) { readerOwner_ = owner; }

  // A connection that has not registered yet, and since when it is open.
  struct Pending {
    ReaderSenderPtr reader;
    std::chrono::steady_clock::time_point since;
  };

  // The tables hold Sender references. A reader leaves a table moved out of its entry, so that its release
  // (which may end it) comes after the lock.
  qivmisc::CriticalSection lock_;
  std::map<std::string, Pending> accepted_;            // by channel key, until the slave registers
  std::map<std::string, ReaderSenderPtr> registered_;  // by slave id

  // Takes `reader` out of the table wherever it is, with the table's reference; empty when it was not
  // there. Call with the lock held.
  ReaderSenderPtr TakeOut(Reader& reader);

 private:
  // Waits up to `ms` unless the listening socket is closed meanwhile.
  void BackOff(int ms);
  void ReadSettings();
  // Closes the connections that have not registered within the registration time-out.
  void DropUnregistered();

  int maxConnections_ = kDefaultMaxConnections;
  int registrationTimeoutMs_ = kDefaultRegistrationTimeoutMs;
  int sendTimeoutMs_ = kDefaultSendTimeoutMs;

  Receiver* readerOwner_ = nullptr;
  qivmisc::Socket listening_;
  std::atomic<int> port_{0};
  int backOffMs_ = 0;
};
