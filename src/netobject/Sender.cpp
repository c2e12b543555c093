/*
 * Base sender refuses every object; the release ending its count calls Delete.
 */
#include "messaging/Sender.h"

int Sender::Send(CNetObject*) {
  return 0;
}

void Sender::Delete() {
  delete this;
}

void Sender::Release() {
  if (count_.Release()) {
    Delete();
  }
}
