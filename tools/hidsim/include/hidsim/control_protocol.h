#pragma once
// The control protocol: one command per line, words separated by spaces. A reply is zero or more data lines,
// then "OK" or "ERROR <text>".
//
//   plug <row|product> <serial>      plug a board of a model-table row ("1" or "RELIO-A2")
//   unplug <serial>                  unplug it: reads and writes on its handles fail
//   input <serial> <id> <0|1>        set an input; a change sends its event
//   sensor <serial> <kind> <value>   set a sensor (dust, humidity, temperature, internal, external)
//   clock <serial> <seconds> [second field]
//   report <serial> <hex bytes>      queue a raw input report, e.g. "02 03 07 01"
//   advance <ms>                     move virtual time on
//   manual <0|1>                     stop or restart the real-time part of the clock
//   fail <init|enumerate|open|read|write> [result] [times]
//   boards                           one line per board: serial, product, plugged, outputs, inputs, watchdog
//   received <serial>                the reports the board received, one hex line each
//   violations                       the wrong reports and calls so far
//   reset                            forget every board and all records
#include <string>
#include <vector>

namespace hidsim {

class Simulator;

class ControlProtocol {
 public:
  explicit ControlProtocol(Simulator& simulator) : simulator_(simulator) {}
  std::string Execute(const std::string& line);

 private:
  using Words = std::vector<std::string>;
  using Lines = std::vector<std::string>;

  // Each returns "" on success (data lines go to `out`) or the error text.
  std::string Plug(const Words& words);
  std::string Unplug(const Words& words);
  std::string Input(const Words& words);
  std::string Sensor(const Words& words);
  std::string Clock(const Words& words);
  std::string Report(const Words& words);
  std::string Advance(const Words& words);
  std::string Manual(const Words& words);
  std::string Fail(const Words& words);
  std::string ListBoards(Lines& out);
  std::string Received(const Words& words, Lines& out);
  std::string ListViolations(Lines& out);

  Simulator& simulator_;
};

}  // namespace hidsim
