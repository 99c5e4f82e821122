// The navigation requests, symbol inspection and the index they share:
// conversions of index entries, the document-symbol tree, and every request
// through the protocol over a small workspace on disk (two files, two
// contexts, an open document overriding its file), with the events it logs.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/lsp/inspect.h"
#include "internal/lsp/navigation.h"
#include "internal/lsp/semantic_index.h"
#include "internal/lsp/server_testing.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;
using testing::TempDir;
using K = compiler::entryKind;

// ---------------------------------------------------------------------------
// Conversions.

TEST(Navigation, SymbolKindsAndDisplayKinds) {
  struct Case {
    K kind;
    int64_t symbolKind;
    std::string display;
  };
  for (const Case& c : std::vector<Case>{
           {K::Context, 3, "Context"},
           {K::Capability, 5, "Capability"},
           {K::Intent, 6, "Intent"},
           {K::LifecycleStep, 6, "Lifecycle Step"},
           {K::Rule, 7, "Rule"},
           {K::Policy, 7, "Policy"},
           {K::Lifecycle, 11, "Lifecycle"},
           {K::Effect, 12, "Effect"},
           {K::Actor, 19, "Actor"},
           {K::Shape, 23, "Shape"},
           {K::Measure, 23, "Measure"},
           {K::Event, 24, "Event"},
           {K::Outcome, 24, "Outcome"},
       }) {
    EXPECT_EQ(symbolKindForSemanticKind(c.kind), c.symbolKind) << c.display;
    EXPECT_EQ(displayKind(c.kind), c.display) << c.display;
  }
  // A string starting with a non-ASCII letter comes back unchanged, so upperFirst touches only a
  // leading ASCII letter and never splits a multi-byte character.
  EXPECT_EQ(upperFirst("éa"), "éa");  // only ASCII letters change
}

// Source ranges count lines and columns from 1, protocol ranges from 0. For example, {2, 7, 2, 12}
// becomes start {1, 6} and end {1, 11}. Degenerate ranges are widened to one character after the
// start.
TEST(Navigation, RangeFromSourceRange) {
  struct Case {
    compiler::SemanticSourceRange in;
    Range want;
  };
  for (const Case& c : std::vector<Case>{
           {{"", 1, 1, 1, 6}, {{0, 0}, {0, 5}}},
           {{"", 2, 7, 2, 12}, {{1, 6}, {1, 11}}},
           // An end not past the start still gives one character.
           {{"", 3, 4, 3, 4}, {{2, 3}, {2, 4}}},
           {{"", 3, 4, 3, 2}, {{2, 3}, {2, 4}}},
           // Absent positions are raised to 0; an end line before the start is raised.
           {{"", 0, 0, 0, 0}, {{0, 0}, {0, 1}}},
           {{"", 5, 2, 1, 9}, {{4, 1}, {4, 8}}},
       }) {
    // Each coordinate is compared on its own, so a failure names the field that differs.
    const Range r = RangeFromSourceRange(c.in);
    EXPECT_EQ(r.Start.Line, c.want.Start.Line);
    EXPECT_EQ(r.Start.Character, c.want.Start.Character);
    EXPECT_EQ(r.End.Line, c.want.End.Line);
    EXPECT_EQ(r.End.Character, c.want.End.Character);
  }
}

// A path found in the map takes its URI from the map, even one spelled differently from the path.
// Without a map entry the URI is built from the path itself.
TEST(Navigation, LocationURI) {
  compiler::SemanticSourceEntry e;
  e.File = "/w/a.kiv";
  e.TokenRange = {"/w/a.kiv", 1, 1, 1, 2};
  EXPECT_EQ(locationFromEntry(e, {{"/w/a.kiv", "file:///W/a.kiv"}}).URI, "file:///W/a.kiv");
  EXPECT_EQ(locationFromEntry(e, {}).URI, "file:///w/a.kiv");
}

// Builds a declaration entry in /w/a.kiv whose token covers the name on one line. For example,
// entry("Cap", ..., 1, 1) spans columns 1 to 4. Its Kind word and KindId always agree.
compiler::SemanticSourceEntry entry(std::string name, compiler::entryKind kind, std::string id, std::string parent,
                                    int64_t line, int64_t column) {
  compiler::SemanticSourceEntry e;
  e.File = "/w/a.kiv";
  e.Name = std::move(name);
  e.Kind = std::string(compiler::entryKindWord(kind));
  e.KindId = kind;
  e.Role = "declaration";
  e.SemanticID = std::move(id);
  e.ParentSemanticID = std::move(parent);
  e.TokenRange = {e.File, line, column, line, column + static_cast<int64_t>(e.Name.size())};
  return e;
}

// name(kind)[children] of a tree.
std::string outlineText(const std::vector<DocumentSymbol>& symbols) {
  std::string out;
  for (const auto& s : symbols) {
    if (!out.empty()) out += " ";
    out += s.Name + "(" + std::to_string(s.Kind) + "@" + std::to_string(s.Range.Start.Line) + ")";
    if (!s.Children.empty()) out += "[" + outlineText(s.Children) + "]";
  }
  return out;
}

TEST(Navigation, DocumentSymbolTree) {
  using E = std::vector<compiler::SemanticSourceEntry>;
  struct Case {
    const char* name;
    E entries;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", {}, ""},
           {"roots by position, children under their parent by position",
            {entry("B", K::Shape, "s|B", "", 3, 1), entry("Cap", K::Capability, "c|Cap", "", 1, 1),
             entry("Z", K::Outcome, "o|Z", "c|Cap", 2, 5), entry("A", K::Intent, "i|A", "c|Cap", 2, 3)},
            "Cap(5@0)[A(6@1) Z(24@1)] B(23@2)"},
           {"an entry whose parent is no declaration of the document is left out with its children",
            {entry("A", K::Shape, "s|A", "", 1, 1), entry("X", K::Lifecycle, "l|X", "c|Missing", 2, 1),
             entry("Y", K::LifecycleStep, "st|Y", "l|X", 3, 1)},
            "A(23@0)"},
           {"two declarations with one identifier: both roots, the later symbol, the children of both",
            {entry("Cap", K::Capability, "c|Cap", "", 1, 1), entry("P", K::Outcome, "o|P", "c|Cap", 2, 1),
             entry("Cap", K::Capability, "c|Cap", "", 5, 1), entry("Q", K::Outcome, "o|Q", "c|Cap", 6, 1)},
            "Cap(5@4)[P(24@1) Q(24@5)] Cap(5@4)[P(24@1) Q(24@5)]"},
       }) {
    EXPECT_EQ(outlineText(sourceEntriesToDocumentSymbols(c.entries)), c.want) << c.name;
  }
}

// Without the bound, 400 copies at three levels would give each of 400 roots 400 L children, each
// holding 400 S children: about 64 million symbols from 1200 entries.
TEST(Navigation, DocumentSymbolTreeOfManyCopiesStaysBounded) {
  // Nested copies of one capability would show every copy's children under
  // every copy, multiplied at each level; past the limit each identifier's
  // children appear under its first symbol only.
  std::vector<compiler::SemanticSourceEntry> entries;
  const int copies = 400;
  for (int i = 0; i < copies; ++i) {
    // Each copy occupies its own three lines, 3i+1 to 3i+3, so root order follows i and tree[0] is
    // the first copy.
    entries.push_back(entry("Cap", K::Capability, "c|Cap", "", 3 * i + 1, 1));
    entries.push_back(entry("L", K::Lifecycle, "l|L", "c|Cap", 3 * i + 2, 1));
    entries.push_back(entry("S", K::LifecycleStep, "st|S", "l|L", 3 * i + 3, 1));
  }
  const auto tree = sourceEntriesToDocumentSymbols(entries);
  ASSERT_EQ(tree.size(), static_cast<size_t>(copies));
  // The first Cap gets all 400 L symbols. The first L gets all 400 S symbols, because children are
  // listed per identifier rather than per copy.
  EXPECT_EQ(tree[0].Children.size(), static_cast<size_t>(copies));
  EXPECT_EQ(tree[0].Children[0].Children.size(), static_cast<size_t>(copies));
  EXPECT_TRUE(tree[1].Children.empty());
}

// The cache hands back the same index object only for the same paths and texts in the same order.
// A one-byte edit, a new path or a new order each give a fresh index.
TEST(Navigation, IndexReusedForByteIdenticalSources) {
  SemanticIndexCache cache;
  const std::vector<compiler::SourceFile> a = {{"/w/a.kiv", "shape A { }\n"}, {"/w/b.kiv", "shape B { a: A }\n"}};
  auto first = cache.IndexFor(a);
  EXPECT_EQ(cache.IndexFor(a), first);
  auto changed = a;
  changed[1].Text += " ";
  auto second = cache.IndexFor(changed);
  EXPECT_NE(second, first);
  // A rebuilt index must hold exactly the entries an uncached build of the same sources gives.
  EXPECT_EQ(second->Index().Entries(), compiler::NewSemanticSourceIndex(changed).Entries());
  auto renamed = a;
  renamed[1].Path = "/w/c.kiv";
  EXPECT_NE(cache.IndexFor(renamed), second);
  EXPECT_NE(cache.IndexFor({a[1], a[0]}), first);  // another order is another set of sources
  // An empty source list still yields an index object, with no sources.
  EXPECT_EQ(cache.IndexFor({}).get()->Sources().size(), 0u);
}

// ---------------------------------------------------------------------------
// Through the protocol.

std::string request(int id, const std::string& method, const std::string& params) {
  return frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"" +
               (params.empty() ? "" : ",\"params\":" + params) + "}");
}

// A notification carries no id, so the server sends no response message for it.
std::string notify(const std::string& method, const std::string& params) {
  return frame(R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}");
}

// Quotes and escapes a string as a JSON literal. This keeps temp paths and URIs with unusual
// characters valid inside the hand-built params.
std::string jsonText(const std::string& s) { return json::dump(json::Value(s)); }

std::string positionParams(const std::string& uri, int64_t line, int64_t character) {
  return R"({"textDocument":{"uri":)" + jsonText(uri) + R"(},"position":{"line":)" + std::to_string(line) +
         R"(,"character":)" + std::to_string(character) + "}}";
}

const char* const kA =
    "context Sales {\n"
    "  shape Order { total: Amount }\n"
    "  capability Checkout {\n"
    "    intent Order from Clerk\n"
    "    outcomes {\n"
    "      Paid\n"
    "    }\n"
    "  }\n"
    "}\n";

const char* const kB =
    "context Sales {\n"
    "  shape Amount { cents: Integer }\n"
    "  actor Clerk is human\n"
    "  shape Größe { wert: Text }\n"
    "  shape Über { links: Größe }\n"
    "}\n";

// A workspace folder with a.kiv and b.kiv, and a server initialized on it.
struct Workspace {
  // Members initialize in declaration order. The directory must exist before a and b are written,
  // and the URIs need a and b, so this order must be kept.
  TempDir dir{"kiv-lsp-nav"};
  std::string a = dir.write("a.kiv", kA);
  std::string b = dir.write("b.kiv", kB);
  std::string aURI = pathToFileURI(a);
  std::string bURI = pathToFileURI(b);
  Harness h;
  // Counts of harness messages and events already consumed. The harness keeps everything it has
  // seen, and these mark where the next request's output begins.
  size_t seenMessages = 0;
  size_t seenEvents = 0;

  // Initializes on the temp folder as root, then marks its output as seen so that initialize's
  // response and events never count toward the first ask.
  Workspace() { h.run(request(1, "initialize", R"({"rootUri":)" + jsonText(pathToFileURI(dir.path())) + "}")); skip(); }

  void skip() {
    seenMessages = h.messages().size();
    seenEvents = h.events().size();
  }
  // Sends the input; returns the result of the last response and keeps the
  // events it logged.
  json::Value ask(const std::string& input) {
    h.run(input);
    auto msgs = h.messages();
    EXPECT_GT(msgs.size(), seenMessages);
    // With no message at all, a null value stands in so the checks below fail instead of reading
    // past the end.
    json::Value last = msgs.empty() ? json::Value() : msgs.back();
    seenMessages = msgs.size();
    auto evs = h.events();
    lastEvents.clear();
    for (size_t i = seenEvents; i < evs.size(); ++i) {
      // Startup events are dropped so eventNames lists only what the request itself logged.
      if (evs[i]["event"] != "startup") lastEvents.push_back(evs[i]);
    }
    seenEvents = evs.size();
    EXPECT_FALSE(last.contains("error")) << json::dump(last);
    // A response without a result gives a string value, which matches no expected location or
    // outline.
    return last.contains("result") ? last["result"] : json::Value("missing result");
  }
  // The events of the last request whose name is given.
  json::Value event(const std::string& name) const {
    for (const auto& e : lastEvents) {
      if (e["event"] == name) return e;
    }
    ADD_FAILURE() << "no event " << name;
    return json::Value();
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> out;
    for (const auto& e : lastEvents) out.push_back(e["event"].get<std::string>());
    return out;
  }
  // Replaced on every ask, so it never mixes events from two requests.
  std::vector<json::Value> lastEvents;
};

// Formats a location as "uri startLine:startChar-endLine:endChar", or "null", so whole answers
// compare as one string.
std::string loc(const json::Value& l) {
  if (l.is_null()) return "null";
  return l["uri"].get<std::string>() + " " + std::to_string(l["range"]["start"]["line"].get<int64_t>()) + ":" +
         std::to_string(l["range"]["start"]["character"].get<int64_t>()) + "-" +
         std::to_string(l["range"]["end"]["line"].get<int64_t>()) + ":" +
         std::to_string(l["range"]["end"]["character"].get<int64_t>());
}

// Every request logs the same four events in order: two from the index build, then one for the
// request, then one for the outcome. Resolved and unresolved answers differ only in the last
// event's name.
TEST(NavigationProtocol, Definition) {
  Workspace w;
  const std::string a = w.aURI, b = w.bURI;
  struct Case {
    std::string uri;
    int64_t line, character;
    std::string want;  // location or "null"
    std::string reason;
    std::string token;
  };
  for (const Case& c : std::vector<Case>{
           {a, 1, 23, b + " 1:8-1:14", "resolved reference", "Amount"},
           {a, 1, 29, b + " 1:8-1:14", "resolved reference", "Amount"},  // just after the name
           {a, 1, 8, a + " 1:8-1:13", "on declaration", "Order"},
           // An intent's name: the shape it names.
           {a, 3, 11, a + " 1:8-1:13", "resolved reference", "Order"},
           {a, 5, 7, a + " 5:6-5:10", "on declaration", "Paid"},
           // Code points, not bytes: the reference starts at character 22, byte 23.
           {b, 4, 23, b + " 3:8-3:13", "resolved reference", "Größe"},
           {b, 4, 27, b + " 3:8-3:13", "resolved reference", "Größe"},
           {b, 3, 8, b + " 3:8-3:13", "on declaration", "Größe"},
           {a, 1, 0, "null", "not on a symbol or unresolved reference", ""},
           {a, 400, 2, "null", "not on a symbol or unresolved reference", ""},
           {a, 1, 4000000000000, "null", "not on a symbol or unresolved reference", ""},
           {a, INT64_MAX, INT64_MAX, "null", "not on a symbol or unresolved reference", ""},
           {a, -1, 3, "null", "not on a symbol or unresolved reference", ""},
           {"file:///nonexistent-kiv-elsewhere/c.kiv", 0, 0, "null", "not on a symbol or unresolved reference", ""},
           {"untitled:Untitled-1", 1, 23, "null", "invalid file URI", ""},
           {"", 1, 23, "null", "invalid file URI", ""},
       }) {
    SCOPED_TRACE(c.uri + " " + std::to_string(c.line) + ":" + std::to_string(c.character));
    const json::Value result = w.ask(request(2, "textDocument/definition", positionParams(c.uri, c.line, c.character)));
    EXPECT_EQ(loc(result), c.want);
    const std::vector<std::string> names = {"index build started", "index build completed", "definition requested",
                                            c.want == "null" ? "symbol unresolved" : "symbol resolved"};
    EXPECT_EQ(w.eventNames(), names);
    const json::Value requested = w.event("definition requested");
    EXPECT_EQ(requested["uri"], c.uri);
    EXPECT_EQ(requested["line"], c.line);
    EXPECT_EQ(requested["character"], c.character);
    EXPECT_EQ(requested["token"], c.token);
    // A definition answer holds at most one location, so the count is 0 or 1.
    EXPECT_EQ(requested["resultCount"], c.want == "null" ? 0 : 1);
    EXPECT_EQ(requested["reason"], c.reason);
    if (c.want != "null") {
      const json::Value resolved = w.event("symbol resolved");
      // The resolved event repeats the target URI and start position of the location actually
      // returned.
      EXPECT_EQ(resolved["targetUri"], result["uri"]);
      EXPECT_EQ(resolved["line"], result["range"]["start"]["line"]);
      EXPECT_EQ(resolved["character"], result["range"]["start"]["character"]);
      EXPECT_EQ(resolved["token"], c.token);
      EXPECT_EQ(resolved["reason"], c.reason);
    } else {
      const json::Value unresolved = w.event("symbol unresolved");
      EXPECT_EQ(unresolved["reason"], c.reason);
      EXPECT_EQ(unresolved["line"], c.line);
    }
  }
}

// Each file yields five declarations, matching the five outline entries in the DocumentSymbols
// cases. That gives the total of 10. perFileSymbols is keyed by file path, not URI.
TEST(NavigationProtocol, IndexSummaryEvents) {
  Workspace w;
  w.ask(request(2, "textDocument/documentSymbol", R"({"textDocument":{"uri":)" + jsonText(w.aURI) + "}}"));
  const json::Value completed = w.event("index build completed");
  EXPECT_EQ(completed["sourceCount"], 2);
  EXPECT_EQ(completed["perFileSymbols"], json::parse(R"({)" + jsonText(w.a) + R"(:5,)" + jsonText(w.b) + ":5}").value())
      << json::dump(completed);
  EXPECT_EQ(completed["declarationCount"], 10);
  EXPECT_EQ(completed["referenceCount"], 3);
  const json::Value started = w.event("index build started");
  // The started event reports server state: initialized lifecycle, one workspace folder, and a
  // lastValidation field.
  EXPECT_EQ(started["lifecycle"], "initialized");
  EXPECT_EQ(started["workspaceCount"], 1);
  EXPECT_TRUE(started.contains("lastValidation"));
}

// With no initialize there is no workspace, so every request runs against an empty model. That
// lets the no-model answer of each request be checked in one run.
TEST(NavigationProtocol, NoSources) {
  Harness h;
  const std::string uri = "file:///nonexistent-kiv-empty/a.kiv";
  h.run(request(1, "textDocument/definition", positionParams(uri, 0, 0)) +
        request(2, "textDocument/references", positionParams(uri, 0, 0)) +
        request(3, "textDocument/documentSymbol", R"({"textDocument":{"uri":)" + jsonText(uri) + "}}") +
        request(4, "workspace/symbol", R"({"query":"x"})") +
        request(5, "kiv/inspectSymbol", positionParams(uri, 0, 0)));
  auto msgs = h.messages();
  ASSERT_EQ(msgs.size(), 5u);
  // The first four requests answer null, not an empty list. Inspection instead answers an object
  // echoing the position with referenceCount 0.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(msgs[i]["result"].is_null()) << json::dump(msgs[i]);
  EXPECT_EQ(json::dump(msgs[4]["result"]), R"({"uri":")" + uri + R"(","line":0,"column":0,"referenceCount":0})");
  std::vector<std::string> reasons;
  for (const auto& e : h.events()) {
    // The unresolved and found events are skipped, leaving exactly one reason per request: the one
    // on its requested event.
    if (e.contains("reason") && e["event"] != "symbol unresolved" && e["event"] != "references found") {
      reasons.push_back(e["event"].get<std::string>() + ": " + e["reason"].get<std::string>());
    }
    if (e["event"] == "index build completed") {
      EXPECT_EQ(e["sourceCount"], 0);
      // An empty build still logs its summary, with zero sources and an empty per-file map.
      EXPECT_EQ(json::dump(e["perFileSymbols"]), "{}");
    }
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "definition requested: no compiled workspace model",
                         "references requested: no compiled workspace model",
                         "document symbols requested: no compiled workspace model",
                         "workspace symbols requested: no compiled workspace model",
                         "symbol inspection requested: no compiled workspace model",
                     }));
}

std::string referencesParams(const std::string& uri, int64_t line, int64_t character, bool declaration) {
  return R"({"textDocument":{"uri":)" + jsonText(uri) + R"(},"position":{"line":)" + std::to_string(line) +
         R"(,"character":)" + std::to_string(character) + R"(},"context":{"includeDeclaration":)" +
         (declaration ? "true" : "false") + "}}";
}

// Every answer logs the same four events. The counts on both request events equal the number of
// locations returned, with a null answer counted as 0.
TEST(NavigationProtocol, References) {
  Workspace w;
  const std::string a = w.aURI, b = w.bURI;
  struct Case {
    std::string uri;
    int64_t line, character;
    bool declaration;
    std::vector<std::string> want;  // {"null"} for null
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           // The declaration first, then the references in entry order.
           {b, 1, 9, true, {b + " 1:8-1:14", a + " 1:23-1:29"}, ""},
           {b, 1, 9, false, {a + " 1:23-1:29"}, ""},
           {a, 1, 25, true, {b + " 1:8-1:14", a + " 1:23-1:29"}, ""},
           {b, 4, 22, true, {b + " 3:8-3:13", b + " 4:22-4:27"}, ""},
           {a, 5, 7, false, {}, "no semantic references found"},
           {a, 0, 15, true, {}, "no semantic references found"},
           {a, 99, 0, true, {}, "no semantic references found"},
           {"untitled:x", 0, 0, true, {"null"}, "invalid file URI"},
       }) {
    SCOPED_TRACE(c.uri + " " + std::to_string(c.line) + ":" + std::to_string(c.character));
    const json::Value result =
        w.ask(request(2, "textDocument/references", referencesParams(c.uri, c.line, c.character, c.declaration)));
    std::vector<std::string> got;
    if (result.is_null()) {
      got.push_back("null");
    } else {
      for (const auto& l : result) got.push_back(loc(l));
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(w.eventNames(), (std::vector<std::string>{"index build started", "index build completed",
                                                        "references requested", "references found"}));
    const int64_t count = c.want == std::vector<std::string>{"null"} ? 0 : static_cast<int64_t>(c.want.size());
    EXPECT_EQ(w.event("references requested")["resultCount"], count);
    EXPECT_EQ(w.event("references requested")["reason"], c.reason);
    EXPECT_EQ(w.event("references found")["referencesCount"], count);
    EXPECT_EQ(w.event("references found")["resultCount"], count);
    EXPECT_EQ(w.event("references found")["reason"], c.reason);
  }
}

// Renders name(detail,kind@line:character) with nested children. It also checks that range and
// selectionRange match for every symbol, so both are the name's token range, e.g. Sales at 0:8.
std::string outlineOf(const json::Value& symbols) {
  std::string out;
  for (const auto& s : symbols) {
    if (!out.empty()) out += " ";
    out += s["name"].get<std::string>() + "(" + s["detail"].get<std::string>() + "," +
           std::to_string(s["kind"].get<int64_t>()) + "@" + std::to_string(s["range"]["start"]["line"].get<int64_t>()) +
           ":" + std::to_string(s["range"]["start"]["character"].get<int64_t>()) + ")";
    EXPECT_EQ(s["range"], s["selectionRange"]);
    if (s.contains("children")) out += "[" + outlineOf(s["children"]) + "]";
  }
  return out;
}

// A file outside the workspace answers an empty list with "no symbols for document". A non-file
// URI answers null with its own reason.
TEST(NavigationProtocol, DocumentSymbols) {
  Workspace w;
  struct Case {
    std::string uri;
    std::string want;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {w.aURI,
            "Sales(Context,3@0:8) Order(Shape,23@1:8) Checkout(Capability,5@2:13)[Order(Intent,6@3:11) "
            "Paid(Outcome,24@5:6)]",
            ""},
           {w.bURI, "Sales(Context,3@0:8) Amount(Shape,23@1:8) Clerk(Actor,19@2:8) Größe(Shape,23@3:8) "
            "Über(Shape,23@4:8)", ""},
           {"file:///nonexistent-kiv-elsewhere/c.kiv", "[]", "no symbols for document"},
           {"untitled:x", "null", "document not found in workspace model"},
       }) {
    SCOPED_TRACE(c.uri);
    const json::Value result =
        w.ask(request(2, "textDocument/documentSymbol", R"({"textDocument":{"uri":)" + jsonText(c.uri) + "}}"));
    const std::string got = result.is_null() ? "null" : result.empty() ? "[]" : outlineOf(result);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(w.eventNames(), (std::vector<std::string>{"index build started", "index build completed",
                                                        "document symbols requested"}));
    const json::Value e = w.event("document symbols requested");
    EXPECT_EQ(e["uri"], c.uri);
    // The count is the number of top-level symbols: 3 for a.kiv, not the 5 declarations counted
    // with Checkout's children.
    EXPECT_EQ(e["resultCount"], result.is_null() ? 0 : result.size());
    EXPECT_EQ(e["reason"], c.reason);
  }
}

// Matching ignores case, including non-ASCII letters: "GRÖ" finds Größe. Each match is logged as
// "Display: Name". Shape Order comes before Intent Order.
TEST(NavigationProtocol, WorkspaceSymbols) {
  Workspace w;
  struct Case {
    std::string query;
    std::vector<std::string> matched;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"GRÖ", {"Shape: Größe"}, ""},
           {"clerk", {"Actor: Clerk"}, ""},
           {"ord", {"Shape: Order", "Intent: Order"}, ""},
           {"zzz", {}, "no matching symbols"},
       }) {
    SCOPED_TRACE(c.query);
    const json::Value result = w.ask(request(2, "workspace/symbol", R"({"query":)" + jsonText(c.query) + "}"));
    const json::Value e = w.event("workspace symbols requested");
    std::vector<std::string> matched;
    for (const json::Value& m : e["matchedSymbols"]) matched.push_back(m.get<std::string>());
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(e["resultCount"], c.matched.size());
    EXPECT_EQ(e["symbolCount"], c.matched.size());
    EXPECT_EQ(e["reason"], c.reason);
    EXPECT_EQ(e["query"], c.query);
    if (c.matched.empty()) {
      EXPECT_TRUE(result.is_null());
    } else {
      ASSERT_EQ(result.size(), c.matched.size());
    }
  }
  const json::Value result = w.ask(request(2, "workspace/symbol", R"({"query":"größe"})"));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(json::dump(result[0]),
            R"({"name":"Größe","detail":"Shape","kind":23,"location":{"uri":)" + jsonText(w.bURI) +
                R"(,"range":{"start":{"line":3,"character":8},"end":{"line":3,"character":13}}},)"
                R"("containerName":"Sales","data":{"context":"Sales","kind":"shape","name":"Größe","parentSemanticId":"",)"
                R"("semanticId":"shape|Sales||Größe"}})");
  // The Checkout capability's container is the Sales context, the same as for the shape.
  const json::Value intent = w.ask(request(2, "workspace/symbol", R"({"query":"checkout"})"));
  ASSERT_GE(intent.size(), 1u);
  EXPECT_EQ(intent[0]["containerName"], "Sales");
}

// A file with no declarations gives a different reason than a query that matches nothing: "no
// symbols in workspace" rather than "no matching symbols". matchedSymbols is still logged, as an
// empty array.
TEST(NavigationProtocol, WorkspaceSymbolsOfAnEmptyWorkspace) {
  TempDir dir("kiv-lsp-nav");
  dir.write("a.kiv", "# nothing declared\n");
  Harness h;
  h.run(request(1, "initialize", R"({"rootUri":)" + jsonText(pathToFileURI(dir.path())) + "}") +
        request(2, "workspace/symbol", R"({"query":"  "})"));
  auto msgs = h.messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(msgs[1]["result"].is_null());
  auto evs = h.events();
  EXPECT_EQ(evs.back()["reason"], "no symbols in workspace");
  EXPECT_EQ(json::dump(evs.back()["matchedSymbols"]), "[]");
  // The index summary is expected as the second-last event, immediately before the workspace
  // symbols event.
  EXPECT_EQ(json::dump(evs[evs.size() - 2]["perFileSymbols"]), "{}");
}

// Amount's identity and definition are the same whether the cursor is on the reference in a.kiv or
// on the declaration in b.kiv. referenceCount 2 equals the number of locations the References case
// returns with the declaration included.
TEST(NavigationProtocol, InspectSymbol) {
  Workspace w;
  const std::string a = w.aURI, b = w.bURI;
  const std::string loc = R"({"uri":)" + jsonText(b) + R"(,"range":{"start":{"line":1,"character":8},"end":{"line":1,"character":14}}})";
  struct Case {
    std::string uri;
    int64_t line, character;
    std::string want;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {a, 1, 24, R"({"uri":)" + jsonText(a) + R"(,"line":1,"column":24,"token":"Amount","kind":"ShapeReference",)"
                          R"("symbolIdentity":{"context":"Sales","kind":"shape","name":"Amount","semanticId":"shape|Sales||Amount"},)"
                          R"("definition":)" + loc + R"(,"referenceCount":2})",
            ""},
           {b, 1, 8, R"({"uri":)" + jsonText(b) + R"(,"line":1,"column":8,"token":"Amount","kind":"ShapeDeclaration",)"
                         R"("symbolIdentity":{"context":"Sales","kind":"shape","name":"Amount","semanticId":"shape|Sales||Amount"},)"
                         R"("definition":)" + loc + R"(,"referenceCount":2})",
            ""},
           {a, 1, 0, R"({"uri":)" + jsonText(a) + R"(,"line":1,"column":0,"referenceCount":0,"reason":"No semantic symbol found"})",
            "No semantic symbol found"},
           {a, 1, 3, R"({"uri":)" + jsonText(a) + R"(,"line":1,"column":3,"token":"shape","referenceCount":0,"reason":"No semantic symbol found"})",
            "No semantic symbol found"},
           {a, 77, 99, R"({"uri":)" + jsonText(a) + R"(,"line":77,"column":99,"referenceCount":0,"reason":"No semantic symbol found"})",
            "No semantic symbol found"},
           {"untitled:x", 3, 4, R"({"uri":"untitled:x","line":3,"column":4,"referenceCount":0})", "invalid file URI"},
       }) {
    SCOPED_TRACE(c.uri + " " + std::to_string(c.line) + ":" + std::to_string(c.character));
    const json::Value result = w.ask(request(2, "kiv/inspectSymbol", positionParams(c.uri, c.line, c.character)));
    EXPECT_EQ(json::dump(result), c.want);
    EXPECT_EQ(w.eventNames(), (std::vector<std::string>{"index build started", "index build completed",
                                                        "symbol inspection requested"}));
    const json::Value e = w.event("symbol inspection requested");
    EXPECT_EQ(e["reason"], c.reason);
    // A result counts as found only when the reason is empty.
    EXPECT_EQ(e["resultCount"], c.reason.empty() ? 1 : 0);
    EXPECT_EQ(e["referenceCount"], result["referenceCount"]);
    // Members missing from the answer compare as empty strings on the event.
    EXPECT_EQ(e["token"], result.value("token", ""));
    EXPECT_EQ(e["kind"], result.value("kind", ""));
    EXPECT_EQ(e["line"], c.line);
    EXPECT_EQ(e["character"], c.character);
  }
}

// Open documents override their files; answers follow every edit, save,
// close and change on disk exactly as a fresh index would give them.
TEST(NavigationProtocol, OpenDocumentsAndEdits) {
  // Each step changes one source and asks for Amount's definition from a.kiv again. The answer has
  // to follow the current text each time, with no stale index in between.
  Workspace w;
  const std::string a = w.aURI, b = w.bURI;
  auto definitionOfAmountIn = [&](const std::string& uri, int64_t line, int64_t character) {
    return loc(w.ask(request(2, "textDocument/definition", positionParams(uri, line, character))));
  };
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), b + " 1:8-1:14");
  // Unsaved text of b.kiv moves Amount two lines down.
  const std::string moved = "context Sales {\n\n\n  shape Amount { cents: Integer }\n  actor Clerk is human\n}\n";
  w.h.run(notify("textDocument/didOpen", R"({"textDocument":{"uri":)" + jsonText(b) + R"(,"version":1,"text":)" +
                                             jsonText(moved) + "}}"));
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), b + " 3:8-3:14");
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), b + " 3:8-3:14");  // unchanged sources, same answer
  // An edit renames it: the reference no longer resolves.
  w.h.run(notify("textDocument/didChange", R"({"textDocument":{"uri":)" + jsonText(b) + R"(,"version":2},"contentChanges":[{"text":)" +
                                               jsonText("context Sales {\n  shape Cash { }\n}\n") + "}]}"));
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), "null");
  // Closing it brings the file on disk back.
  w.h.run(notify("textDocument/didClose", R"({"textDocument":{"uri":)" + jsonText(b) + "}}"));
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), b + " 1:8-1:14");
  // A change on disk is seen by the next request.
  w.dir.write("b.kiv", std::string("\n") + kB);
  EXPECT_EQ(definitionOfAmountIn(a, 1, 23), b + " 2:8-2:14");
  // A document outside the workspace folders joins the workspace once open.
  const std::string outside = "file:///nonexistent-kiv-elsewhere/c.kiv";
  w.h.run(notify("textDocument/didOpen", R"({"textDocument":{"uri":)" + jsonText(outside) +
                                             R"(,"version":1,"text":"context Sales {\n  shape Extra { m: Amount }\n}\n"}})"));
  // Character 20 on "  shape Extra { m: Amount }" is inside Amount, which starts at 19. Resolution
  // crosses from the opened document into b.kiv on disk, and the build now counts three sources.
  EXPECT_EQ(definitionOfAmountIn(outside, 1, 20), b + " 2:8-2:14");
  EXPECT_EQ(w.event("definition requested")["token"], "Amount");
  EXPECT_EQ(w.event("index build completed")["sourceCount"], 3);
  // Saving with a text replaces the open text.
  w.h.run(notify("textDocument/didSave", R"({"textDocument":{"uri":)" + jsonText(outside) +
                                             R"(},"text":"context Sales {\n\n  shape Extra { m: Amount }\n}\n"})"));
  EXPECT_EQ(definitionOfAmountIn(outside, 1, 20), "null");
  EXPECT_EQ(definitionOfAmountIn(outside, 2, 20), b + " 2:8-2:14");
}

// A field named like its type: the reference is the type's word, never the
// field's name before it.
TEST(NavigationProtocol, TypeReferenceBesideAHolderOfTheSameName) {
  TempDir dir("kiv-lsp-nav");
  const std::string uri = pathToFileURI(dir.write("a.kiv", "shape Amount { }\nshape Order { Amount: Amount }\n"));
  Harness h;
  h.run(request(1, "initialize", R"({"rootUri":)" + jsonText(pathToFileURI(dir.path())) + "}") +
        request(2, "textDocument/definition", positionParams(uri, 1, 15)) +
        request(3, "textDocument/definition", positionParams(uri, 1, 23)) +
        request(4, "textDocument/references", referencesParams(uri, 0, 7, true)));
  auto msgs = h.messages();
  ASSERT_EQ(msgs.size(), 4u);
  // Character 15 sits in the field name, which resolves nowhere. Character 23 sits in the type and
  // finds the shape at 0:6–0:12.
  EXPECT_EQ(loc(msgs[1]["result"]), "null");
  EXPECT_EQ(loc(msgs[2]["result"]), uri + " 0:6-0:12");
  ASSERT_EQ(msgs[3]["result"].size(), 2u);
  // References from the declaration list the declaration first, then only the type's word:
  // 1:22–1:28, never the field name.
  EXPECT_EQ(loc(msgs[3]["result"][1]), uri + " 1:22-1:28");
}

// The reason "on declaration" needs the URI exactly as the location gives it.
TEST(NavigationProtocol, DeclarationUnderAnotherSpellingOfItsURI) {
  Workspace w;
  std::string spelled = w.aURI;
  // Uppercasing the scheme still resolves to the same file, and the location carries the index's
  // own URI. The reason compares URIs as strings, so this cursor on a declaration reports
  // "resolved reference".
  spelled.replace(0, 4, "FILE");
  const json::Value result = w.ask(request(2, "textDocument/definition", positionParams(spelled, 1, 8)));
  EXPECT_EQ(loc(result), w.aURI + " 1:8-1:13");
  EXPECT_EQ(w.event("definition requested")["reason"], "resolved reference");
}

}  // namespace
}  // namespace kiv::lsp
