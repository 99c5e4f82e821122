#!/usr/bin/env bash
# Running out of memory under a limit on the address space: kiv says
# "out of memory" and ends with status 1; each server answers the request
# that could not be served with an internal error and serves the next one.
# Needs a build without sanitizers (their runtimes reserve the address space).
set -euo pipefail
: "${KIV:?}" "${KIV_LSP:?}" "${KIV_MCP:?}"
limit_kb=${KIV_OOM_LIMIT_KB:-600000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
limited() { (ulimit -v "$limit_kb"; "$@"); }
braces() { head -c "$1" /dev/zero | tr '\0' '}'; }
framed() {
  printf 'Content-Length: %d\r\n\r\n' "$(wc -c <"$1")"
  cat "$1"
}

# kiv: a 10 MB line of "}".
braces 10000000 >"$work/big.kiv"
status=0
limited "$KIV" validate "$work/big.kiv" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "kiv status $status"
[ "$(cat "$work/err")" = "out of memory" ] || fail "kiv stderr: $(head -c 300 "$work/err")"

# kiv-lsp: a 10 MB didOpen as a request, then shutdown.
{
  printf '{"jsonrpc":"2.0","id":1,"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://%s/x.kiv","version":1,"text":"' "$work"
  braces 10000000
  printf '"}}}'
} >"$work/open.json"
printf '{"jsonrpc":"2.0","id":2,"method":"shutdown"}' >"$work/shutdown.json"
{ framed "$work/open.json"; framed "$work/shutdown.json"; } >"$work/lsp.in"
status=0
limited "$KIV_LSP" <"$work/lsp.in" >"$work/lsp.out" 2>"$work/lsp.err" || status=$?
[ "$status" = 0 ] || fail "kiv-lsp status $status"
want='{"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error: out of memory"}}'
grep -qF "$want" "$work/lsp.out" || fail "kiv-lsp: $(head -c 300 "$work/lsp.out")"
grep -qF '{"jsonrpc":"2.0","id":2,"result":null}' "$work/lsp.out" || fail "kiv-lsp did not go on"
grep -Eq '"event":"(validation failed|internal error)"' "$work/lsp.err" || fail "kiv-lsp log: $(head -c 300 "$work/lsp.err")"

# kiv-mcp: a 60 MB source to the IR tool, then ping.
{
  printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kiv_ir","arguments":{"source":"context A\\n'
  braces 60000000
  printf '"}}}\n{"jsonrpc":"2.0","id":2,"method":"ping"}\n'
} >"$work/mcp.in"
status=0
limited "$KIV_MCP" <"$work/mcp.in" >"$work/mcp.out" 2>"$work/mcp.err" || status=$?
[ "$status" = 0 ] || fail "kiv-mcp status $status"
want='{"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error: out of memory"}}
{"jsonrpc":"2.0","id":2,"result":{}}'
[ "$(cat "$work/mcp.out")" = "$want" ] || fail "kiv-mcp: $(head -c 300 "$work/mcp.out")"
echo "out of memory: kiv, kiv-lsp and kiv-mcp report it and carry on as they should"
