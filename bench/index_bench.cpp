// The semantic source index on generated workspaces of about 10,000 and
// 100,000 lines: building the index, and answering definition, references
// and workspace-symbol queries on a built index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "internal/compiler/semantic_source_index.h"
#include "tests/support/model_gen.h"

namespace {

using kiv::compiler::SourceFile;

// Counts newline characters, so a final line without one is not counted.
size_t countLines(const std::vector<SourceFile>& sources) {
  size_t n = 0;
  for (const auto& s : sources) n += static_cast<size_t>(std::count(s.Text.begin(), s.Text.end(), '\n'));
  return n;
}

// A generated workspace of at least `lines` lines over `files` files.
const std::vector<SourceFile>& workspace(size_t lines) {
  // Workspaces are cached per requested line count for the whole process, and std::map keeps the
  // returned references valid as more sizes are added.
  static std::map<size_t, std::vector<SourceFile>> made;
  auto it = made.find(lines);
  if (it != made.end()) return it->second;
  // Measure the generator's bytes per line once, then aim for the count.
  std::vector<SourceFile> probe;
  // A 1 MiB probe over 4 files gives the bytes per line; if it held 20,000 lines that is about
  // 52.4, so a target of 10,000 lines starts at about 524,000 bytes.
  for (auto& [p, t] : kiv::bench::generateModelFiles(1 << 20, 4)) probe.push_back({p, t});
  const double bytesPerLine = double(1 << 20) / double(countLines(probe));
  // Workspaces of 50,000 lines or more are split over 64 files, smaller ones over 16.
  const size_t files = lines >= 50000 ? 64 : 16;
  size_t bytes = size_t(double(kiv::bench::scaled(lines)) * bytesPerLine);
  std::vector<SourceFile> sources;
  // Regenerates the whole workspace with 5% more bytes each time until it reaches the scaled line
  // count, so the result has at least that many lines.
  for (;;) {
    sources.clear();
    for (auto& [p, t] : kiv::bench::generateModelFiles(bytes, files)) sources.push_back({p, t});
    if (countLines(sources) >= kiv::bench::scaled(lines)) break;
    bytes += bytes / 20;
  }
  return made.emplace(lines, std::move(sources)).first->second;
}

const kiv::compiler::SemanticSourceIndex& builtIndex(size_t lines) {
  static std::map<size_t, std::unique_ptr<kiv::compiler::SemanticSourceIndex>> built;
  // operator[] inserts an empty slot on first use, so each size's index is built once and shared
  // by the query benchmarks.
  auto& slot = built[lines];
  if (!slot) {
    slot = std::make_unique<kiv::compiler::SemanticSourceIndex>(kiv::compiler::NewSemanticSourceIndex(workspace(lines)));
  }
  return *slot;
}

// Positions on names: every reference's name and every declaration's name,
// a bounded sample of each.
std::vector<kiv::compiler::SemanticSourceRange> samplePositions(const kiv::compiler::SemanticSourceIndex& idx,
                                                                std::string_view role, size_t count) {
  std::vector<kiv::compiler::SemanticSourceRange> out;
  const auto entries = idx.Entries();
  size_t matching = 0;
  for (const auto& e : entries) matching += e.Role == role;
  // Takes every step-th entry of the role; with 25,000 matches and a count of 1000 the step is 25,
  // giving 1000 positions, while 2,500 matches give a step of 2 and 1,250 positions, and fewer
  // matches than the count take them all.
  const size_t step = std::max<size_t>(1, matching / count);
  size_t k = 0;
  for (const auto& e : entries) {
    if (e.Role != role) continue;
    if (k++ % step == 0) out.push_back(e.TokenRange);
  }
  return out;
}

// The index is rebuilt inside the timed loop, and bytes per second are reckoned over all the
// workspace text.
void BM_BuildIndex(benchmark::State& state) {
  const auto& sources = workspace(size_t(state.range(0)));
  size_t entries = 0;
  for (auto _ : state) {
    kiv::compiler::SemanticSourceIndex idx = kiv::compiler::NewSemanticSourceIndex(sources);
    entries = idx.size();
    benchmark::DoNotOptimize(entries);
  }
  size_t bytes = 0;
  for (const auto& s : sources) bytes += s.Text.size();
  state.counters["lines"] = double(countLines(sources));
  state.counters["entries"] = double(entries);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Definition(benchmark::State& state) {
  const auto& idx = builtIndex(size_t(state.range(0)));
  const auto positions = samplePositions(idx, kiv::compiler::kRoleReference, 1000);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    // Cycles through the sampled positions in turn, so each iteration times one query.
    const auto& p = positions[i++ % positions.size()];
    found += idx.DefinitionForPosition(p.File, p.Line, p.Column).has_value();
  }
  benchmark::DoNotOptimize(found);
}

void BM_References(benchmark::State& state) {
  const auto& idx = builtIndex(size_t(state.range(0)));
  const auto positions = samplePositions(idx, kiv::compiler::kRoleDeclaration, 1000);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const auto& p = positions[i++ % positions.size()];
    found += idx.ReferencesForPosition(p.File, p.Line, p.Column, true).size();
  }
  benchmark::DoNotOptimize(found);
}

void BM_WorkspaceSymbol(benchmark::State& state) {
  const auto& idx = builtIndex(size_t(state.range(0)));
  const char* queries[] = {"ord", "Capability1", "zq", "évé"};
  size_t i = 0, found = 0;
  // The four fixed queries are taken in turn, with i % 4 choosing each.
  for (auto _ : state) found += idx.SymbolsForWorkspace(queries[i++ % 4]).size();
  benchmark::DoNotOptimize(found);
}

// Each benchmark runs at 10,000 and 100,000 lines, and the query ones reuse the index built for
// that size.
BENCHMARK(BM_BuildIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Definition)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_References)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkspaceSymbol)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
