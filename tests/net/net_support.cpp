#include "net_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "messaging/Event.h"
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

void RasAnswerer::OnReceive(CNetObject* object) {
  const Msg* msg = AsMsg(object);
  if (msg == nullptr || msg->GetObjType() != "SLAVE" || msg->GetAction() != "CONNECTED") return;
  registrations.fetch_add(1);
  if (answer_ == "silent") return;
  Event answer("RAS", "1", answer_);
  server_.Send(&answer, "1099", msg->GetObjId());
}

}  // namespace nettest
