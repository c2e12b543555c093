/*
 * Base server transport that forwards received objects to an atomically held receiver. Its
 * listening, query and send methods answer 0 or null unless a subclass overrides them.
 */
#include "messaging/ServerTransport.h"

#include "messaging/Event.h"

ServerTransport::~ServerTransport() {
  receiver_.store(nullptr);
}

// True only for an Event of type SLAVE whose action equals the given text, such as "CONNECTED".
bool ServerTransport::IsSlaveEvent(const CNetObject* object, const char* action) {
  const auto* event = dynamic_cast<const Event*>(object);
  return event != nullptr && event->GetObjType() == "SLAVE" && event->GetAction() == action;
}

void ServerTransport::OnReceive(CNetObject* object) {
  if (Receiver* receiver = receiver_.load()) receiver->OnReceive(object);
}

int ServerTransport::Listen(const std::string&) {
  return 0;
}

int ServerTransport::IsConnected(const std::string&, const std::string&) {
  return 0;
}

int ServerTransport::Disconnect(const std::string&, EndpointList&) {
  return 0;
}

int ServerTransport::Disconnect(const std::string&, const std::string&) {
  return 0;
}

int ServerTransport::GetSlaves(SlaveList&) {
  return 0;
}

int ServerTransport::GetSlaves(const std::string&, SlaveList&) {
  return 0;
}

Sender* ServerTransport::FindSender(const std::string&) {
  return nullptr;
}

int ServerTransport::Send(CNetObject*, const std::string&, const std::string&) {
  return 0;
}
