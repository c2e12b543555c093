/*
 * Controls a separately started RAS program over a local socket transport. Construction starts the
 * program beside the executable if its named event does not exist, then waits the configured
 * settle time, reads the core address from the registry and connects. Incoming ONLINE and ERROR
 * actions and transport loss signal answer_, and WaitForAnswer turns that signal into the online_
 * state. Timings are process-wide and shared by every controller under one mutex.
 */
#include "messaging/RasController.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <platform/child_process.h>
#include <platform/kernel_objects.h>
#include <platform/process_info.h>

#include "messaging/TransportSocket.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

// Function-local statics give every controller one lock and one Timings copy, built on first use.
std::mutex& TimingsLock() {
  static std::mutex lock;
  return lock;
}

CRasController::Timings& StoredTimings() {
  static CRasController::Timings timings;
  return timings;
}

// Falls back to "refused" for any check value the switch does not name.
const char* CheckText(platform::ProgramCheck check) {
  switch (check) {
    case platform::ProgramCheck::ok:
      return "ok";
    case platform::ProgramCheck::missing:
      return "missing";
    case platform::ProgramCheck::notRegular:
      return "not a regular file";
    case platform::ProgramCheck::notExecutable:
      return "not executable";
    case platform::ProgramCheck::writableByOthers:
      return "writable by group or others";
    case platform::ProgramCheck::foreignOwner:
      return "owned by another user";
  }
  return "refused";
}

// The event exists only once the program has created it; opening it just tests that, and the
// handle is closed at once.
bool ProgramEventExists() {
  platform::HANDLE event = platform::OpenEventA(platform::SYNCHRONIZE, false, CRasController::kProgramEvent);
  if (event == nullptr) return false;
  platform::CloseHandle(event);
  return true;
}

}  // namespace

void CRasController::SetTimings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(TimingsLock());
  StoredTimings() = timings;
}

CRasController::Timings CRasController::GetTimings() {
  std::lock_guard<std::mutex> guard(TimingsLock());
  return StoredTimings();
}

// The transport is set to refuse remote access before it is added under kTransportId.
CRasController::CRasController() : Slave(std::string(), nullptr, 0) {
  const TransportPtr transport = NewTransport<TransportSocket>();
  static_cast<TransportSocket*>(transport.get())->SetRemoteAccessAllowed(false);
  AddTransport(transport, kTransportId);

  // If the program is neither running nor startable, the slave is closed and the controller stays
  // offline.
  if (!StartProgramIfAbsent()) {
    Close(0);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(GetTimings().settleMs));
  // answer_ is cleared before connecting, so WaitForAnswer reacts only to signals from this
  // connection.
  answer_.Reset();
  RegistryKey key(QivLog::kDefaultRegistryRoot, false, platform::KEY_READ);
  const std::string address = key.QueryString("Core IP Address", "127.0.0.1", 10240);
  // 10000 is the reconnect period handed to Slave::Connect, which returns nonzero once a transport
  // connected and registered.
  if (Connect(address.c_str(), 10000) != 0) {
    online_.store(1);
    // The link may have broken before the flag was set: its loss must not be undone.
    if (linkLost_.load()) online_.store(0);
  } else {
    Close(0);
  }
}

// Signalling answer_ after closing wakes any thread blocked in WaitForAnswer.
CRasController::~CRasController() {
  Close(1);
  answer_.Set();
}

// Returns true when the event already exists or cannot be created. Otherwise the probe event is
// closed again and the program is started.
bool CRasController::StartProgramIfAbsent() {
  platform::HANDLE event = platform::CreateEventA(nullptr, true, false, kProgramEvent);
  if (event == nullptr) return true;
  const bool existed = platform::GetLastError() == platform::ERROR_ALREADY_EXISTS;
  platform::CloseHandle(event);
  if (existed) return true;

  // Only the program beside this executable, never one found through the search path or the current folder,
  // and never one beside a path the environment names (the test override of the executable path).
  std::string path = platform::GetRunningExecutablePath();
  const std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos) return false;
  path = path.substr(0, slash) + "/RAS.run";
  const platform::ProgramCheck check = platform::CheckProgramFile(path);
  if (check != platform::ProgramCheck::ok) {
    QIV_DEBUG_LOCATION("RAS: refusing to start %s: %s", path.c_str(), CheckText(check));
    return false;
  }
  std::shared_ptr<platform::ChildState> child;
  if (platform::SpawnProgram(path, child) < 0) return false;
  // The program is up once it holds its event; it may also end before that.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(GetTimings().startWaitMs);
  // Polls every 20 ms until the program's event appears. It gives up when the child has exited or
  // startWaitMs has passed; for example, 5000 ms allows about 250 polls.
  while (!ProgramEventExists()) {
    if (child->exited.load() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Returns 0 when offline or when no answer comes within answerWaitMs. Otherwise it consumes the
// signal and returns online_, which an ERROR has already set to 0.
int CRasController::WaitForAnswer() {
  if (online_.load() == 0) return 0;
  if (!answer_.Wait(GetTimings().answerWaitMs)) {
    // No answer in time counts as "ERROR".
    online_.store(0);
    return 0;
  }
  answer_.Reset();
  return online_.load();
}

void CRasController::Stop() {
  Close(1);
  answer_.Set();
}

// Both ONLINE and ERROR wake WaitForAnswer, but only ERROR changes online_. Every action is then
// passed to OnAction, which does nothing here.
void CRasController::OnMessage(Msg* message) {
  const std::string action = message->GetAction();
  if (action == "ONLINE") {
    answer_.Set();
  } else if (action == "ERROR") {
    online_.store(0);
    answer_.Set();
  }
  OnAction(action);
}

// linkLost_ is set before online_ is cleared, so a constructor that sets online_ afterwards sees
// the loss and clears it again.
void CRasController::OnTransportLost() {
  Slave::OnTransportLost();
  linkLost_.store(true);
  online_.store(0);
  answer_.Set();
}

void CRasController::OnAction(const std::string&) {}
