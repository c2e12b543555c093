/*
 * Shared helpers for the SDK tests: listing this process's threads, padding report heads to full
 * length, recorders for log lines, handler calls and completions, and the SdkTest fixture. Each
 * recorder appends under its own mutex and notifies a condition variable, so its Wait methods
 * block until enough entries exist or the patience runs out, and its readers hand back copies. The
 * fixture creates the SDK in SetUp; Open keeps each opened board in `devices`, and TearDown
 * destroys those boards before the SDK itself, then checks that no handle or enumeration is left
 * and that the simulator logged no violation.
 */
#include "sdk_harness.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

namespace sdktest {

// Each entry of /proc/self/task is named by the id of one thread of this process.
std::set<int> ThreadIds() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

std::vector<int> ThreadsStartedSince(const std::set<int>& before) {
  std::vector<int> started;
  const std::set<int> now = ThreadIds();
  // set_difference needs both ranges sorted, which iterating a std::set gives.
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(started));
  return started;
}

std::vector<uint8_t> Report(std::vector<uint8_t> head) {
  // Pads with zeros up to 32 bytes; a head longer than 32 would be cut to 32.
  head.resize(32, 0);
  return head;
}

// ---- RecordingLogger ----

void RecordingLogger::Log(int level, const char* file, unsigned line, const char* function,
                          const char* message) {
  // Copied into owned strings before taking the lock, since the SDK's pointers may not outlive the
  // call.
  const LogLine logged{level, file, line, function, message};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(logged);
    m_changed.notify_all();
  }
  // The hook runs after the lock is released, so it may block the logging thread or call Lines
  // without deadlock.
  if (onLine) {
    onLine(logged);
  }
}

std::vector<LogLine> RecordingLogger::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

std::vector<LogLine> RecordingLogger::Matching(const std::string& text) const {
  std::vector<LogLine> found;
  // Lines returns a copy under the lock, so the scan runs without holding it.
  for (const LogLine& line : Lines()) {
    if (line.message.find(text) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

bool RecordingLogger::WaitForLine(const std::string& text, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is checked first and again on each wake-up, so lines logged before the call also
  // count; it returns false on timeout.
  return m_changed.wait_for(lock, patience, [&] {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const LogLine& line) { return line.message.find(text) != std::string::npos; });
  });
}

// ---- RecordingHandler ----

void RecordingHandler::Record(const char* slot, unsigned value, Dravo::sDateTime time) {
  // The thread is stored so tests can tell which thread delivered the call.
  const Call call{slot, value, time, std::this_thread::get_id()};
  // The hook runs first and the call is published last (even when the hook throws): once a waiter sees
  // it, this object is never touched again, so the test may destroy it.
  struct Publish {
    RecordingHandler& self;
    const Call& call;
    // Runs as Record exits, whether normally or through an exception thrown by the hook.
    ~Publish() {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      self.m_calls.push_back(call);
      self.m_changed.notify_all();
    }
  } publish{*this, call};
  if (onCall) {
    onCall(call);
  }
}

std::vector<Call> RecordingHandler::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

size_t RecordingHandler::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls.size();
}

bool RecordingHandler::WaitForCalls(size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, patience, [&] { return m_calls.size() >= count; });
}

// ---- RecordingCompletion ----

void RecordingCompletion::OnComplete(Dravo::IAsyncOperationResult& result) {
  // The result is read before the hook runs.
  const unsigned code = result.GetResult();
  // Published last, as in RecordingHandler::Record.
  struct Publish {
    RecordingCompletion& self;
    unsigned code;
    ~Publish() {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      self.m_results.push_back(code);
      // The completing thread is kept so tests can compare it with their own.
      self.m_threads.push_back(std::this_thread::get_id());
      self.m_changed.notify_all();
    }
  } publish{*this, code};
  if (onComplete) {
    onComplete(code);
  }
}

std::vector<unsigned> RecordingCompletion::Results() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_results;
}

std::vector<std::thread::id> RecordingCompletion::Threads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads;
}

bool RecordingCompletion::WaitForResults(size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, patience, [&] { return m_results.size() >= count; });
}

// ---- Fixture ----

RowStrings RowOf(int row) {
  // `row` must be 0 to 4, the indices of this table; SdkTest::Open and the discovery tests pass
  // row numbers from it.
  static const RowStrings rows[] = {
      {"TMSL", "RELIO-FW-A2-1.1.0", 0x0000}, {"TMSL", "RELIO-A2", 0x0111},
      {"TMSL", "RELIO-FW-B3-1.0.0", 0x0000}, {"TMSL", "RELIO-B3", 0x0101},
      {"TMSL", "RELIO-A1", 0x0100},
  };
  return rows[row];
}

void SdkTest::SetUp() {
  Sim().Reset();
  Sim().SetManualClock(true);
  // If this fails, the ASSERT ends the test before its body runs.
  sdk = createDravo(&logger);
  ASSERT_NE(sdk, nullptr);
}

void SdkTest::TearDown() {
  // Boards are destroyed before the SDK object that created them.
  for (Dravo::IDevice* device : devices) {
    device->destroy();
  }
  devices.clear();
  if (sdk != nullptr) {
    sdk->destroy();
  }
  // Checked after everything is released, so a handle left open by any destroy fails the test.
  EXPECT_EQ(Sim().OpenHandles(), 0u);
  EXPECT_EQ(Sim().LiveEnumerations(), 0u);
  for (const hidsim::Violation& violation : Sim().Violations()) {
    ADD_FAILURE() << hidsim::Describe(violation);
  }
}

Dravo::IDevice* SdkTest::Open(int row, const std::string& serial, hidsim::Board** board) {
  // The board is plugged before createDevice, so the open can find it by its serial.
  hidsim::Board& plugged = Sim().AddBoard(row, hidsim::Widen(serial));
  if (board != nullptr) {
    *board = &plugged;
  }
  const RowStrings strings = RowOf(row);
  Dravo::IDevice* device =
      sdk->createDevice(strings.manufacturer, strings.product, strings.release, serial.c_str());
  // Only opened devices are tracked, so TearDown never destroys null.
  if (device != nullptr) {
    devices.push_back(device);
  }
  return device;
}

void SdkTest::Release(Dravo::IDevice* device) {
  // Removed from the list first, so TearDown does not destroy it a second time.
  devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
  device->destroy();
}

}  // namespace sdktest
