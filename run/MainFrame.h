#pragma once
// CMainFrame: the runner's main window and its link to the core, the Slave. It starts the reconnection timer,
// hands every message from the core to the console view's dispatcher, sends the view's events to the core,
// and on destruction closes the Slave (unregistering from the core) before the view is torn down.
//
// The frame is counted like every Slave: it lives on while a transport still holds it, after the window.
#include <chrono>
#include <string>

#include "DeliveryGate.h"
#include "IMsgSender.h"
#include "messaging/Slave.h"

namespace platform {
class MessageLoop;
}
class CTerminal;

class CMainFrame : public Slave, public Relio::IMsgSender {
 public:
  static constexpr unsigned kReconnectTimer = 13;
  static constexpr std::int32_t kReconnectPeriod = 10000;

  CMainFrame(const std::string& slaveName, platform::MessageLoop& loop,
             std::chrono::milliseconds timerPeriod);

  void SetView(CTerminal* view) { m_pView = view; }
  // Starts the reconnection timer and logs "Relio STARTED"; 0.
  int OnCreate();
  // Connects to the core at the configured address; non-zero when a transport is current afterwards.
  int ConnectToCore();
  // Timer 13: looks after the view's boards (CTerminal::CheckBoards), then reconnects while the Slave has no
  // current transport.
  void OnTimer(unsigned id);
  // Stops the timer, closes the Slave with unregistration, turns later deliveries away and logs
  // "Relio STOPPED".
  void OnDestroy();

  // Every message from the core, on the transport's receiving thread: to the view's dispatcher.
  void OnMessage(Msg* message) override;
  // The view's events to the core (stamped by the Slave).
  using Slave::Send;
  int Send(CNetObject* message) override;

 private:
  ~CMainFrame() override = default;

  platform::MessageLoop& m_loop;
  const std::chrono::milliseconds m_timerPeriod;
  CTerminal* m_pView = nullptr;
  Relio::DeliveryGate m_gate;
};
