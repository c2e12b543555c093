// The process logger beside spdlog's asynchronous logger, in the same run: both take the same number of
// lines of 110 characters with one integer from 1 or 4 threads and write them to a file of their own.
//
// Each repetition runs one trial of each logger, the order flipped from one repetition to the next, and
// reports per logger:
//   *_queued_lines_per_s  lines divided by the time the logging threads spent in their log calls (from
//                         the common start until the last thread returned): the caller's cost;
//   *_file_lines_per_s    lines divided by the time until the last line was in the file (end to end);
//   *_lines_lost          lines the file lacks (a trial with a lost line fails the run);
// and the ratios relio/spdlog of both rates (1.0 or more: the project's logger is as fast or faster).
//
// The project's logger is the process logger at level 2 with its file, its writer at the default period,
// its queue bound at the number of lines; it is set up once and logs in every trial. spdlog runs one worker
// thread, a basic file sink, the block policy, a queue of as many slots as lines and a pattern with process
// id, thread id, level and time.
//
// Run with repetitions and aggregates, for example
//   logger_compare_bench.run --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
// RELIO_BENCH_LOG_LINES sets the lines per trial (default 2,000,000).
#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Debug.h"
#include "runtime/LogFilePath.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"

#include <platform/process_info.h>

namespace {

using Clock = std::chrono::steady_clock;

// 110 characters once the integer is in.
constexpr const char* kRelioFormat =
    "SL: message %10d delivered to transport SOCKET of channel 12 on board 0004, reply awaited within 2500 "
    "ms";
constexpr const char* kSpdlogFormat =
    "SL: message {:10d} delivered to transport SOCKET of channel 12 on board 0004, reply awaited within 2500 "
    "ms";
constexpr std::size_t kMessageLength = 110;

int LinesPerTrial() {
  const char* text = std::getenv("RELIO_BENCH_LOG_LINES");
  const int lines = text != nullptr ? std::atoi(text) : 0;
  return lines > 0 ? lines : 2000000;
}

// The tests' isolated registry folder and object names, and a folder of its own for the log files; all
// removed at exit.
class BenchEnvironment {
 public:
  BenchEnvironment() : folder_((relio::test::InitIsolatedEnvironment(), relio::test::MakeTempDir("logs"))) {
    ::setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    char probe[256];
    if (static_cast<std::size_t>(std::snprintf(probe, sizeof probe, kRelioFormat, 1)) != kMessageLength)
      std::abort();
  }

  const std::string& Folder() const { return folder_; }
  std::string RelioLogPath() const {
    return folder_ + "/" + QivLog::ModuleNameOf(platform::GetExecutablePath()) + ".log";
  }
  std::string SpdlogPath() const { return folder_ + "/spdlog.log"; }

 private:
  std::string folder_;
};

BenchEnvironment& Environment() {
  static BenchEnvironment environment;
  return environment;
}

// The number of line feeds in a file, and whether it holds `marker`.
std::uint64_t CountLines(const std::string& path, const char* marker = nullptr, bool* markerFound = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<char> buffer(1 << 20);
  std::uint64_t lines = 0;
  std::string tail;
  for (;;) {
    const ssize_t length = ::read(fd, buffer.data(), buffer.size());
    if (length <= 0) break;
    lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + length, '\n'));
    if (marker != nullptr && !*markerFound) {
      tail.append(buffer.data(), static_cast<std::size_t>(length));
      *markerFound = tail.find(marker) != std::string::npos;
      tail.erase(0, tail.size() > 256 ? tail.size() - 256 : 0);
    }
  }
  ::close(fd);
  return lines;
}

struct Trial {
  double queuedSeconds = 0;
  double endToEndSeconds = 0;
  std::uint64_t linesLost = 0;
};

// Starts `threads` threads that each make `lines / threads` calls of `logLine(i)` at one common moment;
// returns the start and the moment the last of them returned.
template <typename LogLine>
std::pair<Clock::time_point, Clock::time_point> LogFromThreads(int threads, int lines,
                                                               const LogLine& logLine) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  const int perThread = lines / threads;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) {
      }
      for (int i = 0; i < perThread; ++i) logLine(i);
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& worker : workers) worker.join();
  return {start, Clock::now()};
}

// The process logger, set up on first use; it lives for the whole run, as in a process that logs.
QivLog::CDebug& ProcessLogger(int lines) {
  static QivLog::CDebug* const logger = [lines] {
    BenchEnvironment& environment = Environment();
    RegistryKey shared(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    shared.WriteString("Path", environment.Folder());
    shared.WriteString("DebugLevel", "2");
    shared.WriteString("DebugQueueMaxLines", std::to_string(lines));
    shared.WriteString("DebugFlushPeriod", "500");
    shared.WriteString("DebugSize", "1000000");  // no rotation during a trial
    return QivLog::GetProcessLogger();
  }();
  return *logger;
}

Trial RunRelio(int threads, int lines) {
  BenchEnvironment& environment = Environment();
  QivLog::CDebug* const logger = &ProcessLogger(lines);
  const auto [start, queued] =
      LogFromThreads(threads, lines, [logger](int i) { logger->LogInfo(kRelioFormat, i); });
  logger->SaveCopy(nullptr);  // writes what the writer has not written yet
  const Clock::time_point written = Clock::now();

  Trial trial;
  trial.queuedSeconds = std::chrono::duration<double>(queued - start).count();
  trial.endToEndSeconds = std::chrono::duration<double>(written - start).count();
  bool overflow = false;
  const std::uint64_t inFile = CountLines(environment.RelioLogPath(), "Log queue overflow", &overflow);
  const std::uint64_t expected = static_cast<std::uint64_t>(lines / threads * threads);
  trial.linesLost = (inFile < expected ? expected - inFile : 0) + (overflow ? 1 : 0);
  std::filesystem::remove(environment.RelioLogPath());
  return trial;
}

Trial RunSpdlog(int threads, int lines) {
  BenchEnvironment& environment = Environment();
  std::filesystem::remove(environment.SpdlogPath());
  auto pool = std::make_shared<spdlog::details::thread_pool>(static_cast<std::size_t>(lines), 1);
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(environment.SpdlogPath(), true);
  auto logger = std::make_shared<spdlog::async_logger>("bench", std::move(sink), pool,
                                                       spdlog::async_overflow_policy::block);
  logger->set_pattern("[PID=%P]:[TID=%t]:[%l] [%d-%m-%y %H:%M:%S.%e] %v");
  logger->set_level(spdlog::level::info);
  spdlog::async_logger* const target = logger.get();
  const auto [start, queued] =
      LogFromThreads(threads, lines, [target](int i) { target->info(kSpdlogFormat, i); });
  // The worker writes every queued line before it ends; the pool's destruction waits for it, and the last
  // message releases the logger and so closes the file.
  logger.reset();
  pool.reset();
  const Clock::time_point written = Clock::now();

  Trial trial;
  trial.queuedSeconds = std::chrono::duration<double>(queued - start).count();
  trial.endToEndSeconds = std::chrono::duration<double>(written - start).count();
  const std::uint64_t inFile = CountLines(environment.SpdlogPath());
  const std::uint64_t expected = static_cast<std::uint64_t>(lines / threads * threads);
  trial.linesLost = inFile < expected ? expected - inFile : 0;
  std::filesystem::remove(environment.SpdlogPath());
  return trial;
}

// One trial of each logger per iteration; the order is flipped from one iteration to the next.
void BM_LoggerBesideSpdlog(benchmark::State& state) {
  static int round = 0;
  const int threads = static_cast<int>(state.range(0));
  const int lines = LinesPerTrial();
  for (auto _ : state) {
    Trial relio;
    Trial spd;
    if (round++ % 2 == 0) {
      relio = RunRelio(threads, lines);
      spd = RunSpdlog(threads, lines);
    } else {
      spd = RunSpdlog(threads, lines);
      relio = RunRelio(threads, lines);
    }
    if (relio.linesLost != 0 || spd.linesLost != 0) {
      state.SkipWithError("a logger lost lines");
      break;
    }
    state.SetIterationTime(relio.queuedSeconds);
    const double total = static_cast<double>(lines / threads * threads);
    state.counters["relio_queued_lines_per_s"] = total / relio.queuedSeconds;
    state.counters["spdlog_queued_lines_per_s"] = total / spd.queuedSeconds;
    state.counters["queued_ratio"] = spd.queuedSeconds / relio.queuedSeconds;
    state.counters["relio_file_lines_per_s"] = total / relio.endToEndSeconds;
    state.counters["spdlog_file_lines_per_s"] = total / spd.endToEndSeconds;
    state.counters["file_ratio"] = spd.endToEndSeconds / relio.endToEndSeconds;
    state.counters["relio_lines_lost"] = static_cast<double>(relio.linesLost);
    state.counters["spdlog_lines_lost"] = static_cast<double>(spd.linesLost);
  }
}
BENCHMARK(BM_LoggerBesideSpdlog)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
