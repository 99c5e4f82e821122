// Effective-policy envelopes: the checks alone (CheckSources, as `kiv
// validate` runs them) over the generated 10 MB model, the envelope
// derivation of every capability in the checking form and in the IR form,
// and one capability with many attachments at one target (near-linear in
// the attachments for the checks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/symbols.h"
#include "tests/support/model_gen.h"

namespace {

const size_t kTenMB = kiv::bench::scaled(10u << 20);

const std::vector<kiv::compiler::SourceFile>& model() {
  static const std::vector<kiv::compiler::SourceFile> sources = [] {
    std::vector<kiv::compiler::SourceFile> out;
    for (auto& [path, text] : kiv::bench::generateModelFiles(kTenMB, 20)) out.push_back({path, text});
    return out;
  }();
  return sources;
}

void BM_CheckSources10MB(benchmark::State& state) {
  size_t findings = 0;
  for (auto _ : state) {
    const kiv::compiler::CheckResult r = kiv::compiler::CheckSources(model());
    findings = r.Diagnostics.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["diagnostics"] = static_cast<double>(findings);
}

// The envelopes of every capability of the model, derived on a checked
// compiler state.
void deriveAll(benchmark::State& state, bool checking) {
  kiv::diagnostic::Bag bag;
  kiv::ast::Program program;
  kiv::compiler::parseSourcesInto(model(), program, bag);
  const std::unique_ptr<kiv::compiler::SymbolTable> table = kiv::compiler::indexProgram(std::move(program), bag);
  kiv::compiler::Checker checker(*table, bag);
  checker.run();
  kiv::compiler::IRBuilder builder(*table, checker.uses());
  kiv::compiler::derivationCache cache;
  size_t envelopes = 0;
  for (auto _ : state) {
    envelopes = 0;
    for (const auto& cap : table->program.Capabilities) {
      if (checking) {
        kiv::compiler::Journal journal;
        envelopes += kiv::compiler::deriveEnvelopes(*table, cache, cap, true, journal).Order.size();
      } else {
        envelopes += builder.envelopesInTargetOrder(cap).size();
      }
    }
    benchmark::DoNotOptimize(envelopes);
  }
  state.counters["envelopes"] = static_cast<double>(envelopes);
}

void BM_DeriveEnvelopesForChecks10MB(benchmark::State& state) { deriveAll(state, true); }
void BM_DeriveEnvelopesForIR10MB(benchmark::State& state) { deriveAll(state, false); }

// N policies attaching an augmenting concern and the same timeout to one
// capability and to its effect.
std::string manyAttachments(int n) {
  std::string out = "language kiv 1.1\nactor User is human\nshape Req {\n  id: Uuid\n}\neffect E is invocation\n";
  for (int i = 0; i < n; ++i) {
    out += "policy P" + std::to_string(i) + " {\n  compliance {\n    audit required\n  }\n  reliability {\n"
           "    timeout 5s\n  }\n}\n";
  }
  out += "capability C {\n  intent Req from User\n  outcome Done\n  effect E\n  policies {\n";
  for (int i = 0; i < n; ++i) {
    out += "    P" + std::to_string(i) + " applies to capability\n    P" + std::to_string(i) + " governs effect E\n";
  }
  return out + "  }\n  when {\n    always Done\n  }\n}\n";
}

void BM_ChecksOfManyAttachments(benchmark::State& state) {
  const std::vector<kiv::compiler::SourceFile> sources = {{"many.kiv", manyAttachments(static_cast<int>(state.range(0)))}};
  for (auto _ : state) {
    const kiv::compiler::CheckResult r = kiv::compiler::CheckSources(sources);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CheckSources10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeriveEnvelopesForChecks10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeriveEnvelopesForIR10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChecksOfManyAttachments)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
