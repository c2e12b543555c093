#pragma once
// A peer program started with fork/exec (the first argument is the program's path), driven through its
// standard input and read line by line from its standard output. Destroying it kills it (SIGKILL) when it
// still runs.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& arguments);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Write(const std::string& line);
  // The next line, or "" when none comes within `timeout` (or the peer ended).
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads lines until one starts with `prefix`; that line, or "" on time-out.
  std::string WaitFor(const std::string& prefix,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends `signal` while it runs (SIGSTOP and SIGCONT hold it and let it go on).
  void Signal(int signal);
  // SIGKILL, and reaps it.
  void Kill();
  // Ends its standard input: the peer reads the end of the file.
  void CloseInput();
  // Closes its input and waits for its exit code.
  int Finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};
