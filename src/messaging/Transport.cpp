#include "messaging/Transport.h"

#include "messaging/Slave.h"
#include "runtime/AutoLock.h"

Transport::Transport() = default;

Transport::~Transport() {
  SetOwner(nullptr);
}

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
  Slave* owner = GetOwner();
  if (owner == nullptr) return;
  owner->DeliverFrom(this, object);
  owner->Release();
}

void Transport::ReportLost() {
  Slave* owner = GetOwner();
  if (owner == nullptr) return;
  owner->LostFrom(this);
  owner->Release();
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
  if (owner_ != nullptr) owner_->AddRef();
  return owner_;
}

void Transport::SetOwner(Slave* slave) {
  if (slave != nullptr) slave->AddRef();
  Slave* previous = nullptr;
  {
    AutoLock guard(ownerLock_);
    previous = owner_;
    owner_ = slave;
  }
  // Released outside the lock: the last reference deletes the Slave, which closes its transports.
  if (previous != nullptr) previous->Release();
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
