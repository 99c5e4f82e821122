/*
 * Builds the MCP tool catalogue and runs tool calls, writing every schema and result through
 * json::Writer callbacks. Small writeFn builders compose into nested objects, and sorted orders
 * their keys bytewise when each object is built, so every schema and result has a fixed member
 * order. compact turns a composed schema into the text a Tool stores. The four source tools share
 * runSourceTool, which loads files from the arguments, compiles them in one of three modes and
 * writes the status members plus the tool's own; explain and version build their values directly.
 * callAnswer wraps a toolResult's indented text into the tools/call answer.
 */
#include "internal/mcp/tools.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/diagnostic/read.h"
#include "internal/ir/ir.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/mcp/encoding.h"
#include "internal/mcp/sources.h"
#include "internal/summary/explanation.h"
#include "internal/summary/summary.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::mcp {

namespace {

using writeFn = std::function<void(json::Writer&)>;

// One object member: its key and the callback that writes its value. The enclosing sorted object
// writes the key, so write must emit exactly one value.
struct member {
  std::string key;
  writeFn write;
};

// An object whose members are written in ascending bytewise order of their
// keys (members of equal keys in the order given).
writeFn sorted(std::vector<member> members) {
  // Sorting happens once, when the writeFn is built, not on every write. For example, the source
  // input schema given as type, description, properties comes out as description, properties,
  // type.
  std::stable_sort(members.begin(), members.end(), [](const member& a, const member& b) { return a.key < b.key; });
  // The members are moved into the closure, so the returned writeFn owns them and can outlive the
  // argument vector. Any member callbacks that capture by reference still need their referents
  // alive when this runs.
  return [members = std::move(members)](json::Writer& w) {
    w.beginObject();
    for (const member& m : members) {
      w.key(m.key);
      m.write(w);
    }
    w.endObject();
  };
}

writeFn str(std::string_view s) {
  // The view is copied into an owned string because the writeFn may run after the caller's buffer
  // is gone.
  return [s = std::string(s)](json::Writer& w) { w.string(s); };
}

writeFn integer(int64_t v) {
  return [v](json::Writer& w) { w.integer(v); };
}

writeFn boolean(bool v) {
  return [v](json::Writer& w) { w.boolean(v); };
}

writeFn strings(std::vector<std::string> list) {
  return [list = std::move(list)](json::Writer& w) {
    w.beginArray();
    for (const std::string& s : list) w.string(s);
    w.endArray();
  };
}

// A default Writer gives non-indented text, as the catalogue tests' exact strings show. Schemas
// are stored in this form.
std::string compact(const writeFn& write) {
  json::Writer w;
  write(w);
  return w.take();
}

// --- schemas ------------------------------------------------------------------------

writeFn typed(std::string_view type) { return sorted({{"type", str(type)}}); }

// Writes {"items":{"type":T},"type":"array"}. The keys are already listed in order, though sorted
// would order them anyway.
writeFn listOf(std::string_view itemType) { return sorted({{"items", typed(itemType)}, {"type", str("array")}}); }

// The properties object is sorted on its own, so every nesting level ends up in key order, not
// just the top.
writeFn objectSchema(std::vector<member> properties) {
  return sorted({{"properties", sorted(std::move(properties))}, {"type", str("object")}});
}

// All four source tools use this schema with only the description changed. The catalogue test
// checks this by substituting each tool's description into the validate schema.
writeFn sourceInputSchema(std::string_view description) {
  // No top-level "oneOf": several MCP clients reject or drop a tool whose
  // input schema combines alternatives at the top level. The rule that a
  // call gives source or path/paths, not both, is enforced by source::Load.
  return sorted({
      {"type", str("object")},
      {"description", str(description)},
      {"properties",
       sorted({
           {"source",
            sorted({{"type", str("string")},
                    {"description", str("Inline KIV source text. Use this instead of path or paths.")}})},
           {"filename",
            sorted({{"type", str("string")},
                    {"description", str("Display filename for inline source diagnostics. Used only with source.")}})},
           {"path", sorted({{"type", str("string")},
                            {"description", str("Explicit .kiv file or directory path to read. Use this instead "
                                                "of source or paths.")}})},
           {"paths", sorted({{"type", str("array")},
                             {"description", str("Explicit .kiv file or directory paths to read. Directories are "
                                                 "scanned recursively and skip .git and node_modules. Use this "
                                                 "instead of source or path.")},
                             {"items", typed("string")}})},
       })},
  });
}

// The members shared by the result schemas of the source tools.
std::vector<member> countProperties(std::string_view statusMember) {
  // The status member is "valid" for kiv_validate and "ok" for the other source tools. The order
  // listed here does not matter, since objectSchema sorts it.
  return {
      {std::string(statusMember), typed("boolean")},
      {"diagnostics", listOf("object")},
      {"diagnosticCount", typed("integer")},
      {"errorCount", typed("integer")},
      {"warningCount", typed("integer")},
      {"sourceCount", typed("integer")},
  };
}

writeFn validationOutputSchema(std::string_view statusMember) { return objectSchema(countProperties(statusMember)); }

// Adds ir to the common members; after sorting it falls between errorCount and ok.
writeFn irOutputSchema() {
  auto props = countProperties("ok");
  props.push_back({"ir", typed("object")});
  return objectSchema(std::move(props));
}

writeFn summaryOutputSchema() {
  auto props = countProperties("ok");
  props.push_back({"diagnosticsSummary", typed("object")});
  // summary is itself an object schema, so its members are sorted too. diagnosticsSummary appears
  // both inside it and at the top level.
  props.push_back({"summary", objectSchema({
                                  {"contexts", listOf("object")},
                                  {"capabilities", listOf("object")},
                                  {"intents", listOf("object")},
                                  {"outcomes", listOf("object")},
                                  {"effects", listOf("object")},
                                  {"policies", listOf("object")},
                                  {"lifecycles", listOf("object")},
                                  {"diagnosticsSummary", typed("object")},
                              })});
  return objectSchema(std::move(props));
}

// Unlike the source schema, this one marks diagnostics as required. The call itself still treats
// absent arguments as an empty list.
writeFn explainInputSchema() {
  return sorted({
      {"properties", sorted({{"diagnostics", sorted({
                                                 {"description", str("KIV compiler diagnostics to explain.")},
                                                 {"items", typed("object")},
                                                 {"type", str("array")},
                                             })}})},
      {"required", strings({"diagnostics"})},
      {"type", str("object")},
  });
}

writeFn explainOutputSchema() {
  return objectSchema({
      {"diagnostics", listOf("object")},
      {"explanations", listOf("object")},
      {"count", typed("integer")},
  });
}

// Written as {"properties":{},"type":"object"}: an empty properties object, not an absent one.
writeFn versionInputSchema() { return objectSchema({}); }

writeFn versionOutputSchema() { return objectSchema({{"version", typed("object")}, {"summary", typed("string")}}); }

// --- results ------------------------------------------------------------------------

// A result whose value `write` writes, indented; both contents of the answer
// are made from this one encoding as it is.
toolResult valueResult(const writeFn& write) {
  // The true argument selects indented output. callAnswer later derives the compact structured
  // content from this same text, so both contents come from one encoding.
  json::Writer w(true);
  write(w);
  return toolResult{w.take(), false};
}

// The list as a JSON array; an empty list is [] (a tool's result must match
// its output schema, which declares an array).
template <class Range>
writeFn diagnosticsList(const Range& diagnostics) {
  // Captures the list by reference, so the returned writeFn must run while the list is alive. Both
  // callers here write it before their own locals go out of scope.
  return [&diagnostics](json::Writer& w) {
    w.beginArray();
    for (const diagnostic::View d : diagnostics) diagnostic::writeDiagnostic(w, d);
    w.endArray();
  };
}

// "valid" or "ok", the diagnostics and their counts, the number of sources.
std::vector<member> statusMembers(std::string_view statusMember, const compiledSources& compiled) {
  // diags refers into compiled, and diagnosticsList keeps that reference, so compiled must stay in
  // place until these members are written.
  const diagnostic::List& diags = compiled.Result.Diagnostics;
  // The status is true when HasErrors finds none, so warnings alone still give true. For example,
  // one warning gives errorCount 0, warningCount 1 and a status of true.
  return {
      {std::string(statusMember), boolean(!compiler::HasErrors(diags))},
      {"diagnostics", diagnosticsList(diags)},
      {"diagnosticCount", integer(static_cast<int64_t>(diags.size()))},
      {"errorCount", integer(countSeverity(diags, "error"))},
      {"warningCount", integer(countSeverity(diags, "warning"))},
      {"sourceCount", integer(compiled.SourceCount)},
  };
}

using sourceToolShape = std::function<void(const compiledSources&, std::vector<member>&)>;

// The common course of the four source tools: load and compile, then the
// status members plus the tool's own. The compiled sources are let go of
// once the value is written.
platform::ErrorOr<toolResult> runSourceTool(const json::Value* arguments, std::string_view statusMember, irUse use,
                                            const sourceToolShape& extra) {
  // A failure to decode or load the arguments becomes a tool result marked as an error, not a
  // protocol error, so the returned ErrorOr is still ok.
  platform::ErrorOr<std::vector<compiler::SourceFile>> files = loadFromArgs(arguments);
  if (!files.ok()) return errorResult(files.error());
  toolResult out;
  compiledSources compiled;
  // The count is taken from the loaded files before compiling, so it is reported even when
  // compilation gives errors.
  compiled.SourceCount = static_cast<int64_t>(files.value().size());
  // write captures compiled and out by reference. Each branch calls it right after filling
  // compiled, and in the streamed case while the IR writer is still reachable.
  auto write = [&] {
    std::vector<member> members = statusMembers(statusMember, compiled);
    if (extra) extra(compiled, members);
    out = valueResult(sorted(std::move(members)));
  };
  switch (use) {
    case irUse::None:
      // None only checks the sources: no IR is kept, and only the diagnostics are copied into
      // compiled.
      compiled.Result.Diagnostics = compiler::CheckSources(files.value()).Diagnostics;
      write();
      break;
    case irUse::Held:
      // Held keeps the whole Result, IR included, because the summary tool reads the IR after
      // compilation.
      compiled.Result = compiler::CompileSources(files.value());
      write();
      break;
    case irUse::Streamed:
      // Streamed passes the diagnostics and an IR writer to the callback. writeIR is a reference
      // parameter, so compiled.WriteIR is used only by write inside this callback.
      compiler::CompileStreamed(files.value(), [&](const compiler::CheckResult& checked,
                                                   const compiler::WriteIRDocument& writeIR) {
        compiled.Result.Diagnostics = checked.Diagnostics;
        compiled.WriteIR = &writeIR;
        write();
        return 0;
      });
      break;
  }
  // compiled goes out of scope when this returns; out holds only the written text.
  return out;
}

// The metadata is moved into the closure, so the writeFn can outlive the caller's value.
writeFn metadata(version::Metadata m) {
  return [m = std::move(m)](json::Writer& w) { version::writeMetadata(w, m); };
}

}  // namespace

// The push order is the catalogue order the tests check. Every call rebuilds and compacts every
// schema.
std::vector<Tool> Tools() {
  std::vector<Tool> tools;
  tools.push_back(Tool{"kiv_validate", "Validate KIV",
                       "Validate supplied KIV source or explicit KIV file/workspace paths using the KIV compiler. Returns "
                       "valid, diagnostics, diagnostic counts, and source count.",
                       compact(sourceInputSchema("KIV source, file, or workspace to validate.")),
                       compact(validationOutputSchema("valid"))});
  tools.push_back(Tool{"kiv_compile", "Compile KIV",
                       "Compile supplied KIV source or explicit KIV file/workspace paths using the KIV compiler. Returns ok, "
                       "diagnostics, diagnostic counts, source count, and version metadata.",
                       compact(sourceInputSchema("KIV source, file, or workspace to compile.")),
                       compact(validationOutputSchema("ok"))});
  tools.push_back(Tool{"kiv_ir", "Generate KIV IR",
                       "Return compiler IR for supplied KIV source or explicit KIV file/workspace paths, together with "
                       "diagnostics and compile status.",
                       compact(sourceInputSchema("KIV source, file, or workspace to compile into IR.")),
                       compact(irOutputSchema())});
  tools.push_back(Tool{"kiv_explain_diagnostics", "Explain KIV Diagnostics",
                       "Explain KIV compiler diagnostics in deterministic human-readable form.",
                       compact(explainInputSchema()), compact(explainOutputSchema())});
  tools.push_back(Tool{"kiv_summary", "Summarize KIV Semantics",
                       "Return a concise semantic summary derived from compiler IR. Summarizes contexts, capabilities, "
                       "intents, outcomes, effects, policies, and lifecycles.",
                       compact(sourceInputSchema("KIV source, file, or workspace to summarize.")),
                       compact(summaryOutputSchema())});
  tools.push_back(Tool{"kiv_version", "KIV Version", "Return KIV version metadata loaded from version.json.",
                       compact(versionInputSchema()), compact(versionOutputSchema())});
  return tools;
}

// The stored schema strings are written as the members' values, so they appear in the output
// exactly as compacted.
void writeTool(json::Writer& w, const Tool& t) {
  w.beginObject();
  w.member("name", t.Name);
  if (!t.Title.empty()) w.member("title", t.Title);
  w.member("description", t.Description);
  w.key("inputSchema");
  w.compactValue(t.InputSchema);
  if (t.OutputSchema) {
    w.key("outputSchema");
    w.compactValue(*t.OutputSchema);
  }
  w.endObject();
}

std::string toolsList() {
  json::Writer w;
  w.beginObject();
  w.key("tools");
  w.beginArray();
  for (const Tool& t : Tools()) writeTool(w, t);
  w.endArray();
  w.endObject();
  return w.take();
}

// Produces {"content":[{"type":"text","text":<value as a JSON string>}],"structuredContent":<value
// compact>}, adding "isError":true only for errors. For example, errorResult("boom") gives the
// text "{\n  \"error\": \"boom\"\n}" and the structured content {"error":"boom"}.
std::string callAnswer(toolResult r) {
  constexpr std::string_view head = R"({"content":[{"type":"text","text":)";
  constexpr std::string_view middle = R"(}],"structuredContent":)";
  const std::string_view tail = r.IsError ? R"(,"isError":true})" : "}";
  // Sized exactly up front: the answer is never moved while it grows.
  std::string out;
  // The reservation is the sum of the five pieces, each measured by the size function paired with
  // the append below.
  out.reserve(head.size() + quotedSize(r.Value) + middle.size() + compactSize(r.Value) + tail.size());
  out.append(head);
  json::appendQuoted(out, r.Value);
  out.append(middle);
  appendCompact(out, r.Value);
  out.append(tail);
  return out;
}

toolResult errorResult(const platform::Error& error) {
  // The value is {"error": message}, written indented like any other result, then flagged.
  toolResult r = valueResult(sorted({{"error", str(error.message)}}));
  r.IsError = true;
  return r;
}

int64_t countSeverity(const diagnostic::List& diagnostics, std::string_view severity) {
  int64_t n = 0;
  // A bool adds 0 or 1, so n counts exact matches. For example, the severities error, warning,
  // error give 2 for "error".
  for (const diagnostic::View d : diagnostics) n += d.Severity == severity;
  return n;
}

platform::ErrorOr<toolResult> callValidate(const json::Value* arguments) {
  // No extra members: the result has only the status members under "valid".
  return runSourceTool(arguments, "valid", irUse::None, nullptr);
}

platform::ErrorOr<toolResult> callCompile(const json::Value* arguments) {
  // The version member is added only when the metadata loads; a failure leaves it out rather than
  // failing the tool.
  return runSourceTool(arguments, "ok", irUse::None, [](const compiledSources&, std::vector<member>& members) {
    platform::ErrorOr<version::Metadata> current = version::Current();
    if (current.ok()) members.push_back({"version", metadata(std::move(current).value())});
  });
}

platform::ErrorOr<toolResult> callIR(const json::Value* arguments) {
  // The IR is written as the compiler builds it, never held whole.
  return runSourceTool(arguments, "ok", irUse::Streamed, [](const compiledSources& compiled, std::vector<member>& members) {
    // Captures compiled by reference. The writer runs in write() inside the streaming callback,
    // while WriteIR still points at the compiler's writer.
    members.push_back({"ir", [&compiled](json::Writer& w) { (*compiled.WriteIR)(w); }});
  });
}

platform::ErrorOr<toolResult> callSummary(const json::Value* arguments) {
  // Held, because summary::FromIR reads the whole IR after compilation.
  return runSourceTool(arguments, "ok", irUse::Held, [](const compiledSources& compiled, std::vector<member>& members) {
    const diagnostic::List& diags = compiled.Result.Diagnostics;
    // Both callbacks refer into compiled and run in write(), before runSourceTool returns.
    members.push_back({"diagnosticsSummary", [&diags](json::Writer& w) {
                         summary::writeDiagnosticSummary(w, summary::SummarizeDiagnostics(diags));
                       }});
    members.push_back({"summary", [&compiled](json::Writer& w) {
                         summary::writeSummary(w, summary::FromIR(compiled.Result.IR));
                       }});
  });
}

platform::ErrorOr<toolResult> callExplainDiagnostics(const json::Value* arguments) {
  std::vector<diagnostic::Diagnostic> diagnostics;
  // Absent or null arguments mean an empty list. A non-object value such as [1] fails through the
  // ObjectReader and is returned as a protocol error.
  if (arguments != nullptr && !arguments->is_null()) {
    json::ObjectReader r(*arguments, "explainDiagnosticsArgs");
    if (const json::Value* list = r.array("diagnostics")) {
      for (const json::Value& element : *list) {
        platform::ErrorOr<diagnostic::Diagnostic> d = diagnostic::readDiagnostic(element);
        // The first unreadable element stops reading. Its error is recorded in r and returned
        // below as a protocol error, not as a tool result.
        if (!d.ok()) {
          r.fail(d.error());
          break;
        }
        diagnostics.push_back(std::move(d).value());
      }
    }
    if (r.error()) return *r.error();
  }
  // Each explanation object repeats the diagnostic's fields plus its explanation, with keys
  // sorted, so node appears even when empty. The diagnostics list uses writeDiagnostic's own order
  // and omits an empty node.
  writeFn explanations = [&diagnostics](json::Writer& w) {
    w.beginArray();
    for (const diagnostic::Diagnostic& d : diagnostics) {
      sorted({
          {"code", str(d.Code)},
          {"severity", str(d.Severity)},
          {"span", [&d](json::Writer& sw) { diagnostic::writeSpan(sw, d.Span); }},
          {"node", str(d.Node)},
          {"message", str(d.Message)},
          {"explanation", str(summary::explainDiagnostic(d))},
      })(w);
    }
    w.endArray();
  };
  return valueResult(sorted({
      {"diagnostics", diagnosticsList(diagnostics)},
      {"explanations", std::move(explanations)},
      {"count", integer(static_cast<int64_t>(diagnostics.size()))},
  }));
}

// Takes no arguments, so any arguments value is accepted. If the metadata fails to load, the
// result is a tool error.
platform::ErrorOr<toolResult> callVersion() {
  platform::ErrorOr<version::Metadata> current = version::Current();
  if (!current.ok()) return errorResult(current.error());
  const version::Metadata& m = current.value();
  return valueResult(sorted({
      {"compilerVersion", str(m.Compiler.Version)},
      {"latestLanguageVersion", str(m.Language.Version)},
      {"summary", str(version::summaryOf(current))},
      {"supportedLanguageVersions", strings(m.Compiler.Supports)},
      {"version", metadata(m)},
  }));
}

// Names match exactly and case-sensitively. An unknown name is the only protocol error made here,
// quoted by text::quote; for example, kiv_Validate gives: unknown tool "kiv_Validate".
platform::ErrorOr<toolResult> CallTool(std::string_view name, const json::Value* arguments) {
  if (name == "kiv_validate") return callValidate(arguments);
  if (name == "kiv_compile") return callCompile(arguments);
  if (name == "kiv_ir") return callIR(arguments);
  if (name == "kiv_explain_diagnostics") return callExplainDiagnostics(arguments);
  if (name == "kiv_summary") return callSummary(arguments);
  if (name == "kiv_version") return callVersion();
  return platform::makeError("unknown tool " + text::quote(name));
}

}  // namespace kiv::mcp
