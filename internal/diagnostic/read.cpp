/*
 * Turns a JSON value into a Diagnostic by reading each key into its member through
 * json::ObjectReader. The span gets its own reader, and that reader's error is handed up, so a bad
 * span fails the whole diagnostic.
 */
#include "internal/diagnostic/read.h"

#include "internal/json/reader.h"

namespace kiv::diagnostic {

void readSpan(const json::Value& v, Span& out, json::ObjectReader& parent) {
  json::ObjectReader r(v, "Span");
  r.read("file", out.File);
  r.read("line", out.Line);
  r.read("column", out.Column);
  if (r.error()) parent.fail(*r.error());
}

platform::ErrorOr<Diagnostic> readDiagnostic(const json::Value& v) {
  Diagnostic d;
  json::ObjectReader r(v, "Diagnostic");
  r.read("code", d.Code);
  r.read("severity", d.Severity);
  r.read("message", d.Message);
  if (const json::Value* span = r.object("span")) readSpan(*span, d.Span, r);
  r.read("node", d.Node);
  if (r.error()) return *r.error();
  return d;
}

}  // namespace kiv::diagnostic
