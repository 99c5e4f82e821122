// A benchmark main that sets the heap up the way the kiv program does
// (platform::useBatchHeap), so library figures compare with whole runs.
#include <benchmark/benchmark.h>

#include "internal/platform/memory.h"

int main(int argc, char** argv) {
  kiv::platform::useBatchHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
