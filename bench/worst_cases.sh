#!/usr/bin/env bash
# Runs `kiv validate` on inputs that once took quadratic time or memory and
# prints wall time, peak memory and the number of diagnostic lines for each.
#
#   bench/worst_cases.sh [build-dir]
#
# The build directory must hold a Release build of kiv (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
kiv="$build/cmd/kiv/kiv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A line of n copies of a string, without a final line feed.
repeat() { python3 -c "import sys; sys.stdout.write(sys.argv[1] * int(sys.argv[2]))" "$1" "$2"; }

mkdir -p "$work/braces" "$work/ats" "$work/nested" "$work/nested40" "$work/files"
repeat '}' 10000000 >"$work/braces/m.kiv"
repeat '@' 4000000 >"$work/ats/m.kiv"
python3 - "$work" <<'PY'
import sys, os
work = sys.argv[1]
for sub, n in (("nested", 10000), ("nested40", 40000)):
    parts = ["language kiv 1.1\n"]
    for i in range(256):
        parts.append("context " + chr(ord('a') + i % 26) * n + " {\n")
    parts.append("shape S {\n  a: Text\n}\n")
    parts.append("}\n" * 256)
    open(os.path.join(work, sub, "m.kiv"), "w").write("".join(parts))
for i in range(10000):
    with open(os.path.join(work, "files", "f%05d.kiv" % i), "w") as f:
        f.write("language kiv 1.1\ncontext c%d {\n  shape S%d {\n    a: Text\n  }\n}\n" % (i, i))
PY

run() {
  local name=$1 dir=$2
  local bytes
  bytes=$(cat "$dir"/*.kiv | wc -c)
  /usr/bin/time -f '%e %M' -o "$work/time" "$kiv" validate "$dir" >/dev/null 2>"$work/err" || true
  read -r secs kib < <(tail -1 "$work/time")
  local lines
  lines=$(grep -c '' "$work/err" || true)
  printf '%-28s %10d bytes  %7.2f s  %8.1f MiB  %9d diagnostic lines\n' "$name" "$bytes" "$secs" \
    "$(echo "$kib / 1024" | bc -l)" "$lines"
}

run "10 MB line of }" "$work/braces"
run "4 MB line of @" "$work/ats"
run "256 nested, 10,000-char names" "$work/nested"
run "256 nested, 40,000-char names" "$work/nested40"
run "10,000 small files" "$work/files"
