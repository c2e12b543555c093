// The console's cost per line, empty and full (4 MiB), hidden and shown with nobody reading the mirror:
// the console buffer beside its earlier form, one text trimmed from the front by whole lines, which moves
// the whole text for every line once it is full.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "ConsoleBuffer.h"

namespace {

// The earlier console: one string, trimmed from the front past the capacity.
class TrimmedTextConsole {
 public:
  explicit TrimmedTextConsole(std::size_t capacity) : m_capacity(capacity) {}
  void Insert(std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.append(text);
    if (m_text.size() <= m_capacity) return;
    const std::size_t excess = m_text.size() - m_capacity;
    const std::size_t lineEnd = m_text.find('\n', excess - 1);
    m_text.erase(0, lineEnd == std::string::npos ? m_text.size() : lineEnd + 1);
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.clear();
  }

 private:
  const std::size_t m_capacity;
  std::mutex m_lock;
  std::string m_text;
};

constexpr std::size_t kCapacity = Relio::ConsoleBuffer::kDefaultCapacity;
// A typical console line.
const std::string kLine =
    "RECV: DIGITAL_INPUT|1204.3|ON|module<relio.mdl>,slave_id<1204>,_TRANSPORT_ID<>\r\n";
// An empty console is cleared after this many lines, far below the capacity.
constexpr int kLinesWhileEmpty = 4096;

template <class Console>
void Fill(Console& console) {
  for (std::size_t size = 0; size < kCapacity + kLine.size(); size += kLine.size()) console.Insert(kLine);
}

template <class Console>
void InsertLine(benchmark::State& state, Console& console, bool full) {
  if (full) Fill(console);
  int sinceClear = 0;
  for (auto _ : state) {
    console.Insert(kLine);
    if (!full && ++sinceClear == kLinesWhileEmpty) {
      state.PauseTiming();
      console.Clear();
      sinceClear = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ConsoleLine(benchmark::State& state) {
  Relio::ConsoleBuffer console;
  if (state.range(1) != 0) console.Show();  // shown, the mirror unread: it fills as well
  InsertLine(state, console, state.range(0) != 0);
}

void BM_ConsoleLineBaselineTrimmedText(benchmark::State& state) {
  TrimmedTextConsole console(kCapacity);
  InsertLine(state, console, state.range(0) != 0);
}

BENCHMARK(BM_ConsoleLine)->ArgNames({"full", "shown"})->Args({0, 0})->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_ConsoleLineBaselineTrimmedText)->ArgNames({"full"})->Arg(0)->Arg(1);

}  // namespace
