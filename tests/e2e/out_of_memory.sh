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
# A JSON value of 20 million empty arrays (60 MB), as a diagnostics file of
# kiv explain-diagnostics, as the params of one kiv-lsp request and of one
# kiv-mcp line. Running out of memory while it is read or while what was
# read is dropped must end as above, under the script's limit and under a
# larger one that lets the reading get further.
python3 -c "import sys; sys.stdout.write('[' + ','.join(['[]'] * 20000000) + ']')" >"$work/arrays.json"
{
  printf '{"jsonrpc":"2.0","id":1,"method":"textDocument/definition","params":'
  cat "$work/arrays.json"
  printf '}'
} >"$work/arrays-request.json"
{ framed "$work/arrays-request.json"; framed "$work/shutdown.json"; } >"$work/arrays-lsp.in"
{
  printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":'
  cat "$work/arrays.json"
  printf '}\n{"jsonrpc":"2.0","id":2,"method":"ping"}\n'
} >"$work/arrays-mcp.in"
oom='{"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error: out of memory"}}'
for limit_kb in "$limit_kb" 1500000; do
  status=0
  limited "$KIV" explain-diagnostics "$work/arrays.json" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "kiv explain-diagnostics under $limit_kb KB: status $status"
  [ "$(cat "$work/err")" = "out of memory" ] || fail "kiv explain-diagnostics stderr: $(head -c 300 "$work/err")"

  status=0
  limited "$KIV_LSP" <"$work/arrays-lsp.in" >"$work/lsp.out" 2>"$work/lsp.err" || status=$?
  [ "$status" = 0 ] || fail "kiv-lsp under $limit_kb KB: status $status"
  grep -qF "$oom" "$work/lsp.out" || grep -qF '{"jsonrpc":"2.0","id":1,"error":{"code":-32602,' "$work/lsp.out" ||
    fail "kiv-lsp under $limit_kb KB: $(head -c 300 "$work/lsp.out")"
  grep -qF '{"jsonrpc":"2.0","id":2,"result":null}' "$work/lsp.out" || fail "kiv-lsp did not go on"

  status=0
  limited "$KIV_MCP" <"$work/arrays-mcp.in" >"$work/mcp.out" 2>"$work/mcp.err" || status=$?
  [ "$status" = 0 ] || fail "kiv-mcp under $limit_kb KB: status $status"
  head -n 1 "$work/mcp.out" | grep -qE '^\{"jsonrpc":"2.0","id":1,"error":\{"code":-326(03|02),' ||
    fail "kiv-mcp under $limit_kb KB: $(head -c 300 "$work/mcp.out")"
  [ "$(sed -n 2p "$work/mcp.out")" = '{"jsonrpc":"2.0","id":2,"result":{}}' ] || fail "kiv-mcp did not go on"
done

echo "out of memory: kiv, kiv-lsp and kiv-mcp report it and carry on as they should"
