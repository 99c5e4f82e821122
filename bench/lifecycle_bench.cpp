// Lifecycle checks on one large lifecycle: a capability whose lifecycle has
// N states in chains of diamonds, every diamond looping back to the first
// state, with event transitions from a contributor and waiting steps, and an
// end state after the last diamond. The checks (reachability, dead ends,
// ambiguity and the terminal search) must take time linear in N: doubling
// the states about doubles the time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/compiler/compiler.h"

namespace {

std::string lifecycleModel(int states) {
  const int diamonds = states / 4;
  std::string s =
      "language kiv 1.1\n"
      "actor Customer is human\n"
      "shape Order {\n  id: Text\n}\n"
      "event Ready is Order\n"
      "capability Feeder {\n  intent Order from Customer\n  outcome Fed\n  events {\n    emits Ready\n  }\n"
      "  when {\n    always Fed\n  }\n}\n"
      "capability Flow {\n  intent Order from Customer\n  outcomes {\n    Go\n    Back\n    Skip\n  }\n"
      "  rules {\n    a: x > 1\n    b: y > 1\n  }\n"
      "  when {\n    a violated then Back\n    b violated then Skip\n    otherwise then Go\n  }\n"
      "  lifecycle {\n    begin J0\n    contributors { Feeder }\n    end T\n";
  s.reserve(static_cast<size_t>(states) * 160);
  auto name = [](char prefix, int i) {
    std::string n(1, prefix);
    n += std::to_string(i);
    return n;
  };
  for (int i = 0; i < diamonds; ++i) {
    const std::string j = name('J', i), l = name('L', i), r = name('R', i), m = name('M', i), next = name('J', i + 1);
    s += "    step " + j + " {\n      kind active\n    }\n";
    s += "    step " + l + " waits for event Ready from Feeder\n";
    s += "    step " + r + "\n    step " + m + "\n";
    s += "    move " + j + " to " + l + " on outcome Go\n";
    s += "    move " + j + " to " + r + " on outcome Skip\n";
    s += "    move " + l + " to " + m + " on event Ready from Feeder\n";
    s += "    move " + r + " to " + m + " on outcome Go\n";
    s += "    move " + m + " to " + next + " on outcome Go\n";
    s += "    move " + m + " to J0 on outcome Back\n";
  }
  s += "    step " + name('J', diamonds) + "\n    move " + name('J', diamonds) + " to T on outcome Go\n  }\n}\n";
  return s;
}

void BM_CheckLifecycle(benchmark::State& state) {
  const std::vector<kiv::compiler::SourceFile> sources = {
      {"flow.kiv", lifecycleModel(static_cast<int>(state.range(0)))}};
  size_t diagnostics = 0;
  for (auto _ : state) {
    const kiv::compiler::CheckResult r = kiv::compiler::CheckSources(sources);
    diagnostics = r.Diagnostics.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.SetComplexityN(state.range(0));
}

void BM_CompileLifecycle(benchmark::State& state) {
  const std::vector<kiv::compiler::SourceFile> sources = {
      {"flow.kiv", lifecycleModel(static_cast<int>(state.range(0)))}};
  for (auto _ : state) {
    kiv::compiler::Result r = kiv::compiler::CompileSources(sources);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CheckLifecycle)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileLifecycle)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
