#include "runtime/LogFile.h"

#include "runtime/AutoLock.h"
#include "runtime/FileHelpers.h"
#include "runtime/LogArchive.h"
#include "runtime/LogBackupClaim.h"

#include <platform/debug_output.h>
#include <platform/file_system.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace QivLog {
namespace {

constexpr mode_t kLogFileMode = 0640;
constexpr std::int64_t kBytesPerMiB = 1048576;
constexpr std::int64_t kSecondsPerHour = 3600;
// The creation time of the log, in UTC seconds; it survives renames, unlike a name or a side file.
constexpr const char* kCreatedAttribute = "user.vantorel.created";

void DebugOutput(const char* format, const std::string& first, const std::string& second = {}) {
  char text[1024];
  std::snprintf(text, sizeof text, format, first.c_str(), second.c_str());
  platform::OutputDebugStringA(text);
}

std::string ErrorText(int error) {
  char buffer[260];
  return ::strerror_r(error, buffer, sizeof buffer);
}

bool StoreCreationTime(platform::AppendFile& file, std::time_t when) {
  return file.SetAttribute(kCreatedAttribute, std::to_string(static_cast<long long>(when)));
}

// The recorded creation time, else the file system's birth time.
std::optional<std::int64_t> ReadCreationTime(const platform::AppendFile& file) {
  constexpr std::size_t kAttributeRoom = 31;
  std::string value;
  if (file.GetAttribute(kCreatedAttribute, value, kAttributeRoom) && !value.empty()) {
    char* end = nullptr;
    const long long seconds = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0') return seconds;
  }
  std::int64_t born = 0;
  if (file.BirthTime(born)) return born;
  return std::nullopt;
}

}  // namespace

LogFile::LogFile(std::string path, const std::string& mutexName, LogRotationSettings settings)
    : path_(std::move(path)),
      settings_(settings),
      mutexName_(mutexName),
      mutex_(platform::CreateMutexA(nullptr, false, mutexName.c_str())),
      clock_([] { return std::time(nullptr); }),
      freeSpace_(&FreeDiskSpaceMB),
      archiveWriter_(&GzipFileToFile) {}

LogFile::~LogFile() {
  if (mutex_ != nullptr) platform::CloseHandle(mutex_);
}

void LogFile::DeleteAtStart() {
  AutoLock guard(fileLock_);
  if (!AcquireMutex()) return;
  platform::RemoveFile(path_);
  platform::ReleaseMutex(mutex_);
}

bool LogFile::AcquireMutex() {
  // A mutex that could not be made (the object layer's lock was held past its bound, say) is made at the
  // next batch: a stall at start costs the batches it lasts, not the log of the whole run.
  if (mutex_ == nullptr) mutex_ = platform::CreateMutexA(nullptr, false, mutexName_.c_str());
  const std::uint32_t result =
      mutex_ == nullptr ? platform::WAIT_FAILED : platform::WaitForSingleObject(mutex_, kMutexWaitMs);
  switch (result) {
    case platform::WAIT_OBJECT_0:
      return true;
    case platform::WAIT_ABANDONED:
      platform::OutputDebugStringA("CDebug got ownership of the abandoned mutex object\n");
      return true;
    case platform::WAIT_TIMEOUT:
      platform::OutputDebugStringA("CDebug cannot get mutex ownership due to time-out\n");
      return false;
    default: {
      char text[96];
      std::snprintf(text, sizeof text, "CDebug ownership of the mutex object error (%d)\n",
                    platform::GetLastError());
      platform::OutputDebugStringA(text);
      return false;
    }
  }
}

bool LogFile::Open(int level, bool& opened) {
  fileLock_.EnterSection();
  opened = false;
  if (level < 1) return false;
  if (!AcquireMutex()) return false;
  OpenForAppend();
  opened = IsOpen();
  return true;
}

void LogFile::OpenForAppend() {
  bool opened = file_.Open(path_, kLogFileMode);
  if (!opened && errno == ENOENT && !path_.empty()) {
    // The folder was removed while the program runs: it is made again, as at start.
    opened = ::MakeDirectoryPath(platform::FolderOfPath(path_)) != 0 && file_.Open(path_, kLogFileMode);
  }
  if (!opened) {
    DebugOutput("CDebug Can't open LOG output file (%s) %s\n", path_, ErrorText(errno));
    return;
  }
  std::uint64_t size = 0;
  if (!file_.Size(size)) {
    DebugOutput("CDebug Can't Seek LOG output file (%s) %s\n", path_, ErrorText(errno));
  } else if (size == 0) {
    // A new file starts its age now; a file system without extended attributes keeps its own birth time.
    StoreCreationTime(file_, clock_());
  }
}

std::size_t FileTextLength(const char* text, std::size_t length) {
  std::size_t lineFeeds = 0;
  const char* end = text + length;
  for (const char* at = text;
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at) {
    ++lineFeeds;
  }
  return length + lineFeeds;
}

char* CopyAsFileText(const char* text, std::size_t length, char* out) {
  const char* end = text + length;
  for (const char* start = text; start < end;) {
    const char* lineFeed =
        static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    if (lineFeed == nullptr) {
      std::memcpy(out, start, static_cast<std::size_t>(end - start));
      return out + (end - start);
    }
    std::memcpy(out, start, static_cast<std::size_t>(lineFeed - start));
    out += lineFeed - start;
    *out++ = '\r';
    *out++ = '\n';
    start = lineFeed + 1;
  }
  return out;
}

bool LogFile::Append(const char* text, std::size_t length) {
  std::string converted(FileTextLength(text, length), '\0');
  CopyAsFileText(text, length, converted.data());
  const FileText piece{converted.data(), converted.size()};
  return AppendFileText(&piece, 1);
}

bool LogFile::AppendFileText(const FileText* pieces, std::size_t count) {
  AutoLock guard(fileLock_);
  if (!IsOpen()) return false;
  // No other batch appends while this one holds the mutex, so the length now is where this batch begins.
  std::uint64_t start = 0;
  const bool startKnown = file_.Size(start);
  if (file_.WriteGather(pieces, count)) return true;
  const int error = errno;
  // A write that stopped part-way (a file-size limit, a full disk or quota) is undone, so the file always
  // ends at a line's end and the next batch, of this process or another, starts a line of its own.
  const bool cutBack = startKnown && file_.Truncate(start);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += pieces[i].length;
  char text[1024];
  std::snprintf(text, sizeof text,
                "CDebug Can't write LOG output file (%s) %s: a batch of %llu bytes is not written%s\n",
                path_.c_str(), ErrorText(error).c_str(), static_cast<unsigned long long>(bytes),
                cutBack ? "" : " and part of it stays in the file");
  platform::OutputDebugStringA(text);
  return false;
}

bool LogFile::IsRotationDue(std::int64_t length) const {
  if (length > static_cast<std::int64_t>(settings_.debugSize) * kBytesPerMiB) return true;
  if (settings_.debugTime == 0) return false;
  const std::optional<std::int64_t> created = ReadCreationTime(file_);
  if (!created) {
    if (!creationTimeNoticeGiven_) {
      DebugOutput("CDebug cannot read the creation time of (%s): no rotation by age\n", path_);
      creationTimeNoticeGiven_ = true;
    }
    return false;
  }
  // A creation time in the future (the clock was set back) gives a negative age: never due.
  const std::int64_t ageHours = (static_cast<std::int64_t>(clock_()) - *created) / kSecondsPerHour;
  return ageHours > settings_.debugTime;
}

void LogFile::Close(bool mutexHeld, int level) {
  qivmisc::LockedFile rotatedBackup;  // a ".BAK" to archive once the mutex is released
  std::time_t rotatedAt = 0;
  if (level > 0 && IsOpen()) {
    // Every batch went to the file in write calls of its own: nothing is buffered here to flush.
    std::uint64_t length = 0;
    const bool lengthKnown = file_.Size(length);
    const bool due = lengthKnown && IsRotationDue(static_cast<std::int64_t>(length));
    file_.Close();
    if (lengthKnown && length == 0) {
      platform::RemoveFile(path_);
    } else if (due) {
      rotatedAt = clock_();
      rotatedBackup = RotateLog(rotatedAt);
    }
  } else if (IsOpen()) {
    file_.Close();
  }
  if (mutexHeld) platform::ReleaseMutex(mutex_);
  if (rotatedBackup.IsValid()) ArchiveBackups(std::move(rotatedBackup), rotatedAt);
  fileLock_.LeaveSection();
}

// Runs under the mutex and only renames: the previous ".BAK" goes to a private name for archiving (or is
// deleted when no archives are kept), then the log becomes the ".BAK". Returns the claimed backup.
qivmisc::LockedFile LogFile::RotateLog(std::time_t now) {
  const std::string backup = BackupPathOf(path_);
  qivmisc::LockedFile claimed;
  if (platform::KindOfEntry(backup, true) != platform::EntryKind::kMissing) {
    if (settings_.zipDays != 0) {
      // While the archive cannot be written the ".BAK" stays and the log keeps its name; the next batch
      // tries again.
      if (!CanWriteArchive(ArchivePathOf(path_, now))) return {};
      claimed = ClaimBackup(backup);
      if (!claimed.IsValid()) return {};
    } else if (!platform::RemoveFile(backup)) {
      return {};
    }
  }
  platform::Rename(path_, backup);
  return claimed;
}

// Runs after the mutex is released. Leftovers of archives that failed earlier (here or in a process that
// ended) go first, as they hold older lines. A backup whose archive fails keeps its private file for the
// next rotation to pick up.
void LogFile::ArchiveBackups(qivmisc::LockedFile rotated, std::time_t now) {
  try {
    PurgeOldArchives(path_, settings_.zipDays, now);
    const std::string archive = ArchivePathOf(path_, now);
    std::vector<qivmisc::LockedFile> backups = ClaimLeftoverBackups(BackupPathOf(path_));
    backups.push_back(std::move(rotated));
    for (qivmisc::LockedFile& backup : backups) {
      if (!archiveWriter_(backup.Path(), archive)) return;
      backup.Remove();
    }
  } catch (const std::exception&) {
    // Whatever was not archived stays in its private file.
  }
}

bool LogFile::HasFreeDiskSpace() const {
  AutoLock guard(fileLock_);
  return freeSpace_(platform::FolderOfPath(path_)) >= kMinFreeMiB;
}

void LogFile::SetClock(Clock clock) {
  AutoLock guard(fileLock_);
  clock_ = std::move(clock);
}

void LogFile::SetFreeSpaceProbe(FreeSpaceProbe probe) {
  AutoLock guard(fileLock_);
  freeSpace_ = std::move(probe);
}

void LogFile::SetArchiveWriter(ArchiveWriter writer) {
  AutoLock guard(fileLock_);
  archiveWriter_ = std::move(writer);
}

bool LogFile::CopyTo(const std::string& target) {
  AutoLock guard(fileLock_);
  return platform::CopyFileOver(path_, target);
}

}  // namespace QivLog
