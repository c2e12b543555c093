/*
 * Interprets the text commands of the control socket: Execute splits a line into words on
 * whitespace, dispatches on the first word to a handler that checks the argument count and
 * numbers, finds the board by serial, and calls the Simulator or Board. Each handler returns an
 * empty string on success or the error text, and the listing handlers also append data lines. The
 * reply is those data lines followed by exactly one OK or ERROR line, the closing line that
 * clients wait for.
 */
#include "hidsim/control_protocol.h"

#include <charconv>
#include <sstream>

#include "hidsim/simulator.h"

namespace hidsim {
namespace {

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

// from_chars must consume the whole text: "12x", " 12", "+12" and values out of range for Number
// all give nullopt.
template <typename Number>
std::optional<Number> ParseNumber(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<Operation> ParseOperation(const std::string& name) {
  if (name == "init") return Operation::Init;
  if (name == "enumerate") return Operation::Enumerate;
  if (name == "open") return Operation::Open;
  if (name == "read") return Operation::Read;
  if (name == "write") return Operation::Write;
  return std::nullopt;
}

std::string JoinBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += std::to_string(bytes[i]);
  }
  return text;
}

// repeats is printed through int because a uint8_t would stream as a character.
std::string WatchdogText(const WatchdogSettings& dog) {
  std::ostringstream text;
  text << (dog.armed ? "armed" : "off") << " reboot=" << dog.reboot_ms << " boot=" << dog.boot_ms
       << " repeats=" << static_cast<int>(dog.repeats) << " kicks=" << dog.kicks
       << " reboots=" << dog.reboots;
  return text.str();
}

std::string Usage(const std::string& form) {
  return "usage: " + form;
}

std::string NoBoard(const std::string& serial) {
  return "no board '" + serial + "'";
}

}  // namespace

std::string ControlProtocol::Execute(const std::string& line) {
  const Words words = SplitWords(line);
  Lines out;
  std::string error;
  // An empty line has no first word and falls through to the unknown-command error.
  const std::string command = words.empty() ? std::string() : words[0];
  if (command == "plug")
    error = Plug(words);
  else if (command == "unplug")
    error = Unplug(words);
  else if (command == "input")
    error = Input(words);
  else if (command == "sensor")
    error = Sensor(words);
  else if (command == "clock")
    error = Clock(words);
  else if (command == "report")
    error = Report(words);
  else if (command == "advance")
    error = Advance(words);
  else if (command == "manual")
    error = Manual(words);
  else if (command == "fail")
    error = Fail(words);
  else if (command == "boards")
    error = ListBoards(out);
  else if (command == "received")
    error = Received(words, out);
  else if (command == "violations")
    error = ListViolations(out);
  else if (command == "reset")
    simulator_.Reset();
  else
    error = "unknown command '" + command + "'";

  std::string reply;
  for (const std::string& data : out) {
    reply += data + "\n";
  }
  // Data lines always come before the closing line, even when a handler fails after appending
  // some.
  reply += error.empty() ? "OK\n" : "ERROR " + error + "\n";
  return reply;
}

std::string ControlProtocol::Plug(const Words& words) {
  if (words.size() != 3) {
    return Usage("plug <row|product> <serial>");
  }
  const auto row = FindModelRow(words[1]);
  if (!row) {
    return "no model-table row '" + words[1] + "'";
  }
  simulator_.AddBoard(*row, Widen(words[2]));
  return {};
}

std::string ControlProtocol::Unplug(const Words& words) {
  if (words.size() != 2) {
    return Usage("unplug <serial>");
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  board->Unplug();
  return {};
}

std::string ControlProtocol::Input(const Words& words) {
  // The id is parsed only when there are exactly four words, so words[3] is read only then; ids
  // above 255 fail as uint8_t. Example: "input S1 3 1" turns input 3 on.
  const auto id = words.size() == 4 ? ParseNumber<std::uint8_t>(words[2]) : std::nullopt;
  if (!id || (words[3] != "0" && words[3] != "1")) {
    return Usage("input <serial> <id> <0|1>");
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  // SetInput is false when the firmware rejects the id, i.e. one at or above its input count.
  return board->SetInput(*id, words[3] == "1") ? std::string() : "no input " + words[2];
}

std::string ControlProtocol::Sensor(const Words& words) {
  const auto kind = words.size() == 4 ? ParseSensorName(words[2]) : std::nullopt;
  const auto value = words.size() == 4 ? ParseNumber<std::uint32_t>(words[3]) : std::nullopt;
  if (!kind || !value) {
    return Usage("sensor <serial> <dust|humidity|temperature|internal|external> <value>");
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  board->SetSensor(*kind, *value);
  return {};
}

std::string ControlProtocol::Clock(const Words& words) {
  const auto seconds = words.size() >= 3 ? ParseNumber<std::uint32_t>(words[2]) : std::nullopt;
  // The second field is optional and defaults to 0; more than four words is a usage error.
  const auto field =
      words.size() == 4 ? ParseNumber<std::uint32_t>(words[3]) : std::optional<std::uint32_t>(0);
  if (!seconds || !field || words.size() > 4) {
    return Usage("clock <serial> <seconds> [second field]");
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  board->SetClock(*seconds, *field);
  return {};
}

std::string ControlProtocol::Report(const Words& words) {
  if (words.size() < 3) {
    return Usage("report <serial> <hex bytes>");
  }
  std::string hex;
  // All words after the serial are joined before parsing, so "01 02 ff" and "0102ff" inject the
  // same bytes.
  for (std::size_t i = 2; i < words.size(); ++i) {
    hex += words[i];
  }
  const auto bytes = ParseHex(hex);
  if (!bytes) {
    return "not hex bytes: " + hex;
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  board->InjectRawReport(*bytes);
  return {};
}

std::string ControlProtocol::Advance(const Words& words) {
  const auto ms = words.size() == 2 ? ParseNumber<std::int64_t>(words[1]) : std::nullopt;
  // Negative amounts are refused, so this command only moves virtual time forward.
  if (!ms || *ms < 0) {
    return Usage("advance <ms>");
  }
  simulator_.Advance(std::chrono::milliseconds(*ms));
  return {};
}

std::string ControlProtocol::Manual(const Words& words) {
  if (words.size() != 2 || (words[1] != "0" && words[1] != "1")) {
    return Usage("manual <0|1>");
  }
  simulator_.SetManualClock(words[1] == "1");
  return {};
}

std::string ControlProtocol::Fail(const Words& words) {
  const auto op = words.size() >= 2 ? ParseOperation(words[1]) : std::nullopt;
  Failure failure;
  // Omitted result and times take a default-built Failure's values; e.g. "fail read -1 3" makes
  // the next three reads return -1.
  const auto result = words.size() >= 3 ? ParseNumber<int>(words[2]) : std::optional<int>(failure.result);
  const auto times = words.size() >= 4 ? ParseNumber<int>(words[3]) : std::optional<int>(failure.times);
  if (!op || !result || !times || *times < 1 || words.size() > 4) {
    return Usage("fail <init|enumerate|open|read|write> [result] [times]");
  }
  failure.result = *result;
  failure.times = *times;
  simulator_.FailNext(*op, failure);
  return {};
}

// One line per board; State and PendingReports each fire due watchdog reports first, and each
// getter locks the board on its own, so the fields are read one after another rather than under a
// single lock.
std::string ControlProtocol::ListBoards(Lines& out) {
  for (Board* board : simulator_.Boards()) {
    const FirmwareState state = board->State();
    const BoardDescription& description = board->Description();
    std::ostringstream line;
    line << "serial=" << board->SerialText()
         << " product=" << (description.product ? Narrow(*description.product) : std::string("(none)"))
         << (board->Plugged() ? " plugged" : " unplugged")
         << " outputs=" << JoinBytes(state.outputs.data(), state.outputs.size())
         << " inputs=" << JoinBytes(state.inputs.data(), state.inputs.size()) << " watchdog "
         << WatchdogText(state.watchdog) << " received=" << board->ReceivedReports().size()
         << " pending=" << board->PendingReports();
    out.push_back(line.str());
  }
  return {};
}

std::string ControlProtocol::Received(const Words& words, Lines& out) {
  if (words.size() != 2) {
    return Usage("received <serial>");
  }
  Board* board = simulator_.FindBoard(words[1]);
  if (!board) {
    return NoBoard(words[1]);
  }
  // One hex line per written report, oldest first.
  for (const auto& report : board->ReceivedReports()) {
    out.push_back(ToHex(report));
  }
  return {};
}

std::string ControlProtocol::ListViolations(Lines& out) {
  for (const Violation& violation : simulator_.Violations()) {
    out.push_back(Describe(violation));
  }
  return {};
}

}  // namespace hidsim
