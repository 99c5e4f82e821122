/*
 * Tests the symbol table and its checker: registering declarations per context, resolving bare and
 * qualified names across context dependencies, access rules for private symbols, folding of
 * qualified names, and the symbol IR. Programs are built either from small declaration tables
 * through the helpers below or by parsing source texts. Each case builds a fresh state, queries
 * the table quietly or through a checker that reports into the state's bag, and compares the
 * printed diagnostics and the recorded dependency uses with expected text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/program_testing.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"

// The tables build programs with designated initializers, naming only the
// declaration lists a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kiv::compiler {
namespace {

using diagnostic::Span;
using namespace kiv::compiler::testing;

// Every helper span starts at column 1, which is why expected diagnostics end in ":1", as in
// m.kiv:50:1.
Span at(int line, const char* file = "m.kiv") { return Span{file, line, 1}; }

// An empty visibility is what the tables expect to see registered as public.
tMeta meta(const std::string& ctx, const std::string& visibility = "") { return {ctx, visibility}; }

tDecl shape(const std::string& name, const std::string& ctx, int line, const std::string& visibility = "",
            const char* file = "m.kiv") {
  // Shapes are declared with the kind word "record"; the resolution rules here do not depend on
  // it.
  return tDecl{name, "record", at(line, file), meta(ctx, visibility)};
}

tDecl event(const std::string& name, const std::string& ctx, int line) { return tDecl{name, "", at(line), meta(ctx)}; }

tDependency depends(const std::string& from, const std::string& to, int line) {
  return tDependency{from, to, at(line)};
}

// Linear search through every kind for the one whose kindWord matches. An unknown word records a
// non-fatal failure and falls back to Shape, so the rest of the case still runs.
SymbolKind kindOf(std::string_view word) {
  for (int k = 0; k < kSymbolKinds; ++k) {
    if (kindWord(SymbolKind(k)) == word) return SymbolKind(k);
  }
  ADD_FAILURE() << "no kind " << word;
  return SymbolKind::Shape;
}

// A position in a file of the program (which must have it), the file named
// in the bag too.
diagnostic::Pos posIn(const SymbolTable& c, diagnostic::Bag& bag, const Span& s) {
  // File 0 stands for a span with no file, which the symbol IR prints as ":0:0".
  uint32_t file = 0;
  if (!s.File.empty()) {
    const auto it = std::find(c.program.Files.begin(), c.program.Files.end(), s.File);
    if (it == c.program.Files.end()) ADD_FAILURE() << "the program has no file " << s.File;
    // The id is the file's 1-based place in the program's file list; for Files {"a.kiv",
    // "dir/b.kiv", ...}, "dir/b.kiv" becomes 2.
    file = static_cast<uint32_t>(it - c.program.Files.begin() + 1);
    // Registers the name so that printed diagnostics show the file's text instead of its number.
    bag.setFile(file, s.File);
  }
  return diagnostic::Pos{file, static_cast<uint32_t>(s.Line), static_cast<uint32_t>(s.Column)};
}

// source->target: the qualified names reached, in name order.
std::string references(const SymbolTable& c, const CheckedUses& uses) {
  // Nested ordered maps and sets make the output deterministic: sorted by source context, then
  // target context, then qualified name.
  std::map<std::string, std::map<std::string, std::set<std::string>>> byName;
  for (const auto& [key, used] : uses.referencedDeps) {
    // The key holds the using context in its upper 32 bits and the context used in its lower 32
    // bits.
    auto& names = byName[c.contextText(CtxId(key >> 32))][c.contextText(CtxId(key & 0xFFFFFFFFu))];
    for (const uint32_t sym : used) names.insert(c.fqn(c.symbols[sym]));
  }
  std::string out;
  for (const auto& [source, targets] : byName) {
    for (const auto& [target, names] : targets) {
      // Each pair prints as one line, for example "billing->sales: sales.Order".
      out += source + "->" + target + ":";
      for (const auto& n : names) out += " " + n;
      out += "\n";
    }
  }
  return out;
}

// Looks a symbol up by its whole qualified text, bypassing the resolution rules, so tests can
// compare resolved pointers with the registered symbol.
const symbolInfo* byFQN(const SymbolTable& c, SymbolKind kind, std::string_view text) {
  // foldQualified splits the text into a context id and a last-name id; either is absent when some
  // part of the text occurs nowhere in the program.
  const auto [ctx, last] = c.foldQualified(text);
  if (ctx == kNoCtx || last == kNoName) return nullptr;
  // The kind is added into the low three bits of ctx * 8, so this key stays distinct only while
  // every kind value is below eight.
  const auto it = c.symbolsByFQN.find(pairKey(ctx * 8u + static_cast<uint32_t>(kind), last));
  return it == c.symbolsByFQN.end() ? nullptr : &c.symbols[it->second];
}

// Contexts and symbols for the resolution table.
tProgram world() {
  // Order exists in default, sales and salesdep; Thing is in a and, public, in b, so app sees two;
  // Solo is public in a but private in c; Secret is private in p; Shared is public in default and
  // private in p. The chain top -> mid -> deep checks that reach is not transitive, and ops
  // declares nothing.
  tProgram p;
  p.Shapes = {
      shape("Order", "default", 1),         shape("Order", "sales", 2),         shape("Lonely", "default", 3),
      shape("Thing", "a", 4),               shape("Thing", "b", 5, "public"),   shape("Solo", "a", 6),
      shape("Solo", "c", 7, "private"),     shape("Secret", "p", 8, "private"), shape("Deep", "deep", 9),
      shape("Mid", "mid", 10),              shape("Hidden", "sales", 11, "private"),
      shape("Order", "salesdep", 12),      shape("Shared", "default", 14),     shape("Shared", "p", 15, "private"),
  };
  // An event sharing a shape's name, to show that kinds are looked up separately.
  p.Events = {event("Order", "sales", 13)};
  // billing, salesdep, plaindep, app, app2, pu, top and plain declare no symbols; they exist only
  // as the sources of these dependencies.
  p.Dependencies = {
      depends("billing", "sales", 20), depends("salesdep", "default", 21), depends("plaindep", "default", 22),
      depends("app", "a", 23),         depends("app", "b", 24),            depends("app2", "a", 25),
      depends("app2", "c", 26),        depends("pu", "p", 27),             depends("top", "mid", 28),
      depends("mid", "deep", 29),      depends("plain", "ops", 30),
  };
  return p;
}

TEST(Symbols, Resolve) {
  const struct {
    const char* kind;
    const char* name;
    const char* context;
    bool report;
    const char* want;  // qualified name of the answer; empty when not found
    // The expected bag contents as show() prints them, one finding per line; empty means nothing
    // reported.
    const char* diagnostics;
    // The expected output of references(): which context pairs the resolution recorded a use for.
    const char* references;
  } cases[] = {
      // A context's own declaration wins over a qualified name elsewhere.
      {"shape", "Order", "sales", true, "sales.Order", "", ""},
      {"shape", "Order", "salesdep", true, "salesdep.Order", "", ""},
      {"event", "Order", "sales", true, "sales.Order", "", ""},
      {"shape", "Hidden", "sales", true, "sales.Hidden", "", ""},
      // Without a declaration of its own, the qualified name comes first when
      // its context is in reach; out of reach, the dependencies are searched
      // as for any bare name, and only a name they lack is that symbol's miss.
      {"shape", "Order", "plain", true, "", "error KIV_SEM_UNDEFINED_SYMBOL m.kiv:50:1 [Order] undefined shape\n", ""},
      {"shape", "Order", "plaindep", true, "Order", "", "plaindep->default: Order\n"},
      {"shape", "Order", "billing", true, "sales.Order", "", "billing->sales: sales.Order\n"},
      {"shape", "Shared", "pu", true, "", "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:50:1 [Shared] symbol is private\n",
       ""},
      {"shape", "Shared", "plain", true, "", "error KIV_SEM_UNDEFINED_SYMBOL m.kiv:50:1 [Shared] undefined shape\n",
       ""},
      {"shape", "Lonely", "default", true, "Lonely", "", ""},
      {"shape", "Lonely", "", true, "Lonely", "", ""},
      // Qualified references.
      {"shape", "sales.Order", "billing", true, "sales.Order", "", "billing->sales: sales.Order\n"},
      {"shape", "sales.Order", "sales", true, "sales.Order", "", ""},
      {"shape", "sales.Order", "ops", true, "",
       "error KIV_SEM_UNDEFINED_SYMBOL m.kiv:50:1 [sales.Order] undefined shape\n", ""},
      {"shape", "sales.Order", "default", true, "",
       "error KIV_SEM_UNKNOWN_SHAPE m.kiv:50:1 [sales.Order] undefined shape\n", ""},
      {"shape", "sales.Order", "", true, "", "error KIV_SEM_UNKNOWN_SHAPE m.kiv:50:1 [sales.Order] undefined shape\n",
       ""},
      {"shape", "sales.Hidden", "billing", true, "",
       "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:50:1 [sales.Hidden] symbol is private\n", ""},
      // Bare names through direct dependencies.
      {"shape", "Thing", "app", true, "", "error KIV_SEM_AMBIGUOUS_SYMBOL m.kiv:50:1 [Thing] ambiguous symbol\n", ""},
      {"shape", "Solo", "app2", true, "a.Solo", "", "app2->a: a.Solo\n"},
      {"shape", "Secret", "pu", true, "", "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:50:1 [Secret] symbol is private\n",
       ""},
      {"shape", "p.Secret", "pu", true, "",
       "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:50:1 [p.Secret] symbol is private\n", ""},
      {"shape", "Hidden", "billing", true, "",
       "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:50:1 [Hidden] symbol is private\n", ""},
      {"shape", "Mid", "top", true, "mid.Mid", "", "top->mid: mid.Mid\n"},
      {"shape", "Deep", "top", true, "", "error KIV_SEM_UNDEFINED_SYMBOL m.kiv:50:1 [Deep] undefined shape\n", ""},
      {"shape", "deep.Deep", "top", true, "", "error KIV_SEM_UNDEFINED_SYMBOL m.kiv:50:1 [deep.Deep] undefined shape\n",
       ""},
      {"shape", "Nope", "default", true, "", "error KIV_SEM_UNKNOWN_SHAPE m.kiv:50:1 [Nope] undefined shape\n", ""},
      {"event", "Lonely", "default", true, "", "error KIV_SEM_UNKNOWN_EVENT m.kiv:50:1 [Lonely] undefined event\n", ""},
      {"shape", "", "sales", true, "", "", ""},
      {"shape", "", "default", true, "", "", ""},
      // Reporting off: nothing reported, successful uses still recorded.
      {"shape", "Order", "plaindep", false, "Order", "", "plaindep->default: Order\n"},
      {"shape", "Order", "billing", false, "sales.Order", "", "billing->sales: sales.Order\n"},
      {"shape", "sales.Order", "billing", false, "sales.Order", "", "billing->sales: sales.Order\n"},
      {"shape", "Thing", "app", false, "", "", ""},
      {"shape", "Secret", "pu", false, "", "", ""},
      {"shape", "p.Secret", "pu", false, "", "", ""},
      {"shape", "Nope", "ops", false, "", "", ""},
  };
  // A new state for every case, so that neither findings nor recorded uses carry over between
  // rows.
  for (const auto& c : cases) {
    state s{world()};
    // Building the world must report nothing, so each diagnostic compared below comes from the
    // resolve call alone.
    ASSERT_EQ(show(s.bag.Items()), "");
    const resolution got =
        s.check().resolve(kindOf(c.kind), c.name, s->findContext(c.context), posIn(*s.table, s.bag, at(50)), c.report);
    const std::string label = std::string(c.kind) + " " + c.name + " in '" + c.context + "'";
    // An empty want means the case expects a miss.
    EXPECT_EQ(got.Found, *c.want != '\0') << label;
    EXPECT_EQ(got.Found ? s->fqn(*got.Symbol) : "", c.want) << label;
    if (got.Found) {
      // A hit must have the requested kind; for example "event Order in sales" has to find the
      // event, not sales.Order the shape.
      EXPECT_EQ(kindWord(got.Symbol->Kind), c.kind) << label;
    }
    EXPECT_EQ(show(s.bag.Items()), c.diagnostics) << label;
    EXPECT_EQ(references(*s.table, s.check().uses()), c.references) << label;
  }
}

// Same lookups as Resolve, but through the table's find instead of the checker.
TEST(Symbols, TheTableResolvesQuietly) {
  // As the IR and the editor's index look names up: nothing is reported
  // and no use recorded; a miss says why.
  state s{world()};
  // Through names the context a qualified hit passed through; it is sales here because billing
  // reaches sales.Order through its dependency.
  resolution r = s->find(SymbolKind::Shape, "sales.Order", s.ctx("billing"));
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(s->contextText(r.Through), "sales");
  // A context's own declaration passes through nothing, so Through stays kNoCtx.
  EXPECT_EQ(s->find(SymbolKind::Shape, "Order", s.ctx("sales")).Through, kNoCtx);
  EXPECT_EQ(s->find(SymbolKind::Shape, "Thing", s.ctx("app")).Miss, resolution::miss::Ambiguous);
  EXPECT_EQ(s->find(SymbolKind::Shape, "Nope", s.ctx("default")).Miss, resolution::miss::Undefined);
  // An empty name counts as neither found nor a miss with a reason.
  EXPECT_EQ(s->find(SymbolKind::Shape, "", s.ctx("default")).Miss, resolution::miss::None);
  EXPECT_EQ(show(s.bag.Items()), "");
  EXPECT_EQ(references(*s.table, s.check().uses()), "");
}

// A missing name is reported with a kind-specific code in the context "default", but with the
// generic undefined-symbol code in any other context.
TEST(Symbols, UndefinedCodesPerKind) {
  const struct {
    const char* kind;
    const char* code;
  } cases[] = {
      {"shape", "KIV_SEM_UNKNOWN_SHAPE"},   {"measure", "KIV_SEM_UNKNOWN_MEASURE"},
      {"actor", "KIV_SEM_UNKNOWN_ACTOR"},   {"event", "KIV_SEM_UNKNOWN_EVENT"},
      {"effect", "KIV_SEM_UNKNOWN_EFFECT"}, {"policy", "KIV_SEM_UNKNOWN_POLICY"},
      {"capability", "KIV_SEM_UNKNOWN_CAPABILITY"},
  };
  for (const auto& c : cases) {
    state s{world()};
    s.check().requireInContext(kindOf(c.kind), "Nope", s.ctx("default"), posIn(*s.table, s.bag, at(60)));
    s.check().requireInContext(kindOf(c.kind), "Nope", s.ctx("sales"), posIn(*s.table, s.bag, at(61)));
    EXPECT_EQ(show(s.bag.Items()), std::string("error ") + c.code + " m.kiv:60:1 [Nope] undefined " + c.kind +
                                       "\nerror KIV_SEM_UNDEFINED_SYMBOL m.kiv:61:1 [Nope] undefined " + c.kind + "\n");
  }
}

// Access to qualified names: the owner's view, a dependent's view, a private symbol, and a context
// out of reach.
TEST(Symbols, QualifiedNamesAndAccess) {
  state s{world()};
  const symbolInfo* order = byFQN(*s.table, SymbolKind::Shape, "sales.Order");
  const symbolInfo* hidden = byFQN(*s.table, SymbolKind::Shape, "sales.Hidden");
  ASSERT_NE(order, nullptr);
  ASSERT_NE(hidden, nullptr);

  resolution r = s->find(SymbolKind::Shape, "sales.Order", s.ctx("sales"));
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Through, kNoCtx);
  r = s->find(SymbolKind::Shape, "sales.Order", s.ctx("billing"));
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(s->contextText(r.Through), "sales");
  EXPECT_EQ(r.Symbol, order);
  // A private target is still identified: the miss carries the symbol it refused, with the Hidden
  // reason.
  r = s->find(SymbolKind::Shape, "sales.Hidden", s.ctx("billing"));
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Miss, resolution::miss::Hidden);
  EXPECT_EQ(r.Symbol, hidden);
  // default does not depend on sales, so the qualified name exists but cannot be reached.
  r = s->find(SymbolKind::Shape, "sales.Order", s.ctx("default"));
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Miss, resolution::miss::Unreachable);
  // The access rule alone, as the qualified lookup applies it.
  EXPECT_EQ(s->contextText(s->checkResolvedAccess(*order, s.ctx("billing")).Through), "sales");
  EXPECT_EQ(s->checkResolvedAccess(*hidden, s.ctx("billing")).Miss, resolution::miss::Hidden);
  EXPECT_EQ(s->checkResolvedAccess(*order, s.ctx("sales")).Through, kNoCtx);
  s.check().resolve(SymbolKind::Shape, "sales.Hidden", s.ctx("billing"), posIn(*s.table, s.bag, at(71)), true);
  // An unreachable name asked for in default is reported as the kind's unknown code, in the same
  // way as an undefined one.
  s.check().resolve(SymbolKind::Shape, "sales.Order", s.ctx("default"), posIn(*s.table, s.bag, at(72)), true);
  EXPECT_EQ(show(s.bag.Items()),
            "error KIV_SEM_SYMBOL_IS_PRIVATE m.kiv:71:1 [sales.Hidden] symbol is private\n"
            "error KIV_SEM_UNKNOWN_SHAPE m.kiv:72:1 [sales.Order] undefined shape\n");
  EXPECT_EQ(references(*s.table, s.check().uses()), "");  // a name not reached records nothing
}

// Registration per context: duplicates, visibility, context defaults and names that already
// contain dots.
TEST(Symbols, Registration) {
  const struct {
    const char* name;
    tProgram program;
    const char* diagnostics;
    std::vector<std::string> symbols;  // kind context name -> FQN visibility line
  } cases[] = {
      {"duplicate in one context keeps the first",
       {.Shapes = {shape("Order", "", 1), shape("Order", "default", 5, "private")}},
       "error KIV_SEM_DUPLICATE_SYMBOL m.kiv:5:1 [Order] duplicate shape Order; first declared at m.kiv:1:1\n",
       {"shape default Order -> Order public 1"}},
      {"duplicate across files cites the first file",
       {.Shapes = {shape("Order", "sales", 3, "", "a.kiv"), shape("Order", "sales", 1, "", "b.kiv")}},
       "error KIV_SEM_DUPLICATE_SYMBOL b.kiv:1:1 [Order] duplicate shape Order; first declared at a.kiv:3:1\n",
       {"shape sales Order -> sales.Order public 3"}},
      {"same name in two contexts",
       {.Shapes = {shape("Order", "sales", 1), shape("Order", "billing", 2, "private")}},
       "",
       {"shape billing Order -> billing.Order private 2", "shape sales Order -> sales.Order public 1"}},
      {"shape and event with one name",
       {.Shapes = {shape("Order", "", 1)}, .Events = {event("Order", "", 2)}},
       "",
       {"event default Order -> Order public 2", "shape default Order -> Order public 1"}},
      {"nested and dotted names",
       {.Shapes = {shape("Line", "shop.orders", 1), shape("orders.Line", "shop", 2)}},
       "",
       {"shape shop orders.Line -> shop.orders.Line public 2", "shape shop.orders Line -> shop.orders.Line public 1"}},
  };
  for (const auto& c : cases) {
    // The state indexes the case's program, so registration findings are already in its bag.
    state s{c.program};
    EXPECT_EQ(show(s.bag.Items()), c.diagnostics) << c.name;
    std::vector<std::string> got;
    // Each registered symbol is printed through the table's own accessors, and must be found again
    // by lookup under its context, kind and bare name.
    for (const auto& [key, index] : s->symbolsByContext) {
      const symbolInfo& sym = s->symbols[index];
      EXPECT_EQ(s->lookup(sym.Context, sym.Kind, s->nameText(sym.Name)), &sym);
      got.push_back(std::string(kindWord(sym.Kind)) + " " + s->contextText(sym.Context) + " " +
                    std::string(s->nameText(sym.Name)) + " -> " + s->fqn(sym) + " " + std::string(sym.visibility()) +
                    " " + std::to_string(sym.Span.Line));
    }
    // Sorting makes the comparison independent of the map's iteration order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.symbols) << c.name;
  }
}

// Only two sources compiled under one path can put two declarations at one
// position.
TEST(Symbols, OnePositionClaimedTwice) {
  // The two sources share one path and one position, so only the context that owns the declaration
  // differs.
  const std::vector<SourceFile> twoContexts = {{"m.kiv", "language kiv 1.1\ncontext x\nshape Order {\n}\n"},
                                               {"m.kiv", "language kiv 1.1\ncontext y\nshape Order {\n}\n"}};
  EXPECT_EQ(show(CheckSources(twoContexts).Diagnostics),
            "error KIV_SEM_DUPLICATE_CONTEXT_OWNERSHIP m.kiv:3:1 [Order] declaration belongs to multiple contexts\n");
  const std::vector<SourceFile> oneContext = {{"m.kiv", "language kiv 1.1\ncontext x\nshape Order {\n}\n"},
                                              {"m.kiv", "language kiv 1.1\ncontext x\nshape Order {\n}\n"}};
  EXPECT_EQ(show(CheckSources(oneContext).Diagnostics),
            "error KIV_SEM_DUPLICATE_SYMBOL m.kiv:3:1 [Order] duplicate shape Order; first declared at m.kiv:3:1\n");
}

// Line in shop.orders and orders.Line in shop fold to the same qualified name shop.orders.Line.
TEST(Symbols, LaterSymbolWithSameQualifiedNameWinsByQualifiedName) {
  state s{{.Shapes = {shape("Line", "shop.orders", 1), shape("orders.Line", "shop", 2)}}};
  // Both stay registered by context (see Registration), but the qualified index holds one entry,
  // and it goes to the later declaration, in shop.
  ASSERT_EQ(s->symbolsByFQN.size(), 1u);
  EXPECT_EQ(s->contextText(byFQN(*s.table, SymbolKind::Shape, "shop.orders.Line")->Context), "shop");
  // Both contexts are marked Known whichever way the name was split.
  EXPECT_TRUE(s->contextNodes[s.ctx("shop")].Known);
  EXPECT_TRUE(s->contextNodes[s.ctx("shop.orders")].Known);
}

// One declaration of each of the seven kinds, all in context k.
TEST(Symbols, EveryKindIsRegistered) {
  tProgram p;
  p.Shapes = {shape("S", "k", 1)};
  p.Measures = {tDecl{"M", "", at(2), meta("k")}};
  p.Actors = {tDecl{"A", "human", at(3), meta("k", "private")}};
  p.Events = {event("E", "k", 4)};
  p.Effects = {tDecl{"F", "call", at(5), meta("k")}};
  p.Policies = {tDecl{"P", "", at(6), meta("k")}};
  p.Capabilities = {tDecl{"C", "", at(7), meta("k")}};
  state s{p};
  EXPECT_EQ(show(s.bag.Items()), "");
  std::vector<std::string> got;
  for (const auto& sym : s->symbols) {
    if (sym.Context == s.ctx("k")) got.emplace_back(kindWord(sym.Kind));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"actor", "capability", "effect", "event", "measure", "policy", "shape"}));
  EXPECT_EQ(s->lookup(s.ctx("k"), SymbolKind::Actor, "A")->visibility(), "private");
  // Seven symbols in total, so registration added nothing beyond the declarations.
  EXPECT_EQ(s->symbols.size(), 7u);
}

TEST(Symbols, QualifiedNames) {
  // Contexts are declared explicitly here, so a and a.b exist even though only a.b holds a symbol.
  state s{{.Contexts = {tContext{"sales", "", at(1)}, tContext{"a", "", at(2)}, tContext{"a.b", "", at(3)}},
           .Shapes = {shape("c", "a.b", 4)}}};
  const SymbolTable& c = *s.table;
  // An empty context name stands for the default context.
  EXPECT_EQ(c.declContext(c.findContext("")), c.defaultContext);
  EXPECT_EQ(c.contextText(c.declContext(c.findContext("sales"))), "sales");
  // Symbols in the default context keep their bare name; other contexts prefix theirs, and an
  // empty name still keeps the dot, as in "sales.".
  EXPECT_EQ(c.symbolIdentity(c.findContext(""), "Order"), "Order");
  EXPECT_EQ(c.symbolIdentity(c.findContext("default"), "Order"), "Order");
  EXPECT_EQ(c.symbolIdentity(c.findContext("sales"), "Order"), "sales.Order");
  EXPECT_EQ(c.symbolIdentity(c.findContext("a"), "b.c"), "a.b.c");
  EXPECT_EQ(c.symbolIdentity(c.findContext("a.b"), "c"), "a.b.c");
  EXPECT_EQ(c.symbolIdentity(c.findContext("sales"), ""), "sales.");
  // Equal qualified texts fold to one key, whatever their split.
  EXPECT_EQ(c.foldQualified(c.findContext("a"), "b.c"), c.foldQualified(c.findContext("a.b"), "c"));
  EXPECT_EQ(c.foldQualified(c.defaultContext, "a.b.c"), c.foldQualified(c.findContext("a.b"), "c"));
  EXPECT_NE(c.foldQualified(c.defaultContext, "c"), c.foldQualified(c.findContext("a.b"), "c"));
  // A part that occurs nowhere folds to nothing.
  EXPECT_EQ(c.foldQualified(c.findContext("sales"), "x.y").first, kNoCtx);
}

// The file list fixes the ids that posIn hands out; "dir\\a.kiv" is a distinct path and is printed
// exactly as written.
TEST(Symbols, SymbolIR) {
  state s{{.Files = {"a.kiv", "dir/b.kiv", "c.kiv", "dir\\a.kiv"},
           .Shapes = {shape("Order", "", 1), shape("Order", "", 2, "private"), shape("Card", "pay", 3, "private")}}};
  const struct {
    const char* kind;
    const char* name;
    const char* context;
    Span span;
    const char* want;
  } cases[] = {
      {"shape", "Order", "", Span{"a.kiv", 1, 3}, "shape:Order Order Order shape default public a.kiv:1:3"},
      // The rejected duplicate takes the first declaration's identity.
      {"shape", "Order", "default", Span{"a.kiv", 2, 1}, "shape:Order Order Order shape default public a.kiv:2:1"},
      {"shape", "Card", "pay", Span{"dir/b.kiv", 3, 1}, "shape:pay.Card Card pay.Card shape pay private dir/b.kiv:3:1"},
      {"capability", "Checkout", "pay", Span{"c.kiv", 9, 2},
       "capability:pay.Checkout Checkout pay.Checkout capability pay public c.kiv:9:2"},
      {"event", "Order", "", Span{}, "event:Order Order Order event default public :0:0"},
      {"shape", "Order", "", Span{"dir\\a.kiv", 1, 1}, "shape:Order Order Order shape default public dir\\a.kiv:1:1"},
  };
  for (const auto& c : cases) {
    const ir::SymbolIR r =
        s.ir().symbolIR(kindOf(c.kind), c.name, s->findContext(c.context), posIn(*s.table, s.bag, c.span));
    // The wanted text is ID (kind:qualified name), bare name, qualified name, kind, context,
    // visibility and the declared position.
    EXPECT_EQ(r.ID + " " + r.Name + " " + r.FullyQualifiedName + " " + r.Kind + " " + r.Context + " " + r.Visibility +
                  " " + r.Declared,
              c.want);
  }
}

}  // namespace
}  // namespace kiv::compiler

namespace kiv::compiler {
namespace {

// The same rules on parsed sources: nested contexts, dependencies declared
// inside and outside contexts, and a duplicate across files.
TEST(Symbols, FromSources) {
  // Default holds Order; sales depends on default and holds Order, a private Secret and the nested
  // orders.Line; billing depends on sales and on an undefined ghost.
  const char* a = R"(language kiv 1.1
shape Order {
  id: Text
}
context sales {
  depends on default
  shape Order {
    id: Text
  }
  private shape Secret {
    id: Text
  }
  context orders {
    shape Line {
      id: Text
    }
  }
}
context billing {
  depends on sales
  depends on ghost
}
)";
  // Repeats sales.Order, and its top-level "depends on billing" makes default depend on billing,
  // which closes the cycle billing -> sales -> default -> billing.
  const char* b = R"(language kiv 1.1
context sales {
  shape Order {
    id: Text
  }
}
depends on billing
)";
  // The program views the source texts, which must outlive it.
  const std::vector<SourceFile> sources{{"b.kiv", b}, {"a.kiv", a}};
  // Parsing alone must be clean; every expected finding comes from indexing and dependency
  // validation.
  ProgramResult parsed = ParseSources(sources);
  ASSERT_EQ(show(parsed.Diagnostics), "");
  diagnostic::Bag bag;
  // Indexing takes the parsed program and reports the duplicate. Although b.kiv comes first in the
  // source list, the a.kiv declaration is the one kept.
  const std::unique_ptr<SymbolTable> c = indexProgram(std::move(parsed.Program), bag);
  // Dependency validation reports the cycle and the undefined context; the bag lists these before
  // the duplicate that indexing added.
  Checker(*c, bag).validateDependencies();
  EXPECT_EQ(show(bag.Items()),
            "error KIV_SEM_DEPENDENCY_CYCLE a.kiv:19:1 [billing -> sales -> default -> billing] context dependency "
            "cycle\n"
            "error KIV_SEM_UNDEFINED_CONTEXT a.kiv:21:3 [ghost] undefined context\n"
            "error KIV_SEM_DUPLICATE_SYMBOL b.kiv:3:3 [Order] duplicate shape Order; first declared at a.kiv:7:3\n");

  const struct {
    const char* name;
    const char* context;
    const char* want;
    const char* diagnostics;
  } cases[] = {
      {"Order", "sales", "sales.Order", ""},
      {"Order", "default", "Order", ""},
      // The default context's Order is out of reach; the dependency's is not.
      {"Order", "billing", "sales.Order", ""},
      {"Secret", "billing", "", "error KIV_SEM_SYMBOL_IS_PRIVATE x.kiv:1:1 [Secret] symbol is private\n"},
      {"sales.Order", "billing", "sales.Order", ""},
      {"sales.orders.Line", "billing", "",
       "error KIV_SEM_UNDEFINED_SYMBOL x.kiv:1:1 [sales.orders.Line] undefined shape\n"},
      {"Line", "sales.orders", "sales.orders.Line", ""},
      // A nested context sees nothing of its parent without a dependency.
      {"Order", "sales.orders", "", "error KIV_SEM_UNDEFINED_SYMBOL x.kiv:1:1 [Order] undefined shape\n"},
  };
  // A separate bag per case, with file 1 named x.kiv, so each expected finding reads x.kiv:1:1.
  for (const auto& k : cases) {
    diagnostic::Bag local;
    // This local Pos shadows the at() helper within the loop.
    const diagnostic::Pos at{1, 1, 1};
    local.setFile(1, "x.kiv");
    // Resolves with reporting on, against the single table that was built once for all cases.
    const resolution r = Checker(*c, local).resolve(SymbolKind::Shape, k.name, c->findContext(k.context), at, true);
    EXPECT_EQ(r.Found ? c->fqn(*r.Symbol) : "", k.want) << k.name << " in " << k.context;
    EXPECT_EQ(show(local.Items()), k.diagnostics) << k.name << " in " << k.context;
  }
}

}  // namespace
}  // namespace kiv::compiler
