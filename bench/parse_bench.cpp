// Parser throughput on the generated model (10 MB): lexing and parsing
// together, and parsing alone over tokens lexed once.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/model_gen.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

namespace {

constexpr size_t kTenMB = 10u << 20;

const std::string& modelText() {
  static const std::string text = kiv::bench::generateModel(kTenMB);
  return text;
}

const std::vector<kiv::lexer::Token>& modelTokens() {
  static const std::vector<kiv::lexer::Token> tokens = kiv::lexer::Lex("model.kiv", modelText()).Tokens;
  return tokens;
}

size_t declarations(const kiv::ast::Program& p) {
  return p.Contexts.size() + p.Dependencies.size() + p.Measures.size() + p.Shapes.size() + p.Actors.size() +
         p.Events.size() + p.Effects.size() + p.Policies.size() + p.Capabilities.size();
}

void report(benchmark::State& state, const kiv::parser::ParseResult& r, size_t tokens) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modelText().size()));
  state.counters["bytes"] = static_cast<double>(modelText().size());
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["declarations"] = static_cast<double>(declarations(r.Program));
  state.counters["diagnostics"] = static_cast<double>(r.Diagnostics.size());
}

void runLexParse(benchmark::State& state, std::string_view file) {
  const std::string& text = modelText();
  kiv::parser::ParseResult last;
  size_t tokens = 0;
  for (auto _ : state) {
    kiv::lexer::LexResult lexed = kiv::lexer::Lex(file, text);
    kiv::parser::ParseResult r = kiv::parser::Parse(lexed.Tokens);
    tokens = lexed.Tokens.size();
    benchmark::DoNotOptimize(r);
    last = std::move(r);
  }
  report(state, last, tokens);
}

void BM_LexParseModel(benchmark::State& state) { runLexParse(state, "model.kiv"); }
// A path longer than the short-string buffer: every span copy (one per token
// and one or more per syntax-tree record) then allocates.
void BM_LexParseModelLongPath(benchmark::State& state) {
  runLexParse(state, "/home/developer/projects/shop/models/sales/orders.kiv");
}

void BM_ParseModel(benchmark::State& state) {
  const auto& tokens = modelTokens();
  kiv::parser::ParseResult last;
  for (auto _ : state) {
    kiv::parser::ParseResult r = kiv::parser::Parse(tokens);
    benchmark::DoNotOptimize(r);
    last = std::move(r);
  }
  report(state, last, tokens.size());
}

BENCHMARK(BM_LexParseModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexParseModelLongPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseModel)->Unit(benchmark::kMillisecond);

}  // namespace
