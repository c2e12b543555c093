/*
 * Adapts a socket to stream-file reads and writes, turning socket failures into FileError
 * exceptions; Write keeps sending until every byte has gone.
 */
#include "messaging/FileSocket.h"

#include <cerrno>
#include <climits>

#include "messaging/FileError.h"

std::size_t CFileSocket::Read(void* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (socket_ == nullptr) throw FileError(FileError::invalidFile, EBADF, "stream file has no socket");
  // The int-sized socket call caps a request at INT_MAX, so Read may return fewer bytes than
  // asked.
  const int result = socket_->Read(buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size));
  if (result > 0) return static_cast<std::size_t>(result);
  if (result == 0) throw FileError(FileError::endOfFile, 0, "the peer closed the connection");
  throw FileError(FileError::invalidFile, errno, "socket read failed");
}

void CFileSocket::Write(const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size != 0) {
    if (socket_ == nullptr) throw FileError(FileError::invalidFile, EBADF, "stream file has no socket");
    const int piece = static_cast<int>(size > INT_MAX ? INT_MAX : size);
    const int result = socket_->Write(bytes, piece);
    if (result <= 0) throw FileError(FileError::invalidFile, errno, "socket write failed");
    // Partial writes advance the cursor: 10 bytes with 4 accepted leave 6 for the next pass.
    bytes += result;
    size -= static_cast<std::size_t>(result);
  }
}
