#include "internal/mcp/tools.h"

#include <algorithm>
#include <functional>

#include "internal/compiler/compiler.h"
#include "internal/ir/ir.h"
#include "internal/mcp/sources.h"
#include "internal/summary/explanation.h"
#include "internal/summary/summary.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::mcp {

namespace {

json::Value typed(std::string_view type) { return sortedObject({{"type", json::Value(std::string(type))}}); }

json::Value listOf(std::string_view itemType) {
  return sortedObject({{"items", typed(itemType)}, {"type", json::Value("array")}});
}

json::Value objectSchema(std::vector<std::pair<std::string, json::Value>> properties) {
  return sortedObject({{"properties", sortedObject(std::move(properties))}, {"type", json::Value("object")}});
}

// The members shared by the result schemas of the source tools.
std::vector<std::pair<std::string, json::Value>> countProperties(std::string_view statusMember) {
  return {
      {std::string(statusMember), typed("boolean")},
      {"diagnostics", listOf("object")},
      {"diagnosticCount", typed("integer")},
      {"errorCount", typed("integer")},
      {"warningCount", typed("integer")},
      {"sourceCount", typed("integer")},
  };
}

json::Value summaryOutputSchema() {
  auto props = countProperties("ok");
  props.emplace_back("diagnosticsSummary", typed("object"));
  props.emplace_back("summary", objectSchema({
                                    {"contexts", listOf("object")},
                                    {"capabilities", listOf("object")},
                                    {"intents", listOf("object")},
                                    {"outcomes", listOf("object")},
                                    {"effects", listOf("object")},
                                    {"policies", listOf("object")},
                                    {"lifecycles", listOf("object")},
                                    {"diagnosticsSummary", typed("object")},
                                }));
  return objectSchema(std::move(props));
}

json::Value explainInputSchema() {
  return sortedObject({
      {"properties", sortedObject({{"diagnostics", sortedObject({
                                                       {"description", json::Value("KIV compiler diagnostics to explain.")},
                                                       {"items", typed("object")},
                                                       {"type", json::Value("array")},
                                                   })}})},
      {"required", json::Value::array({"diagnostics"})},
      {"type", json::Value("object")},
  });
}

json::Value explainOutputSchema() {
  return objectSchema({
      {"diagnostics", listOf("object")},
      {"explanations", listOf("object")},
      {"count", typed("integer")},
  });
}

json::Value versionInputSchema() { return objectSchema({}); }

json::Value versionOutputSchema() { return objectSchema({{"version", typed("object")}, {"summary", typed("string")}}); }

// The value of something our own writers produce, by writing it compactly
// and reading the text back.
json::Value captured(const std::function<void(json::Writer&)>& write) {
  json::Writer w(false);
  write(w);
  platform::ErrorOr<json::Value> parsed = json::parse(w.str());
  if (!parsed.ok()) return json::Value(nullptr);
  return std::move(parsed.value);
}

// The list as a JSON array; an empty list is [] (a tool's result must match
// its output schema, which declares an array).
template <class Range>
json::Value diagnosticsValue(const Range& diagnostics) {
  return captured([&](json::Writer& w) {
    w.beginArray();
    for (const diagnostic::View d : diagnostics) diagnostic::writeDiagnostic(w, d);
    w.endArray();
  });
}

// "valid" or "ok", the diagnostics and their counts, the number of sources.
std::vector<std::pair<std::string, json::Value>> statusMembers(std::string_view statusMember,
                                                               const compiledSources& compiled) {
  const diagnostic::List& diags = compiled.Result.Diagnostics;
  return {
      {std::string(statusMember), json::Value(!compiler::HasErrors(diags))},
      {"diagnostics", diagnosticsValue(diags)},
      {"diagnosticCount", json::Value(static_cast<int64_t>(diags.size()))},
      {"errorCount", json::Value(countSeverity(diags, "error"))},
      {"warningCount", json::Value(countSeverity(diags, "warning"))},
      {"sourceCount", json::Value(compiled.SourceCount)},
  };
}

using sourceToolShape = std::function<void(const compiledSources&, std::vector<std::pair<std::string, json::Value>>&)>;

// The common course of the four source tools: load and compile, then the
// status members plus the tool's own.
platform::ErrorOr<toolResult> runSourceTool(const json::Value* arguments, std::string_view statusMember, bool buildIR,
                                            const sourceToolShape& extra) {
  platform::ErrorOr<toolResult> out;
  platform::ErrorOr<compiledSources> compiled = compileFromArgs(arguments, buildIR);
  if (!compiled.ok()) {
    out.value = errorResult(*compiled.error);
    return out;
  }
  auto members = statusMembers(statusMember, compiled.value);
  if (extra) extra(compiled.value, members);
  out.value = structuredResult(sortedObject(std::move(members)));
  return out;
}

json::Value metadataValue(const version::Metadata& m) {
  return captured([&](json::Writer& w) { version::writeMetadata(w, m); });
}

}  // namespace

json::Value sortedObject(std::vector<std::pair<std::string, json::Value>> members) {
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value out = json::Value::object();
  for (auto& [key, value] : members) out[key] = std::move(value);
  return out;
}

json::Value sourceInputSchema(std::string_view description) {
  // No top-level "oneOf": several MCP clients reject or drop a tool whose
  // input schema combines alternatives at the top level. The rule that a
  // call gives source or path/paths, not both, is enforced by source::Load.
  return sortedObject({
      {"type", json::Value("object")},
      {"description", json::Value(std::string(description))},
      {"properties",
       sortedObject({
           {"source", sortedObject({{"type", json::Value("string")},
                                    {"description", json::Value("Inline KIV source text. Use this instead of path or paths.")}})},
           {"filename",
            sortedObject({{"type", json::Value("string")},
                          {"description", json::Value("Display filename for inline source diagnostics. Used only with source.")}})},
           {"path", sortedObject({{"type", json::Value("string")},
                                  {"description", json::Value("Explicit .kiv file or directory path to read. Use this instead "
                                                              "of source or paths.")}})},
           {"paths", sortedObject({{"type", json::Value("array")},
                                   {"description", json::Value("Explicit .kiv file or directory paths to read. Directories are "
                                                               "scanned recursively and skip .git and node_modules. Use this "
                                                               "instead of source or path.")},
                                   {"items", typed("string")}})},
       })},
  });
}

json::Value validationOutputSchema(std::string_view statusMember) { return objectSchema(countProperties(statusMember)); }

json::Value irOutputSchema() {
  auto props = countProperties("ok");
  props.emplace_back("ir", typed("object"));
  return objectSchema(std::move(props));
}

std::vector<Tool> Tools() {
  std::vector<Tool> tools;
  tools.push_back(Tool{"kiv_validate", "Validate KIV",
                       "Validate supplied KIV source or explicit KIV file/workspace paths using the KIV compiler. Returns "
                       "valid, diagnostics, diagnostic counts, and source count.",
                       sourceInputSchema("KIV source, file, or workspace to validate."), validationOutputSchema("valid")});
  tools.push_back(Tool{"kiv_compile", "Compile KIV",
                       "Compile supplied KIV source or explicit KIV file/workspace paths using the KIV compiler. Returns ok, "
                       "diagnostics, diagnostic counts, source count, and version metadata.",
                       sourceInputSchema("KIV source, file, or workspace to compile."), validationOutputSchema("ok")});
  tools.push_back(Tool{"kiv_ir", "Generate KIV IR",
                       "Return compiler IR for supplied KIV source or explicit KIV file/workspace paths, together with "
                       "diagnostics and compile status.",
                       sourceInputSchema("KIV source, file, or workspace to compile into IR."), irOutputSchema()});
  tools.push_back(Tool{"kiv_explain_diagnostics", "Explain KIV Diagnostics",
                       "Explain KIV compiler diagnostics in deterministic human-readable form.", explainInputSchema(),
                       explainOutputSchema()});
  tools.push_back(Tool{"kiv_summary", "Summarize KIV Semantics",
                       "Return a concise semantic summary derived from compiler IR. Summarizes contexts, capabilities, "
                       "intents, outcomes, effects, policies, and lifecycles.",
                       sourceInputSchema("KIV source, file, or workspace to summarize."), summaryOutputSchema()});
  tools.push_back(Tool{"kiv_version", "KIV Version", "Return KIV version metadata loaded from version.json.",
                       versionInputSchema(), versionOutputSchema()});
  return tools;
}

json::Value toolValue(const Tool& t) {
  json::Value v = json::Value::object();
  v["name"] = t.Name;
  if (!t.Title.empty()) v["title"] = t.Title;
  v["description"] = t.Description;
  v["inputSchema"] = t.InputSchema;
  if (t.OutputSchema) v["outputSchema"] = *t.OutputSchema;
  return v;
}

json::Value toolResultValue(const toolResult& r) {
  json::Value v = json::Value::object();
  json::Value content = json::Value::array();
  for (const auto& c : r.Content) {
    json::Value item = json::Value::object();
    item["type"] = c.Type;
    item["text"] = c.Text;
    content.push_back(std::move(item));
  }
  v["content"] = std::move(content);
  if (r.StructuredContent) v["structuredContent"] = *r.StructuredContent;
  if (r.IsError) v["isError"] = true;
  return v;
}

toolResult structuredResult(json::Value value) {
  toolResult r;
  r.Content.push_back(textContent{"text", json::dump(value, true)});
  r.StructuredContent = std::move(value);
  return r;
}

toolResult errorResult(const platform::Error& error) {
  toolResult r = structuredResult(sortedObject({{"error", json::Value(error.message)}}));
  r.IsError = true;
  return r;
}

int64_t countSeverity(const diagnostic::List& diagnostics, std::string_view severity) {
  int64_t n = 0;
  for (const diagnostic::View d : diagnostics) n += d.Severity == severity;
  return n;
}

platform::ErrorOr<toolResult> callValidate(const json::Value* arguments) {
  return runSourceTool(arguments, "valid", false, nullptr);
}

platform::ErrorOr<toolResult> callCompile(const json::Value* arguments) {
  return runSourceTool(arguments, "ok", false, [](const compiledSources&, auto& members) {
    platform::ErrorOr<version::Metadata> current = version::Current();
    if (current.ok()) members.emplace_back("version", metadataValue(current.value));
  });
}

platform::ErrorOr<toolResult> callIR(const json::Value* arguments) {
  return runSourceTool(arguments, "ok", true, [](const compiledSources& compiled, auto& members) {
    members.emplace_back("ir", captured([&](json::Writer& w) { ir::writeProgram(w, compiled.Result.IR); }));
  });
}

platform::ErrorOr<toolResult> callSummary(const json::Value* arguments) {
  return runSourceTool(arguments, "ok", true, [](const compiledSources& compiled, auto& members) {
    const diagnostic::List& diags = compiled.Result.Diagnostics;
    members.emplace_back("diagnosticsSummary", captured([&](json::Writer& w) {
                           summary::writeDiagnosticSummary(w, summary::SummarizeDiagnostics(diags));
                         }));
    members.emplace_back("summary", captured([&](json::Writer& w) {
                           summary::writeSummary(w, summary::FromIR(compiled.Result.IR));
                         }));
  });
}

platform::ErrorOr<toolResult> callExplainDiagnostics(const json::Value* arguments) {
  platform::ErrorOr<toolResult> out;
  std::vector<diagnostic::Diagnostic> diagnostics;
  if (arguments != nullptr && !arguments->is_null()) {
    json::ObjectReader r(*arguments, "explainDiagnosticsArgs");
    if (const json::Value* list = r.array("diagnostics")) {
      for (const json::Value& element : *list) {
        platform::ErrorOr<diagnostic::Diagnostic> d = diagnostic::readDiagnostic(element);
        if (!d.ok()) {
          r.fail(*d.error);
          break;
        }
        diagnostics.push_back(std::move(d.value));
      }
    }
    if (r.error()) {
      out.error = r.error();
      return out;
    }
  }
  json::Value explanations = json::Value::array();
  for (const auto& d : diagnostics) {
    explanations.push_back(sortedObject({
        {"code", json::Value(d.Code)},
        {"severity", json::Value(d.Severity)},
        {"span", captured([&](json::Writer& w) { diagnostic::writeSpan(w, d.Span); })},
        {"node", json::Value(d.Node)},
        {"message", json::Value(d.Message)},
        {"explanation", json::Value(summary::explainDiagnostic(d))},
    }));
  }
  out.value = structuredResult(sortedObject({
      {"diagnostics", diagnosticsValue(diagnostics)},
      {"explanations", std::move(explanations)},
      {"count", json::Value(static_cast<int64_t>(diagnostics.size()))},
  }));
  return out;
}

platform::ErrorOr<toolResult> callVersion() {
  platform::ErrorOr<toolResult> out;
  platform::ErrorOr<version::Metadata> current = version::Current();
  if (!current.ok()) {
    out.value = errorResult(*current.error);
    return out;
  }
  const version::Metadata& m = current.value;
  json::Value supported = json::Value::array();
  for (const auto& v : m.Compiler.Supports) supported.push_back(v);
  out.value = structuredResult(sortedObject({
      {"compilerVersion", json::Value(m.Compiler.Version)},
      {"latestLanguageVersion", json::Value(m.Language.Version)},
      {"summary", json::Value(version::summaryOf(current))},
      {"supportedLanguageVersions", std::move(supported)},
      {"version", metadataValue(m)},
  }));
  return out;
}

platform::ErrorOr<toolResult> CallTool(std::string_view name, const json::Value* arguments) {
  if (name == "kiv_validate") return callValidate(arguments);
  if (name == "kiv_compile") return callCompile(arguments);
  if (name == "kiv_ir") return callIR(arguments);
  if (name == "kiv_explain_diagnostics") return callExplainDiagnostics(arguments);
  if (name == "kiv_summary") return callSummary(arguments);
  if (name == "kiv_version") return callVersion();
  platform::ErrorOr<toolResult> out;
  out.error = platform::makeError("unknown tool " + text::quote(name));
  return out;
}

}  // namespace kiv::mcp
