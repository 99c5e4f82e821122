/*
 * Builds a one-sentence explanation for each diagnostic, writes the explanation records as JSON,
 * and reads diagnostics back from JSON. explainAll feeds each element of either container through
 * explainDiagnostic as a diagnostic::View. decodeDiagnostics reads the parsed JSON as a list first
 * and, if that fails, as an object with a "diagnostics" member.
 */
#include "internal/summary/explanation.h"

#include <fmt/format.h>

#include "internal/diagnostic/read.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/text/text.h"

namespace kiv::summary {

namespace {

using optionalList = std::optional<std::vector<diagnostic::Diagnostic>>;

// Reads a JSON list of diagnostic records; null is an absent list.
platform::ErrorOr<optionalList> readList(const json::Value& v) {
  // null gives nullopt, which is kept apart from a present, empty list.
  if (v.is_null()) return optionalList();
  if (!v.is_array()) {
    // For example, a number gives "cannot read number as a list of diagnostics"; decodeDiagnostics
    // drops this message when it goes on to the object reading.
    return platform::makeError(fmt::format("cannot read {} as a list of diagnostics", json::kindName(v)));
  }
  std::vector<diagnostic::Diagnostic> list;
  list.reserve(v.size());
  for (const auto& element : v) {
    // The first element that fails to read ends the list, and its error is returned.
    auto d = diagnostic::readDiagnostic(element);
    if (!d.ok()) return d.error();
    list.push_back(std::move(d).value());
  }
  return optionalList(std::move(list));
}

}  // namespace

// The comparisons are exact, so "Error" or "" gets the informational phrase.
std::string severityAction(std::string_view severity) {
  if (severity == "error") return "prevents the KIV model from compiling";
  if (severity == "warning") return "identifies a model issue that should be reviewed";
  return "provides compiler information";
}

std::string explainDiagnostic(const diagnostic::View& d) {
  std::string location;
  // An empty file beats everything else; a line of 0 or less shows the file alone; otherwise the
  // column is printed even when it is 0. So {"m.kiv",4,0} gives "m.kiv:4:0" and {"m.kiv",-1,3}
  // gives "m.kiv".
  if (d.Span.File.empty()) {
    location = "the supplied KIV source";
  } else if (d.Span.Line <= 0) {
    location = std::string(d.Span.File);
  } else {
    location = fmt::format("{}:{}:{}", d.Span.File, d.Span.Line, d.Span.Column);
  }
  std::string target;
  if (!d.Node.empty()) target = " The diagnostic is associated with " + text::quote(d.Node) + ".";
  // A '.' always follows the message, so a message ending in '.' gives "..". An empty severity
  // leaves a leading space.
  return fmt::format("{} {} {} at {}: {}.{}", d.Severity, d.Code, severityAction(d.Severity), location, d.Message,
                     target);
}

namespace {

// Works for both containers, since each element converts to a diagnostic::View and the range has
// size(). The string fields are copied into std::string.
template <class Range>
std::vector<diagnosticExplanation> explainAll(const Range& diagnostics) {
  std::vector<diagnosticExplanation> out;
  out.reserve(diagnostics.size());
  for (const diagnostic::View d : diagnostics) {
    out.push_back(diagnosticExplanation{std::string(d.Code), std::string(d.Severity), d.Span.owned(),
                                        std::string(d.Node), std::string(d.Message), explainDiagnostic(d)});
  }
  return out;
}

}  // namespace

std::vector<diagnosticExplanation> explainDiagnostics(const diagnostic::List& diagnostics) {
  return explainAll(diagnostics);
}

std::vector<diagnosticExplanation> explainDiagnostics(const std::vector<diagnostic::Diagnostic>& diagnostics) {
  return explainAll(diagnostics);
}

// The key order is fixed. "span" is always written, while "node" is left out when empty.
void writeExplanation(json::Writer& w, const diagnosticExplanation& e) {
  w.beginObject();
  w.member("code", e.Code);
  w.member("severity", e.Severity);
  w.key("span");
  diagnostic::writeSpan(w, e.Span);
  if (!e.Node.empty()) w.member("node", e.Node);
  w.member("message", e.Message);
  w.member("explanation", e.Explanation);
  w.endObject();
}

platform::ErrorOr<std::optional<std::vector<diagnostic::Diagnostic>>> decodeDiagnostics(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed.ok()) return parsed.error();
  const json::Value& v = parsed.value();

  // First reading: a list of diagnostic records.
  auto asList = readList(v);
  // A successful list reading, null included, returns at once. Otherwise the list error is dropped
  // and the object reading's error is what the caller sees.
  if (asList.ok()) return asList;

  // Second reading: an object with a "diagnostics" member. The document is
  // no named record: its member is named alone in a type error.
  json::ObjectReader reader(v, v.is_object() ? "" : "diagnostics document");
  const json::Value* member = reader.array("diagnostics");
  // Covers a document that is not an object and a member that is not an array, such as "x" or {}.
  if (reader.error()) return *reader.error();
  // A missing member, or a null one as the tests expect, gives nullopt.
  if (member == nullptr) return optionalList();
  // Element errors from here are returned as they are, for example the one naming "Span.line".
  return readList(*member);
}

}  // namespace kiv::summary
