// One workspace validation of the language server, end to end: walk the
// workspace folder, read every .kiv file, compile them together, group the
// diagnostics by URI and encode every publishDiagnostics notification and the
// status (sent to a counting sink). Workspaces of 1 MB (16 files) and 10 MB
// (64 files) generated on disk in a temporary directory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "internal/lsp/diagnostics.h"
#include "internal/lsp/logger.h"
#include "internal/lsp/validator.h"
#include "internal/lsp/workspace.h"
#include "tests/support/model_gen.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  kiv::test::TempDir dir{"kiv-lsp-bench"};
  fs::path root = dir.path();
  Workspace(size_t bytes, size_t files) {
    for (auto& [rel, text] : kiv::bench::generateModelFiles(kiv::bench::scaled(bytes), files)) dir.write(rel, text);
  }
};

void validateWorkspace(benchmark::State& state, size_t bytes, size_t files) {
  Workspace ws(bytes, files);
  kiv::lsp::WorkspaceHost host;
  host.SetWorkspaceFolders({{kiv::lsp::pathToFileURI(ws.root.string()), "bench"}});
  size_t sent = 0;
  size_t notifications = 0;
  kiv::lsp::DiagnosticPublisher publisher(
      [&](std::string_view, std::string params) -> std::optional<kiv::platform::Error> {
        sent += params.size();
        ++notifications;
        return std::nullopt;
      });
  kiv::lsp::Logger logger(nullptr);
  kiv::lsp::WorkspaceValidator validator(host, publisher, logger);
  int64_t diagnostics = 0;
  for (auto _ : state) {
    notifications = 0;
    kiv::lsp::ValidationResult r = validator.runValidation();
    diagnostics = r.DiagnosticsCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["notifications"] = static_cast<double>(notifications);
}

// The server's own share: walking and reading the workspace (no compile).
void gatherSources(benchmark::State& state, size_t bytes, size_t files) {
  Workspace ws(bytes, files);
  kiv::lsp::WorkspaceHost host;
  host.SetWorkspaceFolders({{kiv::lsp::pathToFileURI(ws.root.string()), "bench"}});
  size_t count = 0;
  for (auto _ : state) {
    auto set = kiv::lsp::WorkspaceSources(host);
    count = set.Sources.size();
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["sources"] = static_cast<double>(count);
}

void BM_GatherSources1MB(benchmark::State& state) { gatherSources(state, 1u << 20, 16); }
void BM_GatherSources10MB(benchmark::State& state) { gatherSources(state, 10u << 20, 64); }
BENCHMARK(BM_GatherSources1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherSources10MB)->Unit(benchmark::kMillisecond);

void BM_ValidateWorkspace1MB(benchmark::State& state) { validateWorkspace(state, 1u << 20, 16); }
void BM_ValidateWorkspace10MB(benchmark::State& state) { validateWorkspace(state, 10u << 20, 64); }

BENCHMARK(BM_ValidateWorkspace1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ValidateWorkspace10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
