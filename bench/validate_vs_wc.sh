#!/usr/bin/env bash
# Times `kiv validate` as a whole process on a generated model against
# `wc -w` on the same files, and prints the ratio.
#
#   bench/validate_vs_wc.sh [build-dir] [bytes] [files] [runs]
#
# The build directory must be a Release build configured with -DKIV_BENCH=ON
# (default build/bench); the model defaults to 10 MB in 20 files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
bytes=${2:-10000000}
files=${3:-20}
runs=${4:-5}

cmake --build "$build" --target kiv kiv_bench_gen_main >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/kiv_bench_gen_main" --bytes "$bytes" --files "$files" --out-dir "$work/model" >/dev/null
mapfile -t sources < <(find "$work/model" -name '*.kiv' | sort)

# Best wall-clock time of `runs` runs, in seconds.
best() {
  local best_ns=""
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z $best_ns || $ns -lt $best_ns ]]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}

kiv_ns=$(best "$build/cmd/kiv/kiv" validate "$work/model")
wc_ns=$(best wc -w "${sources[@]}")
size=$(cat "${sources[@]}" | wc -c)
status=0
"$build/cmd/kiv/kiv" validate "$work/model" >/dev/null 2>&1 || status=$?
awk -v k="$kiv_ns" -v w="$wc_ns" -v b="$size" -v n="${#sources[@]}" -v s="$status" 'BEGIN {
  printf "model: %d bytes in %d files (kiv validate exit status %d)\n", b, n, s
  printf "kiv validate: %8.1f ms  (%6.1f MB/s)\n", k / 1e6, b / (k / 1e9) / 1e6
  printf "wc -w:        %8.1f ms  (%6.1f MB/s)\n", w / 1e6, b / (w / 1e9) / 1e6
  printf "ratio kiv/wc: %8.1f\n", k / w
}'
