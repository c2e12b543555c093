#pragma once
// One simulated I/O board: what it reports in the device list, its firmware state (16 inputs, 8 outputs, a
// watchdog, five sensors and a clock) and the reports it exchanges with whoever opened it.
//
// A Board is created by Simulator::AddBoard and stays valid until Simulator::Reset. Every member is safe to
// call from any thread, also while the board is open and in use through the hid_ functions.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hidsim/board_description.h"
#include "hidsim/failure.h"
#include "hidsim/firmware.h"

namespace hidsim {

class VirtualClock;
class ViolationLog;

class Board {
 public:
  Board(BoardDescription description, std::shared_ptr<const VirtualClock> clock,
        std::shared_ptr<ViolationLog> violations);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardDescription& Description() const { return description_; }
  // The serial as narrow text (low byte of each unit; "" for a board without serial), for messages and
  // lookups.
  std::string SerialText() const;

  // --- Stimuli: each change the firmware notices queues the event a real board would send. ---
  // Sets input `id` (0-15); a change queues event 3 (id, state, time stamp). Returns false for an unknown id.
  bool SetInput(std::uint8_t id, bool on);
  // Sets the sensor's current value; queues a value event when it moved by the configured minimum change
  // since the last value reported, and a state event when its state changed (see Firmware).
  void SetSensor(SensorKind kind, std::uint32_t value);
  // Sets the board clock: time stamps count on from `seconds`; `second_field` is sent as the second field.
  void SetClock(std::uint32_t seconds, std::uint32_t second_field = 0);
  // Queues `bytes` as one input report exactly as given (any length, any content).
  // `claimed_count` >= 0 makes hid_read return that count instead of the number of bytes copied.
  void InjectRawReport(std::vector<std::uint8_t> bytes, int claimed_count = -1);
  // Queues an input report 2, `event`..., padded with zero bytes to 32 bytes.
  void InjectEvent(const std::vector<std::uint8_t>& event);
  // Removes the board from the device list; open handles fail every read and write from now on.
  void Unplug();
  bool Plugged() const;
  // Makes the next `failure.times` reads or writes on this board fail (Operation::Read / Operation::Write),
  // or the next opens of it (Operation::Open).
  void FailNext(Operation op, Failure failure = {});

  // --- Observation. ---
  // Every report handed to hid_write that reached the board, in order, with the length given.
  std::vector<std::vector<std::uint8_t>> ReceivedReports() const;
  // The wrong reports this board received (a subset of Simulator::Violations()).
  std::vector<Violation> Violations() const;
  // Input reports queued and not yet read, and the number read so far.
  std::size_t PendingReports();
  std::size_t ReadCount() const;
  FirmwareState State();
  // Block until at least `count` reports were received / `count` input reports were read, or the time-out.
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForRead(std::size_t count, std::chrono::milliseconds timeout) const;

  // --- Used by the hid_ functions (one call at a time per handle; any number of handles). ---
  // Takes the board's next input report into `data` (at most `length` bytes); waits up to `wait` for one
  // (negative: without end). Returns the byte count, 0 when none, -1 on failure with `error` set.
  int Read(std::uint8_t* data, std::size_t length, std::chrono::milliseconds wait,
           std::optional<std::wstring>& error);
  // Checks and processes one output report. Returns the count written or -1 with `error` set.
  int Write(const std::uint8_t* data, std::size_t length, std::optional<std::wstring>& error);
  // Whether an open of this board succeeds now (consumes an injected open failure).
  bool TakeOpen();
  // Wakes blocked readers and fires due watchdogs after the virtual clock moved.
  void ClockMoved();

 private:
  struct QueuedReport {
    std::vector<std::uint8_t> bytes;
    int claimed_count;
  };

  void QueueLocked(std::vector<std::uint8_t> bytes, int claimed_count = -1);
  void QueueEventsLocked(std::vector<std::vector<std::uint8_t>> reports);
  void FireDueLocked();

  const BoardDescription description_;
  const std::shared_ptr<const VirtualClock> clock_;
  const std::shared_ptr<ViolationLog> violations_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Firmware firmware_;
  bool plugged_ = true;
  std::deque<QueuedReport> pending_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::size_t read_count_ = 0;
  FailurePlan failures_;
};

}  // namespace hidsim
