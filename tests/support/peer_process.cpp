/*
 * Starts the peer with its stdin and stdout on two pipes and keeps the other ends. ReadLine splits
 * the output on newlines through buffer_, which keeps any bytes past the last line for the next
 * call, and WaitFor skips lines until one has the prefix. Finish asks the peer to stop with a QUIT
 * line, then reaps it.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  // On a pipe failure pid_ stays -1, so Started() is false.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  // dup2 gives the pipes new descriptors without close-on-exec, so only stdin and stdout of the
  // pipe ends survive execv.
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

PeerProcess::~PeerProcess() {
  Kill();
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

void PeerProcess::Write(const std::string& line) {
  const std::string text = line + "\n";
  if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
}

std::string PeerProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_ < 0) return std::string();
    pollfd descriptor{output_, POLLIN, 0};
    // A time-out or an interrupted poll loops back, and the deadline check then returns "".
    if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    // End of file or a read error marks the output as closed, which WaitFor uses to stop early.
    if (got <= 0) {
      ::close(output_);
      output_ = -1;
      return std::string();
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string PeerProcess::WaitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::string();
    std::string line = ReadLine(left);
    if (line.rfind(prefix, 0) == 0) return line;
    // An empty line from a live peer is skipped like any other line.
    if (line.empty() && output_ < 0) return std::string();
  }
}

void PeerProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void PeerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void PeerProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

int PeerProcess::Finish() {
  if (pid_ <= 0) return -1;
  Write("QUIT");
  CloseInput();
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A killed peer reports 128 plus the signal number, e.g. 137 after SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
