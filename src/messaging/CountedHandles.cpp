/*
 * Reference hooks that intrusive_ptr finds by argument-dependent lookup for four counted types.
 * Each hook forwards to the object's own AddRef or Release and ignores null, so an empty handle
 * needs no check.
 */
#include "messaging/CountedHandles.h"

#include "messaging/Slave.h"

void intrusive_ptr_add_ref(CNetObject* object) {
  if (object != nullptr) object->AddRef();
}

void intrusive_ptr_release(CNetObject* object) {
  if (object != nullptr) object->Release();
}

void intrusive_ptr_add_ref(Slave* slave) {
  if (slave != nullptr) slave->AddRef();
}

void intrusive_ptr_release(Slave* slave) {
  if (slave != nullptr) slave->Release();
}

void intrusive_ptr_add_ref(Sender* sender) {
  if (sender != nullptr) sender->AddRef();
}

void intrusive_ptr_release(Sender* sender) {
  if (sender != nullptr) sender->Release();
}

void intrusive_ptr_add_ref(Receiver* receiver) {
  if (receiver != nullptr) receiver->AddRef();
}

void intrusive_ptr_release(Receiver* receiver) {
  if (receiver != nullptr) receiver->Release();
}
