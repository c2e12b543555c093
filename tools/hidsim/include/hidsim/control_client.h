#pragma once
// The client end of the control socket: sends one line and collects the reply.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hidsim {

struct ControlReply {
  std::vector<std::string> lines;  // the data lines before the closing line
  bool ok = false;                 // the closing line was "OK"
  std::string error;               // the text after "ERROR " when not ok
};

// Sends `line` to the server at `path`; nullopt with `failure` set when it cannot be reached or does not
// answer within `timeout`.
std::optional<ControlReply> SendControlLine(const std::string& path, const std::string& line,
                                            std::chrono::milliseconds timeout, std::string& failure);

}  // namespace hidsim
