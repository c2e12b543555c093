#include "runtime/LogBackupClaim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tuple>

namespace QivLog {
namespace fs = std::filesystem;
using qivmisc::LockedFile;

namespace {

// A private file whose lock is held belongs to a process archiving it now: it is left alone.
constexpr std::chrono::milliseconds kNoWait(0);

LockedFile LockRegularFile(const std::string& path) {
  LockedFile file = LockedFile::Open(path, O_RDONLY, kNoWait);
  struct stat facts {};
  if (!file.IsValid() || ::fstat(file.Fd(), &facts) != 0 || !S_ISREG(facts.st_mode)) return {};
  return file;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<backup name>.<digits>.<digits>"
bool IsPrivateName(const std::string& name, const std::string& backupName) {
  if (name.size() <= backupName.size() + 1 || name.compare(0, backupName.size(), backupName) != 0 ||
      name[backupName.size()] != '.') {
    return false;
  }
  const std::string_view rest = std::string_view(name).substr(backupName.size() + 1);
  const std::size_t dot = rest.find('.');
  return dot != std::string_view::npos && IsNumber(rest.substr(0, dot)) && IsNumber(rest.substr(dot + 1));
}

// A name no file has; the pid keeps processes apart, the counter the claims of one process, and the test
// skips leftovers of an ended process that had the same pid.
std::string FreePrivateName(const std::string& backupPath) {
  static std::atomic<std::uint32_t> counter{0};
  const std::string prefix = backupPath + "." + std::to_string(::getpid()) + ".";
  for (;;) {
    std::string name = prefix + std::to_string(++counter);
    struct stat facts {};
    if (::lstat(name.c_str(), &facts) != 0) return name;
  }
}

struct Leftover {
  struct timespec modified;
  std::string name;
  LockedFile file;
};

bool IsOlder(const Leftover& a, const Leftover& b) {
  return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.name) <
         std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.name);
}

}  // namespace

LockedFile ClaimBackup(const std::string& backupPath) {
  LockedFile backup = LockRegularFile(backupPath);
  if (!backup.IsValid() || !backup.MoveTo(FreePrivateName(backupPath))) return {};
  return backup;
}

std::vector<LockedFile> ClaimLeftoverBackups(const std::string& backupPath) {
  const fs::path backup(backupPath);
  const std::string backupName = backup.filename().string();
  std::vector<Leftover> leftovers;
  std::error_code error;
  for (fs::directory_iterator entry(backup.has_parent_path() ? backup.parent_path() : fs::path("."), error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!IsPrivateName(name, backupName)) continue;
    LockedFile file = LockRegularFile(entry->path().string());
    struct stat facts {};
    if (!file.IsValid() || ::fstat(file.Fd(), &facts) != 0) continue;
    leftovers.push_back({facts.st_mtim, name, std::move(file)});
  }
  std::sort(leftovers.begin(), leftovers.end(), IsOlder);
  std::vector<LockedFile> claimed;
  claimed.reserve(leftovers.size());
  for (Leftover& leftover : leftovers) claimed.push_back(std::move(leftover.file));
  return claimed;
}

}  // namespace QivLog
