/*
 * Client side of the messaging link. A reference-counted slave holds transports, connects through
 * the first that both connects and accepts its registration, and keeps that one as current_.
 * stateLock_ guards current_; the transport list is changed under both stateLock_ and listLock_,
 * and Disconnect uses listLock_ alone to abort a connect that holds the state lock. deliveryLock_
 * lets Close wait for a delivery in progress. Run retries connecting when nothing is current, then
 * waits the reconnect period on closeEvent_. Outgoing messages carry slave_id, and SendAsync
 * queues sends on one shared FIFO thread.
 */
#include "messaging/Slave.h"

#include <cctype>
#include <mutex>
#include <regex>

#include <platform/computer_name.h>
#include <platform/process_info.h>

#include "messaging/Event.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/FifoThreadProcessor.h"
#include "runtime/TimeStamp.h"

namespace {

constexpr const char* kVersion = "1,0,0,0";

// Guards every Slave's asynchronous sender.
std::mutex& AsyncSenderLock() {
  static std::mutex lock;
  return lock;
}

template <typename... Arguments>
void LogDebug(const char* format, Arguments... arguments) {
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogDebug(format, arguments...);
}

}  // namespace

// The id and full name come from the name and computer name; a failed or empty computer name is
// only logged.
Slave::Slave(const std::string& name, Receiver* owner, int closeOnLost)
    : owner_(owner), closeOnLost_(closeOnLost) {
  moduleName_ = ModuleNameOf(platform::GetExecutablePath());
  if (!platform::GetComputerNameA(computerName_, kComputerNameRoom)) {
    QIV_DEBUG_LOCATION("Get ComputerName FAILED");
  }
  if (computerName_.empty()) QIV_DEBUG_LOCATION("Unable to Get ComputerName");
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
    logger->LogInfo("Slave constructed with ComputerName %s", computerName_.c_str());
  }
  BuildNames(name, computerName_, slaveId_, fullName_);
}

// Close unregisters and drops every transport before the thread is stopped. The async sender is
// destroyed under the shared lock that SendAsync takes.
Slave::~Slave() {
  Close(1);
  Stop(0);
  std::lock_guard<std::mutex> guard(AsyncSenderLock());
  asyncSender_.reset();
}

// A "[slave_id:X]" tag makes X both id and full name. Otherwise the full name is the computer
// name, followed by a dot and the name when non-empty; "cam" on host PC1 gives "PC1.cam".
void Slave::BuildNames(const std::string& name, const std::string& computerName, std::string& slaveId,
                       std::string& fullName) {
  static const std::regex pattern(R"(\[slave_id:(.+)\])");
  std::smatch match;
  if (std::regex_search(name, match, pattern)) {
    slaveId = match[1].str();
    fullName = slaveId;
    return;
  }
  slaveId = name;
  fullName = name.empty() ? computerName : computerName + "." + name;
}

// Lowercases the part after the last '/', so "/opt/app/Viewer" gives "viewer". A path without '/'
// gives an empty name.
std::string Slave::ModuleNameOf(const std::string& executablePath) {
  const std::size_t separator = executablePath.find_last_of('/');
  if (separator == std::string::npos) return std::string();
  std::string name = executablePath.substr(separator + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void Slave::AddRef() {
  refCount_.Increment();
}

void Slave::Release() {
  if (refCount_.Decrement()) delete this;
}

bool Slave::WaitUntilReleasedTo(std::int32_t count, std::chrono::milliseconds timeout) {
  return refCount_.WaitUntilAtMost(count, timeout);
}

// A null transport is ignored. Both locks are taken in the same order as Close: state first, then
// list.
void Slave::AddTransport(TransportPtr held, const std::string& id) {
  if (!held) return;
  held->SetOwner(this);
  held->SetId(id);
  AutoLock state(stateLock_);
  AutoLock list(listLock_);
  transports_.push_back(std::move(held));
}

int Slave::Connect(const char* address, std::int32_t period) {
  if (address == nullptr) return ConnectWith(nullptr, period);
  Msg message;
  {
    AutoLock state(stateLock_);
    for (const TransportPtr& transport : transports_) message.SetParam(transport->GetTypeName(), address);
  }
  return ConnectWith(&message, period);
}

int Slave::ConnectWith(const Msg* connectionMessage, std::int32_t period) {
  // The owner reference is taken before the state lock and held for the OnConnected callback.
  const ReceiverPtr owner(GetOwner(), false);
  AutoLock state(stateLock_);
  reconnectPeriod_.store(period);
  // Returns 1 at once when already connected and 0 once closed; the period is stored in either
  // case.
  if (current_ != nullptr) return 1;
  if (closed_.load()) return 0;
  // A null message keeps the stored one, which lets Run reconnect with the last address.
  if (connectionMessage != nullptr && !connectionMessage->IsEqual(connectionMessage_)) {
    connectionMessage_ = *connectionMessage;
  }
  const Msg message(connectionMessage_);
  // The list cannot change meanwhile: AddTransport and Close take the state lock.
  for (const TransportPtr& transport : transports_) {
    const std::string address = GetParam(message, transport->GetTypeName());
    // Transports are tried in the order they were added, each with the address stored under its
    // type name.
    if (transport->Connect(address, message) == 0) continue;
    LogDebug("SL: connected %s", ("Slave " + fullName_ + " - " + label_).c_str());
    current_ = transport;
    if (Register() == 0) {
      // A core that never heard of this slave would not serve it: try the next transport.
      QIV_DEBUG_LOCATION("SL: slave %s - %s registration failed over %s", fullName_.c_str(), label_.c_str(),
                         transport->GetTypeName().c_str());
      DropCurrent();
      continue;
    }
    if (owner) {
      // The state lock is released around OnConnected so the owner may call back into this Slave.
      state.Unlock();
      owner->OnConnected(label_);
      state.Lock();
    }
    break;
  }
  return current_ != nullptr ? 1 : 0;
}

// Needs a non-null current_, which SendRegistration checks. Full registrations add version, date,
// time and whether the SOCKET address is this machine.
void Slave::BuildRegistration(Msg& event, bool full) const {
  if (full) {
    event.SetParam("version", kVersion);
    event.SetParam("ver_type", versionType_);
    TimeStamp now;
    now.SetLocalNow();
    event.SetParam("date", now.FormatDate(1));
    event.SetParam("time", now.FormatTime(0));
  }
  event.SetParam("TRANSPORT_TYPE", current_->GetTypeName());
  event.SetParam("TRANSPORT_ID", current_->GetId());
  for (const TransportPtr& transport : transports_)
    event.SetParam(transport->GetTypeName(), transport->GetLocalAddress());
  if (full) {
    const std::string socketAddress = GetParam(connectionMessage_, "SOCKET");
    const bool local = socketAddress == "127.0.0.1" || socketAddress == computerName_;
    event.SetParam("local_connection", local ? "1" : "0");
  }
  event.SetParam("module", moduleName_);
}

int Slave::Register() {
  return SendRegistration(true);
}

int Slave::Unregister() {
  return SendRegistration(false);
}

// Returns 0 without a current transport; otherwise returns the send result. true sends CONNECTED,
// false sends DISCONNECTED.
int Slave::SendRegistration(bool connected) {
  AutoLock state(stateLock_);
  if (current_ == nullptr) return 0;
  Event event("SLAVE", fullName_, connected ? "CONNECTED" : "DISCONNECTED");
  BuildRegistration(event, connected);
  LogDebug("SL: slave %s - %s %s %s", fullName_.c_str(), label_.c_str(),
           connected ? "registred" : "unregistred", event.ToString().c_str());
  return Send(&event);
}

int Slave::Send(Msg* message) {
  if (message == nullptr) return 0;
  message->SetParam("slave_id", fullName_);
  const std::string& action = message->GetAction();
  // Registration events already get module from BuildRegistration.
  if (action != "CONNECTED" && action != "DISCONNECTED") message->SetParam("module", moduleName_);
  return SendLocked(message);
}

// A failed send sets lost_ but keeps current_; sendLock_ is taken inside the state lock.
int Slave::SendLocked(CNetObject* object) {
  AutoLock state(stateLock_);
  if (current_ == nullptr) return 0;
  int result = 0;
  {
    AutoLock send(sendLock_);
    result = current_->Send(object);
  }
  if (result == 0) lost_.store(1);
  return result;
}

void Slave::SendAsync(CNetObject* object) {
  if (object == nullptr) return;
  std::lock_guard<std::mutex> guard(AsyncSenderLock());
  // The FIFO thread is created and started on first use and shared by later calls.
  if (!asyncSender_) {
    asyncSender_ = std::make_unique<ThreadRoutines::FifoThreadProcessor>();
    asyncSender_->Start();
  }
  // The task owns its reference, also when it is destroyed without running.
  asyncSender_->Post([this, held = NetObjectPtr(object)] { SendLocked(held.get()); });
}

// Order: abort connects, set closeEvent_ so Run's wait ends, stop the thread, then unregister and
// drop current_. Resetting the event afterwards lets a later Run reconnect.
void Slave::Disconnect(int unregister) {
  {
    // Aborts a connect under way on another thread, which holds the state lock meanwhile.
    AutoLock list(listLock_);
    for (const TransportPtr& transport : transports_) {
      if (transport->IsConnecting()) transport->Close();
    }
  }
  closeEvent_.Set();
  Stop(0);
  AutoLock state(stateLock_);
  if (current_ != nullptr) {
    if (unregister != 0) Unregister();
    DropCurrent();
  }
  closeEvent_.Reset();
  LogDebug("SL: disconnected slave %s - %s", fullName_.c_str(), label_.c_str());
}

void Slave::Close(int unregister) {
  // closed_ is set first so ConnectWith and deliveries refuse work; the owner is swapped out so
  // later callbacks find none.
  closed_.store(true);
  {
    ReceiverPtr owner;  // released at the end of the block, after the lock
    AutoLock guard(ownerLock_);
    owner.swap(owner_);
  }
  Disconnect(unregister);
  std::vector<TransportPtr> transports;
  {
    AutoLock state(stateLock_);
    AutoLock list(listLock_);
    transports.swap(transports_);
  }
  for (TransportPtr& transport : transports) {
    transport->SetOwner(nullptr);
    transport.reset();
  }
  // A delivery under way ends before Close returns; later ones find the Slave closed.
  { AutoLock delivery(deliveryLock_); }
  LogDebug("SL: closed slave %s - %s", fullName_.c_str(), label_.c_str());
}

void Slave::DeliverFrom(Transport*, CNetObject* object) {
  AutoLock delivery(deliveryLock_);
  if (closed_.load()) return;
  OnTransportReceive(object);
}

void Slave::LostFrom(Transport* transport) {
  AutoLock delivery(deliveryLock_);
  if (closed_.load()) return;
  // reporting_ names the transport for OnTransportLost and is restored afterwards. A direct call
  // with reporting_ null counts as a loss of the current one.
  Transport* const previous = reporting_;
  reporting_ = transport;
  OnTransportLost();
  reporting_ = previous;
}

void Slave::OnTransportReceive(CNetObject* object) {
  const ReceiverPtr owner(GetOwner(), false);
  if (owner) owner->OnReceive(object);
  if (Msg* message = AsMsg(object)) OnMessage(message);
}

void Slave::OnMessage(Msg*) {}

// Marks lost, then acts only if the reporter is current. It notifies the owner with the lock
// released, sets closeEvent_ when closeOnLost_ is nonzero, and drops current_ only if it still
// qualifies after relocking.
void Slave::OnTransportLost() {
  const ReceiverPtr owner(GetOwner(), false);
  AutoLock state(stateLock_);
  lost_.store(1);
  // A transport reporting its loss is heard only while it is the current one.
  auto reportsCurrent = [this] {
    return current_ != nullptr && (reporting_ == nullptr || reporting_ == current_);
  };
  if (!reportsCurrent()) return;
  if (owner) {
    state.Unlock();
    owner->OnDisconnected();
    state.Lock();
  }
  if (closeOnLost_ != 0) closeEvent_.Set();
  if (reportsCurrent()) DropCurrent();
}

// Needs a non-null current_; the member is cleared before the transport closes.
void Slave::DropCurrent() {
  TransportPtr transport;
  transport.swap(current_);
  transport->Close();
}

int Slave::Run() {
  const std::int32_t period = reconnectPeriod_.load();
  {
    AutoLock state(stateLock_);
    if (current_ == nullptr && !closeEvent_.Peek()) {
      // An attempt counts only when nothing is connected and no close was requested.
      ++attempts_;
      ConnectWith(nullptr, period);
    }
  }
  const bool closed = closeEvent_.Wait(static_cast<std::uint32_t>(period));
  // Ends when closeEvent_ was set during the wait or attempts_ has reached attemptLimit_. With a
  // limit of 3, the pass making the third attempt returns 0 even if it connected.
  return !closed && attempts_ < attemptLimit_ ? 1 : 0;
}

int Slave::IsConnected() const {
  AutoLock state(stateLock_);
  return current_ != nullptr ? 1 : 0;
}

int Slave::IsSharedMemory() const {
  AutoLock state(stateLock_);
  return current_ != nullptr && current_->GetTypeName() == "MMF" ? 1 : 0;
}

std::string Slave::GetLocalAddress() const {
  AutoLock state(stateLock_);
  return current_ != nullptr ? current_->GetLocalAddress() : std::string();
}

std::uint32_t Slave::GetThreadId() const {
  AutoLock state(stateLock_);
  return current_ != nullptr ? current_->GetThreadId() : kNoThreadId;
}

std::string Slave::GetTransportName() const {
  AutoLock state(stateLock_);
  return current_ != nullptr ? current_->GetName() : std::string();
}

int Slave::IsStopRequested() const {
  return closeEvent_.Peek() ? 1 : 0;
}

// Returns the owner with a reference added for the caller to adopt, as ReceiverPtr(GetOwner(),
// false) does; returns null once Close has run.
Receiver* Slave::GetOwner() const {
  AutoLock guard(ownerLock_);
  return ReceiverPtr(owner_).detach();
}

void Slave::SetModuleParam(Msg* message) const {
  if (message != nullptr) message->SetParam("module", moduleName_);
}
