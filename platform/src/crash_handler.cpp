#include <platform/civil_time.h>
#include <platform/crash_handler.h>
#include <platform/fixed_text.h>
#include <platform/system_time.h>

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "fork_handlers.h"
#include "write_all.h"

namespace platform {
namespace {

// Everything below is written at installation (under g_installLock) and only read by the handlers.
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kNameSize = 260;
constexpr int kMaxLogFiles = 4;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr int kSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrozen = 512;
constexpr std::size_t kStackDumpBytes = 32 * 1024;
// Report names tried for one second before giving up.
constexpr int kMaxNameTries = 1000;

std::mutex g_installLock;
// Held across every fork, so that a child forked while another thread installs the handler finds it free.
[[maybe_unused]] const bool g_installLockHeld = detail::HoldAcrossForks(g_installLock);
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
struct sigaction g_previousFreeze;
std::terminate_handler g_previousTerminate = nullptr;

char g_folder[kPathSize];
char g_source[kNameSize];
char g_version[kNameSize];
char g_logFiles[kMaxLogFiles][kPathSize];
int g_logFileCount = 0;
char g_syslogPath[sizeof(sockaddr_un::sun_path)];
std::int64_t g_utcOffset = 0;  // seconds east of UTC when the handler was installed
std::atomic<bool> g_show{true};
std::atomic<bool> g_full{false};
std::atomic<void (*)()> g_testHook{nullptr};
int g_freezeSignal = 0;

// The uncaught exception, recorded by the terminate handler before it aborts.
char g_exception[1024];

// The thread running the crash handler (0 while none).
std::atomic<pid_t> g_owner{0};

// A frozen thread fills its slot, then marks it ready; the reporting thread reads only ready slots, so it
// never reads a slot that is still being written.
struct FrozenThread {
  pid_t tid;
  std::uintptr_t pc;
  std::uintptr_t sp;
  std::atomic<bool> ready{false};
};
FrozenThread g_frozen[kMaxFrozen];
std::atomic<int> g_frozenCount{0};

// Scratch memory of the handler; only the owner of g_owner uses it.
char g_reportPath[kPathSize];
char g_tempPath[kPathSize];
char g_copyPath[kPathSize];
char g_text[2048];
unsigned char g_chunk[4096];

void CopyText(char* target, std::size_t size, const std::string& text) {
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

pid_t ThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Writes everything or remembers the first error.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  void Write(const void* data, std::size_t size) {
    if (error_ == 0 && !detail::WriteAll(fd_, data, size)) error_ = errno;
  }
  void Line(const char* text) {
    Write(text, std::strlen(text));
    Write("\n", 1);
  }
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "signal";
  }
}

void ContextRegisters(const void* context, std::uintptr_t& pc, std::uintptr_t& sp) {
  pc = 0;
  sp = 0;
  if (context == nullptr) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
#endif
}

void WriteRegisters(FileWriter& out, const void* context) {
  if (context == nullptr) return;
  char line[256];
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {{"rax", REG_RAX}, {"rbx", REG_RBX},   {"rcx", REG_RCX}, {"rdx", REG_RDX},
                    {"rsi", REG_RSI}, {"rdi", REG_RDI},   {"rbp", REG_RBP}, {"rsp", REG_RSP},
                    {"r8", REG_R8},   {"r9", REG_R9},     {"r10", REG_R10}, {"r11", REG_R11},
                    {"r12", REG_R12}, {"r13", REG_R13},   {"r14", REG_R14}, {"r15", REG_R15},
                    {"rip", REG_RIP}, {"eflags", REG_EFL}};
  out.Line("Registers:");
  for (const auto& reg : kRegisters) {
    FixedText text(line, sizeof line);
    text.Add("  ").Add(reg.name).Add(" = 0x").Hex(
        static_cast<std::uint64_t>(uc->uc_mcontext.gregs[reg.index]));
    out.Line(text.Text());
  }
#else
  std::uintptr_t pc, sp;
  ContextRegisters(context, pc, sp);
  FixedText text(line, sizeof line);
  text.Add("Registers: pc = 0x").Hex(pc).Add(" sp = 0x").Hex(sp);
  out.Line(text.Text());
#endif
}

// Copies a file's content to `out`; false when the source does not open.
bool CopyFileContent(const char* source, FileWriter& out) {
  const int fd = ::open(source, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (;;) {
    const ssize_t count = ::read(fd, g_chunk, sizeof g_chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    out.Write(g_chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return true;
}

// Hex lines of up to kStackDumpBytes of this process's memory from `sp` up; reading goes through the
// kernel, so an unmapped page ends the dump instead of faulting.
void WriteStackMemory(FileWriter& out, pid_t tid, std::uintptr_t sp) {
  char line[160];
  FixedText head(line, sizeof line);
  head.Add("Stack of thread ").Dec(static_cast<std::uint64_t>(tid)).Add(" from 0x").Hex(sp).Add(":");
  out.Line(head.Text());
  const pid_t pid = ::getpid();
  std::uintptr_t address = sp & ~static_cast<std::uintptr_t>(15);
  std::size_t left = kStackDumpBytes;
  while (left > 0) {
    const std::size_t want = left < sizeof g_chunk ? left : sizeof g_chunk;
    iovec local{g_chunk, want};
    iovec remote{reinterpret_cast<void*>(address), want};
    const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    for (ssize_t offset = 0; offset + 16 <= got; offset += 16) {
      FixedText text(line, sizeof line);
      text.Add("  ").Hex(address + static_cast<std::uintptr_t>(offset)).Add(":");
      for (int i = 0; i < 16; ++i) text.Add(" ").Hex(g_chunk[offset + i], 2);
      out.Line(text.Text());
    }
    address += static_cast<std::uintptr_t>(got);
    left -= static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
}

// Sends the freeze signal to every other thread of the process and waits, bounded, until they hold.
void FreezeOtherThreads(pid_t self) {
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const pid_t pid = ::getpid();
  int sent = 0;
  alignas(8) char entries[4096];
  for (;;) {
    const long count = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (count <= 0) break;
    for (long offset = 0; offset < count;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
      offset += entry->d_reclen;
      long tid = 0;
      const char* name = entry->d_name;
      if (*name < '0' || *name > '9') continue;
      for (; *name >= '0' && *name <= '9'; ++name) tid = tid * 10 + (*name - '0');
      if (tid == self) continue;
      if (::syscall(SYS_tgkill, pid, tid, g_freezeSignal) == 0) ++sent;
    }
  }
  ::close(dir);
  // The threads answer within microseconds; one that has the signal blocked never does.
  const timespec pause{0, 1000000};
  for (int i = 0; i < 300 && g_frozenCount.load() < sent && g_frozenCount.load() < kMaxFrozen; ++i) {
    ::nanosleep(&pause, nullptr);
  }
}

void RestoreDefaultActions() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
}

// Ends the process with `signal` once the handler returns.
void EndWithSignal(int signal) {
  RestoreDefaultActions();
  ::syscall(SYS_tgkill, ::getpid(), ThreadId(), signal);
}

void FreezeHandler(int, siginfo_t*, void* context) {
  if (g_owner.load() == 0) return;  // not sent by a crash
  const int slot = g_frozenCount.fetch_add(1);
  if (slot < kMaxFrozen) {
    g_frozen[slot].tid = ThreadId();
    ContextRegisters(context, g_frozen[slot].pc, g_frozen[slot].sp);
    g_frozen[slot].ready.store(true, std::memory_order_release);
  }
  for (;;) ::pause();
}

// The local time now. Calendar arithmetic only (no time-zone files, no locks): the offset was read at
// installation.
SYSTEMTIME CrashTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  SYSTEMTIME stamp{};
  systime::UnixSecondsToSystemTime(static_cast<std::int64_t>(now.tv_sec) + g_utcOffset, 0, stamp);
  return stamp;
}

// Builds the report names of `stamp`. Index 0 gives the plain name; as reports of one second share it, a
// further index gives the same name with ".<index + 1>" after the seconds.
void BuildNames(const SYSTEMTIME& stamp, int index) {
  char stem[kPathSize];
  FixedText name(stem, sizeof stem);
  name.Add(g_folder).Add("/").Add(g_source).Add(".");
  name.Dec(stamp.wYear, 4).Add("-").Dec(stamp.wMonth, 2).Add("-").Dec(stamp.wDay, 2);
  name.Add(".").Dec(stamp.wHour, 2).Add("-").Dec(stamp.wMinute, 2).Add("-").Dec(stamp.wSecond, 2);
  if (index > 0) name.Add(".").Dec(static_cast<std::uint64_t>(index) + 1);
  name.Add("-x64-").Add(g_version);
  FixedText(g_reportPath, sizeof g_reportPath).Add(stem).Add(".dmp");
  FixedText(g_tempPath, sizeof g_tempPath).Add(stem).Add(".tmp");
  FixedText(g_copyPath, sizeof g_copyPath).Add(stem).Add(".dmp.dml");
}

bool Exists(const char* path) {
  struct stat status {};
  return ::lstat(path, &status) == 0;
}

// Creates the temporary file under the first name of `stamp` whose report, log copy and temporary file are
// all free, and leaves the names built for it. The exclusive create makes a name that another crash took
// at the same moment move on to the next one, and never truncates a file that another crash writes.
// -1 with errno set when no file could be created; the names are then those of the last try.
int CreateTemporary(const SYSTEMTIME& stamp, int& index) {
  for (index = 0; index < kMaxNameTries; ++index) {
    BuildNames(stamp, index);
    if (Exists(g_reportPath) || Exists(g_copyPath)) continue;
    const int fd = ::open(g_tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Moves `from` to `to` unless `to` exists; 0 or the error.
int MoveWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a new hard link never replaces a file either.
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

// Gives the written report at g_tempPath its final name: the one of `index`, or the next free one when a
// crash of the same second took it meanwhile. False when it stays under the temporary name; the report and
// copy names then name that file.
bool PublishReport(const SYSTEMTIME& stamp, int index) {
  char temporary[kPathSize];
  FixedText(temporary, sizeof temporary).Add(g_tempPath);
  for (; index < kMaxNameTries; ++index) {
    BuildNames(stamp, index);
    const int error = MoveWithoutReplacing(temporary, g_reportPath);
    if (error == 0) return true;
    if (error != EEXIST) break;
  }
  FixedText(g_reportPath, sizeof g_reportPath).Add(temporary);
  FixedText(g_copyPath, sizeof g_copyPath).Add(temporary).Add(".dml");
  FixedText(g_tempPath, sizeof g_tempPath).Add(temporary);
  return false;
}

// Writes the report into `fd`; 0 or the first write error.
int WriteReport(int fd, int signal, const siginfo_t* info, const void* context) {
  FileWriter out(fd);
  char line[512];
  out.Line("Crash report");
  {
    FixedText text(line, sizeof line);
    text.Add("Program: ").Add(g_source).Add(" (pid ").Dec(static_cast<std::uint64_t>(::getpid())).Add(")");
    out.Line(text.Text());
  }
  {
    FixedText text(line, sizeof line);
    text.Add("Signal: ").Dec(static_cast<std::uint64_t>(signal)).Add(" ").Add(SignalName(signal));
    if (info != nullptr) {
      text.Add(" code ").SignedDec(info->si_code);
      if (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) {
        // Sent by a process (kill, sigqueue, tgkill): no fault, and the fields hold the sender, not an
        // address.
        text.Add(" sent by process ").Dec(static_cast<std::uint64_t>(info->si_pid));
        text.Add(" (user ").Dec(static_cast<std::uint64_t>(info->si_uid)).Add(")");
      } else {
        text.Add(" address 0x").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
      }
    }
    out.Line(text.Text());
  }
  {
    FixedText text(line, sizeof line);
    text.Add("Thread: ").Dec(static_cast<std::uint64_t>(ThreadId()));
    out.Line(text.Text());
  }
  if (g_exception[0] != '\0') {
    FixedText text(line, sizeof line);
    text.Add("Uncaught exception: ").Add(g_exception);
    out.Line(text.Text());
  }
  WriteRegisters(out, context);
  out.Line("Backtrace:");
  void* frames[64];
  const int frameCount = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, frameCount, fd);
  const int frozen = g_frozenCount.load() < kMaxFrozen ? g_frozenCount.load() : kMaxFrozen;
  out.Line("Other threads:");
  for (int i = 0; i < frozen; ++i) {
    if (!g_frozen[i].ready.load(std::memory_order_acquire)) continue;
    FixedText text(line, sizeof line);
    text.Add("  thread ").Dec(static_cast<std::uint64_t>(g_frozen[i].tid)).Add(" pc 0x").Hex(g_frozen[i].pc);
    text.Add(" sp 0x").Hex(g_frozen[i].sp);
    out.Line(text.Text());
  }
  if (g_full.load()) {
    std::uintptr_t pc, sp;
    ContextRegisters(context, pc, sp);
    if (sp != 0) WriteStackMemory(out, ThreadId(), sp);
    for (int i = 0; i < frozen; ++i) {
      if (!g_frozen[i].ready.load(std::memory_order_acquire)) continue;
      if (g_frozen[i].sp != 0) WriteStackMemory(out, g_frozen[i].tid, g_frozen[i].sp);
    }
  }
  out.Line("Memory map:");
  CopyFileContent("/proc/self/maps", out);
  return out.Error();
}

// Copies the first log file that opens to the ".dml" name; a failure leaves no copy.
void CopyLog() {
  for (int i = 0; i < g_logFileCount; ++i) {
    const int probe = ::open(g_logFiles[i], O_RDONLY | O_CLOEXEC);
    if (probe < 0) continue;
    ::close(probe);
    // The copy's name belongs to this report alone: an existing file of that name is left as it is.
    const int fd = ::open(g_copyPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    FileWriter out(fd);
    CopyFileContent(g_logFiles[i], out);
    ::close(fd);
    return;
  }
}

void SendToSyslog(const char* text) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, g_syslogPath, sizeof address.sun_path);
  char message[400];
  char cut[256];
  FixedText(cut, sizeof cut).Add(text);  // at most 255 characters
  FixedText line(message, sizeof message);
  line.Add("<11>").Add(g_source).Add("[").Dec(static_cast<std::uint64_t>(::getpid())).Add("]: ").Add(cut);
  ::sendto(fd, line.Text(), line.Length(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  ::close(fd);
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const pid_t self = ThreadId();
  pid_t expected = 0;
  if (!g_owner.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // A fault while handling a fault: no second report, the default action ends the process.
      EndWithSignal(signal);
      return;
    }
    // Another thread is writing its report; the process ends with that thread's signal.
    for (;;) ::pause();
  }
  if (void (*hook)() = g_testHook.load()) hook();

  FreezeOtherThreads(self);
  const SYSTEMTIME stamp = CrashTime();
  int index = 0;
  FixedText text(g_text, sizeof g_text);
  text.Add("Application \"").Add(g_source).Add("\" abnormal terminated.\r\n");
  bool dumped = false;
  const int fd = CreateTemporary(stamp, index);
  if (fd < 0) {
    text.Add("Failed to create dump file \"").Add(g_tempPath).Add("\" (error ").Dec(errno).Add(").");
  } else {
    const int error = WriteReport(fd, signal, info, context);
    ::fsync(fd);
    ::close(fd);
    PublishReport(stamp, index);
    if (error == 0) {
      dumped = true;
      text.Add("Saved dump file to \"").Add(g_reportPath).Add("\". ");
      CopyLog();
    } else {
      text.Add("Failed to save dump file to \"").Add(g_tempPath).Add("\" (error ").Dec(error).Add(").");
    }
  }
  SendToSyslog(g_text);
  if (g_show.load()) {
    ssize_t ignored = ::write(STDERR_FILENO, g_text, text.Length());
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  if (dumped) {
    // The report stands in for a core file.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  errno = savedErrno;
  EndWithSignal(signal);
}

void OnTerminate() {
  // Record what escaped, then end the way an abort does (the SIGABRT handler writes the report).
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    FixedText text(g_exception, sizeof g_exception);
    // The type as the code writes it; its mangled form when it cannot be demangled (no memory, say).
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text.Add(status == 0 && demangled != nullptr ? demangled : type->name());
    std::free(demangled);
    try {
      std::rethrow_exception(std::current_exception());
    } catch (const std::exception& error) {
      text.Add(": ").Add(error.what());
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

namespace {

// The alternate stack this layer gave the thread; taken down and freed when the thread ends.
class ThreadAltStack {
 public:
  ThreadAltStack() = default;
  ThreadAltStack(const ThreadAltStack&) = delete;
  ThreadAltStack& operator=(const ThreadAltStack&) = delete;
  ~ThreadAltStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    // Only while it is still the thread's stack: somebody may have put another one in its place.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      if (::sigaltstack(&off, nullptr) != 0) return;  // in use: leave it rather than free a live stack
    }
    std::free(memory_);
  }

  void Install() {
    if (memory_ != nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = std::malloc(kAltStackSize);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      std::free(memory);
      return;
    }
    memory_ = memory;
  }

 private:
  void* memory_ = nullptr;
};

thread_local ThreadAltStack t_altStack;

}  // namespace

void PrepareThreadForCrashReports() {
  t_altStack.Install();
}

bool InstallCrashHandler(const CrashHandlerSettings& settings) {
  std::lock_guard<std::mutex> lock(g_installLock);
  CopyText(g_folder, sizeof g_folder, settings.folder);
  CopyText(g_source, sizeof g_source, settings.sourceName);
  CopyText(g_version, sizeof g_version, settings.versionText);
  g_logFileCount = 0;
  for (const std::string& file : settings.logFiles) {
    if (g_logFileCount == kMaxLogFiles) break;
    CopyText(g_logFiles[g_logFileCount++], kPathSize, file);
  }
  CopyText(g_syslogPath, sizeof g_syslogPath,
           settings.syslogSocket.empty() ? "/dev/log" : settings.syslogSocket);
  g_show = settings.showMessage;
  g_full = settings.fullDump;
  ::tzset();
  g_utcOffset = civil::CurrentUtcOffsetSeconds();
  if (g_installed) return true;

  // backtrace loads its unwinder on first use, which allocates: do that now, not in the handler.
  void* frames[4];
  ::backtrace(frames, 4);
  PrepareThreadForCrashReports();

  g_freezeSignal = SIGRTMIN + 4;
  struct sigaction freeze {};
  freeze.sa_sigaction = &FreezeHandler;
  freeze.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&freeze.sa_mask);
  if (::sigaction(g_freezeSignal, &freeze, &g_previousFreeze) != 0) return false;

  struct sigaction action {};
  action.sa_sigaction = &CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
  for (int i = 0; i < kSignalCount; ++i) {
    if (::sigaction(kCrashSignals[i], &action, &g_previous[i]) != 0) {
      for (int j = 0; j < i; ++j) ::sigaction(kCrashSignals[j], &g_previous[j], nullptr);
      ::sigaction(g_freezeSignal, &g_previousFreeze, nullptr);
      return false;
    }
  }
  g_previousTerminate = std::set_terminate(&OnTerminate);
  g_installed = true;
  return true;
}

void UninstallCrashHandler() {
  std::lock_guard<std::mutex> lock(g_installLock);
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kCrashSignals[i], &g_previous[i], nullptr);
  ::sigaction(g_freezeSignal, &g_previousFreeze, nullptr);
  std::set_terminate(g_previousTerminate);
  g_installed = false;
}

bool IsCrashHandlerInstalled() {
  std::lock_guard<std::mutex> lock(g_installLock);
  return g_installed;
}

void SetCrashShowMessage(bool show) {
  g_show = show;
}
void SetCrashFullDump(bool full) {
  g_full = full;
}
void SetCrashHandlerTestHook(void (*hook)()) {
  g_testHook = hook;
}

}  // namespace platform
