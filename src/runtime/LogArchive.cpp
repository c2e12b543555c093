#include "runtime/LogArchive.h"

#include "runtime/LockedFile.h"

#include <platform/civil_time.h>
#include <platform/file_system.h>

#include <cryptopp/files.h>
#include <cryptopp/gzip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace QivLog {
namespace {

constexpr int kArchiveLevel = 9;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr mode_t kArchiveMode = 0640;

// How long an append waits for another process's append to the same archive; beyond it the append
// fails and its caller keeps the input for a later try.
constexpr std::chrono::milliseconds kArchiveLockWait(60000);
constexpr std::size_t kWriteChunk = 64 * 1024;

// The end of the gzip pipeline: collects the compressed bytes and writes them to the archive in chunks.
// `complete` is set once the whole member is written.
class ArchiveSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  ArchiveSink(qivmisc::LockedFile& archive, bool& complete) : archive_(archive), complete_(complete) {}

  std::size_t Put2(const CryptoPP::byte* data, std::size_t length, int messageEnd, bool) override {
    buffer_.append(reinterpret_cast<const char*>(data), length);
    if (buffer_.size() >= kWriteChunk || messageEnd != 0) WriteBuffer();
    if (messageEnd != 0) complete_ = true;
    return 0;
  }

 private:
  void WriteBuffer() {
    if (!archive_.WriteAll(buffer_.data(), buffer_.size())) {
      throw CryptoPP::Exception(CryptoPP::Exception::IO_ERROR, "archive write failed");
    }
    buffer_.clear();
  }

  qivmisc::LockedFile& archive_;
  bool& complete_;
  std::string buffer_;
};

bool AppendGzipMember(const std::string& inputFile, qivmisc::LockedFile& archive) {
  bool complete = false;
  try {
    CryptoPP::FileSource source(inputFile.c_str(), true,
                                new CryptoPP::Gzip(new ArchiveSink(archive, complete), kArchiveLevel));
  } catch (const std::exception&) {
    return false;
  }
  return complete;
}

// Puts the archive back to its former size; one that held nothing is removed while still locked, so an
// append waiting for it creates it anew.
void RestoreArchive(qivmisc::LockedFile& archive, std::uint64_t formerSize) {
  if (formerSize == 0) {
    archive.Remove();
  } else {
    archive.Truncate(formerSize);
  }
}

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The third dot-separated part of a file name, counting from the first.
std::string ThirdNamePart(const std::string& name) {
  const std::size_t first = name.find('.');
  if (first == std::string::npos) return {};
  const std::size_t second = name.find('.', first + 1);
  if (second == std::string::npos) return {};
  const std::size_t third = name.find('.', second + 1);
  return name.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

// "<prefix>*.GZ": the log's own name, a dot, anything, ".GZ". Taken literally, so characters of the log's
// name that a wildcard pattern would read as one (`*`, `?`, `[`) never match other files.
bool IsArchiveName(const std::string& name, const std::string& prefix) {
  constexpr std::string_view kSuffix = ".GZ";
  return name.size() >= prefix.size() + kSuffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

bool IsExpired(const std::string& fileName, std::int64_t maxAgeSeconds, std::time_t now) {
  std::time_t stamped = 0;
  if (!ParseArchiveStamp(ThirdNamePart(fileName), stamped)) return false;
  const std::int64_t age = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(stamped);
  return age > maxAgeSeconds;
}

}  // namespace

std::string BackupPathOf(const std::string& logPath) {
  return logPath + ".BAK";
}

std::string ArchivePathOf(const std::string& logPath, std::time_t when) {
  std::tm local{};
  platform::civil::LocalTimeOf(when, local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d%02d%02d%02d.GZ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return logPath + stamp;
}

bool GzipFileToFile(const std::string& inputFile, const std::string& outputFile) {
  qivmisc::LockedFile archive = qivmisc::LockedFile::Open(outputFile, qivmisc::LockedFile::Use::kAppend,
                                                          kArchiveLockWait, kArchiveMode);
  qivmisc::LockedFile::Facts facts;
  if (!archive.IsValid() || !archive.GetFacts(facts)) return false;
  if (AppendGzipMember(inputFile, archive)) return true;
  RestoreArchive(archive, facts.size);
  return false;
}

bool CanWriteArchive(const std::string& archivePath) {
  return platform::CanWriteOrCreateFile(archivePath);
}

bool ParseArchiveStamp(const std::string& stamp, std::time_t& when) {
  if (stamp.size() != 14 || !AllDigits(stamp)) return false;
  std::tm local{};
  local.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
  local.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
  local.tm_mday = std::stoi(stamp.substr(6, 2));
  local.tm_hour = std::stoi(stamp.substr(8, 2));
  local.tm_min = std::stoi(stamp.substr(10, 2));
  local.tm_sec = std::stoi(stamp.substr(12, 2));
  local.tm_isdst = -1;
  const std::tm asGiven = local;
  when = platform::civil::InstantOfLocalTime(local);
  // Out-of-range fields are carried into the next larger ones; a stamp that needed it is no stamp of this
  // system.
  return when != static_cast<std::time_t>(-1) && local.tm_mday == asGiven.tm_mday &&
         local.tm_mon == asGiven.tm_mon && local.tm_year == asGiven.tm_year && asGiven.tm_hour < 24 &&
         asGiven.tm_min < 60 && asGiven.tm_sec < 60;
}

void PurgeOldArchives(const std::string& logPath, int zipDays, std::time_t now) {
  const std::string logName = platform::NameOfPath(logPath);
  // The archives lie beside the log: their paths are the log's with its name replaced.
  const std::string folderPrefix = logPath.substr(0, logPath.size() - logName.size());
  const std::string prefix = logName + ".";
  const std::int64_t maxAgeSeconds = static_cast<std::int64_t>(zipDays) * kSecondsPerDay;
  std::vector<std::string> names;
  if (!platform::ListFolder(platform::FolderOfPath(logPath), names)) return;
  std::vector<std::string> expired;
  for (const std::string& name : names) {
    if (!IsArchiveName(name, prefix)) continue;
    const std::string path = folderPrefix + name;
    if (!platform::IsRegularFile(path)) continue;
    if (IsExpired(name, maxAgeSeconds, now)) expired.push_back(path);
  }
  for (const std::string& path : expired) platform::RemoveFile(path);
}

}  // namespace QivLog
