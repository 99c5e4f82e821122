/*
 * Converts compiler diagnostics into protocol diagnostics and sends them as notifications.
 * RangeFromSpan and diagnosticSeverity feed ToLSPDiagnostic. DiagnosticsByURI groups the converted
 * diagnostics per document and orders each list. The encode functions turn a list, or a validation
 * result, into JSON parameter text, and DiagnosticPublisher passes that text with the method name
 * to its send function.
 */
#include "internal/lsp/diagnostics.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "internal/json/writer.h"
#include "internal/platform/clock.h"

namespace kiv::lsp {

// Any other text, the empty one included, maps to 3.
int64_t diagnosticSeverity(std::string_view severity) {
  if (severity == "error") return 1;
  if (severity == "warning") return 2;
  return 3;
}

Range RangeFromSpan(const diagnostic::Span& span) {
  // One character at the position; spans count from 1, 0 meaning absent.
  const int64_t line = span.Line > 0 ? span.Line - 1 : 0;
  const int64_t character = span.Column > 0 ? span.Column - 1 : 0;
  const int64_t end = character < std::numeric_limits<int64_t>::max() ? character + 1 : character;
  return Range{Position{line, character}, Position{line, end}};
}

LSPDiagnostic ToLSPDiagnostic(const diagnostic::View& d) {
  LSPDiagnostic out;
  out.Range = RangeFromSpan(d.Span.owned());
  out.Severity = diagnosticSeverity(d.Severity);
  out.Code = std::string(d.Code);
  // Every converted diagnostic gets the source "kiv"; the node is not carried over.
  out.Source = "kiv";
  out.Message = std::string(d.Message);
  return out;
}

std::map<std::string, std::vector<LSPDiagnostic>> DiagnosticsByURI(
    const diagnostic::List& diagnostics, const std::map<std::string, std::string>& pathToURI) {
  std::map<std::string, std::vector<LSPDiagnostic>> grouped;
  for (const auto& d : diagnostics) {
    // The path is looked up exactly as written; a diagnostic whose path has no entry, including an
    // empty path, is dropped.
    auto it = pathToURI.find(std::string(d.Span.File));
    if (it == pathToURI.end()) continue;
    grouped[it->second].push_back(ToLSPDiagnostic(d));
  }
  for (auto& [uri, list] : grouped) {
    std::stable_sort(list.begin(), list.end(), [](const LSPDiagnostic& a, const LSPDiagnostic& b) {
      if (a.Range.Start.Line != b.Range.Start.Line) return a.Range.Start.Line < b.Range.Start.Line;
      if (a.Range.Start.Character != b.Range.Start.Character) return a.Range.Start.Character < b.Range.Start.Character;
      return a.Code < b.Code;
    });
  }
  return grouped;
}

void writeLSPDiagnostic(json::Writer& w, const LSPDiagnostic& d) {
  w.beginObject();
  w.key("range");
  writeRange(w, d.Range);
  // A default LSPDiagnostic therefore writes only its range and message.
  if (d.Severity != 0) w.member("severity", d.Severity);
  if (!d.Code.empty()) w.member("code", d.Code);
  if (!d.Source.empty()) w.member("source", d.Source);
  w.member("message", d.Message);
  w.endObject();
}

std::string encodePublishDiagnosticsParams(const std::string& uri, const std::vector<LSPDiagnostic>& list) {
  json::Writer w;
  w.beginObject();
  w.member("uri", uri);
  w.key("diagnostics");
  w.beginArray();
  for (const auto& d : list) writeLSPDiagnostic(w, d);
  w.endArray();
  w.endObject();
  return w.take();
}

std::string encodeValidationStatusParams(const ValidationResult& result) {
  json::Writer w;
  w.beginObject();
  w.member("diagnosticsCount", result.DiagnosticsCount);
  if (result.LastValidationTimestamp) {
    w.member("lastValidationTimestamp", platform::formatRFC3339(*result.LastValidationTimestamp));
  }
  w.endObject();
  return w.take();
}

std::optional<platform::Error> DiagnosticPublisher::Publish(const std::string& uri,
                                                            const std::vector<LSPDiagnostic>& list) const {
  // An empty send function yields an error instead of being called.
  if (!send_) return platform::makeError("no notification sink");
  return send_("textDocument/publishDiagnostics", encodePublishDiagnosticsParams(uri, list));
}

std::optional<platform::Error> DiagnosticPublisher::PublishValidationStatus(const ValidationResult& result) const {
  if (!send_) return platform::makeError("no notification sink");
  return send_("kiv/validationStatus", encodeValidationStatusParams(result));
}

}  // namespace kiv::lsp
