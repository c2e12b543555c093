/*
 * Simulates one attached board for two sides: the control side (SetInput, SetSensor,
 * InjectRawReport, Unplug, FailNext) changes the Firmware model or queues reports directly, and
 * the host side takes those queued reports with Read and sends output reports with Write, which
 * are recorded, checked for protocol problems and executed by the firmware. All state sits behind
 * mutex_, and changed_ is notified on every queue, read, write, unplug and clock move so that
 * blocked Read calls and the Wait helpers re-check. Watchdog time-outs have no timer thread:
 * FireDueLocked queues every report due by the virtual clock's now whenever a caller reads or
 * inspects the board.
 */
#include "hidsim/board.h"

#include <algorithm>
#include <climits>

#include "hidsim/virtual_clock.h"
#include "violation_log.h"

namespace hidsim {
namespace {

// Error text that Read and Write give once the board is unplugged; both then return -1 with it.
const std::wstring kDisconnected = L"device disconnected";

}  // namespace

Board::Board(BoardDescription description, std::shared_ptr<const VirtualClock> clock,
             std::shared_ptr<ViolationLog> violations)
    : description_(std::move(description)),
      clock_(std::move(clock)),
      violations_(std::move(violations)),
      firmware_(UsesLongWatchdogForm(description_.product_id, description_.release)) {}

std::string Board::SerialText() const {
  return description_.serial ? Narrow(*description_.serial) : std::string();
}

// Returns false only when the firmware rejects the input id; an input already in that state queues
// nothing but still returns true.
bool Board::SetInput(std::uint8_t id, bool on) {
  std::lock_guard lock(mutex_);
  auto reports = firmware_.SetInput(id, on, clock_->Now());
  if (!reports) {
    return false;
  }
  QueueEventsLocked(std::move(*reports));
  return true;
}

void Board::SetSensor(SensorKind kind, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  QueueEventsLocked(firmware_.SetSensor(kind, value, clock_->Now()));
}

void Board::SetClock(std::uint32_t seconds, std::uint32_t second_field) {
  std::lock_guard lock(mutex_);
  firmware_.SetClock(seconds, second_field, clock_->Now());
}

// A claimed_count of zero or more is what Read returns as the byte count in place of the bytes
// actually copied, so a report can claim a length it does not have.
void Board::InjectRawReport(std::vector<std::uint8_t> bytes, int claimed_count) {
  std::lock_guard lock(mutex_);
  QueueLocked(std::move(bytes), claimed_count);
}

void Board::InjectEvent(const std::vector<std::uint8_t>& event) {
  InjectRawReport(PadEvent(event));
}

// Only sets a flag: queued reports stay, but Read and Write fail from here on, and notify_all
// wakes a Read blocked waiting for data so it sees the flag.
void Board::Unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  changed_.notify_all();
}

bool Board::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void Board::FailNext(Operation op, Failure failure) {
  std::lock_guard lock(mutex_);
  failures_.Add(op, std::move(failure));
}

std::vector<std::vector<std::uint8_t>> Board::ReceivedReports() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Violation> Board::Violations() const {
  return violations_->ForSerial(SerialText());
}

// Due watchdog reports are fired first, so the count includes reports whose virtual time has
// already passed.
std::size_t Board::PendingReports() {
  std::lock_guard lock(mutex_);
  FireDueLocked();
  return pending_.size();
}

std::size_t Board::ReadCount() const {
  std::lock_guard lock(mutex_);
  return read_count_;
}

FirmwareState Board::State() {
  std::lock_guard lock(mutex_);
  FireDueLocked();
  return firmware_.State(clock_->Now());
}

// wait_for re-checks the predicate on each notify; false means the timeout passed with fewer than
// `count` reports written.
bool Board::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool Board::WaitForRead(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return read_count_ >= count; });
}

// A negative `wait` blocks until a report arrives or the board is unplugged, and zero checks once.
// Returns the claimed or copied byte count, 0 on timeout, or -1 or the injected result on failure,
// with `error` set only on failure.
int Board::Read(std::uint8_t* data, std::size_t length, std::chrono::milliseconds wait,
                std::optional<std::wstring>& error) {
  std::unique_lock lock(mutex_);
  // An injected failure is taken before the plugged check, so it wins even on an unplugged board
  // and uses up one of its repeats.
  if (auto failure = failures_.Take(Operation::Read)) {
    error = failure->message;
    return failure->result;
  }
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (!plugged_) {
      error = kDisconnected;
      return -1;
    }
    FireDueLocked();
    if (!pending_.empty()) {
      QueuedReport report = std::move(pending_.front());
      pending_.pop_front();
      ++read_count_;
      changed_.notify_all();
      // Longer reports are cut to `length`; e.g. a 65-byte report read into a 64-byte buffer
      // copies 64 bytes and returns 64 unless the report claims a count.
      const std::size_t copied = std::min(length, report.bytes.size());
      std::copy_n(report.bytes.begin(), copied, data);
      error.reset();
      return report.claimed_count >= 0 ? report.claimed_count : static_cast<int>(copied);
    }
    const auto now = std::chrono::steady_clock::now();
    if (wait.count() >= 0 && now >= give_up) {
      error.reset();
      return 0;
    }
    // Sleep until a report is queued, the board is unplugged, the clock moves, or the next watchdog time-out.
    auto wake = wait.count() >= 0 ? give_up : std::chrono::steady_clock::time_point::max();
    // In manual mode RealTimeUntil gives nullopt, so only a notify, such as the one from
    // ClockMoved, ends the sleep before `wake`.
    if (const auto deadline = firmware_.NextDeadline()) {
      if (const auto until = clock_->RealTimeUntil(*deadline)) {
        wake = std::min(wake, now + *until);
      }
    }
    // With neither a give-up time nor a timed watchdog deadline there is nothing to time against,
    // so only a notify wakes it.
    if (wake == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, wake);
    }
  }
}

// Every write is kept in received_ even when the check finds problems; each problem becomes a
// violation tagged with this board's serial.
int Board::Write(const std::uint8_t* data, std::size_t length, std::optional<std::wstring>& error) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.Take(Operation::Write)) {
    error = failure->message;
    return failure->result;
  }
  if (!plugged_) {
    error = kDisconnected;
    return -1;
  }
  FireDueLocked();
  std::vector<std::uint8_t> report(data, data + length);
  const CheckedReport checked = CheckOutputReport(data, length, firmware_.LongWatchdog());
  for (const std::string& problem : checked.problems) {
    violations_->Add({SerialText(), report, problem});
  }
  received_.push_back(std::move(report));
  // Only reports that parse into a command reach the firmware; the events it returns, such as an
  // output change, are queued for the host to read.
  if (checked.command) {
    QueueEventsLocked(firmware_.Execute(*checked.command, clock_->Now()));
  }
  changed_.notify_all();
  error.reset();
  // The whole length counts as written, capped at INT_MAX so it fits the int result.
  return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

// Uses up one pending Open failure even when unplugged; the open succeeds only with no failure
// pending and the board plugged.
bool Board::TakeOpen() {
  std::lock_guard lock(mutex_);
  return !failures_.Take(Operation::Open) && plugged_;
}

// For after the virtual clock moves: queues the watchdog reports now due and wakes sleeping
// readers so they recompute their wake time.
void Board::ClockMoved() {
  std::lock_guard lock(mutex_);
  FireDueLocked();
  changed_.notify_all();
}

void Board::QueueLocked(std::vector<std::uint8_t> bytes, int claimed_count) {
  pending_.push_back({std::move(bytes), claimed_count});
  changed_.notify_all();
}

void Board::QueueEventsLocked(std::vector<std::vector<std::uint8_t>> reports) {
  for (auto& report : reports) {
    QueueLocked(std::move(report));
  }
}

void Board::FireDueLocked() {
  QueueEventsLocked(firmware_.FireDue(clock_->Now()));
}

}  // namespace hidsim
