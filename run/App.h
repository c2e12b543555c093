#pragma once
// CApp: the runner's application. Start-up (single instance, the main frame with its Slave, the console view
// with the SDK, the connection to the core), the window thread's loop with its user triggers, and the stop.
//
// User triggers: SIGTERM, SIGINT, SIGHUP (the terminal gone) and SIGQUIT exit like "E&xit"; SIGUSR1 and the
// terminal line "show" act as a double click on the notification icon (the console is shown on standard
// output when "DebugLevel" is above 0); "close" hides the console; "clear" empties it, "load FILE" puts a
// file's text in its place, "save FILE" writes its text to a file and "exit" exits, all four only while it
// is shown. With no core at start, a terminal is asked "Core not found. Continue? [y/n]" and its next line
// answers (Yes shows the console, "DebugLevel" permitting); without a terminal the answer is Yes and the
// console stays hidden. The loop serves signals and timers while the question waits.
#include <chrono>
#include <memory>
#include <string>

#include <platform/kernel_objects.h>
#include <platform/message_loop.h>

#include "ConsoleBuffer.h"
#include "messaging/CountedHandles.h"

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
  // The file-open command: the file's text in place of the console's, then the view's initial update
  // again. A file that cannot be read is reported and changes nothing.
  void OnFileOpen(const std::string& path);
  // The save command: the console's text to the file. A failure is reported.
  void OnFileSave(const std::string& path);

 private:
  void OnInputLine(const std::string& line);
  void OnInputEnd();
  void ShowWindow(bool show);
  // Whether "DebugLevel" lets the console be shown (above 0).
  bool MayShowWindow() const;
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
  CountedAs<CMainFrame, Slave> m_pFrame;
  std::unique_ptr<CTerminal> m_pView;
  bool m_windowDestroyed = false;
  bool m_asking = false;  // the start-up question waits for its answer
  std::string m_program = "Relio.run";
};
