// Reading JSON: json::parse of two 10 MB documents, one of many small
// objects (a list of diagnostic-like records) and one object with many
// members (as a tool call or didOpen stuffed with keys would be). Both must
// read in time linear in their size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "internal/json/reader.h"

namespace {

constexpr size_t kTarget = size_t{10} << 20;

// [{"code":"KIV_X","severity":"error","message":"m 17","span":{"file":"f17.kiv","line":17,"column":3}}, ...]
std::string manySmallObjects() {
  std::string out = "[";
  for (size_t i = 0; out.size() < kTarget; ++i) {
    if (i > 0) out += ',';
    const std::string n = std::to_string(i);
    out += R"({"code":"KIV_X","severity":"error","message":"m )" + n + R"(","span":{"file":"f)" + n +
           R"(.kiv","line":)" + n + R"(,"column":3}})";
  }
  out += ']';
  return out;
}

// {"k0":0,"k1":"v1","k2":[1],...}: every member a distinct key.
std::string oneObjectManyMembers() {
  std::string out = "{";
  for (size_t i = 0; out.size() < kTarget; ++i) {
    if (i > 0) out += ',';
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0: out += "\"key" + n + "\":" + n; break;
      case 1: out += "\"key" + n + "\":\"value " + n + "\""; break;
      default: out += "\"key" + n + "\":[" + n + "]"; break;
    }
  }
  out += '}';
  return out;
}

void read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = kiv::json::parse(text);
    if (!parsed.ok()) std::abort();
    benchmark::DoNotOptimize(parsed.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ReadManySmallObjects10MB(benchmark::State& state) {
  static const std::string text = manySmallObjects();
  read(state, text);
}
void BM_ReadOneObjectManyMembers10MB(benchmark::State& state) {
  static const std::string text = oneObjectManyMembers();
  read(state, text);
}

BENCHMARK(BM_ReadManySmallObjects10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOneObjectManyMembers10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
