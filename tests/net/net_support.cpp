#include "net_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>

#include "messaging/Msg.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace nettest {

void SetRootValue(const std::string& name, const std::string& value) {
  SetValue("", name, value);
}

void SetValue(const std::string& subKey, const std::string& name, const std::string& value) {
  std::string path = QivLog::kDefaultRegistryRoot;
  if (!subKey.empty()) path += "\\" + subKey;
  RegistryKey key(path, true);
  key.WriteString(name, value);
}

std::string GetRootValue(const std::string& name) {
  RegistryKey key(QivLog::kDefaultRegistryRoot, false);
  return key.QueryString(name);
}

LoopbackListener::LoopbackListener(int backlog) {
  socket_ = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
  platform::BindAndListen(socket_, htonl(INADDR_LOOPBACK), 0, backlog);
  std::string address;
  std::uint16_t port = 0;
  platform::GetSocketName(socket_, address, port);
  port_ = port;
}

LoopbackListener::~LoopbackListener() {
  platform::CloseSocket(socket_);
}

int LoopbackListener::Accept() {
  return platform::AcceptConnection(socket_, -1);
}

int ConnectRaw(int port) {
  const int socket = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
  if (platform::ConnectBounded(socket, htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port), -1, 5000) !=
      0) {
    platform::CloseSocket(socket);
    return -1;
  }
  return socket;
}

void WriteAll(int socket, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long sent = platform::SendBytes(socket, bytes.data() + done, bytes.size() - done);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

void ResetAndClose(int socket) {
  linger value{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value);
  ::close(socket);
}

void RecordingReceiver::OnReceive(CNetObject* object) {
  if (onReceive) onReceive(object);
  const Msg* msg = AsMsg(object);
  std::lock_guard<std::mutex> guard(mutex_);
  texts_.push_back(msg != nullptr ? msg->ToString() : std::string("?"));
  messages_.push_back(msg != nullptr ? Msg(*msg) : Msg());
  changed_.notify_all();
}

void RecordingReceiver::OnDisconnected() {
  losses_.fetch_add(1);
  std::lock_guard<std::mutex> guard(mutex_);
  changed_.notify_all();
}

int RecordingReceiver::IsLastObject(CNetObject* object) {
  const Msg* msg = AsMsg(object);
  return !lastAction.empty() && msg != nullptr && msg->GetAction() == lastAction ? 1 : 0;
}

std::vector<std::string> RecordingReceiver::Texts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return texts_;
}

std::vector<Msg> RecordingReceiver::Messages() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return messages_;
}

std::size_t RecordingReceiver::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return texts_.size();
}

bool RecordingReceiver::WaitForCount(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return texts_.size() >= count; });
}

bool RecordingReceiver::WaitForLoss(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return losses_.load() > 0; });
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> all{path};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (pid_ > 0 && !reaped_) {
    Kill(SIGKILL);
    Wait();
  }
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_ < 0) return false;
    pollfd entry{output_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::WaitForLine(const std::string& prefix, std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(line, static_cast<int>(left.count()))) return false;
    if (line.rfind(prefix, 0) == 0) return true;
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void ChildProcess::WriteInput(const std::string& text) {
  if (input_ >= 0) [[maybe_unused]]
    const auto written = ::write(input_, text.data(), text.size());
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
  int status = 0;
  if (pid_ > 0 && !reaped_) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status;
}

}  // namespace nettest
