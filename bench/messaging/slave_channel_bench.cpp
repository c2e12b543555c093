// The shared-memory channel between two processes: a Slave sending four-parameter Events to a server process,
// one way (objects per second) and as a round trip of one object and its answer (p50 and p99). Beside it, in
// the same run, the machine's floor: two processes handing a 200-byte buffer through a shared mapping with
// the same two wake-ups per hand-over (the data event, then the acknowledgement).
//
// Run: slave_channel_bench.run --benchmark_repetitions=5 --benchmark_format=json
// The server process is this program started again with --serve-channel or --serve-baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <platform/kernel_objects.h>
#include <platform/local_event.h>

#include "messaging/Event.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"
#include "percentiles.h"

namespace {

using relio::bench::ReportPercentiles;

constexpr const char* kChannelId = "1204";
constexpr const char* kBaselineName = "bench_baseline";
constexpr std::size_t kBaselineBytes = 200;

// This program started again as the server end, fed through a pipe; it ends when the pipe closes.
class Child {
 public:
  explicit Child(const char* mode) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl("/proc/self/exe", "slave_channel_bench.run", mode, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    char byte = 0;
    ready_ = ::read(output_, &byte, 1) == 1;  // the server writes one byte once it listens
  }
  ~Child() {
    ::close(input_);
    ::close(output_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ready_ = false;
};

void SignalReadyAndWaitForEnd() {
  (void)!::write(STDOUT_FILENO, "r", 1);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

// ---------------------------------------------------------------------------------------------------------
// The channel

// Answers every "RT" event with one event back to its slave, from inside the delivery.
class Answerer : public Receiver {
 public:
  explicit Answerer(ServerTransportMMF& transport) : transport_(transport) {}
  void OnReceive(CNetObject* object) override {
    const Msg* message = AsMsg(object);
    if (message == nullptr || message->GetObjType() != "RT") return;
    auto* answer = new Event("RT", message->GetObjId(), "ANSWER");
    transport_.Send(answer, kChannelId, GetParam(*message, "slave_id"));
    answer->Release();
  }

 private:
  ServerTransportMMF& transport_;
};

int ServeChannel() {
  auto* transport = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize);
  Answerer answerer(*transport);
  transport->SetReceiver(&answerer);
  transport->Listen(kChannelId);
  SignalReadyAndWaitForEnd();
  delete transport;
  return 0;
}

class BenchSlave : public Slave {
 public:
  using Slave::Slave;
  // The round trip ends when the answer reaches the handler, on the transport's receiving thread.
  void OnMessage(Msg*) override {
    answeredAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
    answered.Set();
  }
  platform::LocalEvent answered{false, false};
  std::atomic<std::chrono::steady_clock::rep> answeredAt{0};
};

Event* FourParameterEvent(const char* type) {
  auto* event = new Event(type, "3", "ON");
  event->SetParam("serial", "A1B2C3");
  event->SetParam("chan", "5");
  event->SetParam("value", "1");
  event->SetParam("brand", "R");
  return event;
}

struct ConnectedSlave {
  ConnectedSlave() : slave(new BenchSlave("bench", nullptr, 0)) {
    slave->AddTransport(NewTransport<TransportMMF>(), kChannelId);
    connected = slave->Connect("127.0.0.1", 3000) == 1;
  }
  ~ConnectedSlave() {
    slave->Close(1);
    slave->Release();
  }
  BenchSlave* slave;
  bool connected = false;
};

void BM_ChannelOneWay(benchmark::State& state) {
  Child server("--serve-channel");
  ConnectedSlave end;
  if (!server.ready() || !end.connected) {
    state.SkipWithError("no channel");
    return;
  }
  Event* event = FourParameterEvent("DIGITAL_INPUT");
  for (auto _ : state) {
    if (end.slave->Send(event) != 1) state.SkipWithError("send failed");
  }
  event->Release();
  state.SetItemsProcessed(state.iterations());
}

void BM_ChannelRoundTrip(benchmark::State& state) {
  Child server("--serve-channel");
  ConnectedSlave end;
  if (!server.ready() || !end.connected) {
    state.SkipWithError("no channel");
    return;
  }
  Event* event = FourParameterEvent("RT");
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (end.slave->Send(event) != 1 || !end.slave->answered.Wait(10000)) state.SkipWithError("no answer");
    const std::chrono::steady_clock::time_point answered{
        std::chrono::steady_clock::duration(end.slave->answeredAt.load())};
    samples.push_back(std::chrono::duration<double, std::micro>(answered - start).count());
  }
  event->Release();
  state.SetItemsProcessed(state.iterations());
  ReportPercentiles(state, samples);
}

// ---------------------------------------------------------------------------------------------------------
// The baseline: one mapping and a data and token event per direction, nothing else

struct Direction {
  platform::HANDLE mapping;
  platform::HANDLE data;
  platform::HANDLE token;
};

Direction OpenDirection(const std::string& name) {
  return {platform::CreateFileMappingA(platform::INVALID_HANDLE_VALUE, nullptr, platform::PAGE_READWRITE, 0,
                                       mmf::kViewSize, (name + "_map").c_str()),
          platform::CreateEventA(nullptr, false, false, (name + "_data").c_str()),
          platform::CreateEventA(nullptr, false, true, (name + "_token").c_str())};
}

void CloseDirection(const Direction& direction) {
  for (platform::HANDLE handle : {direction.mapping, direction.data, direction.token})
    platform::CloseHandle(handle);
}

// Writer: token, copy, data event, acknowledgement, token back.
bool Put(const Direction& direction, const std::uint8_t* bytes) {
  if (platform::WaitForSingleObject(direction.token, 10000) != platform::WAIT_OBJECT_0) return false;
  void* view =
      platform::MapViewOfFile(direction.mapping, platform::FILE_MAP_ALL_ACCESS, 0, 0, mmf::kViewSize);
  std::memcpy(view, bytes, kBaselineBytes);
  platform::UnmapViewOfFile(view);
  platform::SetEvent(direction.data);
  if (platform::WaitForSingleObject(direction.token, 10000) != platform::WAIT_OBJECT_0) return false;
  platform::SetEvent(direction.token);
  return true;
}

// Reader: data event, copy out, acknowledgement.
bool Take(const Direction& direction, std::uint8_t* bytes, std::uint32_t timeout) {
  if (platform::WaitForSingleObject(direction.data, timeout) != platform::WAIT_OBJECT_0) return false;
  const void* view =
      platform::MapViewOfFile(direction.mapping, platform::FILE_MAP_READ, 0, 0, mmf::kViewSize);
  std::memcpy(bytes, view, kBaselineBytes);
  platform::UnmapViewOfFile(view);
  platform::SetEvent(direction.token);
  return true;
}

int ServeBaseline() {
  const Direction up = OpenDirection(std::string(kBaselineName) + "_up");
  const Direction down = OpenDirection(std::string(kBaselineName) + "_down");
  (void)!::write(STDOUT_FILENO, "r", 1);
  // The end of input ends the server; it reads in 100 ms slices so it notices.
  int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  std::uint8_t bytes[kBaselineBytes];
  for (;;) {
    if (Take(up, bytes, 100)) {
      if (bytes[0] == 'R') Put(down, bytes);
      continue;
    }
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 0 || (got < 0 && errno != EAGAIN)) break;
  }
  CloseDirection(up);
  CloseDirection(down);
  return 0;
}

struct BaselineEnd {
  BaselineEnd()
      : up(OpenDirection(std::string(kBaselineName) + "_up")),
        down(OpenDirection(std::string(kBaselineName) + "_down")) {}
  ~BaselineEnd() {
    CloseDirection(up);
    CloseDirection(down);
  }
  Direction up;
  Direction down;
};

void BM_BaselineOneWay(benchmark::State& state) {
  BaselineEnd end;  // opened first, so the server finds the objects
  Child server("--serve-baseline");
  std::uint8_t bytes[kBaselineBytes] = {'O'};
  for (auto _ : state) {
    if (!Put(end.up, bytes)) state.SkipWithError("hand-over failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BaselineRoundTrip(benchmark::State& state) {
  BaselineEnd end;
  Child server("--serve-baseline");
  std::uint8_t bytes[kBaselineBytes] = {'R'};
  std::uint8_t answer[kBaselineBytes];
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Put(end.up, bytes) || !Take(end.down, answer, 10000)) state.SkipWithError("no answer");
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportPercentiles(state, samples);
}

BENCHMARK(BM_ChannelOneWay)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BaselineOneWay)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChannelRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BaselineRoundTrip)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve-channel") == 0) return ServeChannel();
  if (argc == 2 && std::strcmp(argv[1], "--serve-baseline") == 0) return ServeBaseline();
  // Kernel objects of this run only, and no settings of the machine.
  const std::string prefix = "relio_bench_" + std::to_string(::getpid()) + ".";
  ::setenv("VANTOREL_OBJECT_PREFIX", prefix.c_str(), 1);
  ::setenv("VANTOREL_REGISTRY_DIR", "/nonexistent-relio-bench-registry", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
