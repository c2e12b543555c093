#include "registry_hive_file.h"

#include <platform/debug_output.h>
#include <platform/file_system.h>
#include <platform/registry.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "fork_handlers.h"
#include "write_all.h"

namespace platform::detail {
namespace {

// A closing file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class ReadResult { kRead, kAbsent, kFailed };

ReadResult ReadWholeFile(const std::string& path, std::string& text) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::kAbsent : ReadResult::kFailed;
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return ReadResult::kRead;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The problems reported so far. Never destroyed (a registry read may come late in the process's exit); its
// lock is held across every fork, so that a child forked while another thread reports finds it free.
struct ReportedTexts {
  std::mutex mutex;
  std::set<std::string> texts;
};

ReportedTexts& Reported() {
  static auto* reported = [] {
    auto* made = new ReportedTexts;
    HoldAcrossForks(made->mutex);
    return made;
  }();
  return *reported;
}

// Made when the library is loaded, before any thread can fork.
[[maybe_unused]] const bool g_reportedReady = (Reported(), true);

// Reports a problem with a hive file once per distinct text, so that repeated reads stay quiet.
void Report(const std::string& text) {
  ReportedTexts& reported = Reported();
  {
    std::lock_guard<std::mutex> lock(reported.mutex);
    if (!reported.texts.insert(text).second) return;
  }
  OutputDebugStringA(("Registry: " + text + "\r\n").c_str());
}

}  // namespace

RegistryHiveFile::RegistryHiveFile(std::string path, mode_t mode, mode_t folderMode)
    : path_(std::move(path)), mode_(mode), folderMode_(folderMode) {}

std::optional<RegistryHive> RegistryHiveFile::Load() const {
  std::string text;
  switch (ReadWholeFile(path_, text)) {
    case ReadResult::kAbsent:
      return RegistryHive{};
    case ReadResult::kFailed:
      Report("cannot read '" + path_ + "' (" + std::strerror(errno) +
             "); it is read as empty and left unchanged");
      return std::nullopt;
    case ReadResult::kRead:
      break;
  }
  std::string error;
  std::optional<RegistryHive> hive = RegistryHive::Parse(text, error);
  if (!hive) Report("'" + path_ + "' is corrupt at " + error + "; it is read as empty and left unchanged");
  return hive;
}

bool RegistryHiveFile::IsWritable() const {
  if (::access(path_.c_str(), F_OK) == 0) {
    return ::access(path_.c_str(), W_OK) == 0 && ::access(FolderOfPath(path_).c_str(), W_OK | X_OK) == 0;
  }
  // The file would be created: the nearest existing folder on its way must be writable.
  std::string folder = FolderOfPath(path_);
  while (::access(folder.c_str(), F_OK) != 0 && folder != "/" && folder != ".") folder = FolderOfPath(folder);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

long RegistryHiveFile::Update(const std::function<bool(RegistryHive&)>& change) const {
  if (!MakeFolderPath(FolderOfPath(path_), folderMode_)) return ERROR_ACCESS_DENIED;
  FileDescriptor lock(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode_));
  if (lock.get() < 0) return ERROR_ACCESS_DENIED;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_WRITE_FAULT;
  }
  std::optional<RegistryHive> hive = Load();
  if (!hive) return ERROR_REGISTRY_CORRUPT;
  if (!change(*hive)) return ERROR_SUCCESS;
  return WriteReplacement(hive->Format()) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}  // the lock file's descriptor closes here, which releases the lock

bool RegistryHiveFile::WriteReplacement(const std::string& text) const {
  std::string temporary = path_ + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat existing {};
  const mode_t mode = ::stat(path_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode_;
  const bool written = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), text.data(), text.size()) &&
                       ::fsync(fd.get()) == 0 && ::rename(temporary.c_str(), path_.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace platform::detail
