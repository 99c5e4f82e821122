#!/usr/bin/env bash
# Neovim (Debian's neovim package) as a second real client of kiv-lsp:
# started headless on a .kiv file of a small workspace, its built-in LSP
# client asks for definition, references, hover and completion (init.lua),
# and the answers it wrote are compared with the expected ones.
# Skipped, with its reason, when nvim is not installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${KIV_LSP:?KIV_LSP must name the kiv-lsp binary}"
if ! command -v nvim >/dev/null; then
  echo "SKIPPED: nvim is not installed (scripts/setup installs Debian's neovim)"
  exit 0
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/kiv-nvim-XXXXXX")"
dir="$(cd "$dir" && pwd -P)"
trap 'rm -rf "$dir"' EXIT
printf 'context Sales {\n  shape Amount { cents: Integer }\n  shape Größe { wert: Text }\n}\n' > "$dir/catalog.kiv"
printf 'language kiv 1.1\ncontext Sales {\n  shape Order { total: Amount }\n  shape Line { count: Integer }\n}\n' > "$dir/orders.kiv"
status=0
(cd "$dir" && HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_DATA_HOME="$dir" XDG_STATE_HOME="$dir" \
  KIV_NVIM_OUT="$dir/answers.txt" KIV_NVIM_ROOT="$dir" \
  timeout -k 5 60 nvim --headless --clean -n -u "$here/init.lua" orders.kiv </dev/null >"$dir/nvim.log" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$dir/answers.txt" ]; then
  echo "nvim ended with status $status"
  cat "$dir/nvim.log" "$dir/answers.txt" 2>/dev/null || true
  exit 1
fi
diff -u "$here/expected.txt" "$dir/answers.txt"
echo "neovim answers match"
