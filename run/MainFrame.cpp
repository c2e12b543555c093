/*
 * Drives the runner's link to the core from one periodic timer. Each tick first lets the view
 * check its boards, then tries to connect while the Slave is neither connected nor closed.
 * Messages from the core and the tick's board check both run inside m_gate.Pass. OnDestroy closes
 * that gate only after the Slave is closed.
 */
#include "MainFrame.h"

#include <platform/message_loop.h>

#include "Terminal.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

std::string CoreAddress() {
  // The core's address is the registry value "Core IP Address", or the loopback address while that
  // value is not set.
  return RegistryKey(QivLog::kDefaultRegistryRoot).QueryString("Core IP Address", "127.0.0.1", 10240);
}

}  // namespace

CMainFrame::CMainFrame(const std::string& slaveName, platform::MessageLoop& loop,
                       std::chrono::milliseconds timerPeriod)
    : Slave(slaveName, nullptr, 0), m_loop(loop), m_timerPeriod(timerPeriod) {}

int CMainFrame::OnCreate() {
  m_loop.SetTimer(kReconnectTimer, m_timerPeriod, [this] { OnTimer(kReconnectTimer); });
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogInfo("Relio STARTED");
  return 0;
}

int CMainFrame::ConnectToCore() {
  return Connect(CoreAddress().c_str(), kReconnectPeriod);
}

void CMainFrame::OnTimer(unsigned id) {
  if (id != kReconnectTimer) return;
  // Boards unplugged since the last tick are told gone, and lost boards that are back are opened again;
  // between two deliveries, as the dispatcher alone uses the view's maps.
  m_gate.Pass([&] {
    if (m_pView != nullptr) m_pView->CheckBoards();
  });
  // A Slave with a current transport needs nothing, and a closed one is never reopened from here.
  if (IsConnected() || IsClosed()) return;
  if (ConnectToCore() != 0) {
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogInfo("reconnected");
  }
}

void CMainFrame::OnDestroy() {
  m_loop.KillTimer(kReconnectTimer);
  Close(1);
  m_gate.Close();
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogInfo("Relio STOPPED");
}

void CMainFrame::OnMessage(Msg* message) {
  m_gate.Pass([&] {
    if (m_pView != nullptr) m_pView->OnMessage(message);
  });
}

int CMainFrame::Send(CNetObject* message) {
  Msg* msg = AsMsg(message);
  // A message that is not a Msg is not sent, and 0 reports it as not gone out.
  return msg != nullptr ? Slave::Send(msg) : 0;
}
