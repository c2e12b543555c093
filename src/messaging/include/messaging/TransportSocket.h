#pragma once
// TransportSocket: the TCP transport of a Slave. Connecting chooses a route (a host-name alias from the
// registry, an optional remote-access step, a port derived from the transport id and remappable in the
// registry), connects a new Reader's channel and starts the reader's thread, which delivers to the Slave.
// A broken stream is reported to the Slave, which drops the transport so its owner can reconnect.
//
// Two counts: the Sender count of the Transport part (held by the Slave) and the Receiver count (1 at
// construction plus one per Reader reporting to it). The end of the Sender count drops the first Receiver
// reference; the object goes with the last Receiver reference.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "messaging/CountedHandles.h"
#include "messaging/Reader.h"
#include "messaging/Receiver.h"
#include "messaging/Transport.h"
#include "runtime/CriticalSection.h"

class CRasController;

class TransportSocket : public Transport, public Receiver, public ReaderLossListener {
 public:
  static constexpr int kDefaultBasePort = 20000;

  TransportSocket();
  ~TransportSocket() override;

  int Send(CNetObject* object) override;
  // Always 1. A connect in progress on another thread is aborted and the rest of it skipped.
  int Close() override;
  int Connect(const std::string& address, const Msg& connectionMessage) override;
  std::string GetTypeName() const override { return "SOCKET"; }
  std::string GetLocalAddress() const override;
  std::uint32_t GetThreadId() const override;

  // Receiver part: what the current Reader hands on.
  void OnReceive(CNetObject* object) override { Deliver(object); }
  void OnDisconnected() override;
  // What a reader reports its lost stream through: heard only from the current reader.
  void OnReaderLost(Reader& reader) override;

  // Replaces the current reader (a Receiver reference is taken to the new one, the old one's dropped).
  void SetReader(Reader* reader);
  // The current reader with a Receiver reference added (the caller releases it), or null.
  Reader* GetReader() const;
  // Drops the current reader and releases it on a thread of its own (its close may wait for the bounded
  // flush): 1 when there was one, else 0. The transport is then without connection and reports that to its
  // Slave as a loss (so call it without holding the Slave's state lock, as for any loss report). What was
  // sent before the call still goes out: the close flushes it, and the process's exit waits for the close
  // (BackgroundRelease).
  int ReleaseReaderAsync();

  // The remote-access controller's own transport never takes the remote-access route.
  void SetRemoteAccessAllowed(bool allowed) { remoteAccessAllowed_ = allowed; }
  int GetBasePort() const { return basePort_; }
  // The base port of the transport ids from the registry ("OVC"), kDefaultBasePort when unset; the server
  // end derives its listening ports from the same value.
  static int ReadBasePort();
  // The port a transport id maps to: id + base port, remapped under ChangePort.
  static int PortFor(const std::string& id, int basePort, std::string* portText = nullptr);
  // Process-wide: the connect calls per attempt ("CONNECT_ATTEMPTS").
  static int GetConnectAttempts() { return connectAttempts_.load(); }

 protected:
  void DeleteTransport() override;

 private:
  // The remote-access step: 1 when the program answered "ONLINE".
  int TakeRemoteAccessRoute();
  void DeleteController();
  bool IsCurrentReader(const Reader* reader) const;

  mutable qivmisc::CriticalSection readerLock_;
  CountedAs<Reader, ReaderReceiverPart> reader_;  // a Receiver reference
  const int basePort_;
  boost::intrusive_ptr<CRasController> controller_;
  qivmisc::CriticalSection controllerLock_;
  bool remoteAccessAllowed_ = true;
  std::atomic<bool> aborted_{false};
  static std::atomic<int> connectAttempts_;
};
