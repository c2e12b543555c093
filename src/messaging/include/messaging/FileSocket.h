#pragma once
// CFileSocket: the stream file of a TCP channel. Reads and writes go to a qivmisc::Socket it does not own;
// a failed read or write raises platform::FileError(invalidFile), the peer's end
// platform::FileError(endOfFile).
#include "messaging/NetFile.h"
#include "messaging/Socket.h"

class CFileSocket : public CNetFile {
 public:
  explicit CFileSocket(qivmisc::Socket* socket) : socket_(socket) {}

  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void* buffer, std::size_t size) override;
  // Forgets the socket without closing it.
  void Close() override { socket_ = nullptr; }

 private:
  qivmisc::Socket* socket_;
};
