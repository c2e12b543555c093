#pragma once
// CRasController: the request to the remote-access program "RAS.run" to bring its link online. A Slave that
// starts the program from the executable's folder when its event "VANTOREL_RAS" is absent, connects to it
// over TCP (transport id "1099"), registers, and waits for an Event whose action is "ONLINE" or "ERROR".
#include <atomic>
#include <cstdint>
#include <string>

#include <platform/local_event.h>

#include "messaging/Slave.h"

class CRasController : public Slave {
 public:
  static constexpr const char* kProgramEvent = "VANTOREL_RAS";
  static constexpr const char* kTransportId = "1099";

  // How long the controller waits: for the started program to create its event, after that before it
  // connects, and for the program's answer. Tests shorten them.
  struct Timings {
    std::uint32_t startWaitMs = 10000;
    std::uint32_t settleMs = 300;
    std::uint32_t answerWaitMs = 30000;
  };
  static void SetTimings(const Timings& timings);
  static Timings GetTimings();

  // Does the whole request; IsOnline then tells whether the program was reached.
  CRasController();
  ~CRasController() override;

  // 0 at once when not online; otherwise waits (bounded) for the answer, resets it and answers the online
  // flag: 1 for "ONLINE", 0 for "ERROR", a lost link or no answer in time.
  int WaitForAnswer();
  int IsOnline() const { return online_.load(); }
  // Closes with unregistration and frees a waiter.
  void Stop();
  void OnMessage(Msg* message) override;
  // The link to the program broke: no answer can come any more, so the controller is not online and a
  // waiter is freed at once.
  void OnTransportLost() override;
  // Every action the program sends; does nothing here.
  virtual void OnAction(const std::string& action);

 private:
  // Starts the program when its event is absent; false when it cannot be started or did not come up.
  bool StartProgramIfAbsent();

  platform::LocalEvent answer_{true, false};
  std::atomic<int> online_{0};
  std::atomic<bool> linkLost_{false};
};
