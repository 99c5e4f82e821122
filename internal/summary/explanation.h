// One English sentence per diagnostic: its severity, code, effect on the
// model, location, message and the source text it is about. Shared by the
// command line's explain-diagnostics command and the MCP explain tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/platform/error.h"

namespace kiv::json {
class Writer;
}

namespace kiv::summary {

// One explained diagnostic; JSON keys "code", "severity", "span" (always,
// {} when empty), "node" (left out when empty), "message", "explanation".
struct diagnosticExplanation {
  std::string Code;
  std::string Severity;
  diagnostic::Span Span;
  std::string Node;
  std::string Message;
  std::string Explanation;

  bool operator==(const diagnosticExplanation&) const = default;
};

// "<severity> <code> <phrase> at <location>: <message>.[ The diagnostic is
// associated with "<node>".]"
std::string explainDiagnostic(const diagnostic::View& d);

// The phrase of a severity: errors prevent compiling, warnings should be
// reviewed, anything else provides information.
std::string severityAction(std::string_view severity);

// One record per diagnostic, in the order given.
std::vector<diagnosticExplanation> explainDiagnostics(const diagnostic::List& diagnostics);
std::vector<diagnosticExplanation> explainDiagnostics(const std::vector<diagnostic::Diagnostic>& diagnostics);

void writeExplanation(json::Writer& w, const diagnosticExplanation& e);

// Diagnostics read back from JSON: a list of diagnostic records, or an
// object whose "diagnostics" member holds one (a `kiv validate --json`
// envelope, an IR document). JSON null, {} or a missing/null member give an
// absent list (nullopt); [] gives a present, empty one. The order of the
// input is kept. When neither reading succeeds, the error of reading the
// text as an object is returned.
platform::ErrorOr<std::optional<std::vector<diagnostic::Diagnostic>>> decodeDiagnostics(std::string_view bytes);

}  // namespace kiv::summary
