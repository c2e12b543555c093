#pragma once
// A Sender that is also a Thread. Both bases have a virtual Delete: the Thread's ends an auto-delete thread's
// object, the Sender's is called by the last Release. This base routes the Sender's to OnLastRelease, so a
// class deriving from both keeps the two apart.
#include "messaging/Sender.h"

class ThreadedSender : public Sender {
 public:
  void Delete() final { OnLastRelease(); }

 protected:
  // What ends the object when its last Sender reference goes.
  virtual void OnLastRelease() = 0;
};
