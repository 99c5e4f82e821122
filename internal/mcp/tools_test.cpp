/*
 * Tests the MCP tool catalogue and tool calls end to end. It checks the exact catalogue text and
 * schemas, which problems are protocol errors (a failed ErrorOr) and which are tool errors (a
 * result with IsError), and the shape of callAnswer's output. It also checks each tool's members
 * on clean, broken and file-based sources. Helpers parse argument text, call CallTool, and read
 * back a result's indented value or its compact form. A fixture supplies a temporary tree for
 * path-based calls, and the last test, skipped unless KIV_SOURCE_DIR is set, compares the IR tool
 * against the compiler on the examples directory.
 */
#include "internal/mcp/tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include "internal/compiler/compiler.h"
#include "internal/ir/ir.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/mcp/encoding.h"
#include "internal/source/source.h"

namespace kiv::mcp {
namespace {

namespace fs = std::filesystem;

// Declares language kiv 1.1 and one context; the tests expect no diagnostics from it.
const char kClean[] = "language kiv 1.1\ncontext Billing\n";
// A stray closing brace after the declaration; the tests expect at least one error from it.
const char kBroken[] = "language kiv 1.1\n}\n";

// On a parse failure the test is marked failed and an empty Value is returned so the caller can
// carry on.
json::Value parsed(std::string_view text) {
  platform::ErrorOr<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// Passes a pointer to the parsed value, so even the argument text null gives a non-null pointer.
// Tests that need absent arguments call CallTool with nullptr directly.
toolResult call(std::string_view name, const std::string& arguments) {
  json::Value args = parsed(arguments);
  platform::ErrorOr<toolResult> r = CallTool(name, &args);
  EXPECT_TRUE(r.ok()) << name << " " << arguments << ": " << (r.ok() ? "" : r.error().message);
  // A protocol error is already reported by the expectation above; a default toolResult lets the
  // test continue.
  return r.ok() ? std::move(r).value() : toolResult{};
}

// The structured content: the value without its white space.
std::string compactOf(const toolResult& r) {
  std::string out;
  appendCompact(out, r.Value);
  return out;
}

std::vector<std::string> keysOf(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& [k, member] : v.items()) keys.push_back(k);
  return keys;
}

// Also expects IsError. When no error member exists it returns a marker string, so the comparison
// fails with a readable value.
std::string errorOf(const toolResult& r) {
  EXPECT_TRUE(r.IsError);
  json::Value v = parsed(r.Value);
  if (!v.contains("error")) return "<no error member>";
  return v["error"].get<std::string>();
}

// The compact text of a single tool, as writeTool emits it inside the tools list.
std::string toolText(const Tool& t) {
  json::Writer w;
  writeTool(w, t);
  return w.take();
}

// toolsList must equal the tools' own texts joined by commas inside {"tools":[...]}. The check on
// list.back() puts a comma before every tool but the first.
TEST(Catalogue, OrderAndShape) {
  std::vector<Tool> tools = Tools();
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"kiv_validate", "kiv_compile", "kiv_ir", "kiv_explain_diagnostics",
                                             "kiv_summary", "kiv_version"}));
  std::string list = R"({"tools":[)";
  for (const auto& t : tools) {
    EXPECT_FALSE(t.Title.empty());
    EXPECT_TRUE(t.OutputSchema.has_value());
    // The top level of an input schema holds no alternatives.
    const json::Value input = parsed(t.InputSchema);
    EXPECT_FALSE(input.contains("oneOf")) << t.Name;
    EXPECT_FALSE(input.contains("anyOf")) << t.Name;
    EXPECT_FALSE(input.contains("allOf")) << t.Name;
    if (list.back() != '[') list += ',';
    list += toolText(t);
  }
  EXPECT_EQ(toolsList(), list + "]}");
}

// The exact text fixes both writeTool's member order (name, title, description, inputSchema,
// outputSchema) and the bytewise key order inside each schema.
TEST(Catalogue, ExactValidateTool) {
  EXPECT_EQ(
      toolText(Tools()[0]),
      R"({"name":"kiv_validate","title":"Validate KIV","description":"Validate supplied KIV source or explicit KIV file/workspace paths using the KIV compiler. Returns valid, diagnostics, diagnostic counts, and source count.",)"
      R"("inputSchema":{"description":"KIV source, file, or workspace to validate.","properties":{)"
      R"("filename":{"description":"Display filename for inline source diagnostics. Used only with source.","type":"string"},)"
      R"("path":{"description":"Explicit .kiv file or directory path to read. Use this instead of source or paths.","type":"string"},)"
      R"("paths":{"description":"Explicit .kiv file or directory paths to read. Directories are scanned recursively and skip .git and node_modules. Use this instead of source or path.","items":{"type":"string"},"type":"array"},)"
      R"("source":{"description":"Inline KIV source text. Use this instead of path or paths.","type":"string"}},"type":"object"},)"
      R"("outputSchema":{"properties":{"diagnosticCount":{"type":"integer"},"diagnostics":{"items":{"type":"object"},"type":"array"},)"
      R"("errorCount":{"type":"integer"},"sourceCount":{"type":"integer"},"valid":{"type":"boolean"},"warningCount":{"type":"integer"}},"type":"object"}})");
}

TEST(Catalogue, ExactOtherSchemas) {
  std::vector<Tool> tools = Tools();
  EXPECT_EQ(tools[1].OutputSchema.value(),
            R"({"properties":{"diagnosticCount":{"type":"integer"},"diagnostics":{"items":{"type":"object"},"type":"array"},)"
            R"("errorCount":{"type":"integer"},"ok":{"type":"boolean"},"sourceCount":{"type":"integer"},"warningCount":{"type":"integer"}},"type":"object"})");
  EXPECT_EQ(tools[2].OutputSchema.value(),
            R"({"properties":{"diagnosticCount":{"type":"integer"},"diagnostics":{"items":{"type":"object"},"type":"array"},)"
            R"("errorCount":{"type":"integer"},"ir":{"type":"object"},"ok":{"type":"boolean"},"sourceCount":{"type":"integer"},"warningCount":{"type":"integer"}},"type":"object"})");
  EXPECT_EQ(tools[3].InputSchema,
            R"({"properties":{"diagnostics":{"description":"KIV compiler diagnostics to explain.","items":{"type":"object"},"type":"array"}},"required":["diagnostics"],"type":"object"})");
  EXPECT_EQ(tools[3].OutputSchema.value(),
            R"({"properties":{"count":{"type":"integer"},"diagnostics":{"items":{"type":"object"},"type":"array"},"explanations":{"items":{"type":"object"},"type":"array"}},"type":"object"})");
  EXPECT_EQ(tools[4].OutputSchema.value(),
            R"({"properties":{"diagnosticCount":{"type":"integer"},"diagnostics":{"items":{"type":"object"},"type":"array"},)"
            R"("diagnosticsSummary":{"type":"object"},"errorCount":{"type":"integer"},"ok":{"type":"boolean"},"sourceCount":{"type":"integer"},)"
            R"("summary":{"properties":{"capabilities":{"items":{"type":"object"},"type":"array"},"contexts":{"items":{"type":"object"},"type":"array"},)"
            R"("diagnosticsSummary":{"type":"object"},"effects":{"items":{"type":"object"},"type":"array"},"intents":{"items":{"type":"object"},"type":"array"},)"
            R"("lifecycles":{"items":{"type":"object"},"type":"array"},"outcomes":{"items":{"type":"object"},"type":"array"},"policies":{"items":{"type":"object"},"type":"array"}},"type":"object"},)"
            R"("warningCount":{"type":"integer"}},"type":"object"})");
  EXPECT_EQ(tools[5].InputSchema, R"({"properties":{},"type":"object"})");
  EXPECT_EQ(tools[5].OutputSchema.value(),
            R"({"properties":{"summary":{"type":"string"},"version":{"type":"object"}},"type":"object"})");
  // The source tools' input schemas differ only in their description.
  const std::string first = parsed(tools[0].InputSchema)["description"].get<std::string>();
  // Indices 1, 2 and 4 are the compile, IR and summary tools. Putting each tool's own description
  // in place of validate's must give that tool's schema exactly.
  for (size_t i : {1, 2, 4}) {
    const std::string own = parsed(tools[i].InputSchema)["description"].get<std::string>();
    EXPECT_NE(own, first);
    std::string expected = tools[0].InputSchema;
    // find locates the first occurrence, which is the top-level description, because sorted places
    // description before properties.
    expected.replace(expected.find(first), first.size(), own);
    EXPECT_EQ(tools[i].InputSchema, expected);
  }
}

// The second case shows the name quoted with JSON escapes: a"b plus a newline becomes "a\"b\n" in
// the message.
TEST(Tools, UnknownToolIsAProtocolError) {
  platform::ErrorOr<toolResult> r = CallTool("kiv_Validate", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "unknown tool \"kiv_Validate\"");
  r = CallTool("a\"b\n", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "unknown tool \"a\\\"b\\n\"");
}

// Every source tool gives the same message for each argument problem, as a tool error. Null
// arguments read like {}, and a blank source or path counts as absent.
TEST(Tools, SourceChoiceErrors) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({})", "provide source, path, or paths"},
      {R"(null)", "provide source, path, or paths"},
      {R"({"source":"  \n\t "})", "provide source, path, or paths"},
      {R"({"path":"   "})", "provide source, path, or paths"},
      {R"({"source":"context A","paths":[""]})", "provide either source or path/paths, not both"},
      {R"({"source":"context A","path":"x.kiv"})", "provide either source or path/paths, not both"},
      {R"({"paths":[" "]})", "no .kiv sources found"},
      {R"({"paths":["/nonexistent/dir"]})", "stat /nonexistent/dir: no such file or directory"},
  };
  for (const auto& c : cases) {
    for (std::string_view tool : {"kiv_validate", "kiv_compile", "kiv_ir", "kiv_summary"}) {
      toolResult r = call(tool, c.arguments);
      EXPECT_EQ(errorOf(r), c.error) << tool << " " << c.arguments;
    }
  }
  // Absent arguments read like empty ones.
  platform::ErrorOr<toolResult> r = CallTool("kiv_validate", nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(errorOf(r.value()), "provide source, path, or paths");
}

TEST(Tools, UnreadableSourceArgumentsAreToolErrors) {
  // Wrongly typed members, or arguments that are not an object, are tool errors for the source
  // tools, whereas the explain tool rejects such arguments as protocol errors.
  for (const std::string args : {R"({"paths":"a.kiv"})", R"({"source":5})", R"([1,2])", R"("text")"}) {
    toolResult r = call("kiv_validate", args);
    EXPECT_TRUE(r.IsError) << args;
    EXPECT_FALSE(errorOf(r).empty());
  }
}

TEST(Tools, ErrorResultShape) {
  toolResult r = errorResult(platform::makeError("boom"));
  // The text content is the indented value as a JSON string; the structured content is the same
  // value, compact.
  EXPECT_EQ(callAnswer(r),
            R"({"content":[{"type":"text","text":"{\n  \"error\": \"boom\"\n}"}],"structuredContent":{"error":"boom"},"isError":true})");
  // A byte that is not UTF-8 is the escape \ufffd in both contents, as in
  // every other value.
  r = errorResult(platform::makeError("a\x80<"));
  EXPECT_EQ(callAnswer(r),
            R"({"content":[{"type":"text","text":"{\n  \"error\": \"a\\ufffd\\u003c\"\n}"}],)"
            R"("structuredContent":{"error":"a\ufffd\u003c"},"isError":true})");
}

TEST(Tools, AFileNameThatIsNotUTF8IsTheEscapeInBothContents) {
  // The span's file names a file whose name holds the byte 0xFF.
  const test::TempDir dir("kiv-mcp-utf8");
  dir.write("x\xFF.kiv", kBroken);
  const std::string answer = callAnswer(call("kiv_validate", R"({"path":)" + json::quoted(dir.path()) + "}"));
  EXPECT_NE(answer.find(R"("file":")" + dir.path() + R"(/x\ufffd.kiv")"), std::string::npos) << answer;
  // The text content holds the indented value as a quoted string, so the same escape appears with
  // its backslash doubled and its quotes escaped.
  EXPECT_NE(answer.find(R"(\"file\": \")" + dir.path() + R"(/x\\ufffd.kiv\")"), std::string::npos) << answer;
  // The raw UTF-8 bytes of the replacement character appear nowhere in this answer; only the
  // escape does.
  EXPECT_EQ(answer.find("\xEF\xBF\xBD"), std::string::npos) << answer;
}

TEST(Tools, ValidateInlineSource) {
  // The result is ok, not an error, and its status members come out in sorted order.
  toolResult r = call("kiv_validate", std::string(R"({"source":)") + json::quoted(kClean) + "}");
  ASSERT_FALSE(r.IsError);
  // Members in bytewise key order; no diagnostics is an empty list.
  EXPECT_EQ(r.Value,
            "{\n  \"diagnosticCount\": 0,\n  \"diagnostics\": [],\n  \"errorCount\": 0,\n  \"sourceCount\": 1,\n"
            "  \"valid\": true,\n  \"warningCount\": 0\n}");
  // The text content is the indented value, the structured content the same
  // value compact; no isError when the call did not fail.
  std::string answer = R"({"content":[{"type":"text","text":)";
  answer += json::quoted(r.Value);
  answer += R"(}],"structuredContent":{"diagnosticCount":0,"diagnostics":[],"errorCount":0,)"
            R"("sourceCount":1,"valid":true,"warningCount":0}})";
  EXPECT_EQ(callAnswer(r), answer);
}

// Errors in the model are reported inside an ok result: IsError stays false, the status is false,
// and diagnosticCount equals the list's length. The span file defaults to inline.kiv.
TEST(Tools, ModelErrorsAreNoToolErrors) {
  for (std::string_view tool : {"kiv_validate", "kiv_compile", "kiv_ir", "kiv_summary"}) {
    toolResult r = call(tool, std::string(R"({"source":)") + json::quoted(kBroken) + "}");
    EXPECT_FALSE(r.IsError) << tool;
    const json::Value v = parsed(r.Value);
    EXPECT_FALSE(v[tool == "kiv_validate" ? "valid" : "ok"].get<bool>()) << tool;
    EXPECT_GT(v["errorCount"].get<int64_t>(), 0);
    EXPECT_EQ(v["diagnosticCount"].get<int64_t>(), static_cast<int64_t>(v["diagnostics"].size()));
    EXPECT_EQ(v["diagnostics"][0]["span"]["file"].get<std::string>(), "inline.kiv");
  }
}

// An empty paths list next to source is not a conflict, unlike a list holding an empty string, and
// filename sets the span's file.
TEST(Tools, FilenameOfInlineSource) {
  toolResult r = call("kiv_validate", std::string(R"({"source":)") + json::quoted(kBroken) +
                                          R"(,"filename":"notes.txt","paths":[]})");
  ASSERT_FALSE(r.IsError);
  EXPECT_EQ(parsed(r.Value)["diagnostics"][0]["span"]["file"].get<std::string>(), "notes.txt");
}

// A source without a language declaration gives one warning, KIV_VERSION_DECL_MISSING, and no
// errors, so valid stays true.
TEST(Tools, WarningsOnly) {
  toolResult r = call("kiv_validate", R"({"source":"context Billing\n"})");
  const json::Value v = parsed(r.Value);
  EXPECT_TRUE(v["valid"].get<bool>());
  EXPECT_EQ(v["errorCount"].get<int64_t>(), 0);
  EXPECT_EQ(v["warningCount"].get<int64_t>(), 1);
  EXPECT_EQ(v["diagnostics"][0]["code"].get<std::string>(), "KIV_VERSION_DECL_MISSING");
}

TEST(Tools, CompileIRAndSummaryMembers) {
  std::string args = std::string(R"({"source":)") + json::quoted(kClean) + "}";
  // kiv_compile adds version to the status members; the key list is checked in sorted order.
  const json::Value compile = parsed(call("kiv_compile", args).Value);
  EXPECT_EQ(keysOf(compile), (std::vector<std::string>{"diagnosticCount", "diagnostics", "errorCount", "ok",
                                                       "sourceCount", "version", "warningCount"}));
  EXPECT_EQ(compile["version"]["compiler"]["version"].get<std::string>(), "1.1.0");

  toolResult irResult = call("kiv_ir", args);
  EXPECT_EQ(keysOf(parsed(irResult.Value)), (std::vector<std::string>{"diagnosticCount", "diagnostics", "errorCount",
                                                                      "ir", "ok", "sourceCount", "warningCount"}));
  // The IR is the compiler's own document.
  compiler::Result direct = compiler::CompileSources({compiler::SourceFile{"inline.kiv", kClean}});
  // rawMemberText takes the ir member's raw text from the compact answer, and this must match
  // WriteJSON's non-indented output byte for byte.
  EXPECT_EQ(json::rawMemberText(compactOf(irResult), "ir"), ir::WriteJSON(direct.IR, false));

  const json::Value summary = parsed(call("kiv_summary", args).Value);
  EXPECT_EQ(keysOf(summary), (std::vector<std::string>{"diagnosticCount", "diagnostics", "diagnosticsSummary",
                                                       "errorCount", "ok", "sourceCount", "summary", "warningCount"}));
  // kiv_summary adds diagnosticsSummary and summary, and summary carries array members such as
  // contexts.
  EXPECT_TRUE(summary["summary"]["contexts"].is_array());
}

TEST(Tools, ExplainDiagnostics) {
  // Without arguments: nothing to explain, the lists empty.
  platform::ErrorOr<toolResult> none = CallTool("kiv_explain_diagnostics", nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(compactOf(none.value()), R"({"count":0,"diagnostics":[],"explanations":[]})");

  // The first diagnostic has no node: its explanation shows an empty node and no associated-with
  // sentence. The diagnostics list keeps the input order and fields.
  toolResult r = call("kiv_explain_diagnostics",
                      R"({"diagnostics":[{"code":"KIV_Z","severity":"warning","message":"second","span":{"file":"b.kiv","line":2,"column":1}},)"
                      R"({"code":"KIV_SEM_UNDEFINED_SYMBOL","severity":"error","message":"undefined shape","span":{"file":"m.kiv","line":3,"column":5},"node":"Order"}]})");
  EXPECT_EQ(
      compactOf(r),
      R"({"count":2,"diagnostics":[{"code":"KIV_Z","severity":"warning","message":"second","span":{"file":"b.kiv","line":2,"column":1}},)"
      R"({"code":"KIV_SEM_UNDEFINED_SYMBOL","severity":"error","message":"undefined shape","span":{"file":"m.kiv","line":3,"column":5},"node":"Order"}],)"
      R"("explanations":[{"code":"KIV_Z","explanation":"warning KIV_Z identifies a model issue that should be reviewed at b.kiv:2:1: second.","message":"second","node":"","severity":"warning","span":{"file":"b.kiv","line":2,"column":1}},)"
      R"({"code":"KIV_SEM_UNDEFINED_SYMBOL","explanation":"error KIV_SEM_UNDEFINED_SYMBOL prevents the KIV model from compiling at m.kiv:3:5: undefined shape. The diagnostic is associated with \"Order\".","message":"undefined shape","node":"Order","severity":"error","span":{"file":"m.kiv","line":3,"column":5}}]})");

  // A present, empty list.
  r = call("kiv_explain_diagnostics", R"({"diagnostics":[]})");
  EXPECT_EQ(compactOf(r), R"({"count":0,"diagnostics":[],"explanations":[]})");

  // Unreadable arguments are protocol errors.
  for (const std::string bad : {R"({"diagnostics":{}})", R"({"diagnostics":[{"line":"x","span":{"line":"3"}}]})",
                                R"({"diagnostics":[5]})", R"([1])"}) {
    json::Value args = parsed(bad);
    platform::ErrorOr<toolResult> res = CallTool("kiv_explain_diagnostics", &args);
    EXPECT_FALSE(res.ok()) << bad;
  }
}

TEST(Tools, Version) {
  // Arguments are ignored, so an array or a string gives the same version result as {}.
  for (const std::string args : {R"({})", R"([1,2])", R"("x")"}) {
    toolResult r = call("kiv_version", args);
    ASSERT_FALSE(r.IsError);
    const json::Value v = parsed(r.Value);
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"compilerVersion", "latestLanguageVersion", "summary",
                                                   "supportedLanguageVersions", "version"}));
    EXPECT_EQ(v["compilerVersion"].get<std::string>(), "1.1.0");
    EXPECT_EQ(v["latestLanguageVersion"].get<std::string>(), "1.1");
    EXPECT_EQ(v["summary"].get<std::string>(),
              "KIV Compiler 1.1.0\nSupported language versions: 1.0, 1.1\nLatest language version: 1.1");
    // The list is compared as raw text, which fixes its order: 1.0, then 1.1.
    EXPECT_EQ(json::rawMemberText(compactOf(r), "supportedLanguageVersions"), R"(["1.0","1.1"])");
    EXPECT_EQ(v["version"]["mcp"]["name"].get<std::string>(), "kiv-mcp");
  }
}

// Tool calls on files: a temporary tree as the working directory.
class FileTools : public ::testing::Test {
 protected:
  // Writes content to a path relative to the temporary root, which the tests also use to create
  // subdirectories.
  void write(const std::string& rel, const std::string& content) { dir_.write(rel, content); }
  kiv::test::TempDir dir_{"kiv-mcp-test"};
  // Members are initialized in declaration order, so dir_ exists before root_ reads its path.
  std::string root_ = dir_.path();
};

// The same file named in path and in paths counts once. A directory is walked, skipping .git so
// its broken file adds no error and ignoring non-.kiv files. Naming a non-.kiv file directly is an
// error.
TEST_F(FileTools, PathAndPathsLoadOnce) {
  write("a.kiv", kClean);
  write("sub/b.kiv", "language kiv 1.1\ncontext Other\n");
  write(".git/x.kiv", kBroken);
  write("notes.txt", "x");
  std::string a = root_ + "/a.kiv";
  toolResult r = call("kiv_validate", R"({"path":)" + json::quoted(a) + R"(,"paths":[)" + json::quoted(a) + "]}");
  EXPECT_EQ(parsed(r.Value)["sourceCount"].get<int64_t>(), 1);
  r = call("kiv_validate", R"({"path":)" + json::quoted(root_) + "}");
  EXPECT_EQ(parsed(r.Value)["sourceCount"].get<int64_t>(), 2);
  EXPECT_TRUE(parsed(r.Value)["valid"].get<bool>());
  r = call("kiv_validate", R"({"paths":[)" + json::quoted(root_ + "/notes.txt") + "]}");
  EXPECT_EQ(errorOf(r), root_ + "/notes.txt is not a .kiv file");
}

}  // namespace
}  // namespace kiv::mcp

namespace kiv::mcp {
namespace {

// The IR tool on the repository's examples gives the compiler's own
// diagnostics and IR document for the same sources.
TEST(Tools, ExamplesMatchTheCompiler) {
  const char* root = std::getenv("KIV_SOURCE_DIR");
  // The test needs the repository's examples directory and is skipped without it.
  if (root == nullptr) GTEST_SKIP() << "KIV_SOURCE_DIR not set";
  std::string examples = std::string(root) + "/examples";
  // Loads the same files the tool will, to get the expected source count and the compiler's own
  // result.
  platform::ErrorOr<std::vector<compiler::SourceFile>> files = source::LoadPaths({examples});
  if (!files.ok()) GTEST_SKIP() << files.error().message;
  compiler::Result direct = compiler::CompileSources(files.value());

  toolResult r = call("kiv_ir", R"({"path":)" + json::quoted(examples) + "}");
  ASSERT_FALSE(r.IsError);
  const std::string structured = compactOf(r);
  EXPECT_EQ(json::rawMemberText(structured, "sourceCount"), std::to_string(files.value().size()));
  EXPECT_EQ(json::rawMemberText(structured, "ir"), ir::WriteJSON(direct.IR, false));
  // A non-indented Writer builds the expected diagnostics array to compare with the raw member
  // text in the answer.
  json::Writer w(false);
  w.beginArray();
  for (const auto& d : direct.Diagnostics) diagnostic::writeDiagnostic(w, d);
  w.endArray();
  EXPECT_EQ(json::rawMemberText(structured, "diagnostics"), w.str());
  // The status must agree with HasErrors on the compiler's own diagnostics.
  EXPECT_EQ(json::rawMemberText(structured, "ok"), compiler::HasErrors(direct.Diagnostics) ? "false" : "true");
}

}  // namespace
}  // namespace kiv::mcp
