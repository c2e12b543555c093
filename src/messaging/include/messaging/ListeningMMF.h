#pragma once
// ListeningMMF: the shared mailbox of one transport id and the connections made from the slaves'
// announcements. A "RUNNING" on the mailbox opens a new connection for that full name (closing an older one);
// a "DISCONNECTED" closes the connection it arrived on (or that the server made it for) and is handed on.
#include <condition_variable>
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
  // Closes the mailbox, then every connection, and waits until no delivery runs any more.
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
  // Counts the deliveries in progress. A connection that drops itself while delivering is out of the table,
  // so closing the table's connections does not wait for it; the destructor waits for this count instead.
  class Delivery;

  const std::string transportId_;
  ServerTransportMMF* const owner_;
  const std::uint32_t inSize_;
  const std::uint32_t outSize_;
  const mmf::Timeouts timeouts_;
  std::mutex tableLock_;                     // never held while the receiver runs
  std::map<std::string, MMF*> connections_;  // each entry holds one Sender reference
  std::mutex deliveryLock_;
  std::condition_variable deliveriesEnded_;
  int deliveries_ = 0;
  MMF mailbox_;
};
