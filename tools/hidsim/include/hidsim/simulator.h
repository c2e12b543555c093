#pragma once
// The simulated HID library: the boards plugged into this process and the control over them.
//
// The hid_ functions of this library (hidapi's C interface) serve the boards of Simulator::Instance(). Tests
// drive it in process through this class; other processes through the control socket (see control_server.h)
// and the relio-hidsim-ctl tool. When the process starts with
//   VANTOREL_HIDSIM_BOARDS="row:serial,..."   boards plugged at start; row is a model-table row number or
//   product
//                                            text, e.g. "RELIO-A2:SN0001,4:SN0002"
//   VANTOREL_HIDSIM_SOCKET=<path>             the control socket served inside the process
//   VANTOREL_HIDSIM_TRACE=<path>              a hex line appended per report written to a board
// the simulator sets itself up from them on first use, so a process running with LD_PRELOAD needs no code.
//
// All members are thread-safe.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hidsim/board.h"
#include "hidsim/board_description.h"
#include "hidsim/failure.h"
#include "hidsim/virtual_clock.h"

namespace hidsim {

class ControlServer;
class HidLibrary;
class ViolationLog;

class Simulator {
 public:
  static Simulator& Instance();

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Plugs a new board, listed after those plugged before. The reference stays valid until Reset().
  Board& AddBoard(int model_row, std::optional<std::wstring> serial);
  Board& AddBoard(BoardDescription description);
  // Plugs the boards of a list "row:serial,..." (see above); returns an error text, "" on success.
  std::string AddBoardsFromText(const std::string& list);
  // The board whose serial reads `serial`: the last plugged one still plugged, else the last one; nullptr
  // when there is none.
  Board* FindBoard(const std::string& serial);
  // Every board in plug order, unplugged ones included.
  std::vector<Board*> Boards();
  std::vector<std::shared_ptr<Board>> SharedBoards();

  // Makes the next `failure.times` calls of the operation fail, whatever board they concern.
  void FailNext(Operation op, Failure failure = {});

  // Virtual time, shared by every board's clock and watchdog.
  void Advance(std::chrono::milliseconds by);
  void SetManualClock(bool manual);
  const VirtualClock& Clock() const { return *clock_; }

  // Every wrong report and wrong call so far, in order (tests assert this is empty).
  std::vector<Violation> Violations() const;
  // Call counts: hid_init, hid_exit, handles opened and closed, handles and device lists still held.
  int InitCount() const;
  int ExitCount() const;
  std::size_t OpenCount() const;
  std::size_t CloseCount() const;
  std::size_t OpenHandles() const;
  std::size_t LiveEnumerations() const;

  // Unplugs and forgets every board; clears failures, violations, counts and the manual clock. Handles still
  // open stay safe to use (their calls fail). Board references from before become invalid.
  void Reset();

  // Serves the control protocol on a Unix socket at `path` (one server at a time); returns an error text.
  std::string StartControlServer(const std::string& path);
  void StopControlServer();
  // Runs one line of the control protocol and returns its reply (see control_protocol.h).
  std::string ExecuteControlLine(const std::string& line);

  // The implementation of the hid_ functions.
  HidLibrary& Library() { return *library_; }
  // Takes an injected failure of `op`, if one is pending.
  std::optional<Failure> TakeFailure(Operation op);
  // Appends a line to the report trace when one is configured.
  void Trace(const std::string& serial, const std::vector<std::uint8_t>& report);
  ViolationLog& Log() { return *violations_; }

 private:
  Simulator();
  ~Simulator();
  void ConfigureFromEnvironment();

  const std::shared_ptr<VirtualClock> clock_;
  const std::shared_ptr<ViolationLog> violations_;
  const std::unique_ptr<HidLibrary> library_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Board>> boards_;
  FailurePlan failures_;
  std::string trace_path_;

  std::mutex server_mutex_;
  std::unique_ptr<ControlServer> server_;
};

}  // namespace hidsim
