#include "shared_segment.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "fork_handlers.h"
#include "namespace_lock.h"
#include "object_names.h"

namespace platform::detail {
namespace {

constexpr std::uint32_t kMagic = 0x564E544Fu;  // "VNTO"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4096;  // the payload starts page-aligned
constexpr const char* kSharedMemoryFolder = "/dev/shm";

struct Header {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t kind;
  std::uint32_t reserved;
  std::uint64_t payloadSize;
};

bool FlockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether process `pid` still runs. A zombie has given up its descriptors; an unknown pid (0: a holder in
// another pid namespace) counts as running, and so does one that cannot be looked at.
bool IsRunning(pid_t pid) {
  if (pid <= 0) return true;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return errno != ENOENT;
  // "pid (command) state ...": the command may hold spaces and parentheses, the state follows the last ')'.
  char text[512];
  const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[length] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close[1] != ' ') return true;
  return close[2] != 'Z' && close[2] != 'X';
}

// Whether a running process other than the caller (or the caller, through a descriptor other than `fd`) has
// the file of `fd` open: a process that inherited a holder's descriptor keeps the holder's lock, which names
// the holder. Processes whose descriptors cannot be listed (other users') are passed over: this layer's
// files are private to their user.
bool OpenElsewhere(int fd, const struct stat& file) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return true;
  const pid_t self = ::getpid();
  bool open = false;
  while (!open) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
    const int folderFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) continue;
    DIR* descriptors = ::fdopendir(folderFd);
    if (descriptors == nullptr) {
      ::close(folderFd);
      continue;
    }
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (descriptor->d_name[0] == '.') continue;
      if (pid == self && std::strtol(descriptor->d_name, nullptr, 10) == fd) continue;
      struct stat target {};
      if (::fstatat(folderFd, descriptor->d_name, &target, 0) == 0 && target.st_dev == file.st_dev &&
          target.st_ino == file.st_ino) {
        open = true;
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return open;
}

// Who holds the locks on the file `fd` that the caller's exclusive lock ran into (other than the caller's own
// descriptor, whose lock the attempt dropped).
enum class LockHolders {
  kRunning,  // a process that still runs, or the locks cannot be read
  kGone,     // only processes that no longer run, and no running process has the file open
  kUnseen,   // the list of locks shows none on the file
};

// The kernel releases the lock of a killed process when the last reference to its open file goes, which may
// come some time after the process was reaped (references it took to tear the process down are dropped
// later); such a lock names a process that no longer runs. The list of locks is read a page at a time, and
// a lock taken or dropped elsewhere between two pages shifts the rest, so one line may be skipped: a lock not
// shown may have just gone, or may have been missed.
LockHolders HoldersOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LockHolders::kRunning;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return LockHolders::kRunning;
  bool running = false;
  bool found = false;
  char line[256];
  // "N: FLOCK  ADVISORY  READ 1234 00:1c:5678 0 EOF"; a waiter's line has "->" after "N:".
  while (!running && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = {};
    char pidText[16] = {};
    char id[64] = {};
    char mode[16] = {};
    char access[16] = {};
    if (std::sscanf(line, "%*s %15s %15s %15s %15s %63s", kind, mode, access, pidText, id) != 5) continue;
    if (std::strcmp(kind, "FLOCK") != 0 || std::strcmp(id, file) != 0) continue;
    found = true;
    running = IsRunning(static_cast<pid_t>(std::strtol(pidText, nullptr, 10)));
  }
  std::fclose(locks);
  if (running) return LockHolders::kRunning;
  if (!found) return LockHolders::kUnseen;
  // A line of a running holder may have been the one skipped: that holder has the file open.
  return OpenElsewhere(fd, info) ? LockHolders::kRunning : LockHolders::kGone;
}

// Nobody else holds the segment: an exclusive lock is granted at once, or every lock in the way belongs to
// a process that no longer runs. A lock in the way that the list did not show is tried and looked for
// again, a few times; one never shown counts as held. The caller's own shared lock is dropped by the
// attempt, so it is taken again when the caller keeps the segment.
bool NoOtherHolder(int fd) {
  constexpr int kLooks = 8;
  for (int look = 0; look < kLooks; ++look) {
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) return false;
    const LockHolders holders = HoldersOf(fd);
    if (holders != LockHolders::kUnseen) return holders == LockHolders::kGone;
  }
  return false;
}

void* MapAll(int fd, std::size_t length) {
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return base == MAP_FAILED ? nullptr : base;
}

bool FailWith(int error) {
  errno = error;
  return false;
}

bool IsUsable(const Header& header, ObjectKind kind, std::size_t fileSize) {
  if (header.magic != kMagic || header.version != kVersion) return FailWith(EINVAL);
  if (header.kind != static_cast<std::uint32_t>(kind)) return FailWith(EINVAL);
  if (header.payloadSize > fileSize - kHeaderSize) return FailWith(EINVAL);
  return true;
}

// Whether the open file `fd` is a segment of this layer (by its header) that nobody holds any more.
bool IsStaleSegment(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) < kHeaderSize) {
    return false;
  }
  Header header{};
  if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  return header.magic == kMagic && NoOtherHolder(fd);
}

// Removes the segments of this process's namespace (its object-name prefix) that every holder left without
// closing (crashed, killed or exited), so that they do not pile up under names nobody opens again. Other
// namespaces are left to their own processes. Runs under the namespace lock.
void RemoveStaleSegments(const std::string& prefix) {
  DIR* folder = ::opendir(kSharedMemoryFolder);
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (IsStaleSegment(fd)) ::unlinkat(::dirfd(folder), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(folder);
}

// Once per process, at the first named object.
void RemoveStaleSegmentsOnce(const std::string& prefix) {
  static std::atomic<bool> done{false};
  if (!done.exchange(true)) RemoveStaleSegments(prefix);
}

// The named segments this process holds, for the removal of their names at a normal exit and for the
// holds of a forked child.
struct LiveSegments {
  std::mutex mutex;
  std::set<SharedSegment*, std::less<>> segments;
  bool exitStepRegistered = false;  // the exit step is registered with the system at the first segment
};

LiveSegments& Live() {
  // Never destroyed: the exit step and threads that outlive static destruction still use it.
  static auto* live = new LiveSegments;
  return *live;
}

void RemoveNamesAtExit() {
  SharedSegment::RemoveNamesNobodyElseHolds();
}

// Forks this process went through, as parent or as child.
std::atomic<std::uint64_t> g_forks{0};

// A fork gives the child a descriptor of each open file of its parent, and a flock belongs to the open file:
// after a fork the two processes share every hold, and whichever of them tested a shared hold would take the
// other's lock for its own and remove a name the other still uses. A fork does nothing per segment (it would
// cost each fork a few system calls per object held, and a child that execs or ends at once needs none):
// it only counts, in parent and child, so that each tells which holds may be shared. A process makes a
// hold of its own before it tests one (at a close, a question or its exit); the shared open file keeps its
// lock as long as a process that has not done so uses it, so both holds exist at every moment. The set of
// segments stays locked across the fork (never while waiting for anything), so that the child gets it whole,
// and the count changes under it.
void CountFork() {
  g_forks.fetch_add(1);
}

// Set up when the library is loaded, before any thread of the process can fork or open an object: a fork
// while another thread made them would leave the child waiting for a construction nobody finishes.
[[maybe_unused]] const bool g_forkCountReady =
    AddForkHandler({nullptr, &CountFork, &CountFork, &Live().mutex});

}  // namespace

SharedSegment::SharedSegment(std::string prefix, std::string sharedName, int fd, void* base,
                             std::size_t length, std::uint64_t payloadSize, std::uint64_t forks)
    : prefix_(std::move(prefix)),
      sharedName_(std::move(sharedName)),
      fd_(fd),
      base_(base),
      length_(length),
      payloadSize_(payloadSize),
      holdForks_(forks) {
  if (fd_ < 0) return;
  // Registered under the set's lock, which is held across forks: a child forked meanwhile finds the
  // registration done or not begun (a once-flag would be left mid-call in the child).
  std::lock_guard<std::mutex> guard(Live().mutex);
  if (!Live().exitStepRegistered) {
    std::atexit(RemoveNamesAtExit);
    Live().exitStepRegistered = true;
  }
  Live().segments.insert(this);
}

bool SharedSegment::HoldIsOwn() const {
  return holdForks_ == g_forks.load();
}

bool SharedSegment::MakeHoldOwn(bool remap) {
  // Counted before the new file is made: a fork meanwhile leaves this hold counted as shared.
  const std::uint64_t forks = g_forks.load();
  if (holdForks_ == forks) return true;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
  const int own = ::open(path, O_RDWR | O_CLOEXEC);
  if (own < 0) return false;
  // Never waits: the shared file may carry the exclusive lock of an exit step (the process that forked
  // this one removed the name as it ended), which this process itself keeps in place.
  if (!FlockRetrying(own, LOCK_SH | LOCK_NB) ||
      (remap &&
       ::mmap(base_, length_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, own, 0) == MAP_FAILED)) {
    ::close(own);
    return false;
  }
  // The mapping now refers to the new file (same memory, same addresses), so closing the shared descriptor
  // leaves this process no reference to the shared open file: its lock lasts while another process uses it.
  ::close(fd_);
  fd_ = own;
  holdForks_ = forks;
  return true;
}

bool SharedSegment::StillNamed() const {
  struct stat held {};
  struct stat named {};
  const std::string path = std::string(kSharedMemoryFolder) + sharedName_;
  return ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void SharedSegment::RemoveNamesNobodyElseHolds() {
  LiveSegments& live = Live();
  // The namespaces of the segments this process holds.
  std::set<std::string> prefixes;
  {
    std::lock_guard<std::mutex> guard(live.mutex);
    for (const SharedSegment* segment : live.segments) prefixes.insert(segment->prefix_);
  }
  for (const std::string& prefix : prefixes) {
    // Under the namespace's lock no handle of it is being opened or closed: one that another thread is
    // closing now is either still live, and tested here, or done with its own test.
    NamespaceLock lock(prefix);
    if (!lock.held()) continue;
    std::lock_guard<std::mutex> guard(live.mutex);
    std::map<std::pair<dev_t, ino_t>, std::vector<const SharedSegment*>> byFile;
    for (SharedSegment* segment : live.segments) {
      if (segment->prefix_ != prefix) continue;
      // A hold shared with a process forked since is never tested (nor let go): a hold of this process's
      // own replaces it first, mapped in place since other threads may still use the object. A segment
      // being closed is unmapped, or will be once this is done.
      if (!segment->MakeHoldOwn(!segment->closing_)) continue;
      struct stat info {};
      if (::fstat(segment->fd_, &info) != 0) continue;
      byFile[{info.st_dev, info.st_ino}].push_back(segment);
    }
    for (const auto& [file, holders] : byFile) {
      // The process is ending: its own holds go, and the last holder's test tells whether another remains.
      for (std::size_t i = 1; i < holders.size(); ++i) FlockRetrying(holders[i]->fd_, LOCK_UN);
      if (NoOtherHolder(holders[0]->fd_) && holders[0]->StillNamed())
        ::shm_unlink(holders[0]->sharedName_.c_str());
    }
  }
}

void SharedSegment::RemoveAbandoned() {
  const std::string prefix = ObjectPrefix();
  NamespaceLock lock(prefix);
  if (lock.held()) RemoveStaleSegments(prefix);
}

std::unique_ptr<SharedSegment> SharedSegment::Open(const std::string& name, ObjectKind kind,
                                                   std::uint64_t payloadSize, Mode mode, bool& existed,
                                                   const std::function<void(void*)>& initialize) {
  existed = false;
  // Counted before the segment's file is opened: a fork from now on may share it.
  const std::uint64_t forks = g_forks.load();
  const std::string prefix = ObjectPrefix();
  const std::string sharedName = SharedObjectName(name, prefix);
  if (sharedName.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  NamespaceLock lock(prefix);
  if (!lock.held()) return nullptr;
  RemoveStaleSegmentsOnce(prefix);

  int fd = ::shm_open(sharedName.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 && NoOtherHolder(fd)) {
    // Left behind by holders that all ended without closing: it no longer exists.
    ::shm_unlink(sharedName.c_str());
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    struct stat info {};
    if (!FlockRetrying(fd, LOCK_SH) || ::fstat(fd, &info) != 0 ||
        static_cast<std::size_t>(info.st_size) < kHeaderSize) {
      const int error = errno == 0 ? EINVAL : errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    const auto length = static_cast<std::size_t>(info.st_size);
    void* base = MapAll(fd, length);
    if (base == nullptr || !IsUsable(*static_cast<const Header*>(base), kind, length)) {
      const int error = errno;
      if (base != nullptr) ::munmap(base, length);
      ::close(fd);
      errno = error;
      return nullptr;
    }
    existed = true;
    const std::uint64_t size = static_cast<const Header*>(base)->payloadSize;
    return std::unique_ptr<SharedSegment>(
        new SharedSegment(prefix, sharedName, fd, base, length, size, forks));
  }
  if (mode == Mode::kOpenOnly) {
    errno = ENOENT;
    return nullptr;
  }

  fd = ::shm_open(sharedName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const std::size_t length = kHeaderSize + payloadSize;
  void* base = nullptr;
  // Reserving the memory now makes a full /dev/shm fail here rather than fault on first use.
  int error = ::ftruncate(fd, static_cast<off_t>(length)) != 0
                  ? errno
                  : ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  if (error == 0 && (base = MapAll(fd, length)) == nullptr) error = errno;
  if (error == 0 && !FlockRetrying(fd, LOCK_SH)) error = errno;
  if (error != 0) {
    if (base != nullptr) ::munmap(base, length);
    ::shm_unlink(sharedName.c_str());
    ::close(fd);
    errno = error;
    return nullptr;
  }
  auto* header = static_cast<Header*>(base);
  header->kind = static_cast<std::uint32_t>(kind);
  header->payloadSize = payloadSize;
  header->version = kVersion;
  if (initialize) initialize(static_cast<char*>(base) + kHeaderSize);
  header->magic = kMagic;
  return std::unique_ptr<SharedSegment>(
      new SharedSegment(prefix, sharedName, fd, base, length, payloadSize, forks));
}

std::unique_ptr<SharedSegment> SharedSegment::Anonymous(ObjectKind kind, std::uint64_t payloadSize,
                                                        const std::function<void(void*)>& initialize) {
  const std::size_t length = kHeaderSize + payloadSize;
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* header = static_cast<Header*>(base);
  *header = Header{kMagic, kVersion, static_cast<std::uint32_t>(kind), 0, payloadSize};
  if (initialize) initialize(static_cast<char*>(base) + kHeaderSize);
  return std::unique_ptr<SharedSegment>(new SharedSegment({}, {}, -1, base, length, payloadSize, 0));
}

SharedSegment::~SharedSegment() {
  const bool named = !sharedName_.empty();
  if (named) {
    std::lock_guard<std::mutex> guard(Live().mutex);
    closing_ = true;
  }
  ::munmap(base_, length_);
  if (!named) return;
  {
    // The segment stays live until its test is done, so that the process ending meanwhile (another thread
    // returning from main) tests it in its exit step rather than leaving its name behind. The set of
    // segments is locked while the hold may change, as in the exit step; a fork waits for that at most.
    NamespaceLock lock(prefix_);
    std::lock_guard<std::mutex> guard(Live().mutex);
    if (lock.held() && MakeHoldOwn(false) && NoOtherHolder(fd_) && StillNamed())
      ::shm_unlink(sharedName_.c_str());
    // A shared hold is left to the close: its lock goes with the last process that uses it.
    if (HoldIsOwn()) FlockRetrying(fd_, LOCK_UN);
    Live().segments.erase(this);
  }
  ::close(fd_);
}

void* SharedSegment::Payload() const {
  return static_cast<char*>(base_) + kHeaderSize;
}

bool SharedSegment::IsHeldByOthers() {
  if (sharedName_.empty()) return false;
  NamespaceLock lock(prefix_);
  std::lock_guard<std::mutex> guard(Live().mutex);
  // Cannot tell (the lock or a hold of this process's own is not to be had): assume the object is in use.
  if (!lock.held() || !MakeHoldOwn(true)) return true;
  const bool others = !NoOtherHolder(fd_);
  FlockRetrying(fd_, LOCK_SH);
  return others;
}

}  // namespace platform::detail
