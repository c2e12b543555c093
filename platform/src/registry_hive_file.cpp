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
  return TableHeldAcrossForks<ReportedTexts, &ReportedTexts::mutex>();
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

// `path` with the symbolic links at its end followed, as opening it would (at most 40 of them); a dangling
// link gives the file that opening it for writing would create. The path itself when it is no link or the
// link cannot be read.
std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string target(256, '\0');
    ssize_t length;
    while ((length = ::readlink(current.c_str(), target.data(), target.size())) ==
           static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (length <= 0) return current;
    target.resize(static_cast<std::size_t>(length));
    current = target[0] == '/' ? target : FolderOfPath(current) + "/" + target;
  }
  return current;  // a loop of links: opening fails, so nothing is written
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
  // A write replaces the file a link leads to, in that file's folder.
  const std::string target = LinkTarget(path_);
  if (::access(target.c_str(), F_OK) == 0) {
    return ::access(target.c_str(), W_OK) == 0 && ::access(FolderOfPath(target).c_str(), W_OK | X_OK) == 0;
  }
  // The file would be created: the nearest existing folder on its way must be writable.
  std::string folder = FolderOfPath(target);
  while (::access(folder.c_str(), F_OK) != 0 && folder != "/" && folder != ".") folder = FolderOfPath(folder);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

long RegistryHiveFile::Update(const std::function<bool(RegistryHive&)>& change) const {
  if (!MakeFolderPath(FolderOfPath(path_), folderMode_)) return ERROR_ACCESS_DENIED;
  // A hive that is a symbolic link is written through it: the file it leads to is replaced, beside which
  // the lock lives too, so that every path to one file takes one lock.
  const std::string target = LinkTarget(path_);
  FileDescriptor lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode_));
  if (lock.get() < 0) return ERROR_ACCESS_DENIED;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_WRITE_FAULT;
  }
  std::optional<RegistryHive> hive = Load();
  if (!hive) return ERROR_REGISTRY_CORRUPT;
  if (!change(*hive)) return ERROR_SUCCESS;
  return WriteReplacement(target, hive->Format()) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}  // the lock file's descriptor closes here, which releases the lock

bool RegistryHiveFile::WriteReplacement(const std::string& target, const std::string& text) const {
  std::string temporary = target + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode_;
  const bool written = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), text.data(), text.size()) &&
                       ::fsync(fd.get()) == 0 && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace platform::detail
