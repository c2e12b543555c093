#pragma once
// Transport: the abstract base of every slave transport. A Slave and its transports meet only through it: the
// Slave connects, sends through and closes its transports; a transport delivers what it receives to its owner
// Slave and reports the loss of its connection to it.
//
// The owner is a counted reference to the Slave; the Slave holds counted references to its transports, and
// Slave::Close breaks that cycle by clearing every owner and emptying its list.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "messaging/CountedHandles.h"
#include "messaging/Msg.h"
#include "messaging/Sender.h"
#include "runtime/CriticalSection.h"

class Slave;

class Transport : public Sender {
 public:
  Transport();
  // Drops the owner reference.
  ~Transport() override;

  // Sender::Send: non-zero when the object went out; the caller keeps its reference.
  int Send(CNetObject* object) override;
  // Called when the last reference goes; DeleteTransport decides how the object ends.
  void Delete() final;

  // Closes the connection; a closed transport may be connected again.
  virtual int Close() = 0;
  // Connects to `address` (the value the connection message holds under GetTypeName()); `connectionMessage`
  // carries further options. Non-zero when connected.
  virtual int Connect(const std::string& address, const Msg& connectionMessage) = 0;
  // Hands a received object to the owner Slave under its delivery lock; without an owner (or once the owner
  // is closed) the object is dropped. The caller keeps its reference.
  virtual void Deliver(CNetObject* object);
  // "MMF", "SOCKET".
  virtual std::string GetTypeName() const = 0;
  virtual std::string GetId() const;
  // The address this end is known by on its network; the base answers "".
  virtual std::string GetLocalAddress() const;
  // The id of the thread that receives for this transport.
  virtual std::uint32_t GetThreadId() const = 0;

  // A counted reference to the owner (the caller releases it), or null.
  Slave* GetOwner() const;
  // Takes a reference to `slave` (may be null) and drops the earlier owner.
  void SetOwner(Slave* slave);
  void SetId(const std::string& id);
  // The address connected to (set by the transport; "" when it has none).
  std::string GetName() const;
  void SetName(const std::string& name);
  // Set while a connect that Close can abort is under way.
  void SetConnecting(bool connecting);
  bool IsConnecting() const;

 protected:
  // What ends the object when its last reference goes; the base deletes it.
  virtual void DeleteTransport();
  // Reports the loss of the connection to the owner: under the owner's delivery lock, and only while this
  // transport is the owner's current one. Never call it while holding locks of the Slave (a send path holds
  // them): the receiving thread reports.
  void ReportLost();

 private:
  mutable qivmisc::CriticalSection ownerLock_;
  SlavePtr owner_;
  mutable qivmisc::CriticalSection stateLock_;
  bool connecting_ = false;
  std::string id_;
  std::string name_;
};

// A transport held by its Sender count, as its Slave holds it.
using TransportPtr = boost::intrusive_ptr<Transport>;

// A new transport of type T in a handle that holds its creation reference.
template <typename T, typename... Arguments>
TransportPtr NewTransport(Arguments&&... arguments) {
  return TransportPtr(new T(std::forward<Arguments>(arguments)...), false);
}
