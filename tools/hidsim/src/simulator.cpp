/*
 * Keeps one process-wide simulated HID backend: a board list whose boards share one virtual clock
 * and one violation log, failures queued per operation, an optional trace file and an optional
 * control server. The instance is created on first use and set up from environment variables
 * before any caller gets it. Boards are held by shared_ptr, so SharedBoards can hand out a copy
 * taken under the mutex, and Advance, SetManualClock and Reset can work on the boards without
 * holding it. The call counters come from the library object.
 */
#include "hidsim/simulator.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "hid_library.h"
#include "hidsim/control_protocol.h"
#include "hidsim/control_server.h"
#include "hidsim/protocol.h"
#include "violation_log.h"

namespace hidsim {
namespace {

// An empty variable is treated like an unset one: both give nullptr.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Strips spaces and tabs at both ends; all-blank text gives "". Example: "  m:s \t" becomes "m:s".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  // The length is last minus first plus one: for " ab ", first 1 and last 2 give substr(1, 2),
  // which is "ab".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Simulator& Simulator::Instance() {
  // Never destroyed: hid_ functions may still be called from other static destructors at exit.
  static Simulator* const instance = [] {
    auto* simulator = new Simulator();
    simulator->ConfigureFromEnvironment();
    return simulator;
  }();
  return *instance;
}

Simulator::Simulator()
    : clock_(std::make_shared<VirtualClock>()),
      violations_(std::make_shared<ViolationLog>()),
      library_(std::make_unique<HidLibrary>(*this)) {}

Simulator::~Simulator() = default;

void Simulator::ConfigureFromEnvironment() {
  // Boards come first and the control server last, so a control line that arrives at once already
  // finds the listed boards.
  if (const char* boards = Environment("VANTOREL_HIDSIM_BOARDS")) {
    const std::string error = AddBoardsFromText(boards);
    if (!error.empty()) {
      // A list with an error adds none of its boards, because AddBoardsFromText parses every entry
      // before adding any; the error is only reported.
      std::fprintf(stderr, "hidsim: VANTOREL_HIDSIM_BOARDS: %s\n", error.c_str());
    }
  }
  if (const char* trace = Environment("VANTOREL_HIDSIM_TRACE")) {
    std::lock_guard lock(mutex_);
    trace_path_ = trace;
  }
  if (const char* socket = Environment("VANTOREL_HIDSIM_SOCKET")) {
    const std::string error = StartControlServer(socket);
    if (!error.empty()) {
      // The simulator works on without a control socket: its boards are those of the board list.
      std::fprintf(stderr, "hidsim: VANTOREL_HIDSIM_SOCKET: %s; this process serves no control socket\n",
                   error.c_str());
    }
  }
}

Board& Simulator::AddBoard(int model_row, std::optional<std::wstring> serial) {
  return AddBoard(ModelRow(model_row, std::move(serial)));
}

Board& Simulator::AddBoard(BoardDescription description) {
  // Built outside the lock; every board gets the same clock and violation log.
  auto board = std::make_shared<Board>(std::move(description), clock_, violations_);
  std::lock_guard lock(mutex_);
  boards_.push_back(board);
  // The reference stays valid while boards_ or some other shared_ptr still holds the board.
  return *board;
}

// Takes comma-separated "model:serial" entries and skips blank ones. Returns "" on success, or the
// first error, with nothing added. Example: "m1:s1, ,m2:s2" adds two boards, while "m1:s1,bad"
// adds none.
std::string Simulator::AddBoardsFromText(const std::string& list) {
  std::vector<std::pair<int, std::string>> parsed;
  std::istringstream stream(list);
  for (std::string entry; std::getline(stream, entry, ',');) {
    entry = Trim(entry);
    if (entry.empty()) {
      continue;
    }
    // Splits at the first colon, so the serial may itself hold colons: "m:a:b" gives model "m" and
    // serial "a:b". "m:" gives an empty serial.
    const auto colon = entry.find(':');
    if (colon == std::string::npos) {
      return "'" + entry + "' is not model:serial";
    }
    const auto row = FindModelRow(Trim(entry.substr(0, colon)));
    if (!row) {
      return "no model-table row '" + entry.substr(0, colon) + "'";
    }
    parsed.emplace_back(*row, Trim(entry.substr(colon + 1)));
  }
  for (const auto& [row, serial] : parsed) {
    AddBoard(row, Widen(serial));
  }
  return {};
}

// Among boards with the same serial, it returns the last plugged one, or the last one if none is
// plugged. Example: [A unplugged, B plugged, C unplugged] picks A, then B, and keeps B over C.
// Returns nullptr when no serial matches.
Board* Simulator::FindBoard(const std::string& serial) {
  std::lock_guard lock(mutex_);
  Board* found = nullptr;
  for (const auto& board : boards_) {
    if (board->SerialText() == serial && (!found || board->Plugged() || !found->Plugged())) {
      found = board.get();
    }
  }
  return found;
}

// Returns non-owning pointers, copied under the lock.
std::vector<Board*> Simulator::Boards() {
  std::lock_guard lock(mutex_);
  std::vector<Board*> boards;
  for (const auto& board : boards_) {
    boards.push_back(board.get());
  }
  return boards;
}

// A copy of the owners: callers iterate without the mutex, and the boards stay alive even if Reset
// empties the list meanwhile.
std::vector<std::shared_ptr<Board>> Simulator::SharedBoards() {
  std::lock_guard lock(mutex_);
  return boards_;
}

void Simulator::FailNext(Operation op, Failure failure) {
  std::lock_guard lock(mutex_);
  failures_.Add(op, std::move(failure));
}

std::optional<Failure> Simulator::TakeFailure(Operation op) {
  std::lock_guard lock(mutex_);
  return failures_.Take(op);
}

// The clock moves first, then each board is told, with the simulator's mutex not held.
void Simulator::Advance(std::chrono::milliseconds by) {
  clock_->Advance(by);
  for (const auto& board : SharedBoards()) {
    board->ClockMoved();
  }
}

void Simulator::SetManualClock(bool manual) {
  clock_->SetManual(manual);
  for (const auto& board : SharedBoards()) {
    board->ClockMoved();
  }
}

std::vector<Violation> Simulator::Violations() const {
  return violations_->All();
}

int Simulator::InitCount() const {
  return library_->InitCount();
}
int Simulator::ExitCount() const {
  return library_->ExitCount();
}
std::size_t Simulator::OpenCount() const {
  return library_->OpenCount();
}
std::size_t Simulator::CloseCount() const {
  return library_->CloseCount();
}
std::size_t Simulator::OpenHandles() const {
  return library_->OpenHandles();
}
std::size_t Simulator::LiveEnumerations() const {
  return library_->LiveEnumerations();
}

// The boards are taken out under the lock and unplugged outside it. Switching the clock back to
// real time keeps the current virtual time rather than rewinding it. The trace path and the
// control server stay as they are.
void Simulator::Reset() {
  std::vector<std::shared_ptr<Board>> boards;
  {
    std::lock_guard lock(mutex_);
    // swap leaves boards_ empty, and the local vector keeps each board alive until its Unplug has
    // run.
    boards.swap(boards_);
    failures_.Clear();
  }
  for (const auto& board : boards) {
    board->Unplug();
  }
  clock_->SetManual(false);
  violations_->Clear();
  library_->ResetCounts();
}

// Uses its own mutex, apart from mutex_. Returns "" when the server started, else the error Start
// filled in.
std::string Simulator::StartControlServer(const std::string& path) {
  std::lock_guard lock(server_mutex_);
  // The old server is destroyed before a new one starts, which may be on the same path.
  server_.reset();
  std::string error;
  server_ = ControlServer::Start(
      path, [this](const std::string& line) { return ExecuteControlLine(line); }, error);
  return error;
}

void Simulator::StopControlServer() {
  std::lock_guard lock(server_mutex_);
  server_.reset();
}

std::string Simulator::ExecuteControlLine(const std::string& line) {
  // A fresh ControlProtocol serves each line, so nothing is kept in a protocol object between
  // lines.
  return ControlProtocol(*this).Execute(line);
}

// Tracing is off while the path is empty. The file is opened in append mode and closed for each
// report, under the mutex so that lines from different threads do not interleave. A failed open
// drops the line silently.
void Simulator::Trace(const std::string& serial, const std::vector<std::uint8_t>& report) {
  std::lock_guard lock(mutex_);
  if (trace_path_.empty()) {
    return;
  }
  if (std::FILE* file = std::fopen(trace_path_.c_str(), "a")) {
    std::fprintf(file, "%s %s\n", serial.c_str(), ToHex(report).c_str());
    std::fclose(file);
  }
}

}  // namespace hidsim
