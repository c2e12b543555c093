/*
 * Keeps one listening shared-memory mailbox per transport id and routes connection checks, slave
 * lists, sender lookups and sends to the mailbox with that id. mailboxLock_ guards the map, while
 * listenLock_ serializes Listen so two callers cannot both create a mailbox for one id. Lookups
 * return raw pointers taken under the lock.
 */
#include "messaging/ServerTransportMMF.h"

#include <platform/last_error.h>

ServerTransportMMF::ServerTransportMMF(std::uint32_t inSize, std::uint32_t outSize,
                                       const mmf::Timeouts& timeouts)
    : inSize_(inSize), outSize_(outSize), timeouts_(timeouts) {}

ServerTransportMMF::~ServerTransportMMF() {
  // The map is swapped out under the lock and its mailboxes destroyed outside it, so their
  // shutdown does not run while mailboxLock_ is held.
  std::map<std::string, std::unique_ptr<ListeningMMF>> mailboxes;
  {
    std::lock_guard<std::mutex> guard(mailboxLock_);
    mailboxes.swap(mailboxes_);
  }
  mailboxes.clear();
  SetReceiver(nullptr);
}

ListeningMMF* ServerTransportMMF::Find(const std::string& transportId) {
  std::lock_guard<std::mutex> guard(mailboxLock_);
  auto found = mailboxes_.find(transportId);
  return found == mailboxes_.end() ? nullptr : found->second.get();
}

int ServerTransportMMF::Listen(const std::string& transportId) {
  std::lock_guard<std::mutex> listening(listenLock_);
  // An id already listening returns 1 without a new mailbox.
  if (Find(transportId) != nullptr) return 1;
  auto mailbox = std::make_unique<ListeningMMF>(transportId, this, inSize_, outSize_, timeouts_);
  // A mailbox that could not be opened is not kept: it would never hear a slave, and the next Listen tries
  // again. The last error stays the one of the failed attempt.
  if (!mailbox->IsListening()) {
    const int error = platform::GetLastError();
    mailbox.reset();
    platform::SetLastError(error);
    return 0;
  }
  std::lock_guard<std::mutex> guard(mailboxLock_);
  mailboxes_.emplace(transportId, std::move(mailbox));
  return 1;
}

int ServerTransportMMF::IsConnected(const std::string& transportId, const std::string& slaveId) {
  ListeningMMF* mailbox = Find(transportId);
  return mailbox != nullptr ? mailbox->IsConnected(slaveId) : 0;
}

int ServerTransportMMF::GetSlaves(SlaveList& slaves) {
  // Mailbox pointers are collected under the lock and queried outside it. The returned count is
  // the final size of slaves, including any entries it held before the call.
  std::vector<ListeningMMF*> mailboxes;
  {
    std::lock_guard<std::mutex> guard(mailboxLock_);
    for (auto& [id, mailbox] : mailboxes_) mailboxes.push_back(mailbox.get());
  }
  for (ListeningMMF* mailbox : mailboxes) mailbox->GetSlaves(slaves);
  return static_cast<int>(slaves.size());
}

int ServerTransportMMF::GetSlaves(const std::string& transportId, SlaveList& slaves) {
  ListeningMMF* mailbox = Find(transportId);
  return mailbox != nullptr ? mailbox->GetSlaves(slaves) : 0;
}

// Returns the connection from the first mailbox, in transport id order, that knows the slave id.
Sender* ServerTransportMMF::FindSender(const std::string& slaveId) {
  std::lock_guard<std::mutex> guard(mailboxLock_);
  for (auto& [id, mailbox] : mailboxes_) {
    // The caller gets the reference the handle held.
    if (MMFPtr connection = mailbox->FindConnection(slaveId)) return connection.detach();
  }
  return nullptr;
}

int ServerTransportMMF::Send(CNetObject* object, const std::string& transportId, const std::string& slaveId) {
  ListeningMMF* mailbox = Find(transportId);
  return mailbox != nullptr ? mailbox->Send(object, slaveId) : 0;
}
