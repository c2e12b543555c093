/*
 * Keeps server transports in the order added; SetReceiver and FindSender walk that list, and
 * RemoveAll empties it before releasing each transport.
 */
#include "messaging/SlaveServer.h"

SlaveServer::~SlaveServer() {
  RemoveAll();
}

void SlaveServer::AddTransport(ServerTransport* transport) {
  // A null transport is skipped, so the loops below never meet a null entry.
  if (transport != nullptr) transports_.emplace_back(transport);
}

void SlaveServer::SetReceiver(Receiver* receiver) {
  for (const auto& transport : transports_) transport->SetReceiver(receiver);
}

Sender* SlaveServer::FindSender(const std::string& slaveId) {
  for (const auto& transport : transports_) {
    if (Sender* sender = transport->FindSender(slaveId)) return sender;
  }
  return nullptr;
}

void SlaveServer::RemoveAll() {
  std::vector<std::shared_ptr<ServerTransport>> transports;
  transports.swap(transports_);
  // Destroyed in the order added.
  for (auto& transport : transports) transport.reset();
}
