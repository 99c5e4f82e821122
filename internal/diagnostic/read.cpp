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
  platform::ErrorOr<Diagnostic> result;
  json::ObjectReader r(v, "Diagnostic");
  r.read("code", result.value.Code);
  r.read("severity", result.value.Severity);
  r.read("message", result.value.Message);
  if (const json::Value* span = r.object("span")) readSpan(*span, result.value.Span, r);
  r.read("node", result.value.Node);
  result.error = r.error();
  return result;
}

}  // namespace kiv::diagnostic
