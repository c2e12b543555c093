#include "App.h"

#include <platform/environment.h>
#include <platform/standard_streams.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "CommandLine.h"
#include "ConsoleFile.h"
#include "MainFrame.h"
#include "SingleInstance.h"
#include "Terminal.h"
#include "messaging/TransportMMF.h"
#include "messaging/TransportSocket.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

constexpr const char* kInstanceEvent = "VANTOREL_RELIO";
constexpr const char* kInstanceUnknown = "Cannot tell whether another App Instance runs";
// How long the start tries to create the single-instance event while its creation times out.
constexpr auto kInstanceWait = std::chrono::milliseconds(30000);
constexpr const char* kQuestion = "Core not found. Continue?";
constexpr const char* kTransportId = "1204";
constexpr auto kDefaultTimerPeriod = std::chrono::milliseconds(3000);
// The longest wait at exit for the transports to let go of the Slave.
constexpr auto kSlaveReleaseWait = std::chrono::seconds(2);

// Test hooks: a shorter reconnection period and a shorter wait for the core's answer.
std::chrono::milliseconds MillisecondsFromEnvironment(const char* name, std::chrono::milliseconds fallback) {
  const std::optional<std::string> text = platform::EnvironmentValue(name);
  if (!text || text->empty()) return fallback;
  const long value = std::strtol(text->c_str(), nullptr, 10);
  return value > 0 ? std::chrono::milliseconds(value) : fallback;
}

// "load FILE" or "save FILE": the word, blanks (spaces or tabs), then the file's path, with the blanks
// around it trimmed at both ends alike (an empty path when none is given, which the command reports).
bool FileCommand(const std::string& line, const std::string& word, std::string& path) {
  static constexpr const char* kBlanks = " \t";
  if (line.compare(0, word.size(), word) != 0) return false;
  if (line.size() > word.size() && line[word.size()] != ' ' && line[word.size()] != '\t') return false;
  const std::size_t start = line.find_first_not_of(kBlanks, word.size());
  path = start == std::string::npos ? std::string()
                                    : line.substr(start, line.find_last_not_of(kBlanks) + 1 - start);
  return true;
}

// A typed file name as the runner's messages show it: control characters as \xHH, so that a name refused
// for one cannot drive the terminal or break the log's line.
std::string ShownName(const std::string& path) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0x0f];
    }
  }
  return shown;
}

QivLog::CDebug* Logger() {
  return QivLog::GetProcessLogger();
}

}  // namespace

CApp::CApp() = default;

CApp::~CApp() = default;

int CApp::Run(int argc, char** argv) {
  m_program = Relio::ProgramName(argc > 0 ? argv[0] : nullptr);
  if (!InitInstance(argc, argv)) {
    DestroyWindow();
    ExitInstance();
    return 1;
  }
  const int code = m_loop.Run();
  ExitInstance();
  return code;
}

bool CApp::InitInstance(int argc, char** argv) {
  platform::IgnoreBrokenPipe();     // a closed standard output must not end the runner
  platform::IgnoreFileSizeLimit();  // nor a file (a received one, a log) that reaches the size limit
  QivLog::CDebug* logger = Logger();
  if (logger != nullptr) logger->WriteStartupHeader();

  // A creation that times out tells nothing about another runner: it is tried again within the bound, and
  // a start that stays undecided is reported as such, never as a duplicate.
  const Relio::InstanceEvent instance = Relio::CreateInstanceEvent(
      kInstanceEvent, MillisecondsFromEnvironment("VANTOREL_RUNNER_INSTANCE_WAIT_MS", kInstanceWait),
      [logger] {
        if (logger != nullptr) logger->LogWarning("%s: time-out. Trying again", kInstanceUnknown);
      });
  m_hInstanceEvent = instance.handle;
  const int error = instance.error;
  if (instance.outcome == Relio::InstanceEvent::Outcome::kTimedOut) {
    if (logger != nullptr) logger->LogWarning("%s: time-out. Exit!", kInstanceUnknown);
    Complain(std::string(kInstanceUnknown) + ": creating " + kInstanceEvent + " timed out. Exit!");
    return false;
  }
  if (instance.outcome == Relio::InstanceEvent::Outcome::kFailed && logger != nullptr) {
    logger->LogDebug("%s cannot be created (error %d)", kInstanceEvent, error);
  }
  if (instance.outcome != Relio::InstanceEvent::Outcome::kFirst) {
    if (logger != nullptr) logger->LogWarning("Duplicate App Instance. Exit!");
    if (instance.outcome == Relio::InstanceEvent::Outcome::kFailed) {
      Complain("Duplicate App Instance. Exit! (" + std::string(kInstanceEvent) +
               " cannot be created, error " + std::to_string(error) + ")");
    } else {
      Complain("Duplicate App Instance. Exit! (another runner is running)");
    }
    return false;
  }

  // The slave name: the first argument that is not a flag.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '/' && argv[i][0] != '-') {
      m_slaveName = argv[i];
      break;
    }
  }

  m_loop.OnSignal(platform::kTerminateSignal, [this] { OnAppExit(); });
  m_loop.OnSignal(platform::kInterruptSignal, [this] { OnAppExit(); });
  // The terminal gone and its quit key stop the runner as cleanly as SIGTERM: unregistered, its named
  // objects released and its boards' watchdogs stopped, where the signals' own action would end it at once.
  // A runner started to outlive its terminal (SIGHUP ignored, as by nohup) keeps doing so.
  if (!platform::IsSignalIgnored(platform::kHangUpSignal)) {
    m_loop.OnSignal(platform::kHangUpSignal, [this] { OnAppExit(); });
  }
  m_loop.OnSignal(platform::kQuitSignal, [this] { OnAppExit(); });
  m_loop.OnSignal(platform::kUserSignal, [this] { OnTrayNotify(); });
  if (platform::IsTerminal(platform::kStandardInput)) {
    m_loop.ReadLines(
        platform::kStandardInput, [this](const std::string& line) { OnInputLine(line); },
        [this] { OnInputEnd(); });
  }
  m_console.SetMirrorNotify([this] { m_loop.Wake(); });
  m_loop.WriteWhenReady(
      platform::kStandardOutput, [this] { return m_console.HasMirrorText(); },
      [this](std::size_t piece) { return m_console.TakeMirrorText(piece); });

  // The main frame (the Slave), then the console view, whose initial update creates the SDK.
  m_pFrame.reset(new CMainFrame(m_slaveName, m_loop,
                                MillisecondsFromEnvironment("VANTOREL_RUNNER_TIMER_MS", kDefaultTimerPeriod)),
                 false);  // adopts the reference the new Slave starts with
  m_pFrame->OnCreate();
  m_pView = std::make_unique<CTerminal>(m_console, m_pFrame.get());
  m_pFrame->SetView(m_pView.get());
  m_pView->OnInitialUpdate();
  if (!m_pView->HasSdk()) Complain("Failed to load Dravo: no board is served");

  mmf::Timeouts timeouts;
  timeouts.connected =
      static_cast<std::uint32_t>(MillisecondsFromEnvironment("VANTOREL_RUNNER_CONNECT_WAIT_MS",
                                                             std::chrono::milliseconds(timeouts.connected))
                                     .count());
  m_pFrame->AddTransport(NewTransport<TransportMMF>(timeouts), kTransportId);
  m_pFrame->AddTransport(NewTransport<TransportSocket>(), kTransportId);

  if (m_pFrame->ConnectToCore() != 0) return true;
  AskContinue();
  return true;
}

void CApp::AskContinue() {
  if (!platform::IsTerminal(platform::kStandardInput) || !platform::IsTerminal(platform::kStandardOutput)) {
    // Nobody to ask: the question goes to the log and the runner keeps trying. Nobody to see the console
    // either, so it stays hidden: shown, it would feed standard output (a file, a journal) for the whole
    // run. SIGUSR1 still shows it where "DebugLevel" allows.
    if (QivLog::CDebug* logger = Logger()) logger->LogWarning("%s (no terminal: Yes)", kQuestion);
    return;
  }
  // The answer comes as a terminal line while the loop runs, so that signals and timers are served
  // meanwhile, as around a message box.
  m_asking = true;
  PrintQuestion();
}

void CApp::PrintQuestion() {
  std::printf("%s [y/n] ", kQuestion);
  std::fflush(stdout);
}

void CApp::OnAnswer(const std::string& answer) {
  const char first = answer.empty() ? '\0' : answer[0];
  if (first == 'y' || first == 'Y') {
    m_asking = false;
    if (MayShowWindow()) ShowWindow(true);
  } else if (first == 'n' || first == 'N') {
    // No: the start-up fails.
    m_asking = false;
    Complain("Core not found; not continuing");
    DestroyWindow();
    m_loop.Quit(1);
  } else {
    PrintQuestion();
  }
}

void CApp::Complain(const std::string& reason) const {
  std::fprintf(stderr, "%s: %s\n", m_program.c_str(), reason.c_str());
  std::fflush(stderr);
}

int CApp::ExitInstance() {
  if (m_hInstanceEvent != nullptr) platform::CloseHandle(m_hInstanceEvent);
  m_hInstanceEvent = nullptr;
  if (m_pFrame) {
    // The transports' threads let go of the Slave on their own; wait for them a little before the end.
    m_pFrame->WaitUntilReleasedTo(1, kSlaveReleaseWait);
    m_pFrame.reset();
  }
  return 0;
}

void CApp::OnAppExit() {
  m_bExit = 1;
  m_loop.Post([this] { OnClose(); });
}

void CApp::OnClose() {
  if (m_asking) {
    // Ended while asking: the question's line is closed.
    m_asking = false;
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (m_bExit == 0) {
    ShowWindow(false);  // closing the window only hides it
    return;
  }
  DestroyWindow();
  m_loop.Quit(0);
}

void CApp::DestroyWindow() {
  if (m_windowDestroyed) return;
  m_windowDestroyed = true;
  if (m_pFrame) m_pFrame->OnDestroy();
  if (m_pView != nullptr) {
    m_pView->OnDestroy();
    if (m_pFrame) m_pFrame->SetView(nullptr);
    m_pView.reset();
  }
}

void CApp::OnTrayNotify() {
  if (MayShowWindow()) ShowWindow(true);
}

bool CApp::MayShowWindow() const {
  const std::string level = RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug")
                                .QueryString("DebugLevel", nullptr, 16);
  return std::atoi(level.c_str()) > 0;
}

void CApp::ShowWindow(bool show) {
  if (show) {
    m_console.Show();
  } else {
    m_console.Hide();
  }
}

void CApp::OnFileNew() {
  m_console.Clear();
  if (m_pView != nullptr) m_pView->OnInitialUpdate();
}

void CApp::OnFileOpen(const std::string& path) {
  std::string error;
  if (!Relio::ConsoleFile::Load(m_console, path, error)) {
    const std::string shown = ShownName(path);
    if (QivLog::CDebug* logger = Logger())
      logger->LogWarning("Cannot load '%s': %s", shown.c_str(), error.c_str());
    Complain("cannot load '" + shown + "': " + error);
    return;
  }
  // As after a new document: the view's initial update runs again (the SDK it holds stays).
  if (m_pView != nullptr) m_pView->OnInitialUpdate();
}

void CApp::OnFileSave(const std::string& path) {
  std::string error;
  if (!Relio::ConsoleFile::Save(m_console, path, error)) {
    const std::string shown = ShownName(path);
    if (QivLog::CDebug* logger = Logger())
      logger->LogWarning("Cannot save '%s': %s", shown.c_str(), error.c_str());
    Complain("cannot save '" + shown + "': " + error);
  }
}

void CApp::OnInputEnd() {
  // The end of the input answers the question Yes: the runner goes on trying without anyone to ask.
  if (m_asking) OnAnswer("y");
}

void CApp::OnInputLine(const std::string& line) {
  std::string path;
  if (m_asking) {
    OnAnswer(line);
  } else if (line == "show") {
    OnTrayNotify();
  } else if (line == "close") {
    OnClose();
  } else if (line == "clear" && m_console.IsShown()) {
    OnFileNew();
  } else if (line == "exit" && m_console.IsShown()) {
    OnAppExit();
  } else if (FileCommand(line, "load", path) && m_console.IsShown()) {
    OnFileOpen(path);
  } else if (FileCommand(line, "save", path) && m_console.IsShown()) {
    OnFileSave(path);
  }
}
