#pragma once
// A net object that counts the live objects of its kind and carries a number, so tests can see which
// objects were passed on, in what order, and that every reference was given back.
#include <atomic>

#include "messaging/NetObject.h"

namespace relio::test {

class TrackedObject : public CNetObject {
 public:
  explicit TrackedObject(std::atomic<int>& live, int number = 0) : live_(live), number_(number) {
    live_.fetch_add(1);
  }
  ~TrackedObject() override { live_.fetch_sub(1); }

  int Number() const { return number_; }

 private:
  std::atomic<int>& live_;
  int number_;
};

}  // namespace relio::test
