#pragma once
// ServerTransport: the common interface of the server ends of the slave channels. A server transport opens
// listening endpoints named by a transport id, keeps one connection per registered slave, hands every object
// its connections receive to one attached receiver, and sends to a slave chosen by its slave id (the full
// name the slave registered with).
//
// The attached receiver is called on the connections' threads, concurrently for different slaves; it gets the
// slaves' "CONNECTED" and "DISCONNECTED" registrations and a server-made "DISCONNECTED" for a connection that
// was lost or dropped. It adds a reference to keep an object beyond the call.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"

class ServerTransport : public Receiver {
 public:
  using SlaveList = std::vector<Msg>;
  using EndpointList = std::vector<std::uint16_t>;

  ServerTransport() = default;
  ~ServerTransport() override;

  // Hands the object to the attached receiver, when one is attached.
  void OnReceive(CNetObject* object) override;

  // Opens the endpoint of `transportId`: 1.
  virtual int Listen(const std::string& transportId);
  // 1 when a registered connection of `slaveId` exists on that endpoint.
  virtual int IsConnected(const std::string& transportId, const std::string& slaveId);
  // Drops the slave's connection on every endpoint, listing the endpoints where it had one.
  virtual int Disconnect(const std::string& slaveId, EndpointList& endpoints);
  // Drops the slave's connection on one endpoint; 1 when there was one.
  virtual int Disconnect(const std::string& transportId, const std::string& slaveId);
  // Appends a copy of the connection message of every connection; the list's new size.
  virtual int GetSlaves(SlaveList& slaves);
  virtual int GetSlaves(const std::string& transportId, SlaveList& slaves);
  // The slave's connection with one reference added (the caller releases it), or null.
  virtual Sender* FindSender(const std::string& slaveId);
  // Sends the object on the slave's connection of that endpoint; 1 on success. The caller keeps the object.
  virtual int Send(CNetObject* object, const std::string& transportId, const std::string& slaveId);
  // "SOCKET", "MMF".
  virtual std::string GetTypeName() const = 0;

  // Whether `object` is an Event of type "SLAVE" with this action: the slaves' registrations and
  // announcements.
  static bool IsSlaveEvent(const CNetObject* object, const char* action);

  // The receiver link holds no reference; it must outlive its attachment.
  void SetReceiver(Receiver* receiver) { receiver_.store(receiver); }
  Receiver* GetReceiver() const { return receiver_.load(); }

 private:
  std::atomic<Receiver*> receiver_{nullptr};
};
