#pragma once
// ListeningSocket: one open port of the TCP server transport, and the receiver of every reader it starts.
// It keeps the reader table in step with the slaves' registrations, refuses slaves it must not serve, turns
// a lost connection into a server-made "DISCONNECTED", and sends to a slave by its slave id.
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "messaging/Event.h"
#include "messaging/Receiver.h"
#include "messaging/ServerTransport.h"
#include "messaging/SocketServer.h"
#include "runtime/CriticalSection.h"

class ServerTransport;

class ListeningSocket : public SocketServer, public Receiver, public ReaderLossListener {
 public:
  // For `port`; `owner` gets every object handed on (no reference). Start opens the port, once the owner
  // can be reached from the connections' threads.
  ListeningSocket(int port, ServerTransport* owner);
  ~ListeningSocket() override;
  int Start();

  void OnReceive(CNetObject* object) override;
  void OnDisconnected() override;
  // A reader's stream failed: that connection leaves the table and, when it was there, its "DISCONNECTED" is
  // made and handed on.
  void OnReaderLost(Reader& reader) override;
  // 1 for a slave's own unregistration: the last object its connection delivers.
  int IsLastObject(CNetObject* object) override;
  // 0 refuses the registration: "version" 4 with a second field below 8.
  virtual int CheckVersion(const Msg& event);

  int Disconnect(const std::string& slaveId);
  int Send(CNetObject* object, const std::string& slaveId);
  int GetSlaves(ServerTransport::SlaveList& slaves);
  // Turns a copy of a connection message into the server-made "DISCONNECTED" and hands it on.
  void ReportDisconnected(Event& event);

  // Clears the owner link; waits for a hand-on under way.
  void DetachOwner();
  const std::string& GetComputerName() const { return computerName_; }
  const std::string& GetCoreModuleName() const { return coreModuleName_; }

 private:
  void HandOn(CNetObject* object);
  bool IsRefused(const Msg& event);

  qivmisc::CriticalSection sendLock_;
  std::string computerName_;
  std::string coreModuleName_;
  std::shared_mutex ownerLock_;
  ServerTransport* owner_;
  int requestedPort_;
};
