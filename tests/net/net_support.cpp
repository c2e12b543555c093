/*
 * Test helpers for the TCP channel tests: registry writes under the default root, a server
 * fixture, raw loopback sockets, a recording receiver and a channel reader on its own thread.
 * StartServer maps the port text "21204" to the reserved port before listening, and it creates the
 * receiver that Seen and SeenCount read, so it must run before them. RecordingReceiver keeps its
 * records under one mutex and wakes WaitForCount and WaitForLoss through a condition variable.
 * ReadLoop publishes its thread id so that WaitUntilBlocked can check, through WaitUntilPolling,
 * that the thread sits in a readiness wait.
 */
#include "net_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "thread_state.h"
#include "wait_until.h"

namespace nettest {

void SetRootValue(const std::string& name, const std::string& value) {
  SetValue("", name, value);
}

void SetValue(const std::string& subKey, const std::string& name, const std::string& value) {
  std::string path = QivLog::kDefaultRegistryRoot;
  // An empty sub-key writes at the root, which SetRootValue relies on; "ChangePort" gives the root
  // plus "\ChangePort".
  if (!subKey.empty()) path += "\\" + subKey;
  RegistryKey key(path, true);
  key.WriteString(name, value);
}

std::string GetRootValue(const std::string& name) {
  RegistryKey key(QivLog::kDefaultRegistryRoot, false);
  return key.QueryString(name);
}

void MapPort(const std::string& portText, int port) {
  SetValue("ChangePort", portText, std::to_string(port));
}

void ServerTest::StartServer() {
  // The old server goes before the receiver is replaced, because it was handed a raw pointer to
  // that receiver.
  server.reset();
  // The mapping must be written before Listen, so that id "1204" resolves to the reserved port;
  // the second assertion checks this.
  MapPort("21204", port);
  receiver = std::make_unique<RecordingReceiver>();
  server = std::make_unique<ServerTransportSocket>();
  server->SetReceiver(receiver.get());
  ASSERT_EQ(server->Listen("1204"), 1);
  ASSERT_EQ(server->GetEndpointPort("1204"), port);
}

std::vector<std::string> ServerTest::Seen() const {
  std::vector<std::string> seen;
  for (const Msg& msg : receiver->Messages()) {
    std::string text = msg.GetAction() + " " + msg.GetObjId();
    if (GetParam(msg, "abnormal") == "1") text += " abnormal";
    seen.push_back(text);
  }
  return seen;
}

int ServerTest::SeenCount(const std::string& action, bool abnormal) const {
  int count = 0;
  for (const Msg& msg : receiver->Messages()) {
    if (msg.GetAction() == action && (!abnormal || GetParam(msg, "abnormal") == "1")) ++count;
  }
  return count;
}

LoopbackListener::LoopbackListener(int backlog) {
  socket_ = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
  // Port 0 lets the system choose a port; GetSocketName then reads the chosen port back.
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

SilentListener::SilentListener() : listener_(0) {
  // Up to 16 connects, each bounded by 200 ms, are made to a listener that never accepts. The
  // first connect that does not complete shows the queue is full. If all 16 complete, the case
  // fails.
  for (int i = 0; i < 16; ++i) {
    const int client = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
    clients_.push_back(client);
    if (platform::ConnectBounded(client, htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(listener_.port()),
                                 -1, 200) != 0) {
      return;
    }
  }
  ADD_FAILURE() << "the accept queue never filled";
}

SilentListener::~SilentListener() {
  for (int client : clients_) platform::CloseSocket(client);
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
    // An error or a zero-byte send ends the write silently, so a short write goes unreported.
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

void ResetAndClose(int socket) {
  // Linger on with a zero time-out makes close send a reset instead of an orderly shutdown, and
  // unsent data is discarded.
  linger value{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value);
  ::close(socket);
}

std::size_t BytesWaiting(int socket) {
  int count = 0;
  // A failing ioctl or a non-positive count both answer 0.
  return ::ioctl(socket, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::vector<int> ConnectedSocketsOnPort(int port) {
  std::vector<int> sockets;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened yields an empty loop. Descriptors
  // that are not sockets fail GetSocketName. Requiring a peer address drops the listening socket
  // that shares the port.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int descriptor = std::stoi(entry.path().filename().string());
    std::string address;
    std::uint16_t own = 0;
    std::uint16_t peer = 0;
    if (platform::GetSocketName(descriptor, address, own) && own == port &&
        platform::GetPeerAddress(descriptor, address, peer)) {
      sockets.push_back(descriptor);
    }
  }
  return sockets;
}

bool SendBufferFull(int socket) {
  pollfd entry{socket, POLLOUT, 0};
  // A zero-timeout poll that answers 0 means POLLOUT is not ready; a poll error (-1) counts as not
  // full.
  return ::poll(&entry, 1, 0) == 0;
}

void RecordingReceiver::OnReceive(CNetObject* object) {
  // The callback runs before the lock is taken, so it can call Texts or Count without blocking on
  // mutex_.
  if (onReceive) onReceive(object);
  const Msg* msg = AsMsg(object);
  std::lock_guard<std::mutex> guard(mutex_);
  texts_.push_back(msg != nullptr ? msg->ToString() : std::string("?"));
  // A non-Msg object is still recorded, as "?" and an empty Msg, so texts_ and messages_ stay the
  // same length and in step.
  messages_.push_back(msg != nullptr ? Msg(*msg) : Msg());
  changed_.notify_all();
}

void RecordingReceiver::OnDisconnected() {
  losses_.fetch_add(1);
  std::lock_guard<std::mutex> guard(mutex_);
  // Notifying under the mutex means the wakeup cannot fall between a waiter's predicate check and
  // its wait.
  changed_.notify_all();
}

int RecordingReceiver::IsLastObject(CNetObject* object) {
  const Msg* msg = AsMsg(object);
  // An empty lastAction never answers 1.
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
  // Answers true at once if the count is already reached, and false if the time-out passes first.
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
  // "silent" still counts the registration but sends no answer; otherwise the reply goes on
  // transport "1099" to the registering id.
  if (answer_ == "silent") return;
  Event answer("RAS", "1", answer_);
  server_.Send(&answer, "1099", msg->GetObjId());
}

ReadLoop::ReadLoop(NetTransport& channel)
    : channel_(channel), thread_([this] {
        threadId_.store(relio::test::CurrentThreadId());
        // The loop spins until ReceivePending answers 0; ended_ is set only after that.
        while (channel_.ReceivePending() != 0) {
        }
        ended_.store(true);
      }) {}

ReadLoop::~ReadLoop() {
  if (thread_.joinable() && !ended_.load()) channel_.SetFlagsAndClose(NetTransport::kClosingOwnSide);
  Join();
}

void ReadLoop::Join() {
  if (thread_.joinable()) thread_.join();
}

bool ReadLoop::WaitUntilBlocked() const {
  // threadId_ stays 0 until the thread starts, so its id must be published before its state can be
  // checked.
  return relio::test::WaitUntil([this] { return threadId_.load() != 0; }) &&
         WaitUntilPolling(threadId_.load());
}

bool WaitUntilPolling(pid_t thread) {
  return relio::test::WaitUntil(
      [thread] { return relio::test::WaitOf(thread) == relio::test::ThreadWait::poll; });
}

}  // namespace nettest
