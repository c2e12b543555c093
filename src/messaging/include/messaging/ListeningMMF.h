#pragma once
// ListeningMMF: the shared mailbox of one transport id and the connections made from the slaves'
// announcements. The mailbox takes announcements only: a "RUNNING" there opens a new connection for that full
// name, anything else is logged and dropped. A "DISCONNECTED" closes the connection it arrived on (or that
// the server made it for) and is handed on; a "RUNNING" on a slave's own connection is logged and dropped.
//
// A name announced again while an earlier connection has it: the earlier connection is closed first, and the
// new one is opened only on new objects. The objects stay while the earlier slave's process holds them; that
// slave sees its core's side closed within its poll period, reports the loss and lets go, and the new
// connection then gets objects of its own. So no object is shared by two slaves, nor delivered twice or to
// the slave that lost the name. An earlier slave that does not let go in time keeps its name: the
// announcement is refused (logged), and the announcing slave's connect fails.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "messaging/CountedHandles.h"
#include "messaging/MMF.h"
#include "messaging/Receiver.h"
#include "messaging/ServerTransport.h"

class ServerTransportMMF;

// A connection held by its Sender count.
using MMFPtr = boost::intrusive_ptr<MMF>;

class ListeningMMF : public Receiver {
 public:
  ListeningMMF(const std::string& transportId, ServerTransportMMF* owner, std::uint32_t inSize,
               std::uint32_t outSize, const mmf::Timeouts& timeouts = {});
  // Whether the mailbox's objects were made and its thread runs: a mailbox that could not be opened (the
  // object layer's lock timed out, say) hears no slave.
  bool IsListening() const;
  // Closes the mailbox, then every connection, and waits until no delivery runs any more.
  ~ListeningMMF() override;

  // An object from no known connection: handled as if read from the mailbox.
  void OnReceive(CNetObject* object) override;
  // An object read by `connection` (or a server-made "DISCONNECTED" for it).
  void OnReceiveFrom(MMF* connection, CNetObject* object);
  // `connection`'s slave announced itself and is gone before it registered: dropped without a report.
  void OnConnectionGone(MMF* connection);

  // Copies of the connection messages of the connections whose thread runs; the list's size.
  int GetSlaves(ServerTransport::SlaveList& slaves);
  int IsConnected(const std::string& slaveId);
  // The slave's connection, or null.
  MMFPtr FindConnection(const std::string& slaveId);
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
  // How long an announcement waits for the objects of an earlier connection of its name to go.
  std::uint32_t TakeOverWait() const;

  const mmf::Timeouts timeouts_;
  std::mutex tableLock_;  // never held while the receiver runs
  std::map<std::string, MMFPtr> connections_;
  std::mutex deliveryLock_;
  std::condition_variable deliveriesEnded_;
  int deliveries_ = 0;
  MMF mailbox_;
};
