// Reading a dialog template of N controls: the panel resource reader, which keeps the ids it has seen in a
// set, beside its earlier form, which looked every new id up in the controls read so far (quadratic).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/PanelResources.h"

namespace {

std::string DialogOf(std::int64_t controls) {
  std::string text = "DIALOG D 9 9 \"f\" 8\n";
  for (std::int64_t id = 0; id < controls; ++id) text += "EDIT " + std::to_string(id) + " 1 1 1 1 \"\"\n";
  return text + "END\n";
}

// The earlier form: each control line parsed, then its id looked up among the controls before it.
host::PanelTemplate ReadWithLookups(const std::string& text) {
  host::PanelTemplate dialog;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the DIALOG header
  int number = 1;
  while (std::getline(lines, line) && line != "END") {
    dialog.controls.push_back(host::ParseControlLine(line, ++number));
    const int id = dialog.controls.back().id;
    if (id != host::kNoControlId && dialog.Find(id) != &dialog.controls.back())
      throw std::runtime_error("control id used twice");
  }
  return dialog;
}

void BM_ReadDialog(benchmark::State& state) {
  const std::string text = DialogOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(host::ParsePanelResources(text));
  state.SetComplexityN(state.range(0));
}

void BM_ReadDialogEarlierForm(benchmark::State& state) {
  const std::string text = DialogOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ReadWithLookups(text));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ReadDialog)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadDialogEarlierForm)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
