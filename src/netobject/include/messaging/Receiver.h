#pragma once
// Receiver: something that is handed received objects. Counted, with a sticky end (StickyCount).
#include <cstdint>
#include <string>

#include "messaging/NetObject.h"
#include "messaging/StickyCount.h"

class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  virtual ~Receiver() = default;

  // A received object; the caller keeps its reference, so a receiver that keeps the object adds one.
  virtual void OnReceive(CNetObject* object);
  // One of the transports of a slave connected.
  virtual void OnConnected(const std::string& text);
  // The reading channel's stream failed.
  virtual void OnDisconnected();
  // Asked before delivery: non-zero makes the channel stop reading after delivering this object.
  virtual int IsLastObject(CNetObject* object);
  // Destroys the object; called by the release that ends the count.
  virtual void Delete();

  void AddRef() { count_.Increment(); }
  void Release();
  std::int32_t GetRefCount() const { return count_.value(); }

 private:
  StickyCount count_;
};
