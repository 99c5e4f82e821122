// Model sizes of the benchmarks. KIV_BENCH_SCALE=n divides every generated
// model by n, so CI can run each benchmark once on small models.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace kiv::bench {

inline size_t scaled(size_t bytes) {
  static const size_t divisor = [] {
    const char* text = std::getenv("KIV_BENCH_SCALE");
    const long n = text ? std::strtol(text, nullptr, 10) : 1;
    return n > 1 ? static_cast<size_t>(n) : size_t{1};
  }();
  return bytes / divisor > 0 ? bytes / divisor : 1;
}

}  // namespace kiv::bench
