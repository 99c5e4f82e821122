/*
 * Tests the semantic source index by building it for fixed and generated sources, then checking
 * its entries, semantic identifiers, name ranges, the links from uses to declarations, and its
 * position and search queries. Most checks run inside forBoth, so each expectation must hold both
 * for the index from NewSemanticSourceIndex and for the one from oracle::NewSemanticSourceIndex.
 * expectSameIndex goes further and compares the two builds result by result at every identifier
 * word of the sources. Case positions are mostly found with at and where, which locate a whole
 * word in the fixture text and give its 1-based line and code-point column, so no column is
 * counted by hand. The last tests cover the free lookups DefinitionAt, ReferencesAt and
 * TokenTextAt, the capability and context in force at a line, and the language version and
 * built-in type tables.
 */
#include "internal/compiler/semantic_source_index.h"
#include "internal/compiler/source_workspace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/compiler/language_contract.h"
#include "internal/compiler/semantic_source_oracle_testing.h"
#include "internal/text/text.h"
#include "tests/support/model_gen.h"

namespace kiv::compiler {

// gtest prints ranges and entries through these overloads in failure messages, as
// file:line:column-endLine:endColumn. Argument-dependent lookup finds them only because they sit
// in kiv::compiler, the namespace of the types.
void PrintTo(const SemanticSourceRange& r, std::ostream* os) {
  *os << r.File << ":" << r.Line << ":" << r.Column << "-" << r.EndLine << ":" << r.EndColumn;
}
// Prints every field that tells two entries apart: role, kind, name, both identifiers, container,
// both ranges, a mark when the name was not found and, for a reference, its declaration's range.
void PrintTo(const SemanticSourceEntry& e, std::ostream* os) {
  *os << "{" << e.Role << " " << e.Kind << " " << e.Name << " id=" << e.SemanticID << " parent=" << e.ParentSemanticID
      << " in=" << e.ContainerContext << " range=";
  PrintTo(e.Range, os);
  *os << " name=";
  PrintTo(e.TokenRange, os);
  *os << (e.NameFound ? "" : " (not found)");
  if (e.DeclarationLocation) {
    *os << " decl=";
    PrintTo(*e.DeclarationLocation, os);
  }
  *os << "}";
}

namespace {

using Sources = std::vector<SourceFile>;

// The 1-based line and column (in code points) of the n-th occurrence of a
// whole word in a text.
struct At {
  // Both stay zero when the word is missing, after the failure has been recorded.
  int64_t line = 0, column = 0;
};
At at(std::string_view text, std::string_view word, int n = 1) {
  size_t from = 0;
  for (;;) {
    const size_t i = text.find(word, from);
    if (i == std::string_view::npos) {
      ADD_FAILURE() << "no word " << word;
      return {};
    }
    // A byte with its high bit set counts as a word byte, so a word glued to a multibyte letter is
    // not whole. '.' counts too, so Finance inside Finance.Review is never taken for the word
    // Finance.
    auto wordByte = [&](size_t k) {
      const char ch = text[k];
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || (ch & 0x80);
    };
    const bool whole = (i == 0 || !wordByte(i - 1)) && (i + word.size() == text.size() || !wordByte(i + word.size()));
    // Each new search starts one byte after the last hit, so a hit that starts inside a rejected
    // candidate is still found.
    from = i + 1;
    if (!whole || --n > 0) continue;
    // The search starts at i - 1 so that the newline ending the previous line is found. The i == 0
    // guard keeps that index from wrapping below zero.
    const size_t lineStart = text.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t begin = lineStart == std::string_view::npos || i == 0 ? 0 : lineStart + 1;
    // The line is one more than the number of newlines before the word's line start.
    const int64_t line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n');
    // The column counts code points with text::runeCount, as the index does, so a word after Größe
    // sits two columns earlier than its byte offset would say.
    return {line, 1 + static_cast<int64_t>(text::runeCount(text.substr(begin, i - begin)))};
  }
}

// Runs `check` on the index of both builds.
template <class F>
void forBoth(const Sources& sources, F check) {
  {
    // Each build lives only inside its own block, and the trace names the build a failure came
    // from. check has to be generic because the two builds are different types.
    SCOPED_TRACE("index");
    const SemanticSourceIndex fast = NewSemanticSourceIndex(sources);
    check(fast);
  }
  {
    SCOPED_TRACE("oracle");
    const oracle::index slow = oracle::NewSemanticSourceIndex(sources);
    check(slow);
  }
}

// Keeps the entries whose Role string equals role, in the order Entries returns them.
template <class Index>
std::vector<SemanticSourceEntry> entriesOf(const Index& idx, std::string_view role) {
  std::vector<SemanticSourceEntry> out;
  for (auto& e : idx.Entries()) {
    if (e.Role == role) out.push_back(e);
  }
  return out;
}

template <class Index>
std::vector<std::string> ids(const Index& idx, std::string_view role) {
  std::vector<std::string> out;
  for (auto& e : entriesOf(idx, role)) out.push_back(e.SemanticID);
  return out;
}

// The reference entries as "kind name@line:column->target".
template <class Index>
std::vector<std::string> refs(const Index& idx) {
  std::vector<std::string> out;
  for (auto& e : entriesOf(idx, "reference")) {
    out.push_back(e.Kind + " " + e.Name + "@" + std::to_string(e.TokenRange.Line) + ":" +
                  std::to_string(e.TokenRange.Column) + "->" + e.TargetSemanticID);
  }
  return out;
}

// end is one past the last column, so the five letters of Order at column 7 give end 12.
SemanticSourceRange range(const std::string& file, int64_t line, int64_t column, int64_t end) {
  return SemanticSourceRange{file, line, column, line, end};
}

std::string readFile(const std::string& path) {
  // Binary mode keeps \r bytes, so the index reads the example files exactly as stored.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- fixtures ----------------------------------------------------------------------

const char* const kFinance = R"(language kiv 1.1

context Finance {
  shape Amount {
    amount: Integer<Cents>
  }
  measure Cents
  capability Review {
    outcomes {
      Approved
      Rejected
    }
  }
}
)";

// A single context holding most kinds of use: field types nested in generics, measures,
// enumeration and event payloads, intents, effects, policies, observations, when-branches and a
// supervised lifecycle. It depends on Finance, which another source declares, and on its own
// nested context Billing.Invoices, which closes the text. The reference cases find their positions
// in it by snippet, so its lines can move without the cases changing.
const char* const kBilling = R"(language kiv 1.1

context Billing {
  depends on Finance
  depends on Billing.Invoices

  shape Order {
    id: Uuid
    total: Amount
    lines: List<List<Line>>
    Line: Line
    weight: Number<Grams>
    other: Map<Order>
  }
  shape Line { sku: Text }
  measure Grams
  shape Status enum {
    Open
    Closed is Order
    Order is Order
  }
  actor Clerk is human
  event Payment is Payment
  shape Payment { ref: Text }
  event Placed is Order
  event Inline is { order: Order }
  effect Charge is invocation
  effect Notify is notification
  policy Audit {
    governance {
      audit required
    }
  }
  policy Strict {
    reliability {
      timeout 10s
    }
  }

  capability Checkout {
    intent Order from Clerk
    intents {
      place with Order from Clerk
    }
    actors {
      clerk: Clerk
    }
    outcomes {
      Paid is Payment
      Order is Order
      Failed
    }
    rule limit: total < 1000
    rules {
      blank:
    }
    effect Charge
    effect Notify after Charge
    events {
      emits Placed
    }
    policies {
      Audit applies to lifecycle
      Strict governs Charge
      Strict governs event Placed
      Audit governs outcome Paid
      Audit applies to capability
    }
    observe {
      effect Charge failures
      event Placed count
      outcome Paid count
      lifecycle Review transitions
      capability Checkout count
    }
    when {
      Charge failed then Failed
      policy Strict open then Failed
      otherwise then Paid
    }
    supervises lifecycle Review {
      identity id
      contributors { Settle }
      begin Start
      step Start {
        kind active
        requires decision from Clerk
        deadline 2 days causing outcome Failed
        recovery Charge
        recovery Settle
      }
      step Waiting waits for outcome Settled from Settle {
        kind waiting
      }
      step Approval waits for outcome Approved from Finance.Review
      end Done
      move Start to Waiting on outcome Paid
      move Waiting to Done on outcome Settled from Settle
      move Waiting to Done on event Placed
      move Start to Done on outcome Approved from Finance.Review
    }
  }

  capability Settle {
    outcomes {
      Settled
      Paid
    }
    when {
      otherwise then Paid
    }
    lifecycle {
      begin Open
      end Closed
      move Open to Closed on outcome Paid
    }
    policies {
      Audit applies to lifecycle
    }
  }
}

context Billing.Invoices {
  shape Invoice { total: Amount }
}
)";

// Starts outside any context, so its first declarations go into default. Größe and écran exercise
// code-point columns and lower-casing, and the shape named shape puts its name next to a keyword
// spelled the same. Its last capability follows the line context Risk, so its rule expression is
// reported as Risk.Limit.
const char* const kDefaultModel = R"(shape Größe {
  wert: Größe
}
shape shape { }
shape Customer { name: Text }
capability Onboard {
  intent Customer from Agent
  outcomes {
    Welcomed
  }
  lifecycle {
    begin Start
    step Start
    end Welcomed
    move Start to Welcomed on outcome Welcomed
  }
}
actor Agent is human
shape écran { }
context Risk
capability Approve {
  rule Limit: amount below 100
}
)";

// Declarations lack names, types, targets or sources. The index is still built from what the
// parser makes of them, and both builds have to agree on the result.
const char* const kBroken = R"(capability {
  outcomes { is }
  lifecycle move from on
  policies { governs }
}
shape { : }
context
event is
depends on
capability X {
  supervises lifecycle {
    step waits for outcome from
    move a to b on outcome c from Nowhere
  }
  when { policy then }
}
)";

// Entries are ordered by file path, so the order in which the sources are handed in does not
// change the results.
Sources billingSources() {
  return {{"billing.kiv", kBilling}, {"finance.kiv", kFinance}, {"default.kiv", kDefaultModel}};
}

// --- the two builds agree ---------------------------------------------------------

// Compares the whole index of both builds, the position queries at the
// first and last column of every word and, with `lookups`, the single
// lookups at every word.
void expectSameIndex(const Sources& sources, bool positions, bool lookups = false) {
  // Both builds are made from the same sources; from here on their results are compared directly,
  // with no expected values written out.
  const SemanticSourceIndex fast = NewSemanticSourceIndex(sources);
  const oracle::index slow = oracle::NewSemanticSourceIndex(sources);
  // ASSERT ends the comparison when the entry lists differ, because every later query would then
  // mostly report the same difference again.
  ASSERT_EQ(fast.Entries(), slow.entries);
  // The loop runs over the oracle's declaration map, so the choice of the last declaration among
  // several that share an identifier is compared too.
  for (const auto& [id, decl] : slow.declarations) EXPECT_EQ(fast.Declaration(id), decl) << id;
  EXPECT_EQ(fast.UnsupportedReasons(), slow.UnsupportedReasons());
  // The queries cover the empty query, a single letter, upper case that needs lower-casing,
  // letters out of order that only the in-order match takes, a non-ASCII pair, and an inner space.
  for (const char* q : {"", "a", "ORD", "odr", "éa", "x y"}) EXPECT_EQ(fast.SymbolsForWorkspace(q), slow.SymbolsForWorkspace(q));
  // Without positions only whole-index results are compared. GeneratedWorkspaces asks for
  // positions for seed 1 only.
  if (!positions) return;
  for (const SourceFile& s : sources) {
    EXPECT_EQ(fast.SymbolsForDocument(s.Path), slow.SymbolsForDocument(s.Path));
    // The source is lexed again so that every identifier token of the text becomes a query
    // position.
    const lexer::Tokens t = lexer::Lex(s.Path, s.Text).Tokens;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind() != lexer::Kind::Ident) continue;
      const int64_t line = t[i].Line;
      const int64_t first = t[i].Column;
      // The second column is the one just after the word, counted in code points. For Größe at
      // column 7 that is 12, which EntryAtPosition still counts as on the name.
      for (const int64_t column : {first, first + oracle::codePoints(t.text(t[i]))}) {
        SCOPED_TRACE(s.Path + ":" + std::to_string(line) + ":" + std::to_string(column));
        EXPECT_EQ(fast.EntryAtPosition(s.Path, line, column), slow.EntryAtPosition(s.Path, line, column));
        EXPECT_EQ(fast.DefinitionForPosition(s.Path, line, column), slow.DefinitionForPosition(s.Path, line, column));
        EXPECT_EQ(fast.ReferencesForPosition(s.Path, line, column, true),
                  slow.ReferencesForPosition(s.Path, line, column, true));
        EXPECT_EQ(fast.ReferencesForPosition(s.Path, line, column, false),
                  slow.ReferencesForPosition(s.Path, line, column, false));
      }
      // The lookups below rebuild from sources on each call, so Fixtures runs them only for its
      // first three fixtures.
      if (!lookups) continue;
      SCOPED_TRACE(s.Path + ":" + std::to_string(line) + ":" + std::to_string(first));
      const auto def = DefinitionAt(sources, s.Path, line, first);
      const auto slowDef = oracle::DefinitionAt(sources, s.Path, line, first);
      // Both must agree on whether a definition exists before either is dereferenced.
      ASSERT_EQ(def.has_value(), slowDef.has_value());
      if (def) {
        // The oracle's location spells its fields in lower case, so the two are compared field by
        // field.
        EXPECT_EQ(def->Kind, slowDef->kind);
        EXPECT_EQ(def->Name, slowDef->name);
        EXPECT_EQ(def->Context, slowDef->context);
        EXPECT_EQ(def->Span, slowDef->span);
      }
      // The oracle's uses are copied into ReferenceLocation values, so the whole ordered lists can
      // be compared at once.
      std::vector<ReferenceLocation> slowRefs;
      for (const auto& u : oracle::ReferencesAt(sources, s.Path, line, first, true)) {
        slowRefs.push_back(ReferenceLocation{u.loc.kind, u.loc.name, u.loc.context, u.loc.span});
      }
      EXPECT_EQ(ReferencesAt(sources, s.Path, line, first, true), slowRefs);
      EXPECT_EQ(TokenTextAt(sources, s.Path, line, first), oracle::TokenTextAt(sources, s.Path, line, first));
    }
  }
}

TEST(SemanticSourceIndexOracle, Fixtures) {
  // The first three fixtures also run the single lookups. The broken set puts kBroken before the
  // other two. cr.kiv mixes \r\n, a lone \r and \n as line ends, and bytes.kiv puts invalid bytes
  // before a name.
  const std::vector<Sources> fixtures = {
      billingSources(),
      {{"default.kiv", kDefaultModel}},
      {{"broken.kiv", kBroken}, {"billing.kiv", kBilling}, {"finance.kiv", kFinance}},
      // A capability is in force up to the next one: Finance's declarations
      // that follow Review are looked up in its context.
      {{"one.kiv", std::string(kFinance) + kBilling}},
      // The same source twice, and two sources under one path.
      {{"b.kiv", kDefaultModel}, {"b.kiv", kDefaultModel}},
      {{"b.kiv", kDefaultModel}, {"b.kiv", kBilling}},
      // Positions without a file.
      {{"", kDefaultModel}},
      {{"cr.kiv", "shape A {\r\n  b: A\r\n}\rshape\rB { c: A }\n"}},
      {{"bytes.kiv", "shape \xff\xfe A { x: A }\nevent E is A\n"}},
  };
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE("fixture " + std::to_string(i));
    // i < 3 turns the lookups on for the billing, default and broken fixtures only.
    expectSameIndex(fixtures[i], true, i < 3);
  }
}

TEST(SemanticSourceIndexOracle, Examples) {
  // Without KIV_SOURCE_DIR the test is skipped, not failed.
  const char* dir = std::getenv("KIV_SOURCE_DIR");
  if (dir == nullptr) GTEST_SKIP() << "KIV_SOURCE_DIR not set";
  Sources sources;
  for (const char* name : {"billing.kiv", "catalog.kiv", "fulfillment.kiv", "ordering.kiv", "shared.kiv"}) {
    // The recorded path stays examples/<name> whatever the directory is, so entry order and file
    // names do not depend on where the checkout lives.
    sources.push_back({std::string("examples/") + name, readFile(std::string(dir) + "/examples/" + name)});
  }
  expectSameIndex(sources, true);
}

TEST(SemanticSourceIndexOracle, GeneratedWorkspaces) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Sources sources;
    // Seeds 1 to 6 pass 2, 3, 1, 2, 3, 1 as the second argument, so each value is used twice.
    for (auto& [path, text] : bench::generateModelFiles(6000, 1 + seed % 3, seed)) sources.push_back({path, text});
    expectSameIndex(sources, seed == 1);
  }
}

// --- entries, identifiers and ranges -------------------------------------------------

TEST(SemanticSourceIndex, EmptySources) {
  // The empty query usually matches every declaration; with no sources it still yields nothing,
  // and a position lookup in any file finds no entry.
  forBoth({}, [](const auto& idx) {
    EXPECT_TRUE(idx.Entries().empty());
    EXPECT_TRUE(idx.UnsupportedReasons().empty());
    EXPECT_EQ(idx.EntryAtPosition("a.kiv", 1, 1), std::nullopt);
    EXPECT_TRUE(idx.SymbolsForWorkspace("").empty());
  });
}

TEST(SemanticSourceIndex, OneShape) {
  // The identifier shape|default||Order is the kind, the context default for a source with no
  // context, an empty parent and the name. Range is the one character of the word shape at column
  // 1, and TokenRange covers columns 7 to 11 of Order.
  forBoth({{"a.kiv", "shape Order { }"}}, [](const auto& idx) {
    const auto entries = idx.Entries();
    ASSERT_EQ(entries.size(), 1u);
    const SemanticSourceEntry& e = entries[0];
    EXPECT_EQ(e.SemanticID, "shape|default||Order");
    EXPECT_EQ(e.Role, "declaration");
    EXPECT_EQ(e.Kind, "shape");
    EXPECT_EQ(e.Name, "Order");
    EXPECT_EQ(e.DisplayName, "Order");
    EXPECT_EQ(e.ContainerContext, "default");
    EXPECT_EQ(e.Range, range("a.kiv", 1, 1, 2));
    EXPECT_EQ(e.TokenRange, range("a.kiv", 1, 7, 12));
    EXPECT_TRUE(e.NameFound);
    EXPECT_EQ(e.TargetSemanticID, "");
    EXPECT_EQ(e.DeclarationLocation, std::nullopt);
  });
}

TEST(SemanticSourceIndex, DeclarationIdentifiersAndContainers) {
  const std::string text = "language kiv 1.1\n\ncontext Sales\ncontext Billing {\n  context Invoices {\n  }\n}\n"
                           "context Billing.Ledger\ncapability Invoice {\n  outcome Paid\n  lifecycle {\n"
                           "    step Pending\n  }\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    // A top-level context has empty context and parent parts. The nested Invoices and the dotted
    // Billing.Ledger both get Billing as their context part. Everything after context
    // Billing.Ledger belongs to it, and each identifier below the capability takes its parent's
    // whole identifier as the parent part.
    EXPECT_EQ(ids(idx, "declaration"),
              (std::vector<std::string>{
                  "context|||Sales", "context|||Billing", "context|Billing||Billing.Invoices",
                  "context|Billing||Billing.Ledger", "capability|Billing.Ledger||Invoice",
                  "outcome|Billing.Ledger|capability|Billing.Ledger||Invoice|Paid",
                  "lifecycle|Billing.Ledger|capability|Billing.Ledger||Invoice|Lifecycle",
                  "lifecycleStep|Billing.Ledger|lifecycle|Billing.Ledger|capability|Billing.Ledger||Invoice|"
                  "Lifecycle|Pending"}));
    const auto sales = idx.Declaration("context|||Sales");
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->ContainerContext, "Sales");
    EXPECT_EQ(sales->Range, range("a.kiv", 3, 1, 2));
    EXPECT_EQ(sales->TokenRange, range("a.kiv", 3, 9, 14));
    // A nested context is named in full; its word in the source is not.
    const auto invoices = idx.Declaration("context|Billing||Billing.Invoices");
    ASSERT_TRUE(invoices);
    EXPECT_EQ(invoices->ContainerContext, "Billing.Invoices");
    EXPECT_FALSE(invoices->NameFound);
    // An unnamed lifecycle is "Lifecycle": no word spells it, so its name
    // range is the one character at the word lifecycle.
    const auto lc = idx.Declaration("lifecycle|Billing.Ledger|capability|Billing.Ledger||Invoice|Lifecycle");
    ASSERT_TRUE(lc);
    EXPECT_EQ(lc->TokenRange, range("a.kiv", 11, 3, 4));
    EXPECT_FALSE(lc->NameFound);
    EXPECT_EQ(lc->ParentSemanticID, "capability|Billing.Ledger||Invoice");
  });
}

TEST(SemanticSourceIndex, NameRanges) {
  struct Case {
    const char* text;
    const char* id;
    SemanticSourceRange name;
  };
  // A tab counts as one column, so A in "\tshape A" is at 8. The invalid byte \xff counts as one,
  // which puts A at 9. A \r right after A does not widen its range.
  for (const Case& c : std::vector<Case>{
           // End columns count code points: five letters, seven bytes.
           {"shape Größe { }", "shape|default||Größe", range("a.kiv", 1, 7, 12)},
           // The first matching word at or after the position: the keyword.
           {"shape shape { }", "shape|default||shape", range("a.kiv", 1, 1, 6)},
           {"\tshape A { }", "shape|default||A", range("a.kiv", 1, 8, 9)},
           {"shape \xff A { }", "shape|default||A", range("a.kiv", 1, 9, 10)},
           {"shape A\r { }", "shape|default||A", range("a.kiv", 1, 7, 8)},
           // A missing name is indexed with an empty name at the position.
           {"shape { }", "shape|default||", range("a.kiv", 1, 1, 2)},
       }) {
    SCOPED_TRACE(c.text);
    forBoth({{"a.kiv", c.text}}, [&](const auto& idx) {
      const auto e = idx.Declaration(c.id);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->TokenRange, c.name);
    });
  }
}

TEST(SemanticSourceIndex, EntryOrderAcrossFiles) {
  const std::string b = "\nshape B { }\n";
  const std::string a = "shape A {\n" + std::string(26, ' ') + "x: B\n}\nshape C { }\n";
  forBoth({{"b.kiv", b}, {"a.kiv", a}}, [&](const auto& idx) {
    std::vector<std::string> order;
    for (const auto& e : idx.Entries()) order.push_back(e.File + " " + e.Role + " " + e.Name);
    EXPECT_EQ(order, (std::vector<std::string>{"a.kiv declaration A", "a.kiv reference B", "a.kiv declaration C",
                                               "b.kiv declaration B"}));
    EXPECT_EQ(entriesOf(idx, "reference")[0].TokenRange, range("a.kiv", 2, 30, 31));
  });
}

TEST(SemanticSourceIndex, DuplicateDeclarations) {
  const std::string text = "shape Order { }\nshape Order { }\nshape Use { o: Order }\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    EXPECT_EQ(ids(idx, "declaration"),
              (std::vector<std::string>{"shape|default||Order", "shape|default||Order", "shape|default||Use"}));
    EXPECT_EQ(idx.Declaration("shape|default||Order")->Range.Line, 2);
    const auto r = entriesOf(idx, "reference");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].DeclarationLocation, range("a.kiv", 2, 7, 12));
    // Both declarations lead to the declaration stored last.
    EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 1, 7)->Range.Line, 1);
    EXPECT_EQ(idx.ReferencesForPosition("a.kiv", 1, 7, false).size(), 1u);
  });
}

// --- references -----------------------------------------------------------------------

// The line and column of the n-th whole word `word` from the first
// occurrence of `snippet` on.
At where(std::string_view text, std::string_view snippet, std::string_view word, int n = 1) {
  const size_t i = text.find(snippet);
  if (i == std::string_view::npos) {
    ADD_FAILURE() << "no text " << snippet;
    return {};
  }
  const size_t begin = text.rfind('\n', i) == std::string_view::npos ? 0 : text.rfind('\n', i) + 1;
  const At p = at(text.substr(begin), word, n);
  // The line from at is relative to the snippet's line, so the newlines before that line are added
  // back.
  return {p.line + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n'), p.column};
}

TEST(SemanticSourceIndex, ReferencesOfTheBillingModel) {
  struct Case {
    const char* snippet;
    const char* word;
    int n;
    const char* kind;
    const char* target;  // empty: no reference there
  };
  // Identifiers that several cases expect. Settle's own outcome Paid differs from Checkout's only
  // in the capability part.
  const char* paid = "outcome|Billing|capability|Billing||Checkout|Paid";
  const char* settlePaid = "outcome|Billing|capability|Billing||Settle|Paid";
  const char* review = "lifecycle|Billing|capability|Billing||Checkout|Review";
  const char* approved = "outcome|Finance|capability|Finance||Review|Approved";
  const std::vector<Case> cases{
      // Types: nested lists, measures, enumeration payloads, event and
      // outcome payloads; not unknown generic types nor inline payloads.
      {"lines: List<List<Line>>", "Line", 1, "shape", "shape|Billing||Line"},
      {"Line: Line", "Line", 2, "shape", "shape|Billing||Line"},
      {"Line: Line", "Line", 1, "shape", ""},
      {"weight: Number<Grams>", "Grams", 1, "measure", "measure|Billing||Grams"},
      {"other: Map<Order>", "Order", 1, "shape", ""},
      {"Closed is Order", "Order", 1, "shape", "shape|Billing||Order"},
      {"    Order is Order\n  }", "Order", 2, "shape", "shape|Billing||Order"},
      {"event Payment is Payment", "Payment", 2, "shape", "shape|Billing||Payment"},
      {"event Placed is Order", "Order", 1, "shape", "shape|Billing||Order"},
      {"event Inline is { order: Order }", "Order", 1, "shape", ""},
      {"intent Order from Clerk", "Order", 1, "shape", "shape|Billing||Order"},
      {"place with Order from Clerk", "Order", 1, "shape", "shape|Billing||Order"},
      {"Paid is Payment", "Payment", 1, "shape", "shape|Billing||Payment"},
      {"      Order is Order\n", "Order", 2, "shape", "shape|Billing||Order"},
      {"amount: Integer<Cents>", "Cents", 1, "measure", "measure|Finance||Cents"},
      // Actors are used but never searched.
      {"clerk: Clerk", "Clerk", 1, "actor", ""},
      // Effects, events, policies and their targets.
      {"    effect Charge\n", "Charge", 1, "effect", "effect|Billing||Charge"},
      {"effect Notify after Charge", "Charge", 1, "effect", ""},
      {"emits Placed", "Placed", 1, "event", "event|Billing||Placed"},
      {"Strict governs Charge", "Strict", 1, "policy", "policy|Billing||Strict"},
      {"Strict governs Charge", "Charge", 1, "effect", "effect|Billing||Charge"},
      {"Strict governs event Placed", "Placed", 1, "event", "event|Billing||Placed"},
      {"Audit governs outcome Paid", "Paid", 1, "outcome", paid},
      {"Audit governs outcome Paid", "Audit", 1, "policy", "policy|Billing||Audit"},
      // Names not written on their line: the one character at the use.
      {"Audit applies to lifecycle", "Audit", 1, "lifecycle", review},
      {"Audit applies to capability", "Audit", 1, "capability", "capability|Billing||Checkout"},
      // Observations and when-branches.
      {"effect Charge failures", "Charge", 1, "effect", "effect|Billing||Charge"},
      {"event Placed count", "Placed", 1, "event", "event|Billing||Placed"},
      {"outcome Paid count", "Paid", 1, "outcome", paid},
      {"lifecycle Review transitions", "Review", 1, "lifecycle", review},
      {"capability Checkout count", "Checkout", 1, "capability", "capability|Billing||Checkout"},
      {"Charge failed then Failed", "Charge", 1, "effect", "effect|Billing||Charge"},
      {"Charge failed then Failed", "Failed", 1, "outcome", "outcome|Billing|capability|Billing||Checkout|Failed"},
      {"policy Strict open then Failed", "Strict", 1, "policy", "policy|Billing||Strict"},
      {"otherwise then Paid", "Paid", 1, "outcome", paid},
      // The lifecycle.
      {"contributors { Settle }", "Settle", 1, "capability", "capability|Billing||Settle"},
      {"deadline 2 days causing outcome Failed", "Failed", 1, "outcome",
       "outcome|Billing|capability|Billing||Checkout|Failed"},
      {"recovery Charge", "Charge", 1, "effect", "effect|Billing||Charge"},
      {"recovery Settle", "Settle", 1, "capability", "capability|Billing||Settle"},
      {"waits for outcome Settled from Settle", "Settled", 1, "outcome",
       "outcome|Billing|capability|Billing||Settle|Settled"},
      {"waits for outcome Settled from Settle", "Settle", 1, "capability", "capability|Billing||Settle"},
      {"waits for outcome Approved from Finance.Review", "Approved", 1, "outcome", approved},
      {"move Start to Waiting on outcome Paid", "Paid", 1, "outcome", paid},
      {"on outcome Settled from Settle", "Settled", 1, "outcome", "outcome|Billing|capability|Billing||Settle|Settled"},
      {"move Waiting to Done on event Placed", "Placed", 1, "event", "event|Billing||Placed"},
      {"move Start to Done on outcome Approved", "Approved", 1, "outcome", approved},
      // Settle's own outcome Paid, not Checkout's.
      {"      otherwise then Paid\n    }\n    lifecycle", "Paid", 1, "outcome", settlePaid},
      {"move Open to Closed on outcome Paid", "Paid", 1, "outcome", settlePaid},
      // No word before an unnamed lifecycle's position asks for a lifecycle,
      // so its search finds nothing.
      {"    policies {\n      Audit applies to lifecycle\n    }\n  }\n}", "Audit", 1, "lifecycle", ""},
      // A dependency on a nested context of the dependent is linked.
      {"depends on Billing.Invoices", "Billing.Invoices", 1, "context", "context|Billing||Billing.Invoices"},
      {"depends on Finance", "Finance", 1, "context", ""},
  };
  const Sources sources = billingSources();
  forBoth(sources, [&](const auto& idx) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.snippet) + " / " + c.word);
      // Only the Cents case lies in kFinance; every other snippet is found in kBilling.
      const std::string text = std::string(c.snippet).find("Cents") != std::string::npos ? kFinance : kBilling;
      const std::string file = text == kFinance ? "finance.kiv" : "billing.kiv";
      const At p = where(text, c.snippet, c.word, c.n);
      std::string found;
      for (const auto& e : entriesOf(idx, "reference")) {
        // Kind is part of the match because one position can carry references of several kinds,
        // such as the policy and the lifecycle at Audit in "Audit applies to lifecycle". When
        // several match, the last one wins.
        if (e.File == file && e.TokenRange.Line == p.line && e.TokenRange.Column == p.column && e.Kind == c.kind) {
          found = e.TargetSemanticID;
        }
      }
      EXPECT_EQ(found, c.target);
    }
  });
}

TEST(SemanticSourceIndex, UnsupportedTexts) {
  forBoth(billingSources(), [&](const auto& idx) {
    const auto u = idx.UnsupportedReasons();
    auto count = [&](const std::string& s) { return std::count(u.begin(), u.end(), s); };
    // The list is checked to be sorted bytewise, and count tallies repeats of each text.
    EXPECT_TRUE(std::is_sorted(u.begin(), u.end()));
    // Uses through a dependency stand in another context than their
    // declaration and stay unlinked, once per search that finds them.
    EXPECT_EQ(count("unsupported reference kind shape for Amount"), 1);
    // Finance.Review is written twice in kBilling: in the Approval step's waits clause and in the
    // last move.
    EXPECT_EQ(count("unsupported reference kind capability for Finance.Review"), 2);
    // A dependency's use of a top-level context: its source is not the
    // target's parent.
    EXPECT_EQ(count("unsupported reference kind context for Finance"), 1);
    // A rule's text names its context and the rule: Billing.limit comes from kBilling, and
    // Risk.Limit comes from kDefaultModel, whose capability follows context Risk. The rule blank
    // has no expression and so gives no text.
    EXPECT_EQ(count("unsupported reference kind rule expression in Billing.limit"), 1);
    EXPECT_EQ(count("unsupported reference kind rule expression in Risk.Limit"), 1);
    EXPECT_EQ(count("unsupported reference kind rule expression in Billing.blank"), 0);
  });
}

TEST(SemanticSourceIndex, SameUnlinkedUseFromTwoSearches) {
  // The outcome Amount's search resolves to the shape Amount (no word before
  // it asks for an outcome), so two searches find the use in Billing.
  const std::string text = "context Finance {\n  shape Amount { }\n  capability Pay {\n    outcomes {\n      Amount\n"
                           "    }\n  }\n}\ncontext Billing {\n  depends on Finance\n  shape Bill { m: Amount }\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    // The context text sorts before the two shape texts, and both repeats stay.
    EXPECT_EQ(idx.UnsupportedReasons(),
              (std::vector<std::string>{"unsupported reference kind context for Finance",
                                        "unsupported reference kind shape for Amount",
                                        "unsupported reference kind shape for Amount"}));
  });
}

TEST(SemanticSourceIndex, TypeNamedLikeItsHolder) {
  struct Case {
    const char* text;
    const char* holder;  // the holder's own declaration, or empty
    int useWord;         // which occurrence of Payment the reference takes
  };
  // Each text declares a shape Payment and then something else named Payment that uses Payment as
  // its type. The one shape reference has to sit on useWord, the type's word, and never on the
  // holder's name.
  for (const Case& c : std::vector<Case>{
           {"shape Payment { }\nevent Payment is Payment\n", "event|default||Payment", 3},
           {"shape Payment { }\nshape S { Payment: Payment }\n", "", 3},
           {"shape Payment { }\nshape S enum { Payment is Payment }\n", "", 3},
           {"shape Payment { }\ncapability C {\n  outcome Payment is Payment\n}\n",
            "outcome|default|capability|default||C|Payment", 3},
           {"shape Payment { }\ncapability C {\n  outcomes {\n    Payment is Payment\n  }\n}\n",
            "outcome|default|capability|default||C|Payment", 3},
           // The one-line intent's one word is both its name and its type.
           {"shape Payment { }\nactor A is human\ncapability C {\n  intent Payment from A\n}\n", "", 2},
       }) {
    SCOPED_TRACE(c.text);
    forBoth({{"a.kiv", c.text}}, [&](const auto& idx) {
      const auto r = entriesOf(idx, "reference");
      std::vector<SemanticSourceEntry> shapeRefs;
      for (const auto& e : r) {
        if (e.Kind == "shape") shapeRefs.push_back(e);
      }
      ASSERT_EQ(shapeRefs.size(), 1u);
      const At use = at(c.text, "Payment", c.useWord);
      EXPECT_EQ(shapeRefs[0].TokenRange.Line, use.line);
      EXPECT_EQ(shapeRefs[0].TokenRange.Column, use.column);
      // When the holder is a declaration of its own, the column inside its name, one after the
      // start, must resolve to the holder and not to the shape.
      if (*c.holder) {
        const At name = at(c.text, "Payment", 2);
        const auto def = idx.DefinitionForPosition("a.kiv", name.line, name.column + 1);
        ASSERT_TRUE(def);
        EXPECT_EQ(def->SemanticID, c.holder);
      }
    });
  }
}

TEST(SemanticSourceIndex, BuiltinTypesAreNoUses) {
  const std::string text = "shape Money { }\nshape Integer { }\nshape S {\n  m: Money\n  i: Integer\n"
                           "  l: List<Money>\n}\nevent E is Money\n";
  // Money and Integer are both declared as shapes, yet the field uses of them, including the one
  // inside List, give no reference.
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    // The event's payload is taken whole, built-in or not.
    EXPECT_EQ(refs(idx), (std::vector<std::string>{"shape Money@8:12->shape|default||Money"}));
  });
}

TEST(SemanticSourceIndex, OutcomeOfTheHoldingOrSourceCapability) {
  // The occurrences of Paid are, in order: A's outcome, A's when-branch, B's outcome, B's
  // when-branch, the waits clause and the first move naming A, and the last move with no source.
  const std::string text = "capability A {\n  outcomes { Paid }\n  when { otherwise then Paid }\n}\n"
                           "capability B {\n  outcomes { Paid }\n  when { otherwise then Paid }\n"
                           "  lifecycle {\n    step S waits for outcome Paid from A\n"
                           "    move S to S on outcome Paid from A\n    move S to T on outcome Paid\n  }\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    const auto r = refs(idx);
    auto target = [&](int n) {
      const At p = at(text, "Paid", n);
      for (const auto& e : entriesOf(idx, "reference")) {
        if (e.TokenRange.Line == p.line && e.TokenRange.Column == p.column) return e.TargetSemanticID;
      }
      return std::string("none");
    };
    // On failure every reference is printed, to show where the use went.
    EXPECT_EQ(target(2), "outcome|default|capability|default||A|Paid") << ::testing::PrintToString(r);
    EXPECT_EQ(target(4), "outcome|default|capability|default||B|Paid");
    // A from clause picks the source capability's outcome. Without one, as in occurrence 7, the
    // holding capability B's own outcome is used.
    EXPECT_EQ(target(5), "outcome|default|capability|default||A|Paid");
    EXPECT_EQ(target(6), "outcome|default|capability|default||A|Paid");
    EXPECT_EQ(target(7), "outcome|default|capability|default||B|Paid");
  });
}

TEST(SemanticSourceIndex, ActorsIntentsRulesAndStepsGetNoReferences) {
  forBoth(billingSources(), [&](const auto& idx) {
    for (const auto& e : entriesOf(idx, "reference")) {
      if (e.Kind == "actor") continue;  // an actor's uses exist, but no search reaches them
      EXPECT_NE(e.Kind, "intent");
      EXPECT_NE(e.Kind, "rule");
      EXPECT_NE(e.Kind, "lifecycleStep");
    }
    const auto clerk = idx.Declaration("actor|Billing||Clerk");
    ASSERT_TRUE(clerk);
    // The query is made from the actor's own name with includeDeclaration false, so any linked use
    // would show up.
    EXPECT_TRUE(idx.ReferencesForPosition("billing.kiv", clerk->TokenRange.Line, clerk->TokenRange.Column, false)
                    .empty());
  });
}

// --- queries --------------------------------------------------------------------------

TEST(SemanticSourceIndex, EntryAtPosition) {
  const std::string text = "shape Order { }\nshape Use { o: Order }\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    struct Case {
      int64_t line, column;
      const char* role;  // empty: nothing
    };
    for (const Case& c : std::vector<Case>{{1, 6, ""},
                                           {1, 7, "declaration"},
                                           {1, 12, "declaration"},
                                           {1, 13, ""},
                                           {2, 16, "reference"},
                                           {2, 21, "reference"},
                                           {3, 1, ""},
                                           {0, 1, ""}}) {
      const auto e = idx.EntryAtPosition("a.kiv", c.line, c.column);
      EXPECT_EQ(e ? e->Role : std::string(), c.role) << c.line << ":" << c.column;
    }
    EXPECT_EQ(idx.EntryAtPosition("b.kiv", 1, 7), std::nullopt);
  });
}

TEST(SemanticSourceIndex, ReferenceBeforeDeclarationOfEqualWidth) {
  // The one-line intent's word is the intent's name and a use of the shape.
  const std::string text = "shape Order { }\nactor A is human\ncapability C {\n  intent Order from A\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    const auto e = idx.EntryAtPosition("a.kiv", 4, 10);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Role, "reference");
    EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 4, 10)->SemanticID, "shape|default||Order");
  });
}

TEST(SemanticSourceIndex, NameNotOnItsLineRanksLast) {
  const std::string text = "policy Audit { }\ncapability C {\n  policies {\n    Audit applies to lifecycle\n  }\n"
                           "  supervises lifecycle Review {\n    step S\n  }\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    for (const int64_t column : {5, 6}) {
      const auto e = idx.EntryAtPosition("a.kiv", 4, column);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Kind, "policy") << column;
      EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 4, column)->SemanticID, "policy|default||Audit");
    }
    // The lifecycle's reference is still there, one character wide.
    const auto all = idx.ReferencesForPosition("a.kiv", 6, 24, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].TokenRange, range("a.kiv", 4, 5, 6));
    EXPECT_FALSE(all[1].NameFound);
  });
}

TEST(SemanticSourceIndex, DefinitionAndReferencesForPosition) {
  const std::string text = "shape Order { }\nshape Use { o: Order }\nshape Lone { }\nactor A is human\n"
                           "capability C {\n  intent Order from A\n  intents {\n    go with Use from A\n  }\n}\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 2, 17)->SemanticID, "shape|default||Order");
    EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 1, 7)->Role, "declaration");
    // No definition on an intent's name, but its references are served.
    EXPECT_EQ(idx.DefinitionForPosition("a.kiv", 8, 5), std::nullopt);
    EXPECT_EQ(idx.ReferencesForPosition("a.kiv", 8, 5, true).size(), 1u);
    const auto order = idx.ReferencesForPosition("a.kiv", 2, 17, true);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].Role, "declaration");
    EXPECT_EQ(order[1].TokenRange.Line, 2);
    EXPECT_EQ(order[2].TokenRange.Line, 6);
    EXPECT_EQ(idx.ReferencesForPosition("a.kiv", 1, 8, false).size(), 2u);
    EXPECT_EQ(idx.ReferencesForPosition("a.kiv", 3, 7, true).size(), 1u);
    EXPECT_TRUE(idx.ReferencesForPosition("a.kiv", 3, 7, false).empty());
    // Column 1 is the keyword shape, which no name covers.
    EXPECT_TRUE(idx.ReferencesForPosition("a.kiv", 1, 1, true).empty());
  });
}

TEST(SemanticSourceIndex, SymbolsForWorkspace) {
  const std::string text = "shape Order { }\nshape Other { o: Order }\nshape écran { }\nshape Größe { }\n";
  forBoth({{"a.kiv", text}}, [&](const auto& idx) {
    auto names = [&](std::string_view q) {
      std::vector<std::string> out;
      for (const auto& e : idx.SymbolsForWorkspace(q)) out.push_back(e.Name);
      return out;
    };
    using V = std::vector<std::string>;
    // The query is trimmed and lowered, so " ORD " matches Order and not Other. odr matches
    // because its letters appear in order, while rdo does not.
    EXPECT_EQ(names(" ORD "), V{"Order"});
    EXPECT_EQ(names("odr"), V{"Order"});
    EXPECT_EQ(names("rdo"), V{});
    // An empty or blank query lists every declaration but no reference, so Order appears once
    // though Other uses it.
    EXPECT_EQ(names(""), (V{"Order", "Other", "écran", "Größe"}));
    EXPECT_EQ(names(" \t"), (V{"Order", "Other", "écran", "Größe"}));
    EXPECT_EQ(names("éa"), V{"écran"});
    // Lower-casing covers non-ASCII letters: ÉA and GRÖ both match. aé fails because é comes
    // before a in écran.
    EXPECT_EQ(names("ÉA"), V{"écran"});
    EXPECT_EQ(names("aé"), V{});
    EXPECT_EQ(names("GRÖ"), V{"Größe"});
    EXPECT_EQ(names("oe"), (V{"Order", "Other"}));
  });
}

TEST(SemanticSourceIndex, FuzzySourceMatch) {
  struct Case {
    const char* query;
    const char* candidate;
    bool match;
  };
  // Both sides are already lower case. The invalid bytes \xff and \xfe are taken to match each
  // other, and a query longer than the candidate never matches.
  for (const Case& c : std::vector<Case>{{"", "order", true},
                                         {"ord", "order", true},
                                         {"odr", "order", true},
                                         {"rdo", "order", false},
                                         {"éa", "écran", true},
                                         {"aé", "écran", false},
                                         {"\xff", "a\xfe", true},
                                         {"orderx", "order", false}}) {
    EXPECT_EQ(fuzzySourceMatch(c.query, c.candidate), c.match) << c.query << " " << c.candidate;
    EXPECT_EQ(oracle::index::fuzzy(c.query, c.candidate), c.match) << c.query << " " << c.candidate;
  }
}

TEST(SemanticSourceIndex, SymbolsForDocument) {
  // Only declarations of a.kiv are listed: B's use there is left out, B's declaration sits in
  // b.kiv, and an unknown path yields nothing.
  forBoth({{"b.kiv", "shape B { }\n"}, {"a.kiv", "shape A { x: B }\nshape C { }\n"}}, [&](const auto& idx) {
    std::vector<std::string> names;
    for (const auto& e : idx.SymbolsForDocument("a.kiv")) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(idx.SymbolsForDocument("c.kiv").empty());
  });
}

// --- definition lookup by position ---------------------------------------------------------

TEST(DefinitionAt, ReferenceKindRows) {
  const std::string text = R"(context Billing {
  shape Order { o: Address }
  shape Address { }
  measure Meters
  event Approved is Order
  effect Charge is invocation
  effect X is invocation
  policy Strict { }
  capability Review {
    outcomes { Approved }
    effect Charge X
    policies {
      Strict governs effect X
    }
    emits Approved
    when {
      otherwise then Approved
    }
    supervises lifecycle Review {
      move a to b on event Approved from Review
    }
  }
}
context Shared
depends on Billing
shape Meters { }
)";
  const Sources sources{{"a.kiv", text}};
  struct Case {
    const char* word;
    int n;
    const char* kind;  // empty: nothing
    const char* context;
  };
  // kind is the declaration's kind and context the context it stands in. A context's own
  // declaration has an empty context, and an empty kind means that no declaration is found.
  for (const Case& c : std::vector<Case>{
           {"Billing", 1, "context", ""},
           {"Order", 1, "shape", "Billing"},
           {"Address", 1, "shape", "Billing"},  // a field type: no telling word
           {"Meters", 1, "measure", "Billing"},
           {"Approved", 1, "event", "Billing"},
           {"Charge", 1, "effect", "Billing"},
           {"X", 2, "effect", "Billing"},  // effect Charge X: the second word before asks for an effect
           {"Strict", 1, "policy", "Billing"},
           {"Review", 1, "capability", "Billing"},
           // In an outcomes block no word asks for an outcome: the event comes first.
           {"Approved", 2, "event", "Billing"},
           {"X", 3, "effect", "Billing"},
           {"Approved", 3, "event", "Billing"},
           {"Approved", 4, "outcome", "Billing"},
           {"Review", 2, "lifecycle", "Billing"},
           {"Approved", 5, "event", "Billing"},
           {"Review", 3, "capability", "Billing"},
           // After the capability's last line it is still in force: the
           // context is found by the global lookup, the shape Meters of
           // Shared by none before the measure of Billing.
           {"Shared", 1, "context", ""},
           {"Billing", 2, "context", ""},
           {"Meters", 2, "measure", "Billing"},
       }) {
    SCOPED_TRACE(std::string(c.word) + " #" + std::to_string(c.n));
    const At p = at(text, c.word, c.n);
    const auto d = DefinitionAt(sources, "a.kiv", p.line, p.column);
    const auto o = oracle::DefinitionAt(sources, "a.kiv", p.line, p.column);
    // Both lookups must find the same kind. The context is checked only for the index's result.
    EXPECT_EQ(d ? d->Kind : std::string(), c.kind);
    EXPECT_EQ(o ? o->kind : std::string(), c.kind);
    if (d && *c.kind) {
      EXPECT_EQ(d->Context, c.context);
    }
  }
}

TEST(DefinitionAt, ContextsOutsideCapabilities) {
  const std::string text = "context Sales\ndepends on Billing\ncontext Billing\nshape Billing { }\n"
                           "shape S { x: Billing }\ndepends on Nowhere\n";
  const Sources sources{{"a.kiv", text}};
  auto def = [&](const char* word, int n) {
    const At p = at(text, word, n);
    return DefinitionAt(sources, "a.kiv", p.line, p.column);
  };
  const auto billing = def("Billing", 1);
  ASSERT_TRUE(billing);
  EXPECT_EQ(billing->Kind, "context");
  EXPECT_EQ(billing->Context, "");
  EXPECT_EQ(billing->Span.Line, 3);
  // The fourth Billing is a field type, so it resolves to the shape and not to the context.
  EXPECT_EQ(def("Billing", 4)->Kind, "shape");
  EXPECT_EQ(def("Nowhere", 1), std::nullopt);
  // The column just after a word still selects it.
  EXPECT_EQ(DefinitionAt(sources, "a.kiv", 3, 16)->Kind, "context");
  EXPECT_EQ(DefinitionAt(sources, "b.kiv", 1, 9), std::nullopt);
  EXPECT_EQ(TokenTextAt(sources, "a.kiv", 1, 8), "context");
  EXPECT_EQ(TokenTextAt(sources, "a.kiv", 1, 14), "Sales");
  EXPECT_EQ(TokenTextAt(sources, "a.kiv", 9, 1), std::nullopt);
}

TEST(DefinitionAt, CapabilityAndContextInForce) {
  std::string a;
  for (int i = 1; i <= 30; ++i) {
    a += i == 1 ? "capability One { }" : i == 20 ? "capability Two { }" : i == 8 ? "context K" : "";
    a += "\n";
  }
  std::string b = "\n\n\n\n\n\n\n\n\ncapability Three { }\n";
  const Sources sources{{"a.kiv", a}, {"b.kiv", b}};
  sourceWorkspace ws(sources);
  auto cap = [&](const char* path, int64_t line) -> std::string {
    const auto c = capabilityAt(ws, path, line);
    return c ? std::string(ws.program().Capabilities[*c].Name) : "";
  };
  EXPECT_EQ(cap("a.kiv", 25), "Two");
  EXPECT_EQ(cap("a.kiv", 15), "One");
  EXPECT_EQ(cap("b.kiv", 5), "");
  EXPECT_EQ(cap("b.kiv", 10), "Three");
  EXPECT_EQ(ws.table->contextText(contextAt(ws, "a.kiv", 7)), "default");
  EXPECT_EQ(ws.table->contextText(contextAt(ws, "a.kiv", 30)), "K");
  EXPECT_EQ(ws.table->contextText(contextAt(ws, "c.kiv", 30)), "default");
}

TEST(DefinitionAt, ADependencyDeclarationBeatsAQualifiedNameOutOfReach) {
  // The default context's Order is out of reach of sales; billing's is not.
  const Sources sources{{"a.kiv", "language kiv 1.1\n"
                                  "shape Order { id: Text }\n"
                                  "context billing { shape Order { total: Number } }\n"
                                  "context sales {\n  depends on billing\n  shape Invoice { order: Order }\n}\n"}};
  const auto d = DefinitionAt(sources, "a.kiv", 6, 28);
  ASSERT_TRUE(d.has_value());
  // Span points at the construct, not at the name: 3:19 is the word shape before billing's Order.
  EXPECT_EQ(d->Kind + " " + d->Name + " " + d->Context + "@" + std::to_string(d->Span.Line) + ":" +
                std::to_string(d->Span.Column),
            "shape Order billing@3:19");
  const auto o = oracle::DefinitionAt(sources, "a.kiv", 6, 28);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->context + " " + std::to_string(o->span.Line), "billing 3");
  std::vector<std::string> uses;
  for (const auto& l : ReferencesAt(sources, "a.kiv", 3, 25, false)) {
    uses.push_back(l.Name + " " + l.Context + "@" + std::to_string(l.Span.Line) + ":" + std::to_string(l.Span.Column));
  }
  EXPECT_EQ(uses, std::vector<std::string>{"Order sales@6:19"});
  EXPECT_TRUE(ReferencesAt(sources, "a.kiv", 2, 7, false).empty());
}

TEST(ReferencesAt, DeduplicatedAndSorted) {
  const std::string text = "shape Order { }\nshape S { a: Order b: List<Order> }\nevent E is Order\n";
  // The same text twice under one path must not double any location.
  const Sources sources{{"a.kiv", text}, {"a.kiv", text}};
  const auto r = ReferencesAt(sources, "a.kiv", 1, 7, true);
  std::vector<std::string> got;
  for (const auto& l : r) got.push_back(l.Kind + " " + l.Name + " " + l.Context + "@" + std::to_string(l.Span.Line) + ":" + std::to_string(l.Span.Column));
  // Sorted by line and column, each location is the start of the construct: the declaration at
  // 1:1, the fields a and b at 2:11 and 2:20, and the event at 3:1.
  EXPECT_EQ(got, (std::vector<std::string>{"shape Order default@1:1", "shape Order default@2:11",
                                            "shape Order default@2:20", "shape Order default@3:1"}));
  EXPECT_TRUE(ReferencesAt(sources, "a.kiv", 1, 1, true).empty());
}

// --- editor language queries -------------------------------------------------------------

TEST(DeclaredLanguageVersion, Table) {
  struct Case {
    const char* text;
    const char* version;
  };
  // A text with no language kiv line gets 1.1, as do the empty text and a line for another
  // language. The first language kiv line decides, and the text after it is not required to parse.
  for (const Case& c : std::vector<Case>{{"shape A { }", "1.1"},
                                         {"language kiv 1.0\nshape A { }", "1.0"},
                                         {"language kiv 9.9", "9.9"},
                                         {"language other 1.0", "1.1"},
                                         {"language kiv 1.0\nlanguage kiv 1.1", "1.0"},
                                         {"language other 1.0\nlanguage kiv 1.0", "1.0"},
                                         {"language kiv 1.0\nshape { { :", "1.0"},
                                         {"", "1.1"}}) {
    EXPECT_EQ(DeclaredLanguageVersion(c.text), c.version) << c.text;
  }
}

TEST(BuiltinTypesForLanguage, Table) {
  using V = std::vector<std::string>;
  const V v10{"Text", "Boolean", "Number", "Date", "DateTime", "Uuid", "Email", "Money"};
  V v11 = v10;
  v11.push_back("Integer");
  // 1.0 and 1 give the eight types; 1.1, 1.1.0 and 2 add Integer; the empty version and 0.9 give
  // none.
  EXPECT_EQ(BuiltinTypesForLanguage("1.0"), v10);
  EXPECT_EQ(BuiltinTypesForLanguage("1"), v10);
  EXPECT_EQ(BuiltinTypesForLanguage("1.1"), v11);
  EXPECT_EQ(BuiltinTypesForLanguage("1.1.0"), v11);
  EXPECT_EQ(BuiltinTypesForLanguage("2"), v11);
  EXPECT_EQ(BuiltinTypesForLanguage(""), V{});
  EXPECT_EQ(BuiltinTypesForLanguage("0.9"), V{});
  // A new list each time, the caller's to change.
  V mine = BuiltinTypesForLanguage("1.0");
  // A change to the returned list does not alter what the next call returns.
  mine.push_back("Extra");
  EXPECT_EQ(BuiltinTypesForLanguage("1.0"), v10);
}

}  // namespace
}  // namespace kiv::compiler
