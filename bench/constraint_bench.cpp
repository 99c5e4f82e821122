// Numeric constraints in the checks: a model of 20,000 Number fields, each
//   Number min 1e(E-10) max 1e(E) default 1e(E-5)
// checked as validation checks it (the sources parsed outside the timed
// part), for exponents E near 20 and near the limit of 100000. The two
// times are meant to be read side by side: a bound's cost should not grow
// with the exponent it is written with.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_size.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/symbols.h"

namespace {

constexpr size_t kFields = 20000;
constexpr size_t kFieldsPerShape = 100;

std::string boundsModel(int64_t exponent) {
  const size_t fields = kiv::bench::scaled(kFields);
  const std::string field = ": Number min 1e" + std::to_string(exponent - 10) + " max 1e" + std::to_string(exponent) +
                            " default 1e" + std::to_string(exponent - 5) + "\n";
  std::string text = "language kiv 1.1\n";
  for (size_t i = 0; i < fields; ++i) {
    if (i % kFieldsPerShape == 0) {
      if (i > 0) text += "}\n";
      text += "\nshape S" + std::to_string(i / kFieldsPerShape) + " {\n";
    }
    text += "  f" + std::to_string(i % kFieldsPerShape) + field;
  }
  text += "}\n";
  return text;
}

const std::vector<kiv::compiler::SourceFile>& sourcesFor(int64_t exponent) {
  static std::map<int64_t, std::vector<kiv::compiler::SourceFile>> models;
  auto it = models.find(exponent);
  if (it == models.end()) {
    it = models.emplace(exponent, std::vector<kiv::compiler::SourceFile>{{"model/bounds.kiv", boundsModel(exponent)}})
             .first;
  }
  return it->second;
}

void BM_ChecksNumericBounds(benchmark::State& state) {
  const auto& sources = sourcesFor(state.range(0));
  size_t diagnostics = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kiv::diagnostic::Bag bag;
    kiv::ast::Program program;
    kiv::compiler::parseSourcesInto(sources, program, bag);
    state.ResumeTiming();
    std::unique_ptr<kiv::compiler::SymbolTable> table = kiv::compiler::indexProgram(std::move(program), bag);
    kiv::compiler::Checker(*table, bag).run();
    state.PauseTiming();
    diagnostics = bag.size();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kiv::bench::scaled(kFields)));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_ChecksNumericBounds)->ArgName("exponent")->Arg(20)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
