// The TCP channel end to end: four-parameter Events from a Slave through its TCP transport to the server
// end's receiver over loopback, beside a raw send of the same bytes over a loopback socket in the same run;
// and the time from Send to the server's receiver (bounded by the flush period), for sends right after the
// previous arrival and for sends at spread moments of the flush period.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>
#include <platform/tcp_socket.h>

#include "messaging/Event.h"
#include "messaging/ObjectStream.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/Slave.h"
#include "messaging/TransportSocket.h"
#include "percentiles.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"

namespace {

constexpr int kBatch = 20000;

// The benchmark keeps its registry, kernel-object names and files to itself; set up once, before the first
// logger and registry key.
void IsolateOnce() {
  static const bool isolated = (relio::test::InitIsolatedEnvironment(), true);
  (void)isolated;
}

Event FourParameterEvent() {
  Event event("DIGITAL_INPUT", "3", "ON");
  event.SetParam("serial", "A1B2C3");
  event.SetParam("chan", "5");
  event.SetParam("value", "1");
  event.SetParam("time", "12:00:00");
  return event;
}

// Counts what the server end hands on and wakes a waiter at a target.
class CountingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject*) override {
    const long count = received_.fetch_add(1) + 1;
    if (count >= target_.load()) {
      std::lock_guard<std::mutex> guard(mutex_);
      reached_.notify_all();
    }
  }
  void Expect(long count) { target_.store(count); }
  void WaitForTarget() {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_.wait(lock, [&] { return received_.load() >= target_.load(); });
  }
  long received() const { return received_.load(); }

 private:
  std::atomic<long> received_{0};
  std::atomic<long> target_{0};
  std::mutex mutex_;
  std::condition_variable reached_;
};

// A server end with a registered Slave connected to it.
class SlaveAndServer {
 public:
  SlaveAndServer() {
    IsolateOnce();
    QivLog::GetProcessLogger()->SetLevel(0);
    RegistryKey key(std::string(QivLog::kDefaultRegistryRoot) + "\\ChangePort", true);
    key.WriteString("21204", std::to_string(port_.port()));
    server_.SetReceiver(&receiver);
    server_.Listen("1204");
    slave = new Slave("[slave_id:BENCH]", nullptr, 0);
    slave->AddTransport(NewTransport<TransportSocket>(), "1204");
    receiver.Expect(1);
    ok = slave->Connect("127.0.0.1", 10000) != 0;
    if (ok) receiver.WaitForTarget();  // the registration
  }
  ~SlaveAndServer() {
    slave->Close(1);
    slave->Release();
    server_.SetReceiver(nullptr);
  }

  CountingReceiver receiver;
  Slave* slave = nullptr;
  bool ok = false;

 private:
  relio::test::ReservedPort port_;  // before the server, which takes it over
  ServerTransportSocket server_;
};

// The bytes of one stamped event on the stream.
std::size_t StreamSize(Event& event) {
  platform::ArchiveMemoryStream output;
  platform::Archive writer(output, platform::Archive::Mode::store);
  WriteObject(writer, &event);
  writer.Flush();
  return output.written().size();
}

void BM_SlaveToServerOverTcp(benchmark::State& state) {
  SlaveAndServer link;
  if (!link.ok) {
    state.SkipWithError("slave did not connect");
    return;
  }
  Event event = FourParameterEvent();
  event.SetParam("slave_id", "BENCH");
  event.SetParam("module", link.slave->GetModuleName());
  const std::size_t size = StreamSize(event);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    link.receiver.Expect(link.receiver.received() + kBatch);
    for (int i = 0; i < kBatch; ++i) link.slave->Send(&event);
    link.receiver.WaitForTarget();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatch * size));
  state.counters["object_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SlaveToServerOverTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The baseline: the same bytes over a loopback socket to a reader that counts and drops them; the argument
// is the number of objects per send (1: one send per object; 36: about the channel's 4096-byte buffer).
void BM_RawSendSameBytes(benchmark::State& state) {
  const int perSend = static_cast<int>(state.range(0));
  Event event = FourParameterEvent();
  event.SetParam("slave_id", "BENCH");
  event.SetParam("module", "net_bench");
  platform::ArchiveMemoryStream output;
  {
    platform::Archive writer(output, platform::Archive::Mode::store);
    WriteObject(writer, &event);
    writer.Flush();
  }
  const std::vector<std::uint8_t> one = output.written();
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < perSend; ++i) bytes.insert(bytes.end(), one.begin(), one.end());

  const int listening = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
  platform::BindAndListen(listening, htonl(INADDR_LOOPBACK), 0, 1);
  std::string address;
  std::uint16_t port = 0;
  platform::GetSocketName(listening, address, port);
  const int sender = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
  platform::ConnectBounded(sender, htonl(INADDR_LOOPBACK), port, -1, 5000);
  const int receiving = platform::AcceptConnection(listening, -1);
  std::atomic<long long> received{0};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      const long got = platform::ReceiveBytes(receiving, buffer.data(), buffer.size());
      if (got <= 0) return;
      received.fetch_add(got);
    }
  });
  long long sent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch / perSend; ++i) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const long n = platform::SendBytes(sender, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    sent += static_cast<long long>((kBatch / perSend) * bytes.size());
    while (received.load() < sent) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  platform::ShutdownSocket(sender);
  reader.join();
  platform::CloseSocket(sender);
  platform::CloseSocket(receiving);
  platform::CloseSocket(listening);
  state.SetItemsProcessed(state.iterations() * (kBatch / perSend) * perSend);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kBatch / perSend) * bytes.size()));
  state.counters["object_bytes"] = static_cast<double>(one.size());
}
BENCHMARK(BM_RawSendSameBytes)->Arg(1)->Arg(36)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One event at a time: the time from Send to the server's receiver. `pause`, when given, runs before each
// send, outside the measured time.
void MeasureSendToServerReceiver(benchmark::State& state, const std::function<void()>& pause) {
  SlaveAndServer link;
  if (!link.ok) {
    state.SkipWithError("slave did not connect");
    return;
  }
  Event event = FourParameterEvent();
  std::vector<double> samples;
  for (auto _ : state) {
    if (pause) pause();
    const auto start = std::chrono::steady_clock::now();
    link.receiver.Expect(link.receiver.received() + 1);
    link.slave->Send(&event);
    link.receiver.WaitForTarget();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  relio::bench::ReportPercentiles(state, samples);
}

// Each send right after the previous event arrived.
void BM_SendToServerReceiverLatency(benchmark::State& state) {
  MeasureSendToServerReceiver(state, {});
}
BENCHMARK(BM_SendToServerReceiverLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// The same, with each event at a spread moment of the flush period (as input events come): before each send
// a pause, outside the measured time, of a different share of the 10 ms period. A flusher keeping its
// period's rhythm sends each event at the next tick, half a period later on average; one that counts a whole
// period from the send that woke it, a whole period later.
void BM_SendToServerReceiverLatencySpread(benchmark::State& state) {
  unsigned step = 0;
  MeasureSendToServerReceiver(
      state, [&] { std::this_thread::sleep_for(std::chrono::microseconds((++step * 3779u) % 10000u)); });
}
BENCHMARK(BM_SendToServerReceiverLatencySpread)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

}  // namespace
