#pragma once
// ListeningMMF: the shared mailbox of one transport id and the connections made from the slaves'
// announcements. A "RUNNING" on the mailbox opens a new connection for that full name (closing an older one);
// a "DISCONNECTED" closes the connection it arrived on (or that the server made it for) and is handed on.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "messaging/MMF.h"
#include "messaging/Receiver.h"
#include "messaging/ServerTransport.h"

class ServerTransportMMF;

class ListeningMMF : public Receiver {
 public:
  ListeningMMF(const std::string& transportId, ServerTransportMMF* owner, std::uint32_t inSize,
               std::uint32_t outSize, const mmf::Timeouts& timeouts = {});
  // Closes every connection, then the mailbox.
  ~ListeningMMF() override;

  // An object from no known connection: handled as if read from the mailbox.
  void OnReceive(CNetObject* object) override;
  // An object read by `connection` (or a server-made "DISCONNECTED" for it).
  void OnReceiveFrom(MMF* connection, CNetObject* object);

  // Copies of the connection messages of the connections whose thread runs; the list's size.
  int GetSlaves(ServerTransport::SlaveList& slaves);
  int IsConnected(const std::string& slaveId);
  // The slave's connection with one reference added, or null.
  MMF* FindConnection(const std::string& slaveId);
  int Send(CNetObject* object, const std::string& slaveId);

 private:
  // Takes the connection out of the table (when it is there) and closes it.
  void Drop(MMF* connection);
  void OpenConnection(const std::string& slaveId);

  const std::string transportId_;
  ServerTransportMMF* const owner_;
  const std::uint32_t inSize_;
  const std::uint32_t outSize_;
  const mmf::Timeouts timeouts_;
  std::mutex tableLock_;                     // never held while the receiver runs
  std::map<std::string, MMF*> connections_;  // each entry holds one Sender reference
  MMF mailbox_;
};
