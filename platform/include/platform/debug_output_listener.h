#pragma once
// The receiving end of the debugger output: binds the abstract socket that OutputDebugStringA sends to and
// hands out each text with the id of the process that sent it. One listener per socket name at a time.
#include <cstdint>
#include <string>

namespace platform {

class DebugOutputListener {
 public:
  DebugOutputListener() = default;
  ~DebugOutputListener();
  DebugOutputListener(const DebugOutputListener&) = delete;
  DebugOutputListener& operator=(const DebugOutputListener&) = delete;

  // Binds `socketName` (DebugOutputSocketName() when empty); false with errno when it is taken or fails.
  bool Open(const std::string& socketName = "");
  // Waits up to `milliseconds` (negative: forever) for one text; false on time-out (errno EAGAIN) or error.
  bool Receive(std::string& text, std::uint32_t& senderPid, int milliseconds);
  // The same, and `sequence` gets the sender's running number of the text (from 1 in each process; 0 when
  // the sender gave none). Numbers of one process that skip are texts that process lost. Loss notices are
  // passed over.
  bool Receive(std::string& text, std::uint32_t& senderPid, std::uint64_t& sequence, int milliseconds);
  // The same, loss notices included: `notice` is true for one (`text` empty), which says that the sender's
  // texts up to `sequence` were all sent.
  bool Receive(std::string& text, std::uint32_t& senderPid, std::uint64_t& sequence, bool& notice,
               int milliseconds);

 private:
  int fd_ = -1;
};

}  // namespace platform
