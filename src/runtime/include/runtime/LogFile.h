#pragma once
// The process log file on disk: appends batches under an in-process lock and a cross-process mutex shared
// by every process of the same module name, and rotates the file into "<log>.BAK" and gzip archives by
// size and age. Each batch opens and closes the file, so other processes and tools may rename or delete
// it between batches. A rotation holds the mutex only to rename files: the previous ".BAK" is compressed
// into its archive after the mutex is released, so other processes' batches do not wait for it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include <platform/append_file.h>
#include <platform/kernel_objects.h>

#include "runtime/CriticalSection.h"
#include "runtime/LockedFile.h"

namespace QivLog {

// The length of `length` characters of text in the log file, where every line feed is written as carriage
// return and line feed (the file is a text file of the system it came from).
std::size_t FileTextLength(const char* text, std::size_t length);
// Writes that form of the text to `out`, which has room for FileTextLength bytes; returns the end.
char* CopyAsFileText(const char* text, std::size_t length, char* out);

struct LogRotationSettings {
  int debugTime = 48;   // hours of age after which the log rotates; 0: never by age
  int debugSize = 100;  // MiB of length beyond which the log rotates
  int zipDays = 2;      // days archives are kept; 0: no archives
};

class LogFile {
 public:
  using Clock = std::function<std::time_t()>;
  // MiB free for this process on the volume of `folder`; 0 when unknown.
  using FreeSpaceProbe = std::function<std::uint64_t(const std::string& folder)>;
  // Appends the gzip form of a rotated log to an archive; true when the whole input was written.
  using ArchiveWriter = std::function<bool(const std::string& input, const std::string& archive)>;

  // How long a batch waits for another process's batch before it gives up.
  static constexpr std::uint32_t kMutexWaitMs = 3010;
  // Free space a batch needs, in MiB.
  static constexpr std::uint64_t kMinFreeMiB = 200;

  // `mutexName` is the module name; an empty name gives a mutex of this process only.
  LogFile(std::string path, const std::string& mutexName, LogRotationSettings settings);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& Path() const { return path_; }

  // Removes the log at start (no rotation by age) while no other process writes a batch.
  void DeleteAtStart();

  // Starts a batch: enters the file lock and, at level 1 or more, waits for the cross-process mutex and
  // opens the file for appending (making its folder again when it was removed). Returns whether the mutex is
  // held; `opened` whether the file is open. Every Open is followed by exactly one Close.
  bool Open(int level, bool& opened);
  // Appends `length` bytes when a batch has the file open (else nothing); each line feed is written as
  // carriage return and line feed. Returns whether all of it was written: what cannot be written whole is
  // cut off again (the file keeps ending at a line's end) and a debugger notice says so.
  bool Append(const char* text, std::size_t length);
  // The same for text already in the file's form (FileTextLength), in `count` pieces written in order.
  using FileText = platform::AppendFile::Piece;
  bool AppendFileText(const FileText* pieces, std::size_t count);
  bool IsOpen() const { return file_.IsOpen(); }
  // Ends a batch: closes the file, deletes it when empty or rotates it when due, releases the mutex when
  // held, archives the backup a rotation moved aside and leaves the file lock.
  void Close(bool mutexHeld, int level);

  // The in-process file lock (recursive): a caller that holds it across taking lines and writing them keeps
  // batches in the order they were taken.
  qivmisc::SyncObject& FileLock() { return fileLock_; }

  // Whether the log's volume has at least kMinFreeMiB free; unknown free space counts as full.
  bool HasFreeDiskSpace() const;

  // Copies the log file to `target`, overwriting it; under the file lock.
  bool CopyTo(const std::string& target);

  // Replace the clock, the free-space probe and the archive writer (tests); safe while batches are
  // written.
  void SetClock(Clock clock);
  void SetFreeSpaceProbe(FreeSpaceProbe probe);
  void SetArchiveWriter(ArchiveWriter writer);

 private:
  bool AcquireMutex();
  void OpenForAppend();
  bool IsRotationDue(std::int64_t length) const;
  qivmisc::LockedFile RotateLog(std::time_t now);
  void ArchiveBackups(qivmisc::LockedFile rotated, std::time_t now);

  const std::string path_;
  const LogRotationSettings settings_;
  const std::string mutexName_;
  platform::HANDLE mutex_ = nullptr;           // made again under the file lock while it could not be made
  mutable qivmisc::CriticalSection fileLock_;  // held from Open to Close; guards the hooks too
  platform::AppendFile file_;                  // open from Open to Close
  mutable bool creationTimeNoticeGiven_ = false;
  Clock clock_;
  FreeSpaceProbe freeSpace_;
  ArchiveWriter archiveWriter_;
};

}  // namespace QivLog
