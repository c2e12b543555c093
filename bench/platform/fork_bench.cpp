// What a fork costs a process that holds named kernel objects: a fork whose child ends at once (_exit) and
// one whose child execs /bin/true, timed until the child is reaped, with 0, 100 and 1,000 objects held. The
// 0 case is the plain fork of the same run; beside it, a fork with as many shared-memory files opened,
// locked and mapped without this layer (its descriptors and mappings alone, no fork handlers).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <platform/kernel_objects.h>

#include "test_env.h"

namespace {

enum class ChildEnd { kExit, kExec };

void Isolate() {
  static const bool isolated = (relio::test::InitIsolatedEnvironment(), true);  // a prefix of its own
  (void)isolated;
}

// Named events this process holds, as many as asked for.
std::vector<platform::HANDLE>& Held() {
  static auto* held = new std::vector<platform::HANDLE>;
  return *held;
}

bool HoldObjects(std::size_t count) {
  Isolate();
  std::vector<platform::HANDLE>& held = Held();
  while (held.size() > count) {
    platform::CloseHandle(held.back());
    held.pop_back();
  }
  while (held.size() < count) {
    const std::string name = "Vantorel.Bench.Fork." + std::to_string(held.size());
    platform::HANDLE event = platform::CreateEventA(nullptr, true, false, name.c_str());
    if (event == nullptr) return false;
    held.push_back(event);
  }
  return true;
}

// Shared-memory files opened, locked and mapped as an object's segment is, but without this layer; their
// names are removed at once.
class PlainSegments {
 public:
  explicit PlainSegments(std::size_t count) {
    const std::string prefix = std::string("/") + std::getenv("VANTOREL_OBJECT_PREFIX") + "bench.plain.";
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return;
      ::shm_unlink(name.c_str());
      void* base = ::ftruncate(fd, 8192) == 0 && ::flock(fd, LOCK_SH) == 0
                       ? ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
      if (base == MAP_FAILED) {
        ::close(fd);
        return;
      }
      held_.push_back({fd, base});
    }
  }
  ~PlainSegments() {
    for (const auto& [fd, base] : held_) {
      ::munmap(base, 8192);
      ::close(fd);
    }
  }
  std::size_t size() const { return held_.size(); }

 private:
  std::vector<std::pair<int, void*>> held_;
};

bool ForkAndReap(ChildEnd end) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (end == ChildEnd::kExec) ::execl("/bin/true", "true", static_cast<char*>(nullptr));
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunForks(benchmark::State& state, ChildEnd end) {
  for (auto _ : state) {
    if (!ForkAndReap(end)) {
      state.SkipWithError("the fork or its child failed");
      break;
    }
  }
  state.counters["held"] = static_cast<double>(state.range(0));
}

// A fork with `range(0)` named objects held.
void BM_ForkHoldingObjects(benchmark::State& state, ChildEnd end) {
  if (!HoldObjects(static_cast<std::size_t>(state.range(0)))) {
    state.SkipWithError("cannot create the named objects");
    return;
  }
  RunForks(state, end);
}

// A fork with as many plain shared-memory files mapped, and no named object.
void BM_ForkHoldingPlainSegments(benchmark::State& state, ChildEnd end) {
  HoldObjects(0);
  const PlainSegments plain(static_cast<std::size_t>(state.range(0)));
  if (plain.size() != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("cannot map the shared-memory files");
    return;
  }
  RunForks(state, end);
}

void HeldCounts(benchmark::internal::Benchmark* bench) {
  bench->ArgName("held")->Arg(0)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_ForkHoldingObjects, exit, ChildEnd::kExit)->Apply(HeldCounts);
BENCHMARK_CAPTURE(BM_ForkHoldingPlainSegments, exit, ChildEnd::kExit)->Apply(HeldCounts);
BENCHMARK_CAPTURE(BM_ForkHoldingObjects, exec, ChildEnd::kExec)->Apply(HeldCounts);
BENCHMARK_CAPTURE(BM_ForkHoldingPlainSegments, exec, ChildEnd::kExec)->Apply(HeldCounts);

}  // namespace
