// Compiler throughput over a generated model of 10 MB: CheckSources (the
// checks alone, as validation runs them), and CompileSources (one file, and
// the same size over 64 files), then writing the IR as JSON to a stream (as
// the command-line program writes it to standard output).
//
//   compile_bench                 Google Benchmark runs (MB/s of source)
//   compile_bench --peak [MB]     one compile + indented IR write in a fresh
//                                 process; prints the peak resident memory
//                                 against the source size
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "internal/compiler/checker.h"
#include "tests/support/model_gen.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/symbols.h"
#include "internal/ir/ir.h"
#include "tests/support/model_gen.h"

namespace {

const size_t kTenMB = kiv::bench::scaled(10u << 20);

// A stream that only counts what is written to it (standing in for standard
// output, so the IR text is never held whole).
class countingBuf : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) ++count;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
};

size_t streamIR(const kiv::ir::ProgramIR& ir, bool indented) {
  countingBuf buf;
  std::ostream out(&buf);
  kiv::ir::WriteJSON(out, ir, indented);
  return buf.count;
}

const std::vector<kiv::compiler::SourceFile>& oneFile() {
  static const std::vector<kiv::compiler::SourceFile> sources = {
      {"model/model.kiv", kiv::bench::generateModel(kTenMB)}};
  return sources;
}

const std::vector<kiv::compiler::SourceFile>& manyFiles() {
  static const std::vector<kiv::compiler::SourceFile> sources = [] {
    std::vector<kiv::compiler::SourceFile> out;
    for (auto& [path, text] : kiv::bench::generateModelFiles(kTenMB, 64)) out.push_back({path, text});
    return out;
  }();
  return sources;
}

size_t totalBytes(const std::vector<kiv::compiler::SourceFile>& sources) {
  size_t n = 0;
  for (const auto& s : sources) n += s.Text.size();
  return n;
}

void runCompile(benchmark::State& state, const std::vector<kiv::compiler::SourceFile>& sources, bool write) {
  size_t diagnostics = 0;
  size_t jsonBytes = 0;
  for (auto _ : state) {
    kiv::compiler::Result r = kiv::compiler::CompileSources(sources);
    diagnostics = r.Diagnostics.size();
    if (write) jsonBytes = streamIR(r.IR, false);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalBytes(sources)));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  if (write) state.counters["ir_bytes"] = static_cast<double>(jsonBytes);
}

void BM_Check10MB(benchmark::State& state) {
  size_t diagnostics = 0;
  for (auto _ : state) {
    kiv::compiler::CheckResult r = kiv::compiler::CheckSources(oneFile());
    diagnostics = r.Diagnostics.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalBytes(oneFile())));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

// The checks alone: the sources are parsed and the state is freed outside
// the timed part.
void BM_ChecksAlone10MB(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    kiv::diagnostic::Bag bag;
    kiv::ast::Program program;
    kiv::compiler::parseSourcesInto(oneFile(), program, bag);
    state.ResumeTiming();
    std::unique_ptr<kiv::compiler::SymbolTable> table = kiv::compiler::indexProgram(std::move(program), bag);
    kiv::compiler::Checker(*table, bag).run();
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalBytes(oneFile())));
}

void BM_Compile10MB(benchmark::State& state) { runCompile(state, oneFile(), false); }
void BM_CompileAndWriteIR10MB(benchmark::State& state) { runCompile(state, oneFile(), true); }
void BM_CompileAndWriteIR10MB_64Files(benchmark::State& state) { runCompile(state, manyFiles(), true); }

BENCHMARK(BM_Check10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChecksAlone10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Compile10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompileAndWriteIR10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompileAndWriteIR10MB_64Files)->Unit(benchmark::kMillisecond)->Iterations(3);

long maxRSSKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;  // KiB on Linux
}

int peakRun(size_t megabytes) {
  std::vector<kiv::compiler::SourceFile> sources = {{"model/model.kiv", kiv::bench::generateModel(kiv::bench::scaled(megabytes << 20))}};
  const double sourceMiB = static_cast<double>(sources[0].Text.size()) / (1 << 20);
  const long before = maxRSSKiB();
  size_t irBytes = 0;
  long afterCompile = 0;
  {
    kiv::compiler::Result r = kiv::compiler::CompileSources(sources);
    afterCompile = maxRSSKiB();
    irBytes = streamIR(r.IR, true);
  }
  const long after = maxRSSKiB();
  std::printf("peak RSS after compile: %.1f MiB (%.1fx the source)\n", afterCompile / 1024.0,
              afterCompile / 1024.0 / sourceMiB);
  std::printf("source: %.1f MiB\nIR JSON (indented, streamed): %.1f MiB\npeak RSS before compiling: %.1f MiB\n", sourceMiB,
              static_cast<double>(irBytes) / (1 << 20), before / 1024.0);
  std::printf("peak RSS after compile + write: %.1f MiB (%.1fx the source)\n", after / 1024.0,
              after / 1024.0 / sourceMiB);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--peak") == 0) {
    const size_t mb = argc >= 3 ? static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)) : 10;
    return peakRun(mb == 0 ? 10 : mb);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
