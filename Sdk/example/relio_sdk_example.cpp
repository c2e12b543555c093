// relio-sdk-example: a small client of the device SDK. It lists the boards attached, opens one, switches
// an output on and off (waiting for the board to confirm each switch), arms the watchdog, keeps it alive
// once and disarms it, then releases everything and prints a one-line verdict.
//
//   relio-sdk-example [SERIAL]
//
// Build it against an installed SDK with this folder's CMakeLists.txt (find_package) or with
//   g++ -std=c++20 relio_sdk_example.cpp $(pkg-config --cflags --libs dravo)
// and run it on simulated boards with
//   LD_PRELOAD=<prefix>/lib/relio/libhidsim.so VANTOREL_HIDSIM_BOARDS=RELIO-A2:SN1 ./relio-sdk-example
#include <dravo/dravo.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: relio-sdk-example [--help] [--version] [SERIAL]\n";
constexpr uint8_t kOutput = 0;
// How long a board may take to confirm a switch.
constexpr auto kConfirmTimeout = std::chrono::seconds(5);

struct Board {
  std::string manufacturer;
  std::string product;
  uint16_t release = 0;
  std::string serial;
};

// Called once per board found, on the SDK's worker; the strings are valid only during the call.
class BoardList : public Dravo::IDiscoveryHandler {
 public:
  virtual ~BoardList() = default;
  void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                     const char* serial) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boards_.push_back({manufacturer, product, release, serial});
  }
  std::vector<Board> Boards() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boards_;
  }

 private:
  std::mutex mutex_;
  std::vector<Board> boards_;
};

// Receives the state the board reports for the output after each switch, on the board's worker.
class OutputConfirmations : public Dravo::IDigitalOutputHandler {
 public:
  virtual ~OutputConfirmations() = default;
  void DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("  the board reports output %u %s (board time %u s)\n", kOutput,
                state == Dravo::DigitalStateOn ? "ON" : "OFF", time.seconds);
    states_.push_back(state);
    changed_.notify_all();
  }
  // True when the board reported `state` as its next confirmation within the time-out.
  bool WaitFor(Dravo::DigitalState_t state) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kConfirmTimeout, [&] { return states_.size() > seen_; })) return false;
    return states_[seen_++] == state;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Dravo::DigitalState_t> states_;
  std::size_t seen_ = 0;
};

// The watchdog reports 2 when it rebooted the board.
class WatchdogReports : public Dravo::IWatchdogHandler {
 public:
  virtual ~WatchdogReports() = default;
  void WatchdogStateChanged(Dravo::WatchdogState_t state, Dravo::sDateTime) override {
    std::printf("  watchdog state %d\n", static_cast<int>(state));
  }
};

bool Check(unsigned result, const char* what) {
  std::printf("  %s: %s\n", what, result == Dravo::ResultSuccess ? "done" : "FAILED");
  return result == Dravo::ResultSuccess;
}

// Drives one open board; true when every step succeeded.
bool DriveBoard(Dravo::IDevice& device) {
  bool ok = true;
  OutputConfirmations confirmations;
  Dravo::IDigitalOutput* output = device.CreateDigitalOutput(kOutput);
  ok &= Check(output->SetupDigitalOutput(&confirmations), "set up output 0");
  for (const Dravo::DigitalState_t state : {Dravo::DigitalStateOn, Dravo::DigitalStateOff}) {
    const bool switched =
        Check(output->SetState(state), state == Dravo::DigitalStateOn ? "switch on" : "switch off");
    const bool confirmed = switched && confirmations.WaitFor(state);
    if (switched && !confirmed) std::printf("  the board did not confirm the switch\n");
    ok &= confirmed;
  }

  // Times in milliseconds: reboot after 60 s without a kick; after a reboot wait 5 minutes, 3 times.
  WatchdogReports watchdog;
  ok &= Check(device.SetupWatchdog(&watchdog, 60000, 300000, 3), "arm the watchdog (60000 ms)");
  ok &= Check(device.RestartWatchdog(), "keep the watchdog alive");
  ok &= Check(device.SetupWatchdog(nullptr, 0xFFFFFFFF, 0xFFFFFFFF, 0), "disarm the watchdog");
  output->destroy();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wanted;
  bool help = false;
  bool version = false;
  // The whole line is read first: a word it does not take is refused wherever --help or --version stands.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      help = help || !version;
      continue;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      version = version || !help;
      continue;
    }
    if (argv[i][0] == '-' || !wanted.empty()) {
      std::fprintf(stderr, "relio-sdk-example: unexpected '%s'\n%s", argv[i], kUsage);
      return 2;
    }
    wanted = argv[i];
  }
  if (help) {
    std::printf(
        "%s%s", kUsage,
        "Lists the boards attached, opens the one with SERIAL (else the first), switches output 0 on and\n"
        "off, arms, kicks and disarms the watchdog, and releases the board. It drives the boards attached\n"
        "over USB; with the simulator preloaded (LD_PRELOAD=<prefix>/lib/relio/libhidsim.so) it drives "
        "the\n"
        "simulated boards VANTOREL_HIDSIM_BOARDS names instead.\n"
        "--version prints the version of the device SDK it runs with.\n");
    return 0;
  }

  // No logger: the SDK logs nothing. A client passes an ILogger to see the SDK's own lines.
  Dravo::IDravo* sdk = createDravo(nullptr);
  if (sdk == nullptr) {
    std::fprintf(stderr, "relio-sdk-example: the SDK could not start the HID library\n");
    return 1;
  }
  uint8_t major = 0, minor = 0, patch = 0;
  sdk->GetVersion(&major, &minor, &patch);
  if (version) {
    std::printf("relio-sdk-example (dravo %u.%u.%u)\n", major, minor, patch);
    sdk->destroy();
    return 0;
  }
  std::printf("dravo %u.%u.%u\n", major, minor, patch);

  bool ok = true;
  BoardList list;
  ok &= Check(sdk->StartDiscovery(&list), "discovery");
  const Board* chosen = nullptr;
  const std::vector<Board> boards = list.Boards();
  for (const Board& board : boards) {
    std::printf("  found %s %s release 0x%04x serial %s\n", board.manufacturer.c_str(), board.product.c_str(),
                board.release, board.serial.c_str());
    if (chosen == nullptr && (wanted.empty() || board.serial == wanted)) chosen = &board;
  }

  if (chosen == nullptr) {
    std::printf("  no board%s%s\n", wanted.empty() ? "" : " with serial ", wanted.c_str());
    ok = false;
  } else {
    std::printf("open %s\n", chosen->serial.c_str());
    Dravo::IDevice* device = sdk->createDevice(chosen->manufacturer.c_str(), chosen->product.c_str(),
                                               chosen->release, chosen->serial.c_str());
    if (device == nullptr) {
      std::printf("  the board could not be opened\n");
      ok = false;
    } else {
      ok &= DriveBoard(*device);
      device->destroy();
    }
  }
  sdk->destroy();
  std::printf("%s\n", ok ? "example finished: every step succeeded" : "example finished with failures");
  return ok ? 0 : 1;
}
