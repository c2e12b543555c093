// The whole road from a simulated board to the core, across real processes: this program plays the core with
// the project's server end (shared memory or TCP), starts the runner's test build Relio.sim (the runner with
// the SDK linked against the board simulator) as a child, binds a board and an input with the reacts a core
// sends, flips the input through the simulator's control socket and times the event's arrival at the core's
// receiver. Beside it, in the same run, the SDK alone in this process: the same flip through the same control
// socket to the SDK's input handler. The difference of the two is what the runner, the channel and the core
// add. Each flip comes at a spread moment of the SDK reading thread's idle sleep, as in the SDK's own
// benchmark.
//
// Also the runner at rest: 4 boards with 30 objects each (16 inputs, 8 outputs, the armed watchdog, 5
// sensors), CPU time per second from /proc/<pid>/stat and resident memory (VmRSS), beside the same runner
// registered with no board.
//
// And the console's resident memory: VmRSS of the runner after 100,000 messages from the core, with the
// console hidden and with it shown on a standard output nobody reads. Beside it, in the same run, an earlier
// build of the runner named by RELIO_BENCH_BASELINE_RUNNER (its cases are skipped without one).
//
// Run: runner_bench.run --benchmark_repetitions=5 --benchmark_format=json
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dravo/dravo.h>
#include <fcntl.h>
#include <hidsim/control_client.h>
#include <hidsim/simulator.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/React.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/SlaveServer.h"
#include "percentiles.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using relio::bench::ReportPercentiles;
using relio::test::WaitUntil;

constexpr int kFlips = 300;
constexpr auto kEventPatience = 5s;
constexpr auto kSetupPatience = 20s;
constexpr auto kRestInterval = 5s;

std::string g_sdkSocket;  // the control socket of this process's own simulator

// A pause that spreads the flips over the SDK reading thread's 10 ms idle sleep.
void SpreadPause(int flip) {
  std::this_thread::sleep_for(std::chrono::microseconds((static_cast<unsigned>(flip) * 3779u) % 11000u));
}

bool Control(const std::string& socket, const std::string& line) {
  std::string failure;
  const auto reply = hidsim::SendControlLine(socket, line, 5s, failure);
  return reply && reply->ok;
}

std::string InputLine(int flip) {
  return "input SN1 4 " + std::string(flip % 2 == 0 ? "1" : "0");
}

// ---------------------------------------------------------------------------------------------------------
// The SDK alone, in this process

class TimingHandler : public Dravo::IDigitalInputHandler {
 public:
  virtual ~TimingHandler() = default;
  void DigitalInputStateChanged(Dravo::DigitalState_t, Dravo::sDateTime) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      lastCall = Clock::now();
      ++calls;
    }
    changed.notify_all();
  }
  int Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  bool WaitForCalls(int count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kEventPatience, [&] { return calls >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  Clock::time_point lastCall;
  int calls = 0;
};

void BM_InputToSdkHandler(benchmark::State& state) {
  hidsim::Simulator& sim = hidsim::Simulator::Instance();
  sim.Reset();
  sim.AddBoard(1, L"SN1");
  TimingHandler handler;
  Dravo::IDravo* sdk = createDravo(nullptr);
  Dravo::IDevice* device = sdk->createDevice("TMSL", "RELIO-A2", 0x0111, "SN1");
  if (device == nullptr) {
    state.SkipWithError("no board");
  } else {
    device->CreateDigitalInput(4)->SetupDigitalInput(&handler);
  }
  std::vector<double> latencies;
  int flip = 0;
  const int callsBefore = handler.Calls();  // each flip is timed to the call it makes, whatever came before
  for (auto _ : state) {
    if (device == nullptr) break;
    SpreadPause(flip);
    const Clock::time_point flipped = Clock::now();
    if (!Control(g_sdkSocket, InputLine(flip)) || !handler.WaitForCalls(callsBefore + flip + 1)) {
      state.SkipWithError("no handler call");
      break;
    }
    ++flip;
    Clock::time_point called;
    {
      std::lock_guard<std::mutex> hold(handler.lock);
      called = handler.lastCall;
    }
    const double seconds = std::chrono::duration<double>(called - flipped).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1e6);
  }
  if (device != nullptr) device->destroy();
  sdk->destroy();
  sim.Reset();
  ReportPercentiles(state, latencies);
}

// ---------------------------------------------------------------------------------------------------------
// The core and the runner as a child process

// The core's receiver: the runner's registration, the boards' answers and the arrival of input events.
class CoreReceiver : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    const Clock::time_point now = Clock::now();
    const Msg* msg = AsMsg(object);
    if (msg == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (msg->GetObjType() == "SLAVE" && msg->GetAction() == "CONNECTED") {
        slave_ = msg->GetObjId();
      } else if (msg->GetObjType() == "RELIO" && msg->GetAction() == "CONNECTED") {
        ++boardAnswers_;
        ++boardReplies_;
      } else if (msg->GetObjType() == "RELIO" && msg->GetAction() == "DISCONNECTED") {
        ++boardReplies_;
      } else if (msg->GetObjType() == "DIGITAL_INPUT") {
        ++inputEvents_;
        lastInputAt_ = now;
      }
    }
    changed_.notify_all();
  }
  std::string Slave() const {
    std::lock_guard<std::mutex> hold(lock_);
    return slave_;
  }
  bool WaitForBoardAnswers(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kSetupPatience, [&] { return boardAnswers_ >= count; });
  }
  // Answers to a board's create-like react, CONNECTED or DISCONNECTED.
  bool WaitForBoardReplies(int count, std::chrono::seconds patience) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, patience, [&] { return boardReplies_ >= count; });
  }
  // The arrival of input event `count`, or nullopt when it does not come in time.
  int InputEvents() const {
    std::lock_guard<std::mutex> hold(lock_);
    return inputEvents_;
  }
  std::optional<Clock::time_point> WaitForInputEvents(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kEventPatience, [&] { return inputEvents_ >= count; })) return std::nullopt;
    return lastInputAt_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::string slave_;
  int boardAnswers_ = 0;
  int boardReplies_ = 0;
  int inputEvents_ = 0;
  Clock::time_point lastInputAt_;
};

enum class Channel { kSharedMemory, kTcp };

// One session: the core listening on one channel, and the runner started as a child with simulated boards
// (serials SN1, SN2, ...). The child is always stopped and reaped when the session ends.
class Session {
 public:
  // `flushMs`: the period of the TCP stream's flusher on both ends ("FLUSH_TIMER_TIMEOUT", 10 by default).
  // `program`: the runner's build; `unreadOutput`: its standard output a pipe that nobody reads (else a
  // file).
  Session(Channel channel, int boards, int flushMs = 10, const std::string& program = RUNNER_PROGRAM,
          bool unreadOutput = false)
      : folder_(relio::test::MakeTempDir("runner-bench")), program_(program), unreadOutput_(unreadOutput) {
    // Both ends take the TCP port from "OVC" plus the transport id: the port held for the session.
    RegistryKey(QivLog::kDefaultRegistryRoot, true).WriteInt("OVC", port_.port() - 1204);
    RegistryKey(QivLog::kDefaultRegistryRoot, true).WriteInt("FLUSH_TIMER_TIMEOUT", flushMs);
    core_ = std::make_unique<SlaveServer>();
    ServerTransport* transport = nullptr;
    if (channel == Channel::kTcp) {
      transport = new ServerTransportSocket();
    } else {
      transport = new ServerTransportMMF(20480, 20480);
    }
    core_->AddTransport(transport);
    core_->SetReceiver(&receiver_);
    if (transport->Listen("1204") != 1) {
      failure_ = "the core does not listen";
      return;
    }
    std::string list;
    for (int board = 1; board <= boards; ++board) {
      list += (board > 1 ? "," : "") + std::string("1:SN") + std::to_string(board);
    }
    // A runner started right after the previous one ended may still find its single-instance event and
    // leave with its warning: start it again then.
    for (int attempt = 0; attempt < 10; ++attempt) {
      Launch(list);
      int status = 0;
      if (WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 300ms)) {
        pid_ = -1;
        continue;
      }
      break;
    }
    if (pid_ < 0) {
      failure_ = "the runner does not start";
      return;
    }
    if (!WaitUntil([&] { return !receiver_.Slave().empty(); }, kSetupPatience)) {
      failure_ = "the runner does not register";
    }
  }
  ~Session() {
    Stop();
    for (int end : outputPipe_) {
      if (end >= 0) ::close(end);
    }
    core_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& Failure() const { return failure_; }
  pid_t Pid() const { return pid_; }
  CoreReceiver& Receiver() { return receiver_; }
  std::string SimulatorSocket() const { return folder_ + "/sim.sock"; }

  // Sends a react given in its text form to the runner; retried while the core does not know the runner yet.
  bool SendReact(const std::string& text) {
    return WaitUntil(
        [&] {
          Sender* sender = core_->FindSender(receiver_.Slave());
          if (sender == nullptr) return false;
          auto* react = new React();
          react->ParseText(text);
          const int sent = sender->Send(react);
          react->Release();
          sender->Release();
          return sent != 0;
        },
        kSetupPatience);
  }

  // Binds board `board` (serial SN<board>, id <board>) with the objects given as "TYPE|id|CREATE|params"
  // minus the parent, then asks for the board again: reacts are handled in order, so its second answer says
  // every object is bound.
  bool BindBoard(int board, const std::vector<std::string>& objects, int answersBefore) {
    const std::string id = std::to_string(board);
    const std::string description = "serial<SN" + id + ">,brand<TMSL>,model<RELIO-A2>,firmware<273>";
    if (!SendReact("RELIO|" + id + "|CREATE|" + description)) return false;
    for (const std::string& object : objects) {
      if (!SendReact(object + (object.back() == '|' ? "" : ",") + "parent_id<" + id + ">")) return false;
    }
    if (!SendReact("RELIO|" + id + "|CHANGE|" + description)) return false;
    return receiver_.WaitForBoardAnswers(answersBefore + 2);
  }

  // SIGTERM, then SIGKILL when the runner does not end in time; always reaped.
  void Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  void Launch(const std::string& boards) {
    const std::string exePath = folder_ + "/Relio.run";
    const std::string socket = SimulatorSocket();
    const std::string out = folder_ + "/stdout.txt";
    if (unreadOutput_ && outputPipe_[0] < 0 && ::pipe2(outputPipe_, O_CLOEXEC) != 0) outputPipe_[0] = -1;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a benchmark stopped by hand leaves no runner behind
      ::setenv("VANTOREL_EXE_PATH", exePath.c_str(), 1);
      ::setenv("VANTOREL_HIDSIM_BOARDS", boards.c_str(), 1);
      ::setenv("VANTOREL_HIDSIM_SOCKET", socket.c_str(), 1);
      ::setenv("VANTOREL_RUNNER_CONNECT_WAIT_MS", "300", 1);
      const int in = ::open("/dev/null", O_RDWR);
      ::dup2(in, STDIN_FILENO);
      const int written = ::open(out.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
      ::dup2(outputPipe_[0] >= 0 ? outputPipe_[1] : written, STDOUT_FILENO);
      ::dup2(written, STDERR_FILENO);
      char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("RelioBench"), nullptr};
      ::execv(program_.c_str(), argv);
      ::_exit(127);
    }
  }

  relio::test::ReservedPort port_;  // before the core, which takes it over
  std::string folder_;
  std::string program_;
  bool unreadOutput_ = false;
  int outputPipe_[2] = {-1, -1};  // held open by this process, never read
  CoreReceiver receiver_;         // outlives the core, which holds it
  std::unique_ptr<SlaveServer> core_;
  pid_t pid_ = -1;
  std::string failure_;
};

void BM_InputToCoreReceiver(benchmark::State& state) {
  Session session(state.range(0) == 0 ? Channel::kSharedMemory : Channel::kTcp, 1,
                  static_cast<int>(state.range(1)));
  if (!session.Failure().empty()) {
    state.SkipWithError(session.Failure().c_str());
    return;
  }
  if (!session.BindBoard(1, {"DIGITAL_INPUT|14|CREATE|chan<4>"}, 0)) {
    state.SkipWithError("the board is not bound");
    return;
  }
  std::vector<double> latencies;
  int flip = 0;
  const int eventsBefore = session.Receiver().InputEvents();  // each flip is timed to the event it makes
  for (auto _ : state) {
    SpreadPause(flip);
    const Clock::time_point flipped = Clock::now();
    if (!Control(session.SimulatorSocket(), InputLine(flip))) {
      state.SkipWithError("the simulator does not answer");
      break;
    }
    const auto arrived = session.Receiver().WaitForInputEvents(eventsBefore + ++flip);
    if (!arrived) {
      state.SkipWithError("no event at the core");
      break;
    }
    const double seconds = std::chrono::duration<double>(*arrived - flipped).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1e6);
  }
  ReportPercentiles(state, latencies);
}

// ---------------------------------------------------------------------------------------------------------
// The runner at rest

// utime + stime of a process in clock ticks, or -1.
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// The run time of every thread of a process in nanoseconds (first field of each task's schedstat), or -1.
long long ThreadRunNanoseconds(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long running = 0;
    if (in >> running) total += running;
  }
  return error ? -1 : total;
}

// VmRSS in KiB, or -1.
long long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// The 30 objects of one board: 16 inputs, 8 outputs, the watchdog (armed, kicked every 15 s) and the five
// sensors; ids <board>00 and up.
std::vector<std::string> BoardObjects(int board) {
  const int base = board * 100;
  std::vector<std::string> objects;
  for (int chan = 0; chan < 16; ++chan) {
    objects.push_back("DIGITAL_INPUT|" + std::to_string(base + chan) + "|CREATE|chan<" +
                      std::to_string(chan) + ">");
  }
  for (int chan = 0; chan < 8; ++chan) {
    objects.push_back("DIGITAL_OUTPUT|" + std::to_string(base + 20 + chan) + "|CREATE|chan<" +
                      std::to_string(chan) + ">");
  }
  objects.push_back("WATCHDOG|" + std::to_string(base + 30) + "|CREATE|reboot<30>,boot<300>,repeat<3>");
  const char* sensors[] = {"DUST_SENSOR", "TEMPERATURE_SENSOR", "HUMIDITY_SENSOR", "INTERNAL_VOLTAGE",
                           "EXTERNAL_VOLTAGE"};
  for (int i = 0; i < 5; ++i) {
    objects.push_back(std::string(sensors[i]) + "|" + std::to_string(base + 40 + i) +
                      "|CREATE|deviation<1>,maximum<60>,minimum<-30>");
  }
  return objects;
}

// The ids of this process's threads.
std::set<std::string> OwnThreads() {
  std::set<std::string> ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ids.insert(task.path().filename().string());
  }
  return ids;
}

long long OwnThreadsRunNanoseconds(const std::vector<std::string>& ids) {
  long long total = 0;
  for (const std::string& id : ids) {
    std::ifstream in("/proc/self/task/" + id + "/schedstat");
    long long running = 0;
    if (in >> running) total += running;
  }
  return total;
}

// The floor under the runner at rest: the same boards opened by the SDK alone in this process, nothing bound;
// the CPU time of the threads the SDK started.
void BM_SdkAtRest(benchmark::State& state) {
  const int boards = static_cast<int>(state.range(0));
  hidsim::Simulator& sim = hidsim::Simulator::Instance();
  sim.Reset();
  for (int board = 1; board <= boards; ++board) sim.AddBoard(1, L"SN" + std::to_wstring(board));
  const std::set<std::string> before = OwnThreads();
  Dravo::IDravo* sdk = createDravo(nullptr);
  std::vector<Dravo::IDevice*> devices;
  for (int board = 1; board <= boards; ++board) {
    const std::string serial = "SN" + std::to_string(board);
    Dravo::IDevice* device = sdk->createDevice("TMSL", "RELIO-A2", 0x0111, serial.c_str());
    if (device == nullptr) {
      state.SkipWithError("no board");
      break;
    }
    devices.push_back(device);
  }
  std::vector<std::string> started;
  for (const std::string& id : OwnThreads()) {
    if (before.count(id) == 0) started.push_back(id);
  }
  std::this_thread::sleep_for(1s);
  for (auto _ : state) {
    if (static_cast<int>(devices.size()) != boards) break;
    const long long nanosBefore = OwnThreadsRunNanoseconds(started);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kRestInterval);
    const long long nanosAfter = OwnThreadsRunNanoseconds(started);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["cpu_percent_threads"] =
        100.0 * static_cast<double>(nanosAfter - nanosBefore) / 1e9 / seconds;
    state.counters["threads"] = static_cast<double>(started.size());
  }
  for (Dravo::IDevice* device : devices) device->destroy();
  sdk->destroy();
  sim.Reset();
}

void BM_RunnerAtRest(benchmark::State& state) {
  const int boards = static_cast<int>(state.range(0));
  Session session(state.range(1) == 0 ? Channel::kSharedMemory : Channel::kTcp, boards);
  if (!session.Failure().empty()) {
    state.SkipWithError(session.Failure().c_str());
    return;
  }
  for (int board = 1; board <= boards; ++board) {
    if (!session.BindBoard(board, BoardObjects(board), 2 * (board - 1))) {
      state.SkipWithError("a board is not bound");
      return;
    }
  }
  // Every watchdog is armed: its board heard the set-up command (7).
  for (int board = 1; board <= boards; ++board) {
    std::string failure;
    const auto reply = hidsim::SendControlLine(session.SimulatorSocket(),
                                               "received SN" + std::to_string(board), 5s, failure);
    const bool armed =
        reply && std::any_of(reply->lines.begin(), reply->lines.end(),
                             [](const std::string& hex) { return hex.rfind("01 07 ", 0) == 0; });
    if (!armed) {
      state.SkipWithError("a watchdog is not armed");
      return;
    }
  }
  std::this_thread::sleep_for(1s);  // the binding's work settles
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (auto _ : state) {
    const long long ticksBefore = CpuTicks(session.Pid());
    const long long nanosBefore = ThreadRunNanoseconds(session.Pid());
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kRestInterval);
    const long long ticksAfter = CpuTicks(session.Pid());
    const long long nanosAfter = ThreadRunNanoseconds(session.Pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (ticksBefore < 0 || ticksAfter < 0) {
      state.SkipWithError("the runner's /proc entry is gone");
      break;
    }
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(ticksAfter - ticksBefore) / ticksPerSecond / seconds;
    state.counters["cpu_percent_threads"] =
        100.0 * static_cast<double>(nanosAfter - nanosBefore) / 1e9 / seconds;
    state.counters["rss_mib"] = static_cast<double>(ResidentKiB(session.Pid())) / 1024.0;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The console's resident memory

constexpr int kConsoleMessages = 100000;

// The runner's VmRSS after kConsoleMessages reacts from the core (each shown in the console as one line of
// about 100 bytes, so the console is full many times over), its console hidden or shown on a pipe nobody
// reads. "DebugLevel" 1 in both, so that the console may be shown and the log takes none of these lines.
void BM_ConsoleResident(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  std::string program = RUNNER_PROGRAM;
  if (state.range(1) != 0) {
    const char* baseline = std::getenv("RELIO_BENCH_BASELINE_RUNNER");
    if (baseline == nullptr || *baseline == '\0') {
      state.SkipWithError("RELIO_BENCH_BASELINE_RUNNER names no earlier runner build");
      return;
    }
    program = baseline;
  }
  RegistryKey debug(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
  debug.WriteInt("DebugLevel", 1);
  for (auto _ : state) {
    Session session(Channel::kSharedMemory, 0, 10, program, true);
    if (!session.Failure().empty()) {
      state.SkipWithError(session.Failure().c_str());
      break;
    }
    // The board answers DISCONNECTED (no board plugged) once the reacts before it were handled.
    if (!session.SendReact("RELIO|1|CREATE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>") ||
        !session.Receiver().WaitForBoardReplies(1, 20s)) {
      state.SkipWithError("no answer from the runner");
      break;
    }
    if (shown) ::kill(session.Pid(), SIGUSR1);
    const Clock::time_point start = Clock::now();
    const double startKiB = static_cast<double>(ResidentKiB(session.Pid()));
    bool sent = true;
    for (int i = 0; i < kConsoleMessages && sent; ++i) {
      sent = session.SendReact("BENCH_OBJECT|" + std::to_string(100000 + i) +
                               "|CHANGE|value<0123456789>,note<one line of the console's resident size>");
    }
    if (!sent || !session.SendReact("RELIO|1|CHANGE|serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>") ||
        !session.Receiver().WaitForBoardReplies(2, 120s)) {
      state.SkipWithError("the messages were not all handled");
      break;
    }
    std::this_thread::sleep_for(1s);  // the window thread has served the console's wake-ups
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["rss_start_mib"] = startKiB / 1024.0;
    state.counters["rss_mib"] = static_cast<double>(ResidentKiB(session.Pid())) / 1024.0;
  }
  debug.WriteInt("DebugLevel", 0);
}

BENCHMARK(BM_InputToSdkHandler)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kFlips);
BENCHMARK(BM_InputToCoreReceiver)
    ->ArgNames({"tcp", "flush_ms"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kFlips);
BENCHMARK(BM_SdkAtRest)
    ->ArgName("boards")
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RunnerAtRest)
    ->ArgNames({"boards", "tcp"})
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ConsoleResident)
    ->ArgNames({"shown", "baseline"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Its own registry folder, object-name prefix and scratch folder, inherited by the runner it starts; and
  // the control socket of this process's simulator.
  relio::test::InitIsolatedEnvironment();
  g_sdkSocket = relio::test::ScratchDir() + "/sdk-sim.sock";
  ::setenv("VANTOREL_HIDSIM_SOCKET", g_sdkSocket.c_str(), 1);
  ::unsetenv("VANTOREL_HIDSIM_BOARDS");
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
