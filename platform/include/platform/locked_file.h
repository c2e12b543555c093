#pragma once
// An open file held under an exclusive advisory lock (flock). Every other open of the file, in this
// process or another, that asks for the lock waits or fails until the holder closes it. The lock always
// covers the file the path names when it is granted: a file renamed or removed while the lock was awaited
// is opened again by its path.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class LockedFile {
 public:
  // What the file is opened for: reading, or appending (created with the given mode when missing).
  enum class Use { kRead, kAppend };

  // The facts of the open file.
  struct Facts {
    bool regular = false;  // a regular file (not a folder, device, pipe...)
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;  // last modification, since 1970 UTC
    std::int64_t modifiedNanoseconds = 0;
  };

  // Opens `path` with `flags` (O_CLOEXEC and O_NOFOLLOW are added; `mode` for O_CREAT) and takes its lock,
  // waiting for another holder up to `wait` (zero: not at all). Invalid when the file cannot be opened or
  // the lock is not granted in time.
  static LockedFile Open(const std::string& path, int flags, std::chrono::milliseconds wait, mode_t mode = 0);
  // The same with the open flags of `use`.
  static LockedFile Open(const std::string& path, Use use, std::chrono::milliseconds wait, mode_t mode = 0);

  LockedFile() = default;
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Gives the file another name; the lock stays with it.
  bool MoveTo(const std::string& newPath);
  // Removes the file's name while the lock is still held, so whoever waits for the lock opens a file
  // of that name anew instead of this one.
  bool Remove();

  // Writes all `size` bytes at the file position (the end, for kAppend); false with errno set when a write
  // fails (what was written before stays).
  bool WriteAll(const void* data, std::size_t size);
  // Cuts (or extends) the file to `size` bytes.
  bool Truncate(std::uint64_t size);
  bool GetFacts(Facts& facts) const;

 private:
  LockedFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  bool TryLock() const;
  bool Lock(std::chrono::milliseconds wait) const;
  bool IsStillNamed() const;
  void Close();

  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
