/*
 * Default receiver handlers ignore every event; the release that ends the count destroys through
 * the overridable Delete.
 */
#include "messaging/Receiver.h"

void Receiver::OnReceive(CNetObject*) {}

void Receiver::OnConnected(const std::string&) {}

void Receiver::OnDisconnected() {}

int Receiver::IsLastObject(CNetObject*) {
  return 0;
}

void Receiver::Delete() {
  delete this;
}

void Receiver::Release() {
  // True only for the one release that found the count at 1.
  if (count_.Release()) {
    Delete();
  }
}
