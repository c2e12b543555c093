#pragma once
// Relio::IMsgSender: where the runner's events go. The console view implements it for the device objects
// (log line, console line, then the link to the core); the link to the core implements it too.
class CNetObject;

namespace Relio {

class IMsgSender {
 public:
  // Sends `message` (a Msg, normally an Event) that the caller keeps and releases; non-zero when it went out.
  virtual int Send(CNetObject* message) = 0;

 protected:
  ~IMsgSender() = default;
};

}  // namespace Relio
