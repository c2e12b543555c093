/*
 * A stream-backed file object that supports only naming and no-op I/O. Read returns zero bytes,
 * Write discards its data and SetFilePath stores the path. Every other file operation throws a
 * FileError with the notSupported cause.
 */
#include "messaging/NetFile.h"

#include <stdexcept>

#include "messaging/FileError.h"

namespace {

[[noreturn]] void NotSupported() {
  throw FileError(FileError::notSupported, 0, "not supported by a stream file");
}

}  // namespace

std::size_t CNetFile::Read(void*, std::size_t) {
  return 0;
}

void CNetFile::Write(const void*, std::size_t) {}

void CNetFile::SetFilePath(const char* name) {
  // Null is rejected before the assignment, because building a std::string from a null pointer is
  // undefined.
  if (name == nullptr) throw std::invalid_argument("null file name");
  path_ = name;
}

bool CNetFile::Open(const char*, unsigned int) {
  NotSupported();
}
CNetFile* CNetFile::Duplicate() const {
  NotSupported();
}
std::uint64_t CNetFile::Seek(std::int64_t, unsigned int) {
  NotSupported();
}
std::uint64_t CNetFile::GetPosition() const {
  NotSupported();
}
std::uint64_t CNetFile::GetLength() const {
  NotSupported();
}
void CNetFile::SetLength(std::uint64_t) {
  NotSupported();
}
void CNetFile::Abort() {
  NotSupported();
}
