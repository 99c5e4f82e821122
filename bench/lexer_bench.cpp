// Lexer throughput on generated model text: the plain model, the same
// tokens on one 10 MB line, and a text of one million lines.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_size.h"
#include "internal/lexer/lexer.h"
#include "tests/support/model_gen.h"

namespace {

const size_t kTenMB = kiv::bench::scaled(10u << 20);

const std::string& modelText() {
  static const std::string text = kiv::bench::generateModel(kTenMB);
  return text;
}

// The model's tokens without comments and line ends: one line of 10 MB.
const std::string& singleLineText() {
  static const std::string text = [] {
    const std::string& model = modelText();
    std::string out;
    out.reserve(model.size());
    size_t pos = 0;
    while (pos < model.size()) {
      size_t nl = model.find('\n', pos);
      if (nl == std::string::npos) nl = model.size();
      std::string_view line(model.data() + pos, nl - pos);
      size_t cut = std::min(line.find('#'), line.find("//"));
      if (cut != std::string_view::npos) line = line.substr(0, cut);
      out += line;
      out += ' ';
      pos = nl + 1;
    }
    while (out.size() < kTenMB) out += out.substr(0, std::min(out.size(), kTenMB - out.size()));
    return out;
  }();
  return text;
}

// Exactly one million lines of model text.
const std::string& millionLinesText() {
  static const std::string text = [] {
    std::string model = kiv::bench::generateModel(kiv::bench::scaled(48u << 20), 7);
    size_t lines = 0;
    size_t pos = 0;
    while (lines < kiv::bench::scaled(1000000)) {
      size_t nl = model.find('\n', pos);
      if (nl == std::string::npos) {
        model += model;  // never reached with the size above; keeps the loop total
        continue;
      }
      ++lines;
      pos = nl + 1;
    }
    model.resize(pos);
    return model;
  }();
  return text;
}

// The same amount of model text as 100 files, lexed one after the other.
const std::vector<std::pair<std::string, std::string>>& modelFiles() {
  static const auto files = kiv::bench::generateModelFiles(kTenMB, 100);
  return files;
}

void runLex(benchmark::State& state, const std::string& text, std::string_view file) {
  size_t tokens = 0, diagnostics = 0;
  for (auto _ : state) {
    kiv::lexer::LexResult r = kiv::lexer::Lex(file, text);
    tokens = r.Tokens.size();
    diagnostics = r.Diagnostics.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LexModel(benchmark::State& state) { runLex(state, modelText(), "model.kiv"); }
// A typical absolute path is longer than the short-string buffer; tokens
// name their file by id, so its length should not matter.
void BM_LexModelLongPath(benchmark::State& state) {
  runLex(state, modelText(), "/home/developer/projects/shop/models/sales/orders.kiv");
}
void BM_LexModelFiles(benchmark::State& state) {
  const auto& files = modelFiles();
  size_t bytes = 0, tokens = 0;
  for (const auto& f : files) bytes += f.second.size();
  for (auto _ : state) {
    tokens = 0;
    for (const auto& [path, text] : files) {
      kiv::lexer::LexResult r = kiv::lexer::Lex(path, text);
      tokens += r.Tokens.size();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["tokens"] = static_cast<double>(tokens);
}
// The same files as a compilation lexes them: one bag naming every file and
// one token list reused from file to file.
void BM_LexIntoModelFiles(benchmark::State& state) {
  const auto& files = modelFiles();
  size_t bytes = 0, tokens = 0;
  for (const auto& f : files) bytes += f.second.size();
  for (auto _ : state) {
    tokens = 0;
    kiv::diagnostic::Bag bag;
    kiv::lexer::Tokens list;
    for (const auto& [path, text] : files) {
      kiv::lexer::LexInto(list, bag, bag.addFile(path), text);
      tokens += list.size();
      benchmark::DoNotOptimize(list);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["tokens"] = static_cast<double>(tokens);
}
void BM_LexSingleLine(benchmark::State& state) { runLex(state, singleLineText(), "line.kiv"); }
void BM_LexMillionLines(benchmark::State& state) { runLex(state, millionLinesText(), "lines.kiv"); }

BENCHMARK(BM_LexModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexModelLongPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexModelFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexIntoModelFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexSingleLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexMillionLines)->Unit(benchmark::kMillisecond);

}  // namespace
