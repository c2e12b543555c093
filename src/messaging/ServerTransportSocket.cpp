/*
 * Keeps one listening socket endpoint per transport id, keyed by the id's decimal number.
 * Connection checks, disconnects, slave lists, sender lookups and sends are routed to the endpoint
 * for that number. Ports derive from the base port read once at construction. The destructor
 * closes each endpoint and detaches it from this owner before dropping it.
 */
#include "messaging/ServerTransportSocket.h"

#include "messaging/ListeningSocket.h"
#include "messaging/TransportSocket.h"
#include "runtime/RegistryKey.h"

namespace {

// Ids that yield the same number share one endpoint.
std::uint32_t EndpointNumber(const std::string& transportId) {
  return static_cast<std::uint32_t>(RegistryKey::DecimalValue(transportId));
}

}  // namespace

ServerTransportSocket::ServerTransportSocket() : basePort_(TransportSocket::ReadBasePort()) {}

ServerTransportSocket::~ServerTransportSocket() {
  // Detaching the owner after Close means the endpoint no longer reports to this transport while
  // it is being torn down.
  for (auto& entry : endpoints_) {
    entry.second->Close();
    entry.second->DetachOwner();
    entry.second.reset();
  }
  endpoints_.clear();
  SetReceiver(nullptr);
}

ListeningSocket* ServerTransportSocket::Find(const std::string& transportId) const {
  const auto found = endpoints_.find(EndpointNumber(transportId));
  return found == endpoints_.end() ? nullptr : found->second.get();
}

// A repeated Listen for a known number returns 1 without making a new endpoint. The port comes
// from the id and basePort_.
int ServerTransportSocket::Listen(const std::string& transportId) {
  const std::uint32_t number = EndpointNumber(transportId);
  if (endpoints_.count(number) != 0) return 1;
  const int port = TransportSocket::PortFor(transportId, basePort_);
  // With false, the pointer adopts the new object's initial reference instead of adding one.
  const boost::intrusive_ptr<ListeningSocket> endpoint(new ListeningSocket(port, this), false);
  // Entered before its accept thread starts: a connection's thread may look it up at once.
  endpoints_[number] = endpoint;
  endpoint->Start();
  return 1;
}

// -1 when no endpoint listens for the id.
int ServerTransportSocket::GetEndpointPort(const std::string& transportId) const {
  ListeningSocket* endpoint = Find(transportId);
  return endpoint == nullptr ? -1 : endpoint->GetPort();
}

int ServerTransportSocket::IsConnected(const std::string& transportId, const std::string& slaveId) {
  ListeningSocket* endpoint = Find(transportId);
  return endpoint != nullptr && endpoint->HasSlave(slaveId) ? 1 : 0;
}

// Asks every endpoint except kKeptEndpoint to drop the slave, and appends each number that
// answered 1 as 16 bits. Returns 1 when the list is non-empty, including entries it held before.
int ServerTransportSocket::Disconnect(const std::string& slaveId, EndpointList& endpoints) {
  for (auto& entry : endpoints_) {
    if (entry.first == kKeptEndpoint) continue;
    if (entry.second->Disconnect(slaveId) == 1) endpoints.push_back(static_cast<std::uint16_t>(entry.first));
  }
  return endpoints.empty() ? 0 : 1;
}

int ServerTransportSocket::Disconnect(const std::string& transportId, const std::string& slaveId) {
  ListeningSocket* endpoint = Find(transportId);
  return endpoint == nullptr ? 0 : endpoint->Disconnect(slaveId);
}

// slaves accumulates across endpoints, so the count includes entries passed in.
int ServerTransportSocket::GetSlaves(SlaveList& slaves) {
  for (auto& entry : endpoints_) entry.second->GetSlaves(slaves);
  return static_cast<int>(slaves.size());
}

int ServerTransportSocket::GetSlaves(const std::string& transportId, SlaveList& slaves) {
  ListeningSocket* endpoint = Find(transportId);
  return endpoint == nullptr ? 0 : endpoint->GetSlaves(slaves);
}

// Returns the first sender found, searching endpoints in ascending number order.
Sender* ServerTransportSocket::FindSender(const std::string& slaveId) {
  for (auto& entry : endpoints_) {
    if (Sender* sender = entry.second->FindSender(slaveId)) return sender;
  }
  return nullptr;
}

// Searches only the endpoint with that number; an unknown number gives null.
Sender* ServerTransportSocket::FindSender(const std::string& slaveId, std::uint32_t endpoint) {
  const auto found = endpoints_.find(endpoint);
  return found == endpoints_.end() ? nullptr : found->second->FindSender(slaveId);
}

int ServerTransportSocket::Send(CNetObject* object, const std::string& transportId,
                                const std::string& slaveId) {
  ListeningSocket* endpoint = Find(transportId);
  return endpoint == nullptr ? 0 : endpoint->Send(object, slaveId);
}
