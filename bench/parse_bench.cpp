// Parser throughput on the generated model (10 MB): lexing and parsing
// together, and parsing alone over tokens lexed once.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_size.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"
#include "tests/support/model_gen.h"

namespace {

const size_t kTenMB = kiv::bench::scaled(10u << 20);

const std::string& modelText() {
  static const std::string text = kiv::bench::generateModel(kTenMB);
  return text;
}

const kiv::lexer::Tokens& modelTokens() {
  static const kiv::lexer::Tokens tokens = kiv::lexer::Lex("model.kiv", modelText()).Tokens;
  return tokens;
}

// The same amount of model text as 100 files.
const std::vector<std::pair<std::string, std::string>>& modelFiles() {
  static const auto files = kiv::bench::generateModelFiles(kTenMB, 100);
  return files;
}

size_t declarations(const kiv::ast::Program& p) {
  return p.Contexts.size() + p.Dependencies.size() + p.Measures.size() + p.Shapes.size() + p.Actors.size() +
         p.Events.size() + p.Effects.size() + p.Policies.size() + p.Capabilities.size();
}

// What one iteration made. Each iteration's tree is freed before the next is
// built (the freeing is timed, as it is part of a compilation), so that no
// two trees are alive at once.
struct Counts {
  size_t tokens = 0;
  size_t declarations = 0;
  size_t diagnostics = 0;
};

void report(benchmark::State& state, const Counts& counts, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["tokens"] = static_cast<double>(counts.tokens);
  state.counters["declarations"] = static_cast<double>(counts.declarations);
  state.counters["diagnostics"] = static_cast<double>(counts.diagnostics);
}

void runLexParse(benchmark::State& state, std::string_view file) {
  const std::string& text = modelText();
  Counts counts;
  for (auto _ : state) {
    kiv::lexer::LexResult lexed = kiv::lexer::Lex(file, text);
    kiv::parser::ParseResult r = kiv::parser::Parse(lexed.Tokens);
    benchmark::DoNotOptimize(r);
    counts = Counts{lexed.Tokens.size(), declarations(r.Program), r.Diagnostics.size()};
  }
  report(state, counts, text.size());
}

void BM_LexParseModel(benchmark::State& state) { runLexParse(state, "model.kiv"); }
// A path longer than the short-string buffer; positions name their file by
// id, so its length should not matter.
void BM_LexParseModelLongPath(benchmark::State& state) {
  runLexParse(state, "/home/developer/projects/shop/models/sales/orders.kiv");
}

void BM_ParseModel(benchmark::State& state) {
  const auto& tokens = modelTokens();
  Counts counts;
  for (auto _ : state) {
    kiv::parser::ParseResult r = kiv::parser::Parse(tokens);
    benchmark::DoNotOptimize(r);
    counts = Counts{tokens.size(), declarations(r.Program), r.Diagnostics.size()};
  }
  report(state, counts, modelText().size());
}

// The files of one model as a compilation reads them: each lexed into one
// reused token list and parsed into one merged program, one bag for all.
void BM_LexParseIntoModelFiles(benchmark::State& state) {
  const auto& files = modelFiles();
  size_t bytes = 0;
  for (const auto& f : files) bytes += f.second.size();
  Counts counts;
  for (auto _ : state) {
    kiv::ast::Program program;
    kiv::diagnostic::Bag bag;
    kiv::lexer::Tokens list;
    size_t tokens = 0;
    for (const auto& [path, text] : files) {
      program.Files.push_back(path);
      kiv::lexer::LexInto(list, bag, bag.addFile(path), text);
      kiv::parser::ParseInto(program, bag, list);
      tokens += list.size();
    }
    benchmark::DoNotOptimize(program);
    counts = Counts{tokens, declarations(program), bag.size()};
  }
  report(state, counts, bytes);
}

BENCHMARK(BM_LexParseModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexParseModelLongPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexParseIntoModelFiles)->Unit(benchmark::kMillisecond);

}  // namespace
