#pragma once
// Slave: the client end of the host platform's messaging. It holds an ordered list of transports; the first
// one that connects becomes current, the Slave registers with the core through it ("SLAVE" / "CONNECTED"),
// stamps and sends messages through it, hands everything it receives to the owner link and to OnMessage, and
// unregisters when it is closed.
//
// Locks are always taken in the order delivery, state, send (each re-entrant for its holder). Received
// objects are delivered one at a time under the delivery lock, so a handler may send.
//
// A Slave is counted: 1 after construction, and every transport's owner reference is one more. The holder
// calls Close before its last Release, which breaks the transports' references; once closed, nothing is
// delivered into the Slave any more.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <platform/local_event.h>

#include "messaging/CountedHandles.h"
#include "messaging/Msg.h"
#include "messaging/Receiver.h"
#include "messaging/Transport.h"
#include "messaging/WaitableCount.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

namespace ThreadRoutines {
class FifoThreadProcessor;
}

class Slave : public Thread {
 public:
  static constexpr std::uint32_t kNoThreadId = 0xFFFFFFFFu;
  static constexpr std::int32_t kDefaultReconnectPeriod = 10000;
  static constexpr std::size_t kComputerNameRoom = 31;
  static constexpr std::size_t kExecutablePathRoom = 256;

  // `name` is the slave name (the runner's command-line argument); `owner` may be null (a reference is
  // taken).
  Slave(const std::string& name, Receiver* owner, int closeOnLost);
  // Closes with unregistration.
  ~Slave() override;

  void AddRef();
  // Deletes the Slave when this was the last reference.
  void Release();
  std::int32_t GetRefCount() const { return refCount_.value(); }
  // Waits until the other holders (the transports' threads) have let go down to `count` references, or
  // `timeout` has passed: true when the count got there. The caller holds one of the `count` references.
  bool WaitUntilReleasedTo(std::int32_t count, std::chrono::milliseconds timeout);

  // Appends `transport` (the list holds a reference of its own) and gives it `id`; a null handle adds
  // nothing.
  void AddTransport(TransportPtr transport, const std::string& id);
  // Connects every transport to `address` (null: the stored connection message); 1 when a transport is
  // current afterwards.
  int Connect(const char* address, std::int32_t period);
  int ConnectWith(const Msg* connectionMessage, std::int32_t period);

  // Stamps "slave_id" (and "module" unless the action is "CONNECTED" or "DISCONNECTED") into the caller's
  // object and sends it; 0 without a current transport or when the transport failed.
  int Send(Msg* message);
  // Sends the object unchanged.
  int SendLocked(CNetObject* object);
  // Queues SendLocked(object) on the Slave's worker thread (the task holds its own reference).
  void SendAsync(CNetObject* object);

  int Register();
  int Unregister();
  void Disconnect(int unregister);
  void Close(int unregister);

  // Called by Transport::Deliver under the delivery lock.
  virtual void OnTransportReceive(CNetObject* object);
  // Every received Msg (or subclass); the base does nothing.
  virtual void OnMessage(Msg* message);
  // The current transport broke: it is closed and dropped, without unregistration.
  virtual void OnTransportLost();

  int IsConnected() const;
  int IsSharedMemory() const;
  std::string GetLocalAddress() const;
  std::uint32_t GetThreadId() const;
  std::string GetTransportName() const;
  const std::string& GetFullName() const { return fullName_; }
  const std::string& GetSlaveId() const { return slaveId_; }
  const std::string& GetMachineName() const { return computerName_; }
  const std::string& GetModuleName() const { return moduleName_; }
  int IsStopRequested() const;
  // A counted reference to the owner link (the caller releases it), or null.
  Receiver* GetOwner() const;
  void SetModuleParam(Msg* message) const;
  void ResetVersionType() { versionType_ = 0; }
  int IsLost() const { return lost_.load(); }
  int IsClosed() const { return closed_.load() ? 1 : 0; }

  // Name rules: with "[slave_id:<id>]" in `name` the slave id and full name are <id>; else the slave id is
  // `name` and the full name computer + "." + name (the computer alone for an empty name).
  static void BuildNames(const std::string& name, const std::string& computerName, std::string& slaveId,
                         std::string& fullName);
  // The file name after the last '/' of `executablePath`, lower case; "" when there is no separator.
  static std::string ModuleNameOf(const std::string& executablePath);

 protected:
  // The Slave's own reconnect thread (started by nobody in the system): one pass.
  int Run() override;

 private:
  friend class Transport;

  // Transport::Deliver: the delivery under the delivery lock, unless the Slave was closed meanwhile.
  void DeliverFrom(Transport* transport, CNetObject* object);
  // Transport::ReportLost: OnTransportLost under the delivery lock when `transport` is still current.
  void LostFrom(Transport* transport);
  void BuildRegistration(Msg& event, bool full) const;
  // Sends the registration ("CONNECTED", full) or the unregistration ("DISCONNECTED") through the current
  // transport; 0 without one.
  int SendRegistration(bool connected);
  // Closes the current transport and drops the Slave's reference to it; called under the state lock with a
  // current transport.
  void DropCurrent();

  mutable qivmisc::CriticalSection ownerLock_;
  ReceiverPtr owner_;
  std::string computerName_;
  std::string slaveId_;
  std::string fullName_;
  std::vector<TransportPtr> transports_;  // changed under the state and list locks, read under either
  mutable qivmisc::CriticalSection listLock_;
  TransportPtr current_;  // guarded by the state lock
  std::string moduleName_;
  platform::LocalEvent closeEvent_{false, false};
  std::uint32_t attempts_ = 0;
  const std::uint32_t attemptLimit_ = 0xFFFFFFFFu;
  WaitableCount refCount_{1};
  std::atomic<std::int32_t> reconnectPeriod_{kDefaultReconnectPeriod};
  mutable qivmisc::CriticalSection deliveryLock_;
  mutable qivmisc::CriticalSection stateLock_;
  mutable qivmisc::CriticalSection sendLock_;
  std::string label_;
  std::atomic<std::int32_t> lost_{0};
  const int closeOnLost_;
  Msg connectionMessage_;  // guarded by the state lock
  std::int32_t versionType_ = 0;
  std::atomic<bool> closed_{false};
  Transport* reporting_ = nullptr;  // the transport reporting its loss; guarded by the delivery lock
  std::unique_ptr<ThreadRoutines::FifoThreadProcessor> asyncSender_;
};
