#include "messaging/TransportSocket.h"

#include <cerrno>

#include "messaging/BackgroundRelease.h"
#include "messaging/RasController.h"
#include "messaging/Reader.h"
#include "messaging/Slave.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

std::atomic<int> TransportSocket::connectAttempts_{1};

namespace {

constexpr std::size_t kNumberRoom = 16;
constexpr std::size_t kAliasRoom = 10240;

std::string RootPath(const char* subKey = nullptr) {
  std::string path = QivLog::kDefaultRegistryRoot;
  if (subKey != nullptr) path += subKey;
  return path;
}

int ReadRootNumber(const char* name, int defaultValue) {
  RegistryKey key(RootPath(), false, platform::KEY_READ);
  const std::string text = key.QueryString(name, nullptr, kNumberRoom);
  return text.empty() ? defaultValue : RegistryKey::DecimalValue(text);
}

}  // namespace

TransportSocket::TransportSocket() : basePort_(ReadBasePort()) {
  connectAttempts_.store(ReadRootNumber("CONNECT_ATTEMPTS", 1));
}

TransportSocket::~TransportSocket() {
  DeleteController();
  SetReader(nullptr);
}

int TransportSocket::ReadBasePort() {
  return ReadRootNumber("OVC", kDefaultBasePort);
}

void TransportSocket::DeleteTransport() {
  Receiver::Release();
}

int TransportSocket::PortFor(const std::string& id, int basePort, std::string* portText) {
  const std::string text = std::to_string(static_cast<long long>(RegistryKey::DecimalValue(id)) + basePort);
  if (portText != nullptr) *portText = text;
  RegistryKey key(RootPath("\\ChangePort"), false, platform::KEY_READ);
  const std::string remapped = key.IsOpen() ? key.QueryString(text, nullptr, kNumberRoom) : std::string();
  return RegistryKey::DecimalValue(remapped.empty() ? text : remapped);
}

int TransportSocket::Connect(const std::string& address, const Msg& message) {
  QivLog::GetProcessLogger()->LogDebug("TS: connecting %s", address.c_str());
  aborted_.store(false);
  std::string resolved = address;
  int routes = -1;
  if (address.find('.') == std::string::npos) {
    RegistryKey dns(RootPath("\\DNS"), false, platform::KEY_READ);
    resolved = dns.IsOpen() ? dns.QueryString(address, nullptr, kAliasRoom) : std::string();
    if (resolved.empty()) return 0;
    RegistryKey ras(RootPath("\\RAS\\") + address, false, platform::KEY_READ);
    if (ras.IsOpen()) {
      const std::string text = ras.QueryString("LANFirst", nullptr, kNumberRoom);
      routes = text.empty() ? 1 : RegistryKey::DecimalValue(text);
    }
    if (const std::string* noras = message.FindParam("noras");
        noras != nullptr && RegistryKey::DecimalValue(*noras) == 1) {
      routes = 1;
    }
  } else {
    routes = GetParam(message, "connection").empty() ? -1 : 0;
  }
  // The controller's own transport has no remote-access step: it would start a controller of its own.
  if (!remoteAccessAllowed_) routes = -1;

  const int attempts = routes < 0 ? 1 : routes + 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (aborted_.load()) return 0;
    if ((routes == 0 || attempt == 1) && TakeRemoteAccessRoute() == 0) return 0;

    // The creator's reference keeps the reader alive while it connects.
    const ReaderReceiverPtr reader(new Reader(static_cast<Receiver*>(this)), false);
    SetReader(reader.get());
    std::string portText;
    const int port = PortFor(GetId(), basePort_, &portText);

    SetConnecting(true);
    int connected = 0;
    const int calls = connectAttempts_.load();
    for (int call = 0; call < calls && connected == 0 && !aborted_.load(); ++call) {
      connected = reader->Channel().Connect(resolved, port);
    }
    const int error = errno;
    SetConnecting(false);

    if (connected != 0 && !aborted_.load() && IsCurrentReader(reader.get())) {
      QivLog::GetProcessLogger()->LogInfo("[TRANSPORT][SOCKET]: connected %s (%s:%d)", address.c_str(),
                                          resolved.c_str(), port);
      SetName(resolved);
      const std::string name = "Reader::" + resolved + ":" + portText;
      const auto stackSize =
          static_cast<std::uint32_t>(RegistryKey::DecimalValue(GetParam(message, "stack_size")));
      if (reader->Create(Thread::CREATE_SUSPENDED, stackSize, name.c_str()) != 0) {
        reader->Resume();
        return 1;
      }
      SetReader(nullptr);
      return 0;
    }
    QivLog::DebugLocation(QivLog::GetProcessLogger(), "src\\Slave", QivLog::BuildStamp(), __LINE__)(
        "[TRANSPORT][SOCKET] Failed to connect to %s:%d. Error: %d.", resolved.c_str(), port, error);
    AutoLock lock(readerLock_);
    if (reader_.get() == reader.get()) reader_.reset();
  }
  return 0;
}

int TransportSocket::TakeRemoteAccessRoute() {
  DeleteController();
  // A reference of its own: a close on another thread may drop the stored one while this thread waits.
  boost::intrusive_ptr<CRasController> controller(new CRasController(), false);
  {
    AutoLock lock(controllerLock_);
    controller_ = controller;
  }
  const int online = controller->WaitForAnswer();
  controller.reset();
  if (online == 0 || aborted_.load()) {
    DeleteController();
    return 0;
  }
  return 1;
}

void TransportSocket::DeleteController() {
  boost::intrusive_ptr<CRasController> controller;
  {
    AutoLock lock(controllerLock_);
    controller.swap(controller_);
  }
  if (controller) controller->Stop();
}

int TransportSocket::Send(CNetObject* object) {
  const ReaderReceiverPtr reader(GetReader(), false);
  return reader ? reader->Channel().Send(object) : 0;
}

int TransportSocket::Close() {
  DeleteController();
  if (IsConnecting()) aborted_.store(true);
  SetReader(nullptr);
  return 1;
}

void TransportSocket::OnDisconnected() {
  QivLog::GetProcessLogger()->LogDebug("TS: disconnected %s", GetName().c_str());
  ReportLost();
}

void TransportSocket::OnReaderLost(Reader& reader) {
  // A reader that was released or replaced (its stream failed before its close) no longer speaks for this
  // transport: its loss must not drop the connection of the reader that came after it.
  if (IsCurrentReader(&reader)) OnDisconnected();
}

void TransportSocket::SetReader(Reader* reader) {
  ReaderReceiverPtr held(reader);
  {
    AutoLock lock(readerLock_);
    if (IsConnecting() && reader == nullptr && reader_) {
      // Aborts a connect that another thread is making on this reader's channel.
      reader_->Channel().Disconnect(0);
    }
    reader_.swap(held);
  }
  // `held` now has the previous reader and releases it outside the lock: the last reference disposes of
  // the reader.
}

int TransportSocket::ReleaseReaderAsync() {
  ReaderReceiverPtr reader;
  {
    AutoLock lock(readerLock_);
    reader.swap(reader_);
  }
  if (!reader) return 0;
  // Without its reader the transport has no connection: the Slave drops it as its current transport, as
  // for a lost stream, so that sends fail and the owner's reconnection takes over. Nothing of that waits
  // for the release.
  ReportLost();
  // The reader's close flushes what was sent through it and may wait for that; the process's exit waits
  // for it (bounded), so what was sent before this call still goes out.
  BackgroundRelease::Run([held = std::move(reader)]() mutable { held.reset(); });
  return 1;
}

bool TransportSocket::IsCurrentReader(const Reader* reader) const {
  AutoLock lock(readerLock_);
  return reader_.get() == reader;
}

Reader* TransportSocket::GetReader() const {
  AutoLock lock(readerLock_);
  return ReaderReceiverPtr(reader_).detach();
}

std::string TransportSocket::GetLocalAddress() const {
  const ReaderReceiverPtr reader(GetReader(), false);
  if (!reader) return std::string();
  std::string text;
  std::uint32_t port = 0;
  reader->Channel().GetLocalName(text, port);
  return text;
}

std::uint32_t TransportSocket::GetThreadId() const {
  const ReaderReceiverPtr reader(GetReader(), false);
  return reader ? reader->Thread::GetThreadId() : 0xFFFFFFFFu;
}
