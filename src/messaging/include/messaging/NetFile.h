#pragma once
// CNetFile: a stream file without file operations, the base of the stream files of the object channel.
// Reading answers 0 and writing does nothing; the random-access operations of a file are not supported.
#include <cstdint>
#include <string>

#include <platform/archive_stream.h>

class CNetFile : public platform::ArchiveStream {
 public:
  CNetFile() = default;
  ~CNetFile() override = default;
  CNetFile(const CNetFile&) = delete;
  CNetFile& operator=(const CNetFile&) = delete;

  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void* buffer, std::size_t size) override;
  virtual void Flush() {}
  virtual void Close() {}

  // A null name throws std::invalid_argument.
  void SetFilePath(const char* name);
  const std::string& GetFilePath() const { return path_; }

  // Not supported: each throws FileError(notSupported).
  virtual bool Open(const char* name, unsigned int flags);
  virtual CNetFile* Duplicate() const;
  virtual std::uint64_t Seek(std::int64_t offset, unsigned int from);
  virtual std::uint64_t GetPosition() const;
  virtual std::uint64_t GetLength() const;
  virtual void SetLength(std::uint64_t length);
  virtual void Abort();

 private:
  std::string path_;
};
