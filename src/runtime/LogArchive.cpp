#include "runtime/LogArchive.h"

#include <cryptopp/files.h>
#include <cryptopp/gzip.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace QivLog {
namespace fs = std::filesystem;

namespace {

constexpr int kArchiveLevel = 9;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr mode_t kArchiveMode = 0640;

// Creates the file when missing, with the log's permissions (a stream would create it world-readable).
bool EnsureFileExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kArchiveMode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool AppendGzipMember(const std::string& inputFile, const std::string& outputFile) {
  std::ofstream sink(outputFile, std::ios::binary | std::ios::app);
  if (!sink) return false;
  try {
    CryptoPP::FileSource source(inputFile.c_str(), true,
                                new CryptoPP::Gzip(new CryptoPP::FileSink(sink), kArchiveLevel));
  } catch (const std::exception&) {
    return false;
  }
  sink.flush();
  return sink.good();
}

// Puts the output back as it was: cut to its former size, or removed when it is new.
void RestoreOutput(const std::string& outputFile, bool existed, std::uintmax_t formerSize) {
  std::error_code ignored;
  if (!fs::is_regular_file(fs::symlink_status(outputFile, ignored))) return;
  if (existed) {
    fs::resize_file(outputFile, formerSize, ignored);
  } else {
    fs::remove(outputFile, ignored);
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

bool IsExpired(const std::string& fileName, std::int64_t maxAgeSeconds, std::time_t now) {
  std::time_t stamped = 0;
  if (!ParseArchiveStamp(ThirdNamePart(fileName), stamped)) return false;
  const std::int64_t age = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(stamped);
  return age > maxAgeSeconds;
}

}  // namespace

std::string BackupPathOf(const std::string& logPath) { return logPath + ".BAK"; }

std::string ArchivePathOf(const std::string& logPath, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d%02d%02d%02d.GZ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return logPath + stamp;
}

bool GzipFileToFile(const std::string& inputFile, const std::string& outputFile) {
  std::error_code error;
  const bool existed = fs::is_regular_file(fs::symlink_status(outputFile, error));
  const std::uintmax_t formerSize = existed ? fs::file_size(outputFile, error) : 0;
  if (error && existed) return false;
  const bool written = EnsureFileExists(outputFile) && AppendGzipMember(inputFile, outputFile);
  if (!written) RestoreOutput(outputFile, existed, formerSize);
  return written;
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
  when = std::mktime(&local);
  // mktime normalises out-of-range fields; a stamp that needed it is no stamp of this system.
  return when != static_cast<std::time_t>(-1) && local.tm_mday == asGiven.tm_mday &&
         local.tm_mon == asGiven.tm_mon && local.tm_year == asGiven.tm_year && asGiven.tm_hour < 24 &&
         asGiven.tm_min < 60 && asGiven.tm_sec < 60;
}

void PurgeOldArchives(const std::string& logPath, int zipDays, std::time_t now) {
  const fs::path log(logPath);
  const std::string pattern = log.filename().string() + ".*.GZ";
  const std::int64_t maxAgeSeconds = static_cast<std::int64_t>(zipDays) * kSecondsPerDay;
  std::error_code error;
  fs::directory_iterator entries(log.has_parent_path() ? log.parent_path() : fs::path("."), error);
  if (error) return;
  std::vector<fs::path> expired;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    if (IsExpired(name, maxAgeSeconds, now)) expired.push_back(entry.path());
  }
  for (const fs::path& path : expired) fs::remove(path, error);
}

}  // namespace QivLog
