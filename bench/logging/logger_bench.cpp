// Throughput of the process logger: lines queued by logging threads, and lines the writer appends to the
// log file per second; archiving rotated logs, and how long a rotation keeps other processes waiting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/Debug.h"
#include "runtime/LogArchive.h"
#include "runtime/LogFile.h"
#include "runtime/LogFilePath.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"

#include <platform/file_system.h>
#include <platform/process_info.h>

namespace {

// The tests' isolated registry folder and object names, and a folder of its own for the log; all removed at
// exit.
class BenchEnvironment {
 public:
  BenchEnvironment() : folder_((relio::test::InitIsolatedEnvironment(), relio::test::MakeTempDir("logs"))) {
    ::setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }

  // A logger with `settings` (name, value) written to the shared key first.
  std::unique_ptr<QivLog::CDebug> MakeLogger(
      std::initializer_list<std::pair<const char*, const char*>> settings) {
    RegistryKey shared(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    shared.WriteString("Path", folder_);
    for (const auto& [name, value] : settings) shared.WriteString(name, value);
    return std::make_unique<QivLog::CDebug>("", QivLog::kDefaultRegistryRoot);
  }

  std::string LogPath() const {
    return folder_ + "/" + QivLog::ModuleNameOf(platform::GetExecutablePath()) + ".log";
  }

 private:
  std::string folder_;
};

BenchEnvironment& Environment() {
  static BenchEnvironment environment;
  return environment;
}

// Logging threads against a logger whose writer runs with the default period; the queue is large enough
// that lines are only dropped when the writer falls far behind.
void BM_QueueLines(benchmark::State& state) {
  static std::unique_ptr<QivLog::CDebug> logger;
  if (state.thread_index() == 0) {
    logger = Environment().MakeLogger({{"DebugLevel", "2"},
                                       {"DebugQueueMaxLines", "200000"},
                                       {"DebugFlushPeriod", "500"},
                                       {"DebugSize", "100000"}});
  }
  int i = 0;
  for (auto _ : state) logger->LogInfo("SL: message %d delivered to transport %s in %d ms", ++i, "SOCKET", 3);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    logger.reset();
    std::filesystem::remove(Environment().LogPath());
  }
}
BENCHMARK(BM_QueueLines)->Threads(1)->Threads(4)->UseRealTime();

// A burst of lines into a fresh logger, whose queue makes its blocks as the lines come, beside the same burst
// into a warm one, whose blocks are left from an earlier burst the writer has taken: what making the
// queue's memory costs the logging thread. The writer's period is longer than a burst, so only the logging
// thread runs while it is timed; making, flushing and closing the logger are not timed.
void BM_FirstBurst(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  constexpr int kLines = 200000;
  const auto burst = [](QivLog::CDebug& logger) {
    for (int i = 0; i < kLines; ++i)
      logger.LogInfo("SL: message %d delivered to transport %s in %d ms", i, "SOCKET", 3);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto logger = Environment().MakeLogger({{"DebugLevel", "2"},
                                            {"DebugQueueMaxLines", "1000000"},
                                            {"DebugFlushPeriod", "100000"},
                                            {"DebugSize", "100000"}});
    if (warm) {
      burst(*logger);
      logger->SaveCopy(nullptr);
    }
    state.ResumeTiming();
    burst(*logger);
    state.PauseTiming();
    logger.reset();
    std::filesystem::remove(Environment().LogPath());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FirstBurst)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer's side: batches of queued lines appended to the file, one batch per iteration. Rotation is
// set out of reach so that the file side is measured on its own.
void BM_WriteBatches(benchmark::State& state) {
  const int linesPerBatch = static_cast<int>(state.range(0));
  auto logger = Environment().MakeLogger(
      {{"DebugLevel", "0"}, {"DebugQueueMaxLines", "1000000"}, {"DebugSize", "100000"}});
  logger->SetLevel(2);  // no writer thread: this thread writes the batches
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < linesPerBatch; ++i)
      logger->LogInfo("SL: message %d delivered to transport %s", i, "SOCKET");
    state.ResumeTiming();
    logger->SaveCopy(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * linesPerBatch);
  logger.reset();
  std::filesystem::remove(Environment().LogPath());
}
BENCHMARK(BM_WriteBatches)->Arg(1000)->Arg(100000)->UseRealTime();

// A file of about `bytes` bytes of log lines.
void WriteLogLines(const std::string& path, std::int64_t bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string line =
      "[CPU=0003][PID=00004660]:[NORMAL]:[TID=00004661]:[NORMAL] [13-12-26 14:05:09.042] "
      "SL: message delivered to transport SOCKET\r\n";
  for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(line.size()))
    file << line;
}

// Archiving a rotated log: gzip at level 9 of a file of log lines, in bytes per second. A rotation does this
// for the whole ".BAK" file after it has released the cross-process mutex.
void BM_ArchiveBackup(benchmark::State& state) {
  const std::string backup = Environment().LogPath() + ".bench.BAK";
  const std::string archive = Environment().LogPath() + ".bench.GZ";
  WriteLogLines(backup, state.range(0));
  for (auto _ : state) {
    std::filesystem::remove(archive);
    QivLog::GzipFileToFile(backup, archive);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  std::filesystem::remove(backup);
  std::filesystem::remove(archive);
}
BENCHMARK(BM_ArchiveBackup)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long a rotating batch keeps the batches of other processes waiting: from taking the cross-process
// mutex until archiving starts, which is after the mutex is released. A ".BAK" of range(0) bytes is
// archived in each iteration; the time should not grow with it.
void BM_RotationHoldsMutex(benchmark::State& state) {
  const std::string folder = platform::FolderOfPath(Environment().LogPath()) + "/rotation";
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/rotating.log";
  QivLog::LogFile file(path, "rotating", {48, 0, 2});
  std::chrono::steady_clock::time_point archivingStarted;
  file.SetArchiveWriter([&](const std::string& input, const std::string& archive) {
    archivingStarted = std::chrono::steady_clock::now();
    return QivLog::GzipFileToFile(input, archive);
  });
  for (auto _ : state) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      std::filesystem::remove(entry.path());
    WriteLogLines(QivLog::BackupPathOf(path), state.range(0));
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    const bool mutexHeld = file.Open(1, opened);
    file.Append("rotating batch\n", 15);
    file.Close(mutexHeld, 1);
    state.SetIterationTime(std::chrono::duration<double>(archivingStarted - start).count());
  }
  std::filesystem::remove_all(folder);
}
// Each iteration archives the whole ".BAK": a fixed count keeps the run short, as the time measured is small.
BENCHMARK(BM_RotationHoldsMutex)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace
