#include "internal/summary/explanation.h"

#include <fmt/format.h>

#include "internal/diagnostic/read.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/text/text.h"

namespace kiv::summary {

namespace {

// Reads a JSON list of diagnostic records; null is an absent list.
platform::ErrorOr<std::optional<std::vector<diagnostic::Diagnostic>>> readList(const json::Value& v) {
  platform::ErrorOr<std::optional<std::vector<diagnostic::Diagnostic>>> result;
  if (v.is_null()) return result;
  if (!v.is_array()) {
    result.error = platform::makeError(fmt::format("cannot read {} as a list of diagnostics", json::kindName(v)));
    return result;
  }
  std::vector<diagnostic::Diagnostic> list;
  list.reserve(v.size());
  for (const auto& element : v) {
    auto d = diagnostic::readDiagnostic(element);
    if (!d.ok()) {
      result.error = d.error;
      return result;
    }
    list.push_back(std::move(d.value));
  }
  result.value = std::move(list);
  return result;
}

}  // namespace

std::string severityAction(std::string_view severity) {
  if (severity == "error") return "prevents the KIV model from compiling";
  if (severity == "warning") return "identifies a model issue that should be reviewed";
  return "provides compiler information";
}

std::string explainDiagnostic(const diagnostic::View& d) {
  std::string location;
  if (d.Span.File.empty()) {
    location = "the supplied KIV source";
  } else if (d.Span.Line <= 0) {
    location = std::string(d.Span.File);
  } else {
    location = fmt::format("{}:{}:{}", d.Span.File, d.Span.Line, d.Span.Column);
  }
  std::string target;
  if (!d.Node.empty()) target = " The diagnostic is associated with " + text::quote(d.Node) + ".";
  return fmt::format("{} {} {} at {}: {}.{}", d.Severity, d.Code, severityAction(d.Severity), location, d.Message,
                     target);
}

namespace {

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
  platform::ErrorOr<std::optional<std::vector<diagnostic::Diagnostic>>> result;
  auto parsed = json::parse(bytes);
  if (!parsed.ok()) {
    result.error = parsed.error;
    return result;
  }
  const json::Value& v = parsed.value;

  // First reading: a list of diagnostic records.
  auto asList = readList(v);
  if (asList.ok()) return asList;

  // Second reading: an object with a "diagnostics" member. The document is
  // no named record: its member is named alone in a type error.
  json::ObjectReader reader(v, v.is_object() ? "" : "diagnostics document");
  const json::Value* member = reader.array("diagnostics");
  if (reader.error()) {
    result.error = reader.error();
    return result;
  }
  if (member == nullptr) return result;
  return readList(*member);
}

}  // namespace kiv::summary
