#include "runtime/LogBackupClaim.h"

#include <platform/file_system.h>
#include <platform/process_info.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace QivLog {
using qivmisc::LockedFile;

namespace {

// A private file whose lock is held belongs to a process archiving it now: it is left alone.
constexpr std::chrono::milliseconds kNoWait(0);

// The regular file `path`, locked, and its facts.
LockedFile LockRegularFile(const std::string& path, LockedFile::Facts& facts) {
  LockedFile file = LockedFile::Open(path, LockedFile::Use::kRead, kNoWait);
  if (!file.IsValid() || !file.GetFacts(facts) || !facts.regular) return {};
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
  const std::string prefix = backupPath + "." + std::to_string(platform::GetCurrentProcessId()) + ".";
  for (;;) {
    std::string name = prefix + std::to_string(++counter);
    if (platform::KindOfEntry(name, false) == platform::EntryKind::kMissing) return name;
  }
}

struct Leftover {
  std::int64_t modifiedSeconds;
  std::int64_t modifiedNanoseconds;
  std::string name;
  LockedFile file;
};

bool IsOlder(const Leftover& a, const Leftover& b) {
  return std::tie(a.modifiedSeconds, a.modifiedNanoseconds, a.name) <
         std::tie(b.modifiedSeconds, b.modifiedNanoseconds, b.name);
}

}  // namespace

LockedFile ClaimBackup(const std::string& backupPath) {
  LockedFile::Facts facts;
  LockedFile backup = LockRegularFile(backupPath, facts);
  if (!backup.IsValid() || !backup.MoveTo(FreePrivateName(backupPath))) return {};
  return backup;
}

std::vector<LockedFile> ClaimLeftoverBackups(const std::string& backupPath) {
  const std::string backupName = platform::NameOfPath(backupPath);
  // The leftovers lie beside the backup: their paths are the backup's with its name replaced.
  const std::string folderPrefix = backupPath.substr(0, backupPath.size() - backupName.size());
  std::vector<Leftover> leftovers;
  std::vector<std::string> names;
  platform::ListFolder(platform::FolderOfPath(backupPath), names);
  for (const std::string& name : names) {
    if (!IsPrivateName(name, backupName)) continue;
    LockedFile::Facts facts;
    LockedFile file = LockRegularFile(folderPrefix + name, facts);
    if (!file.IsValid()) continue;
    leftovers.push_back({facts.modifiedSeconds, facts.modifiedNanoseconds, name, std::move(file)});
  }
  std::sort(leftovers.begin(), leftovers.end(), IsOlder);
  std::vector<LockedFile> claimed;
  claimed.reserve(leftovers.size());
  for (Leftover& leftover : leftovers) claimed.push_back(std::move(leftover.file));
  return claimed;
}

}  // namespace QivLog
