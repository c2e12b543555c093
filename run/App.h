#pragma once
// CApp: the runner's application. Start-up (single instance, the main frame with its Slave, the console view
// with the SDK, the connection to the core), the window thread's loop with its user triggers, and the stop.
//
// User triggers: SIGTERM and SIGINT exit like "E&xit"; SIGUSR1 and the terminal line "show" act as a double
// click on the notification icon (the console is shown on standard output when "DebugLevel" is above 0);
// "close" hides the console; "clear" empties it and "exit" exits, both only while it is shown. With no core
// at start, a terminal is asked "Core not found. Continue? [y/n]" and its next line answers; the loop serves
// signals and timers while it waits.
#include <chrono>
#include <memory>
#include <string>

#include <platform/kernel_objects.h>
#include <platform/message_loop.h>

#include "ConsoleBuffer.h"

class CMainFrame;
class CTerminal;

class CApp {
 public:
  static constexpr int kExitThreadMessage = 3024;

  CApp();
  ~CApp();
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // The whole life of the program: 0 after a normal exit, 1 when start-up failed.
  int Run(int argc, char** argv);

  bool InitInstance(int argc, char** argv);
  int ExitInstance();
  // "E&xit" and thread message 3024: the exit flag, then WM_CLOSE.
  void OnAppExit();
  // WM_CLOSE: with the exit flag the frame and the view are destroyed and the loop ends; else the window
  // hides.
  void OnClose();
  // The notification icon's double click.
  void OnTrayNotify();
  // "&Clear": empties the console and runs the view's initial update again.
  void OnFileNew();

 private:
  void OnInputLine(const std::string& line);
  void OnInputEnd();
  void ShowWindow(bool show);
  // Frame first, then the view.
  void DestroyWindow();
  // "Core not found. Continue?": on a terminal the question is printed and answered by the next line
  // (OnAnswer) while the loop serves signals and timers; without one the answer is Yes.
  void AskContinue();
  void PrintQuestion();
  // Yes shows the console; No ends the runner with exit code 1; anything else asks again.
  void OnAnswer(const std::string& answer);
  // A start-up failure or the reason for a non-zero exit, on standard error whatever the log level.
  void Complain(const std::string& reason) const;

  platform::MessageLoop m_loop;
  Relio::ConsoleBuffer m_console;
  platform::HANDLE m_hInstanceEvent = nullptr;
  int m_bExit = 0;
  std::string m_slaveName;
  CMainFrame* m_pFrame = nullptr;  // counted reference
  std::unique_ptr<CTerminal> m_pView;
  bool m_windowDestroyed = false;
  bool m_asking = false;  // the start-up question waits for its answer
  std::string m_program = "Relio.run";
};
