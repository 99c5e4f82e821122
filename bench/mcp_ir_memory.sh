#!/usr/bin/env bash
# Peak memory of one kiv_ir tool call of kiv-mcp on a generated model (the
# call names the model's directory, then the input ends), the size of its
# answer, and the peak of `kiv ir --json` on the same model for the compile's
# own memory.
#
#   bench/mcp_ir_memory.sh [build-dir] [bytes] [files] [other-kiv-mcp...]
#
# The build directory must be a Release build configured with -DKIV_BENCH=ON
# (default build/bench); the model defaults to 10 MB in 20 files. Further
# kiv-mcp programs (another build, say) are measured on the same call, and
# their answers compared with this build's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
bytes=${2:-10000000}
files=${3:-20}
others=("${@:4}")

cmake --build "$build" --target kiv kiv-mcp kiv_bench_gen_main >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/kiv_bench_gen_main" --bytes "$bytes" --files "$files" --out-dir "$work/model" >/dev/null
size=$(find "$work/model" -name "*.kiv" -exec cat {} + | wc -c)
printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kiv_ir","arguments":{"path":"%s"}}}\n' \
  "$work/model" >"$work/request"

# Wall time and peak resident memory of a command, its output in $work/out.
measure() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
  read -r seconds kb <"$work/time"
  awk -v l="$label" -v s="$seconds" -v k="$kb" -v b="$(wc -c <"$work/out")" \
    'BEGIN { printf "%-40s %8.2f s %10.1f MB peak %12d bytes out\n", l, s, k / 1024, b }'
}

echo "model: $size bytes in $files files"
measure "kiv ir --json" "$build/cmd/kiv/kiv" ir --json "$work/model"
measure "kiv-mcp kiv_ir" "$build/cmd/kiv-mcp/kiv-mcp" <"$work/request"
mv "$work/out" "$work/answer"
for other in "${others[@]}"; do
  measure "$other kiv_ir" "$other" <"$work/request"
  cmp -s "$work/out" "$work/answer" || echo "  (its answer differs from this build's)"
done
