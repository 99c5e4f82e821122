/*
 * Tests how contexts become known, how dependencies are stored and validated, and how both appear
 * in the IR. Small helpers build tProgram pieces at spans in m.kiv and render symbol tables and IR
 * lists as text lines, so each case compares one string. Most tests build a fresh state from a
 * program, then read its table, run checks or build IR. The cycle search is checked against a
 * plain recursive reference on random programs and on one very long chain. A closing test compiles
 * real source end to end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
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

// Column is always 1, which is why every expected diagnostic reads m.kiv:N:1.
Span at(int line) { return Span{"m.kiv", line, 1}; }

// The parent is the text before the last dot: "a.b.c" gives "a.b", while "a" (no dot) and ".x"
// (dot at index 0) give an empty parent.
tContext context(const std::string& name, int line) {
  const size_t dot = name.rfind('.');
  return tContext{name, dot == std::string::npos || dot == 0 ? "" : name.substr(0, dot), at(line)};
}

tDependency depends(const std::string& from, const std::string& to, int line) {
  return tDependency{from, to, at(line)};
}

// In the ContextIR test an empty visibility and "public" both land in the public list, while
// "private" does not.
tDecl shape(const std::string& name, const std::string& ctx, const std::string& visibility, int line) {
  return tDecl{name, "record", at(line), tMeta{ctx, visibility}};
}

std::string contextsOf(const SymbolTable& c) {
  std::string out;
  for (const CtxId ctx : c.sortedKnownContexts()) {
    const contextInfo& info = c.contextNodes[ctx];
    const std::string parent = info.KnownParent == kNoCtx ? "" : c.contextText(info.KnownParent);
    out += c.contextText(ctx) + " parent=" + parent + " at=" + std::string(c.program.fileName(info.Span.File)) + ":" +
           std::to_string(info.Span.Line) + "\n";
  }
  return out;
}

// Joins with commas and no trailing separator; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string irOf(const std::vector<ir::ContextIR>& list) {
  std::string out;
  for (const auto& c : list) {
    out += c.ID + " name=" + c.Name + " parent=" + c.Parent + " children=" + join(c.Children) +
           " decls=" + join(c.Declarations) + " public=" + join(c.PublicSymbols) + " deps=" + join(c.Dependencies) +
           "\n";
  }
  return out;
}

std::string irOf(const std::vector<ir::DependencyIR>& list) {
  std::string out;
  for (const auto& d : list) {
    out += d.SourceContext + "->" + d.TargetContext + " used=" + join(d.ReferencedSymbols) + "\n";
  }
  return out;
}

// Known contexts are declared contexts, the declared parent of each, dependency sources and the
// contexts of symbols, but never dependency targets. Default is always present. In the mixed case,
// x keeps its declared span 9 and y gets span 3 from a dependency rather than 1 from its shape, so
// the first registration sets the span.
TEST(Contexts, KnownContexts) {
  const struct {
    const char* name;
    tProgram program;
    const char* contexts;
  } cases[] = {
      {"empty program", {}, "default parent= at=:0\n"},
      {"dotted context declared at the top level makes its parent known",
       {.Contexts = {context("a.b", 2)}},
       "a parent= at=m.kiv:2\na.b parent=a at=m.kiv:2\ndefault parent= at=:0\n"},
      {"a parent keeps its earlier span",
       {.Contexts = {context("a", 1), context("a.b", 5)}},
       "a parent= at=m.kiv:1\na.b parent=a at=m.kiv:5\ndefault parent= at=:0\n"},
      {"only the direct parent becomes known",
       {.Contexts = {context("a.b.c", 3)}},
       "a.b parent=a at=m.kiv:3\na.b.c parent=a.b at=m.kiv:3\ndefault parent= at=:0\n"},
      {"leading point has no parent",
       {.Contexts = {context(".x", 1)}},
       ".x parent= at=m.kiv:1\ndefault parent= at=:0\n"},
      {"a context named only as a dependency source",
       {.Dependencies = {depends("src", "default", 4)}},
       "default parent= at=:0\nsrc parent= at=m.kiv:4\n"},
      {"targets are not made known", {.Dependencies = {depends("default", "elsewhere", 4)}}, "default parent= at=:0\n"},
      {"the context of a declared symbol",
       {.Shapes = {shape("Order", "sales.orders", "", 7)}},
       "default parent= at=:0\nsales.orders parent=sales at=m.kiv:7\n"},
      {"declared context first, then dependency source, then symbol",
       {.Contexts = {context("x", 9)},
        .Dependencies = {depends("x", "y", 2), depends("y", "x", 3)},
        .Shapes = {shape("S", "y", "", 1), shape("T", "z", "", 1)}},
       "default parent= at=:0\nx parent= at=m.kiv:9\ny parent= at=m.kiv:3\nz parent= at=m.kiv:1\n"},
      {"an empty context name is the context default",
       {.Contexts = {context("", 2)}, .Dependencies = {depends("", "default", 3)}},
       "default parent= at=:0\n"},
  };
  // A fresh state per case keeps one program's tables out of the next.
  for (const auto& c : cases) {
    state s{c.program};
    EXPECT_EQ(contextsOf(*s.table), c.contexts) << c.name;
  }
}

// p is never listed although p.q's parent is p: only a declaration's parent field adds a known
// context. That is why "other" appears at p.q's span even though it is not p.q's parent.
TEST(Contexts, DeclaredParentFillsAnEmptyParent) {
  // A hand-made declaration whose parent differs from its name's prefix:
  // the context keeps the parent computed from its name when it has one.
  state s{{.Contexts = {tContext{"solo", "outer", at(1)}, tContext{"p.q", "other", at(2)}}}};
  EXPECT_EQ(contextsOf(*s.table),
            "default parent= at=:0\nother parent= at=m.kiv:2\nouter parent= at=m.kiv:1\np.q parent=p at=m.kiv:2\n"
            "solo parent=outer at=m.kiv:1\n");
}

TEST(Contexts, DependencyTable) {
  state s{{.Contexts = {context("a", 1), context("b", 2)},
           .Dependencies = {depends("a", "b", 3), depends("default", "a", 4), depends("a", "b", 5)}}};
  // The repeated a->b collapses into one entry, leaving two pairs and one target for a.
  ASSERT_EQ(s->dependencySpans.size(), 2u);
  ASSERT_EQ(s->dependencyTargets.at(s.ctx("a")).size(), 1u);
  EXPECT_EQ(s->span(s->dependencySpans.at(pairKey(s.ctx("a"), s.ctx("b")))), at(5));  // the later declaration
  EXPECT_EQ(s->span(s->dependencySpans.at(pairKey(s.ctx("default"), s.ctx("a")))), at(4));
  // No symbols are declared, so only the deps column is filled; each context's deps are its stored
  // targets.
  EXPECT_EQ(irOf(s.ir().contextIR()),
            "context:a name=a parent= children= decls= public= deps=b\n"
            "context:b name=b parent= children= decls= public= deps=\n"
            "context:default name=default parent= children= decls= public= deps=a\n");
  EXPECT_EQ(irOf(s.ir().dependencyIR()), "a->b used=\ndefault->a used=\n");
  EXPECT_EQ(s.validate(), "");
}

// An undefined target is reported at the dependency's span with the target as node. A cycle is
// reported at the span of the context it closes on, with the path leading there. Example:
// A->B->C->B closes on B, so it is reported at m.kiv:2. Default has an empty span, so a cycle
// closing on it reads :0:0.
TEST(Contexts, Validation) {
  const struct {
    const char* name;
    tProgram program;
    const char* diagnostics;
  } cases[] = {
      {"no dependencies", {.Contexts = {context("a", 1)}}, ""},
      {"undefined target is reported and not followed",
       {.Contexts = {context("a", 1)}, .Dependencies = {depends("a", "nowhere", 2)}},
       "error KIV_SEM_UNDEFINED_CONTEXT m.kiv:2:1 [nowhere] undefined context\n"},
      {"empty target",
       {.Contexts = {context("a", 1)}, .Dependencies = {depends("a", "", 2)}},
       "error KIV_SEM_UNDEFINED_CONTEXT m.kiv:2:1 [] undefined context\n"},
      {"two contexts on one cycle",
       {.Contexts = {context("A", 1), context("B", 2)}, .Dependencies = {depends("A", "B", 3), depends("B", "A", 4)}},
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:1:1 [A -> B -> A] context dependency cycle\n"},
      {"self dependency is reported twice",
       {.Contexts = {context("S", 1)}, .Dependencies = {depends("S", "S", 2)}},
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:1:1 [S -> S] context dependency cycle\n"
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:2:1 [S] context dependency cycle\n"},
      {"path shows contexts before the cycle",
       {.Contexts = {context("A", 1), context("B", 2), context("C", 3)},
        .Dependencies = {depends("A", "B", 4), depends("B", "C", 5), depends("C", "B", 6)}},
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:2:1 [A -> B -> C -> B] context dependency cycle\n"},
      {"cycle closing at default stands at its empty span",
       {.Contexts = {context("x", 1)}, .Dependencies = {depends("default", "x", 2), depends("x", "default", 3)}},
       "error KIV_SEM_DEPENDENCY_CYCLE :0:0 [default -> x -> default] context dependency cycle\n"},
      {"two cycles sharing a context",
       {.Contexts = {context("a", 1), context("b", 2), context("c", 3)},
        .Dependencies = {depends("a", "b", 4), depends("b", "a", 5), depends("b", "c", 6), depends("c", "b", 7)}},
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:1:1 [a -> b -> a] context dependency cycle\n"
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:2:1 [a -> b -> c -> b] context dependency cycle\n"},
      {"diamond without a cycle",
       {.Contexts = {context("a", 1), context("b", 2), context("c", 3), context("d", 4)},
        .Dependencies = {depends("a", "b", 5), depends("a", "c", 6), depends("b", "d", 7), depends("c", "d", 8)}},
       ""},
      {"nested contexts are ordinary names",
       {.Contexts = {context("shop", 1), context("shop.orders", 2)},
        .Dependencies = {depends("shop.orders", "shop", 3), depends("shop", "shop.orders", 4)}},
       "error KIV_SEM_DEPENDENCY_CYCLE m.kiv:1:1 [shop -> shop.orders -> shop] context dependency cycle\n"},
  };
  for (const auto& c : cases) {
    state s{c.program};
    EXPECT_EQ(s.validate(), c.diagnostics) << c.name;
  }
}

// The search as a plain recursive visit, the shape the cycle report is
// defined by; the real search must report the same findings in the same
// order.
diagnostic::List recursiveCycles(const SymbolTable& c) {
  // Diagnostics are collected in visit order, which is the order the real search must match.
  diagnostic::Bag bag;
  // The tables by name, as plain ordered maps.
  std::map<std::string, diagnostic::Span> contexts;
  // std::map orders contexts by plain string comparison, and the roots are visited in that order.
  for (const CtxId ctx : c.sortedKnownContexts()) contexts[c.contextText(ctx)] = c.span(c.contextNodes[ctx].Span);
  // A set drops repeated dependencies and visits targets in string order.
  std::map<std::string, std::set<std::string>> dependencies;
  for (const auto& [source, target] : c.sortedDependencies()) {
    dependencies[c.contextText(source)].insert(c.contextText(target));
  }
  std::set<std::string> visiting, visited;
  std::function<void(const std::string&, std::vector<std::string>)> visit = [&](const std::string& x,
                                                                                 std::vector<std::string> path) {
    // Meeting a context that is still on the current path closes a cycle. Example: A->B->A visits
    // A with path {}, then B with {A}, then A with {A,B}, so the node is "A -> B -> A" at A's
    // span.
    if (visiting.count(x)) {
      std::string node;
      for (const auto& p : path) node += p + " -> ";
      bag.Error("KIV_SEM_DEPENDENCY_CYCLE", "context dependency cycle", contexts.at(x), node + x);
      return;
    }
    // Each context is expanded once, so in the two-cycles case b is entered only from a, and c's
    // path starts "a -> b".
    if (visited.count(x)) return;
    visiting.insert(x);
    const auto deps = dependencies.find(x);
    if (deps != dependencies.end()) {
      for (const auto& t : deps->second) {
        // Undefined targets such as zz are skipped, but default is a known context and is
        // followed.
        if (contexts.count(t) == 0) continue;
        // The path is copied per edge, so each branch extends its own list.
        auto next = path;
        next.push_back(x);
        visit(t, next);
      }
    }
    // Leaving visiting before joining visited means later arrivals return quietly instead of
    // reporting a cycle.
    visiting.erase(x);
    visited.insert(x);
  };
  // Every context is a root; those already reached return at once.
  for (const auto& [name, span] : contexts) visit(name, {});
  return bag.Items();
}

TEST(Contexts, CycleSearchMatchesRecursiveVisit) {
  // A fixed seed makes each round reproducible from its number in a failure message.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    // n is 1 to 7 contexts, named a to g.
    const int n = 1 + int(rng() % 7);
    tProgram p;
    for (int i = 0; i < n; ++i) p.Contexts.push_back(context(std::string(1, char('a' + i)), i + 1));
    // Between 0 and 3n edges, so empty graphs and dense ones both occur.
    const int edges = int(rng() % (n * 3 + 1));
    for (int e = 0; e < edges; ++e) {
      // Targets include "default" and an undefined context now and then.
      const int from = int(rng() % (n + 1)), to = int(rng() % (n + 2));
      auto nameOf = [&](int i) {
        if (i == n) return std::string("default");
        if (i == n + 1) return std::string("zz");
        return std::string(1, char('a' + i));
      };
      // Lines from 100 up keep dependency spans apart from the context spans 1 to n.
      p.Dependencies.push_back(depends(nameOf(from), nameOf(to), 100 + e));
    }
    state s{p};
    const diagnostic::List want = recursiveCycles(*s.table);
    // Only the cycle search runs, so undefined-target errors stay out of the bag and the two lists
    // are directly comparable.
    s.check().detectDependencyCycles();
    EXPECT_EQ(show(s.bag.Items()), show(want)) << "round " << round;
  }
}

// Zero padding gives 7-character names whose string order matches numeric order, for example 42
// gives "c000042".
std::string chainName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "c%06d", i);
  return buf;
}

// With 100000 contexts the search must not nest one call per context; it still has to find the
// single cycle.
TEST(Contexts, LongChainDoesNotExhaustTheStack) {
  // c000000 -> c000001 -> ... -> c099999 -> c000000: the search walks the
  // whole chain before it meets the one cycle.
  constexpr int kLength = 100000;
  tProgram p;
  for (int i = 0; i < kLength; ++i) p.Contexts.push_back(context(chainName(i), i + 1));
  for (int i = 0; i < kLength; ++i) {
    p.Dependencies.push_back(depends(chainName(i), chainName((i + 1) % kLength), i + 1));
  }
  state s{p};
  s.check().validateDependencies();
  const auto items = s.bag.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Code, "KIV_SEM_DEPENDENCY_CYCLE");
  EXPECT_EQ(items[0].Span.owned(), at(1));
  const std::string node(items[0].Node);
  // The node holds kLength+1 names of 7 characters, since c000000 appears at both ends, plus
  // kLength separators of 4: 100001*7 + 100000*4 = 1100007.
  EXPECT_EQ(node.size(), size_t(kLength + 1) * 7 + size_t(kLength) * 4);
  // 22 characters are two names plus two " -> " separators.
  EXPECT_EQ(node.substr(0, 22), "c000000 -> c000001 -> ");
  // 18 characters are the last two names with one separator.
  EXPECT_EQ(node.substr(node.size() - 18), "c099999 -> c000000");
}

// Root sits in default; Draft is private, so it is declared but not public. shop's children come
// out sorted, and the undefined ghost still appears among the deps.
TEST(Contexts, ContextIR) {
  tProgram p{
      // x.y comes without a declared parent, so its parent x stays unknown.
      .Contexts = {context("shop", 1), context("shop.orders", 2), context("shop.billing", 3),
                   tContext{"x.y", "", at(4)}},
      .Dependencies = {depends("shop.orders", "shop.billing", 5), depends("shop.orders", "shop", 6),
                       depends("shop.orders", "ghost", 7)},
      .Shapes = {shape("Order", "shop.orders", "", 10), shape("Draft", "shop.orders", "private", 11),
                 shape("Invoice", "shop.billing", "public", 12), shape("Root", "default", "", 13)},
  };
  // An event with the same name and context as the shape Order makes shop.orders.Order appear
  // twice in both decls and public.
  p.Events.push_back(tDecl{"Order", "", at(14), {"shop.orders", "public"}});
  state s{p};
  EXPECT_EQ(irOf(s.ir().contextIR()),
            "context:default name=default parent= children= decls=Root public=Root deps=\n"
            "context:shop name=shop parent= children=shop.billing,shop.orders decls= public= deps=\n"
            "context:shop.billing name=shop.billing parent=shop children= decls=shop.billing.Invoice "
            "public=shop.billing.Invoice deps=\n"
            "context:shop.orders name=shop.orders parent=shop children= "
            "decls=shop.orders.Draft,shop.orders.Order,shop.orders.Order public=shop.orders.Order,shop.orders.Order "
            "deps=ghost,shop,shop.billing\n"
            "context:x.y name=x.y parent=x children= decls= public= deps=\n");
}

TEST(Contexts, DependencyIRListsReferencedSymbols) {
  tProgram p{
      .Contexts = {context("a", 1), context("b", 2)},
      .Dependencies = {depends("a", "b", 3), depends("default", "a", 4)},
      .Shapes = {shape("X", "b", "", 5), shape("Y", "b", "", 6)},
  };
  state s{p};
  // All three lookups start from context a and name symbols of b, once unqualified and once
  // qualified.
  EXPECT_TRUE(s.check().resolve(SymbolKind::Shape, "Y", s.ctx("a"), {}, true).Found);
  EXPECT_TRUE(s.check().resolve(SymbolKind::Shape, "b.X", s.ctx("a"), {}, true).Found);
  EXPECT_TRUE(s.check().resolve(SymbolKind::Shape, "X", s.ctx("a"), {}, false).Found);
  // b.X is counted once although it is resolved twice, and the list comes out sorted; default->a
  // has no uses.
  EXPECT_EQ(irOf(s.ir().dependencyIR()), "a->b used=b.X,b.Y\ndefault->a used=\n");
  EXPECT_EQ(show(s.bag.Items()), "");
}

// The names cover empty and doubled segments, leading and trailing dots, case, punctuation and
// non-ASCII bytes.
TEST(Contexts, NamesSortBytewiseWithoutBeingSpelledOut) {
  // Segment by segment the order must be that of the whole dotted texts.
  const std::vector<std::string> names = {"a",   "a.b",  "a.b.c", "a_b", "ab",     "b",  "B",    "a0",
                                          ".x",  "a..b", "a.",    "é",   "a.é",    "Z.z", "a-b", "-1.x",
                                          "x.y", "x",    "x.y.z", "xy",  "x.yz.a", "",   "a.b0"};
  tProgram p;
  for (size_t i = 0; i < names.size(); ++i) p.Contexts.push_back(tContext{names[i], "", at(int(i) + 1)});
  state s{p};
  std::vector<CtxId> nodes;
  for (const auto& n : names) nodes.push_back(s->findContext(n));
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); ++j) {
      // Every ordered pair is checked, including each name against itself, which must compare
      // false.
      EXPECT_EQ(s->contextLess(nodes[i], nodes[j]), names[i] < names[j]) << names[i] << " vs " << names[j];
    }
  }
}

}  // namespace
}  // namespace kiv::compiler

namespace kiv::compiler {
namespace {

// Through the whole compilation: a dependency reached only by a qualified
// reference is used; one declared twice and never used warns once, at its
// later declaration.
TEST(Contexts, UnusedDependenciesFromSources) {
  const char* source = R"(language kiv 1.1
context sales {
  shape Order {
    id: Text
  }
}
context billing {
  depends on sales
  shape Invoice {
    order: sales.Order
  }
}
context ops {
  depends on sales
  depends on sales
}
)";
  const Result r = CompileSources({{"u.kiv", source}});
  // billing's qualified reference counts as use, so the only warning is for ops, given once and at
  // its later declaration.
  EXPECT_EQ(show(r.Diagnostics), "warning KIV_SEM_UNUSED_DEPENDENCY u.kiv:15:3 [sales] unused dependency\n");
  // The repeated dependency of ops yields one IR entry with no referenced symbols.
  EXPECT_EQ(irOf(r.IR.Dependencies), "billing->sales used=sales.Order\nops->sales used=\n");
  // Default is listed although the source never names it, and no context has a parent or children.
  EXPECT_EQ(irOf(r.IR.Contexts),
            "context:billing name=billing parent= children= decls=billing.Invoice public=billing.Invoice deps=sales\n"
            "context:default name=default parent= children= decls= public= deps=\n"
            "context:ops name=ops parent= children= decls= public= deps=sales\n"
            "context:sales name=sales parent= children= decls=sales.Order public=sales.Order deps=\n");
}

}  // namespace
}  // namespace kiv::compiler
