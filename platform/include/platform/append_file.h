#pragma once
// A file opened only to append to it, as a log is written: every write lands at the end of the file, also
// when other processes append to it at the same time. Opening never follows a symbolic link, so a link put
// in the file's place cannot send the lines elsewhere. Besides its length, the file's named attributes
// (extended attributes) and its birth time can be read, so a caller can keep facts that survive renames.
// Failures set errno.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class AppendFile {
 public:
  // One piece of a gathered write.
  struct Piece {
    const char* data;
    std::size_t length;
  };

  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `path` for appending, creating it with `mode` when missing; a symbolic link in its place is
  // refused (ELOOP). An open file is closed first.
  bool Open(const std::string& path, mode_t mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Appends `count` pieces in order, handing as many as the system takes to each write; a write cut short
  // goes on where it stopped, so the file gets every byte. False when a write fails; what was written
  // before stays.
  bool WriteGather(const Piece* pieces, std::size_t count);

  // The file's length in bytes.
  bool Size(std::uint64_t& size) const;
  // Cuts the file back to `size` bytes, as when a write that stopped part-way is undone.
  bool Truncate(std::uint64_t size);

  // Sets the named attribute `name` (a "user." name) to `value`.
  bool SetAttribute(const char* name, const std::string& value);
  // Reads the named attribute `name` when its value has at most `room` bytes; false (ERANGE) when it is
  // longer, ENODATA when the file has none of that name.
  bool GetAttribute(const char* name, std::string& value, std::size_t room) const;

  // The time the file was created, in seconds since 1970 UTC, where the file system keeps it.
  bool BirthTime(std::int64_t& seconds) const;

 private:
  int fd_ = -1;
};

}  // namespace platform
