#pragma once
// The window thread's message queue: tasks posted from any thread, periodic timers (at most one pending tick
// per timer), signals turned into tasks, lines read from a terminal, and a bounded writer to standard output
// that never blocks the loop. Run() serves them on the calling thread until Quit. Beside it, the names of the
// signals a program serves there and a call that keeps a broken pipe from ending the process.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The signals a program hands to MessageLoop::OnSignal, by what they ask: an interrupt from the terminal
// (Ctrl-C), a request to end, the terminal gone (its window closed, the line hung up), the terminal's quit
// key (Ctrl-\ on most terminals), and the first signal left to the program's own use.
inline constexpr int kInterruptSignal = SIGINT;
inline constexpr int kTerminateSignal = SIGTERM;
inline constexpr int kHangUpSignal = SIGHUP;
inline constexpr int kQuitSignal = SIGQUIT;
inline constexpr int kUserSignal = SIGUSR1;

// From now on, for the whole process, a write to a pipe or socket that nobody reads any more fails (EPIPE)
// instead of ending the process.
void IgnoreBrokenPipe();
// From now on, for the whole process, a write past the process's file-size limit fails (EFBIG) instead of
// ending the process: a file written from received content then fails as a full disk does.
void IgnoreFileSizeLimit();
// Whether `signal` is ignored in this process now, as a process started with it ignored has it (`nohup`
// starts a program with SIGHUP ignored, so that it outlives its terminal).
bool IsSignalIgnored(int signal);

// The longest line MessageLoop::ReadLines takes, and what it calls, when given, for each longer line instead
// (once, when the line's end came). No part of a longer line is ever taken for a line.
struct LineLimit {
  std::size_t longest = 4096;  // bytes before the line feed, a carriage return included
  std::function<void()> onTooLong;
};

class MessageLoop {
 public:
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs `task` on the loop's thread, after the tasks posted before it. Any thread.
  void Post(std::function<void()> task);
  // Calls `tick` every `period` on the loop's thread; replaces a timer of the same id. Loop thread only.
  void SetTimer(unsigned id, std::chrono::milliseconds period, std::function<void()> tick);
  void KillTimer(unsigned id);
  // Turns `signal` into `handler` run on the loop's thread. The signal's handler only records it, so it is
  // safe to receive at any moment; a signal received before Run is served when Run starts. Loop thread.
  void OnSignal(int signal, std::function<void()> handler);
  // Reads `fd` (a terminal or a pipe) line by line while the loop runs; each line, without its end ("\n" or
  // "\r\n"), goes to `onLine`. End of input ends the last line too, when it has no line feed of its own (a
  // word typed before Ctrl-D twice), then stops the reading and calls `onEnd` when given.
  void ReadLines(int fd, std::function<void(const std::string&)> onLine, std::function<void()> onEnd = {},
                 LineLimit limit = {});
  // Writes to `fd` what the owner has for it, as far as `fd` takes it without waiting: when all it took
  // before is written and `pending` says there is more, it takes the next piece with `take(piece)` (at most
  // `piece` bytes). So the loop holds one piece at most; what waits beyond it stays with the owner.
  void WriteWhenReady(int fd, std::function<bool()> pending, std::function<std::string(std::size_t)> take,
                      std::size_t piece = 64u << 10);
  // Wakes the loop so that it looks at the writer again. Any thread.
  void Wake();

  // Serves everything until Quit; returns the code given to Quit.
  int Run();
  // Ends Run after the current task. Any thread.
  void Quit(int code);

  // The time-out of the loop's wait for a timer due in `untilDue`: whole milliseconds rounded up (0 when due,
  // INT_MAX at most), so that the loop sleeps through the last part of a millisecond instead of polling
  // without pause until the timer is due.
  static int WaitMilliseconds(std::chrono::steady_clock::duration untilDue);

 private:
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    std::function<void()> tick;
  };
  void RunPosted();
  void RunSignals();
  void RunDueTimers();
  void ReadInput();
  void FlushOutput();

  int wakeFd_ = -1;
  std::mutex lock_;  // guards posted_, quit_ and code_
  std::vector<std::function<void()>> posted_;
  bool quit_ = false;
  int code_ = 0;
  std::map<unsigned, Timer> timers_;
  std::map<int, std::function<void()>> signals_;
  void EndInputLine();

  int inputFd_ = -1;
  std::string inputText_;      // the line read so far
  bool skippingLine_ = false;  // inside a line longer than the limit
  std::function<void(const std::string&)> onLine_;
  std::function<void()> onEnd_;
  LineLimit inputLimit_;
  int outputFd_ = -1;
  std::function<bool()> outputPending_;
  std::function<std::string(std::size_t)> outputTake_;
  std::string outputText_;  // the piece taken and not yet written
  std::size_t outputPiece_ = 0;
};

}  // namespace platform
