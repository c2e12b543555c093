/*
 * Base transport holding an id, name and connecting flag under stateLock_, and a reference to its
 * owning Slave under ownerLock_. Deliver and ReportLost reach that owner through a fresh reference
 * taken by GetOwner, so the owner stays alive for the call even if SetOwner replaces it meanwhile.
 */
#include "messaging/Transport.h"

#include "messaging/Slave.h"
#include "runtime/AutoLock.h"

Transport::Transport() = default;

Transport::~Transport() {
  // Releasing the owner here drops this transport's reference to its Slave.
  SetOwner(nullptr);
}

// The base transport sends nothing and reports failure.
int Transport::Send(CNetObject*) {
  return 0;
}

void Transport::Delete() {
  DeleteTransport();
}

void Transport::DeleteTransport() {
  delete this;
}

void Transport::Deliver(CNetObject* object) {
  const SlavePtr owner(GetOwner(), false);
  if (owner) owner->DeliverFrom(this, object);
}

void Transport::ReportLost() {
  const SlavePtr owner(GetOwner(), false);
  if (owner) owner->LostFrom(this);
}

std::string Transport::GetId() const {
  AutoLock guard(stateLock_);
  return id_;
}

std::string Transport::GetLocalAddress() const {
  return std::string();
}

Slave* Transport::GetOwner() const {
  AutoLock guard(ownerLock_);
  // The copy adds a reference that detach passes to the caller, who must release it.
  return SlavePtr(owner_).detach();
}

void Transport::SetOwner(Slave* slave) {
  SlavePtr held(slave);
  {
    AutoLock guard(ownerLock_);
    owner_.swap(held);
  }
  // `held` now has the earlier owner and releases it outside the lock: the last reference deletes the
  // Slave, which closes its transports.
}

void Transport::SetId(const std::string& id) {
  AutoLock guard(stateLock_);
  id_ = id;
}

std::string Transport::GetName() const {
  AutoLock guard(stateLock_);
  return name_;
}

void Transport::SetName(const std::string& name) {
  AutoLock guard(stateLock_);
  name_ = name;
}

void Transport::SetConnecting(bool connecting) {
  AutoLock guard(stateLock_);
  connecting_ = connecting;
}

bool Transport::IsConnecting() const {
  AutoLock guard(stateLock_);
  return connecting_;
}
