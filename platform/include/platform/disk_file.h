#pragma once
// A file on disk behind the class library's file interface, and the file facts the file message sends.
#include <cstdint>
#include <string>

#include <platform/file.h>

namespace platform {

// File times in the Windows form: 100 ns units since 1601-01-01 UTC.
struct FileTimes {
  std::uint64_t creation = 0;
  std::uint64_t lastAccess = 0;
  std::uint64_t lastWrite = 0;
};

// 100 ns units since 1601 of a time in seconds and nanoseconds since 1970.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

class DiskFile : public File {
 public:
  // read and createWrite open what the path names; readRegular and writeRegular take a regular file only,
  // for paths a person types: a pipe, a terminal or a device is refused (EINVAL) without waiting for a peer,
  // and writeRegular empties the file only once it is known to be a regular one (creating it if missing).
  enum class Mode { read, createWrite, readRegular, writeRegular };

  DiskFile() = default;
  ~DiskFile() override;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file for reading, or creates (truncates) one for writing. False with errno set; a
  // folder is refused (EISDIR).
  bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void* buffer, std::size_t size) override;
  std::uint64_t Seek(std::int64_t offset, SeekFrom from) override;
  std::uint64_t GetLength() const override;

  // Creation (birth time where the file system keeps one, else the last write), last access and last
  // write. False with errno set.
  bool GetTimes(FileTimes& times) const;

  // The absolute path of the file opened, with every symbolic link on the way resolved; "" when no file
  // is open or the file has no name any more.
  std::string ResolvedPath() const;

 private:
  int fd_ = -1;
};

}  // namespace platform
