// Number readers on the texts that bounds, defaults and thresholds hold,
// and on long texts: 100 KB and 1 MB mantissas, a 1 MB exponent; exact
// comparisons near the exponent limit, settled by magnitude and by exact
// arithmetic.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/platform/float_text.h"
#include "internal/platform/rational.h"

namespace {

const std::vector<std::string>& constraintTexts() {
  static const std::vector<std::string> texts = {
      "0", "1", "100", "-40", "0.5", "2.000", "-273.15", "1e6", "1E-3", "0x1F", "0b1010", "1_000_000", "3/4", "0.1",
  };
  return texts;
}

const std::vector<std::string>& thresholdTexts() {
  static const std::vector<std::string> texts = {
      "0", "1", "0.75", "0.95", "1e-3", "0x1p-2", "1_0.5e-1", "Infinity", "NaN",
  };
  return texts;
}

void BM_RationalConstraints(benchmark::State& state) {
  const auto& texts = constraintTexts();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(kiv::platform::readRational(t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_RationalConstraints);

void BM_RationalCompare(benchmark::State& state) {
  const auto min = kiv::platform::readRational("0.1").value();
  const auto max = kiv::platform::readRational("1/3").value();
  for (auto _ : state) benchmark::DoNotOptimize(min <= max);
}
BENCHMARK(BM_RationalCompare);

void BM_Float64Thresholds(benchmark::State& state) {
  const auto& texts = thresholdTexts();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(kiv::platform::readFloat64(t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_Float64Thresholds);

// Digits after a point: one pass over the text for the exact reader, which
// keeps the digits; the double is rounded from all of them.
std::string longMantissa(size_t bytes) {
  std::string text = "0.";
  for (size_t i = 0; text.size() < bytes; ++i) text.push_back(static_cast<char>('1' + i * 7 % 9));
  return text;
}

void BM_RationalLongMantissa(benchmark::State& state) {
  const std::string text = longMantissa(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kiv::platform::readRational(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RationalLongMantissa)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Float64LongMantissa(benchmark::State& state) {
  const std::string text = longMantissa(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kiv::platform::readFloat64(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Float64LongMantissa)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

// An exponent of a million digits is refused after one pass over them.
void BM_RationalLongExponent(benchmark::State& state) {
  const std::string text = "1e" + std::string(1 << 20, '9');
  for (auto _ : state) benchmark::DoNotOptimize(kiv::platform::readRational(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RationalLongExponent)->Unit(benchmark::kMillisecond);

// Exponents near the limit, compared the way bounds are: first with the
// leading digits far apart, then with the magnitudes too close for anything
// but exact arithmetic (10^30103 against 2^100000, both built).
void BM_RationalCompareLargestExponents(benchmark::State& state) {
  for (auto _ : state) {
    const auto min = kiv::platform::readRational("1e99990").value();
    const auto max = kiv::platform::readRational("1e100000").value();
    benchmark::DoNotOptimize(min <= max);
  }
}
BENCHMARK(BM_RationalCompareLargestExponents)->Unit(benchmark::kMicrosecond);

void BM_RationalCompareExactFallback(benchmark::State& state) {
  const auto ten = kiv::platform::readRational("1e30103").value();
  const auto two = kiv::platform::readRational("0x1p100000").value();
  for (auto _ : state) benchmark::DoNotOptimize(ten <= two);
}
BENCHMARK(BM_RationalCompareExactFallback)->Unit(benchmark::kMicrosecond);

}  // namespace
