// Navigation latency of the language server, end to end through its method
// table (framing, index, answer, event log): a "textDocument/definition"
// request on a reference in generated workspaces of about 10,000 and 100,000
// lines on disk, one file open in the editor. Three situations:
// - First: the first request of a fresh server (the index is built).
// - Repeated: the same request again on unchanged sources (the index is
//   reused).
// - AfterChange: the request right after one "textDocument/didChange" of the
//   open document (the index is built anew).
// Validations run a stand-in compilation that finds nothing, so only the
// navigation is measured. Report the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "internal/compiler/semantic_source_index.h"
#include "internal/json/value.h"
#include "internal/json/writer.h"
#include "internal/lsp/server.h"
#include "tests/support/model_gen.h"
#include "tests/support/temp_dir.h"

namespace {

using kiv::compiler::SourceFile;

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string jsonText(const std::string& s) { return kiv::json::dump(kiv::json::Value(s)); }

size_t countLines(const std::vector<std::pair<std::string, std::string>>& files) {
  size_t n = 0;
  for (const auto& f : files) n += static_cast<size_t>(std::count(f.second.begin(), f.second.end(), '\n'));
  return n;
}

// A generated workspace of at least `lines` lines on disk, and a reference
// in its first file to ask for.
struct Workspace {
  kiv::test::TempDir dir{"kiv-nav-bench"};
  std::vector<SourceFile> sources;
  std::string openURI;
  std::string openText;
  std::string definitionRequest;
  size_t lineCount = 0;

  explicit Workspace(size_t lines) {
    const size_t files = lines >= 50000 ? 64 : 16;
    size_t bytes = lines * 20;
    std::vector<std::pair<std::string, std::string>> made;
    for (;;) {
      made = kiv::bench::generateModelFiles(bytes, files);
      if (countLines(made) >= lines) break;
      bytes += bytes / 20;
    }
    lineCount = countLines(made);
    for (auto& [rel, text] : made) sources.push_back({dir.write(rel, text), text});
    const auto index = kiv::compiler::NewSemanticSourceIndex(sources);
    for (const auto& e : index.Entries()) {
      if (e.Role != "reference" || e.File != sources[0].Path) continue;
      openURI = kiv::lsp::pathToFileURI(e.File);
      openText = sources[0].Text;
      definitionRequest = frame(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/definition","params":{"textDocument":{"uri":)" +
                                jsonText(openURI) + R"(},"position":{"line":)" + std::to_string(e.TokenRange.Line - 1) +
                                R"(,"character":)" + std::to_string(e.TokenRange.Column - 1) + "}}}");
      break;
    }
    if (definitionRequest.empty()) std::abort();
  }
};

Workspace& workspace(size_t lines) {
  static std::map<size_t, std::unique_ptr<Workspace>> made;
  auto& slot = made[lines];
  if (!slot) slot = std::make_unique<Workspace>(kiv::bench::scaled(lines));
  return *slot;
}

// A server over the workspace with the first file open.
struct Session {
  kiv::lsp::WorkspaceHost host;
  std::ostringstream log;
  kiv::lsp::Logger logger{&log};
  std::ostringstream out;  // validations publish here from their own thread
  kiv::lsp::Server server;
  int version = 1;

  explicit Session(const Workspace& ws)
      : server(host, logger,
               kiv::lsp::Server::Options{[](const std::vector<SourceFile>&) { return kiv::diagnostic::List{}; },
                                         std::chrono::milliseconds(1)}) {
    serve(frame(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":)" +
                jsonText(kiv::lsp::pathToFileURI(ws.dir.path())) + "}}") +
          frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":)" +
                jsonText(ws.openURI) + R"(,"version":1,"text":)" + jsonText(ws.openText) + "}}}"));
    server.Validator().WaitIdle();
  }
  void serve(const std::string& input) {
    std::istringstream in(input);
    if (server.Serve(in, out)) std::abort();
  }
  void change(const Workspace& ws) {
    ++version;
    serve(frame(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":)" +
                jsonText(ws.openURI) + R"(,"version":)" + std::to_string(version) + R"(},"contentChanges":[{"text":)" +
                jsonText(ws.openText + "# edit " + std::to_string(version) + "\n") + "}]}}"));
    server.Validator().WaitIdle();
    out.str("");
    log.str("");
  }
};

void first(benchmark::State& state, size_t lines) {
  Workspace& ws = workspace(lines);
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<Session>(ws);
    state.ResumeTiming();
    session->serve(ws.definitionRequest);
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(ws.lineCount);
}

void repeated(benchmark::State& state, size_t lines) {
  Workspace& ws = workspace(lines);
  Session session(ws);
  session.serve(ws.definitionRequest);
  for (auto _ : state) session.serve(ws.definitionRequest);
  state.counters["lines"] = static_cast<double>(ws.lineCount);
}

void afterChange(benchmark::State& state, size_t lines) {
  Workspace& ws = workspace(lines);
  Session session(ws);
  session.serve(ws.definitionRequest);
  for (auto _ : state) {
    state.PauseTiming();
    session.change(ws);
    state.ResumeTiming();
    session.serve(ws.definitionRequest);
  }
  state.counters["lines"] = static_cast<double>(ws.lineCount);
}

void BM_DefinitionFirst10k(benchmark::State& s) { first(s, 10000); }
void BM_DefinitionRepeated10k(benchmark::State& s) { repeated(s, 10000); }
void BM_DefinitionAfterChange10k(benchmark::State& s) { afterChange(s, 10000); }
void BM_DefinitionFirst100k(benchmark::State& s) { first(s, 100000); }
void BM_DefinitionRepeated100k(benchmark::State& s) { repeated(s, 100000); }
void BM_DefinitionAfterChange100k(benchmark::State& s) { afterChange(s, 100000); }

BENCHMARK(BM_DefinitionFirst10k)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_DefinitionRepeated10k)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DefinitionAfterChange10k)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_DefinitionFirst100k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_DefinitionRepeated100k)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DefinitionAfterChange100k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
