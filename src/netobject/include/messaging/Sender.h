#pragma once
// Sender: something that takes an object to send. Counted, with a sticky end (StickyCount).
#include <cstdint>

#include "messaging/NetObject.h"
#include "messaging/StickyCount.h"

class Sender {
 public:
  Sender() = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  virtual ~Sender() = default;

  // Non-zero when the object was accepted for sending; the base accepts nothing.
  virtual int Send(CNetObject* object);
  // Destroys the object; called by the release that ends the count.
  virtual void Delete();

  void AddRef() { count_.Increment(); }
  void Release();
  std::int32_t GetRefCount() const { return count_.value(); }

 private:
  StickyCount count_;
};
