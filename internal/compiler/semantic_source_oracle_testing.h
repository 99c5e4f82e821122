// Test support: the semantic source index built the slow, plain way, as a
// reference for the real build. Every declaration's search lexes its
// source, parses every source twice and makes two compiler states; names,
// kinds and contexts are compared as texts. The real build must give the
// same entries, declarations and unsupported texts.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/semantic_source_index.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/lexer/lexer.h"
#include "internal/text/text.h"

namespace kiv::compiler::oracle {

// Builds the semantic source index in two passes over one parse and answers editor-style queries
// from it. The first pass lexes every source and records one declaration entry for each context,
// top-level declaration, capability member, lifecycle and lifecycle step, keyed by a
// "kind|context|parent|name" text id. The second pass asks ReferencesAt about each declaration's
// name token. ReferencesAt resolves the word at that spot with DefinitionAt, then runs a collector
// over the whole AST to gather every use that resolves to the same kind, name and context. Each
// use is mapped back to a declaration id, and uses whose rebuilt id matches no declaration become
// unsupported texts. The queries only read the entries list and the declarations map, so they
// assume NewSemanticSourceIndex has filled and sorted both. codePoints counts runes, not bytes, so
// every column width here is measured in characters.
inline int64_t codePoints(std::string_view s) { return static_cast<int64_t>(text::runeCount(s)); }

// One parse of all sources and its symbol table; findings dropped.
struct parsed {
  diagnostic::Bag bag;
  // Owns the symbol table, which holds the parsed program; p() reads the program through it, so
  // every other accessor depends on this member.
  std::unique_ptr<SymbolTable> c;
  explicit parsed(const std::vector<SourceFile>& sources) {
    // The parse result's program is moved into indexProgram, so the symbol table becomes its only
    // holder.
    ProgramResult r = ParseSources(sources);
    c = indexProgram(std::move(r.Program), bag);
  }
  const ast::Program& p() const { return c->program; }
  // Turns the file index inside a position into that file's path text.
  std::string file(diagnostic::Pos pos) const { return std::string(p().fileName(pos.File)); }
  diagnostic::Span span(diagnostic::Pos pos) const { return p().span(pos); }
  // A declaration's context: its context name, "default" when empty.
  std::string ctxText(ast::ContextRef ref) const {
    std::string s = p().contextName(ref);
    return s.empty() ? std::string(kDefaultContextName) : s;
  }
};

using tokenCache = std::map<std::string, lexer::Tokens, std::less<>>;

// Lexes each source once and keeps only the tokens, so lexer findings are lost; a path that
// appears twice keeps the tokens of the later source.
inline tokenCache newTokenCache(const std::vector<SourceFile>& sources) {
  tokenCache cache;
  for (const auto& s : sources) cache[s.Path] = lexer::Lex(s.Path, s.Text).Tokens;
  return cache;
}

// A range exactly one column wide at the given spot, e.g. (f, 3, 7) covers 3:7 to 3:8. It is the
// fallback when a name token can't be found, and it is every entry's Range.
inline SemanticSourceRange oneChar(const std::string& file, int64_t line, int64_t column) {
  return SemanticSourceRange{file, line, column, line, column + 1};
}

// found is false when range is only the one-character fallback from oneChar.
struct ranged {
  SemanticSourceRange range;
  bool found = false;
};

// Finds the identifier token spelling name on the span's line. The first match at or after the
// span's column is preferred; otherwise the first match anywhere on that line is taken. When
// holderName is given, its token is located first and excluded, so in a field such as "Amount
// Amount" the type use lands on the second token. The end column is the start plus the name's rune
// count: "Order" at column 5 gives 5..10. A file missing from the cache gives the fallback.
inline ranged nameRange(const tokenCache& cache, const diagnostic::Span& pos, std::string_view name,
                        std::string_view holderName = {}) {
  const auto it = cache.find(pos.File);
  auto search = [&](std::string_view n, long skip) -> long {
    if (it == cache.end()) return -1;
    const lexer::Tokens& t = it->second;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind() == lexer::Kind::Ident && t[i].Line == pos.Line && t.text(t[i]) == n &&
          int64_t{t[i].Column} >= pos.Column && long(i) != skip) {
        return long(i);
      }
    }
    // Second pass: a match earlier on the line, used only when nothing matches from the span's
    // column onward.
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind() == lexer::Kind::Ident && t[i].Line == pos.Line && t.text(t[i]) == n && long(i) != skip) {
        return long(i);
      }
    }
    return -1;
  };
  const long skip = holderName.empty() ? -1 : search(holderName, -1);
  const long found = search(name, skip);
  if (found < 0) return {oneChar(pos.File, pos.Line, pos.Column), false};
  const int64_t column = it->second[size_t(found)].Column;
  return {SemanticSourceRange{pos.File, pos.Line, column, pos.Line, column + codePoints(name)}, true};
}

// A resolved symbol as plain texts, compared field by field to decide whether two uses name the
// same thing.
struct location {
  std::string kind, name, context;
  diagnostic::Span span;
};

// Guesses what a word refers to from the up to three identifiers just before it, nearest first;
// other tokens are skipped, and missing words are padded with empty strings. The checks run in a
// fixed order and the first hit wins. For example, "depends on Billing" gives w1 "on" and w2
// "depends", so the result is context. "event Paid from Checkout" gives w1 "from" and w3 "event",
// so Checkout is taken as a capability.
inline std::optional<std::string> referenceKind(const lexer::Tokens& t, size_t index) {
  std::vector<std::string> w;
  for (size_t i = index; i > 0 && w.size() < 3;) {
    --i;
    if (t[i].kind() == lexer::Kind::Ident) w.emplace_back(t.text(t[i]));
  }
  w.resize(3);
  const std::string &w1 = w[0], &w2 = w[1], &w3 = w[2];
  if (w1 == "shape") return "shape";
  if (w1 == "measure") return "measure";
  if (w1 == "context") return "context";
  if (w1 == "emits" || w1 == "event") return "event";
  if (w1 == "outcome" || w1 == "then") return "outcome";
  if (w1 == "effect" || w2 == "effect") return "effect";
  if (w1 == "policy" || w2 == "policy") return "policy";
  if (w1 == "capability" || w2 == "capability") return "capability";
  if (w1 == "lifecycle") return "lifecycle";
  if ((w1 == "on" && w2 == "depends") || w1 == "depends") return "context";
  if (w1 == "from" && (w2 == "event" || w2 == "outcome" || w3 == "event" || w3 == "outcome")) return "capability";
  return std::nullopt;
}

// Linear scan over the entry kinds up to LifecycleStep, comparing each one's word; a word that
// matches none becomes Context.
inline entryKind entryKindNamed(std::string_view w) {
  for (int k = 0; k <= static_cast<int>(entryKind::LifecycleStep); ++k) {
    if (entryKindWord(static_cast<entryKind>(k)) == w) return static_cast<entryKind>(k);
  }
  return entryKind::Context;
}

// Maps a kind word to a symbol kind, or nullopt when no kind has that word, which makes lookup
// fail for it.
inline std::optional<SymbolKind> symbolKindNamed(std::string_view w) {
  for (int k = 0; k < kSymbolKinds; ++k) {
    if (kindWord(static_cast<SymbolKind>(k)) == w) return static_cast<SymbolKind>(k);
  }
  return std::nullopt;
}

// An unknown context name resolves from the default context.
inline CtxId ctxNode(const parsed& ps, const std::string& ctx) {
  const CtxId n = ps.c->findContext(ctx);
  return n == kNoCtx ? ps.c->defaultContext : n;
}

// The returned texts come from the symbol that was found rather than from the request, so callers
// compare them with their target instead of with the query.
inline std::optional<location> lookup(parsed& ps, std::string_view kind, std::string_view name, const std::string& ctx) {
  const auto k = symbolKindNamed(kind);
  if (!k) return std::nullopt;
  const resolution r = ps.c->find(*k, name, ctxNode(ps, ctx));
  if (!r.Found) return std::nullopt;
  return location{std::string(kindWord(r.Symbol->Kind)), std::string(ps.c->nameText(r.Symbol->Name)),
                  ps.c->contextText(r.Symbol->Context), ps.span(r.Symbol->Span)};
}

inline const ast::CapabilityDecl* capabilityAt(const parsed& ps, std::string_view path, int64_t line) {
  std::vector<const ast::CapabilityDecl*> all;
  for (const auto& c : ps.p().Capabilities) all.push_back(&c);
  std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Span.Line < b->Span.Line; });
  const ast::CapabilityDecl* found = nullptr;
  for (auto* c : all) {
    if (ps.p().fileName(c->Span.File) == path && int64_t{c->Span.Line} <= line) found = c;
  }
  return found;
}

// Same selection as capabilityAt but over contexts, giving that context's name, or the default
// context name when none starts at or before line.
inline std::string contextAt(const parsed& ps, std::string_view path, int64_t line) {
  std::vector<const ast::ContextDecl*> all;
  for (const auto& c : ps.p().Contexts) all.push_back(&c);
  std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Span.Line < b->Span.Line; });
  std::string ctx(kDefaultContextName);
  for (auto* c : all) {
    if (ps.p().fileName(c->Span.File) == path && int64_t{c->Span.Line} <= line) ctx = ps.p().contextName(c->Name);
  }
  return ctx;
}

// An absent lifecycle or one with an empty name is called "Lifecycle".
inline std::string lifecycleName(const ast::CapabilityDecl& c) {
  return c.Lifecycle && !c.Lifecycle->Name.empty() ? std::string(c.Lifecycle->Name) : "Lifecycle";
}

// Resolution inside a capability body. The referenceKind hint is tried first, with outcomes and
// the lifecycle answered from this capability itself rather than the symbol table. Then shape,
// measure, event and capability lookups are tried in that order, and last the capability's own
// outcomes. An unnamed lifecycle matches the word "lifecycle".
inline std::optional<location> definitionInCapability(parsed& ps, const ast::CapabilityDecl& cap,
                                                      const lexer::Tokens& t, size_t index, const std::string& ctx) {
  const std::string w(t.text(t[index]));
  auto outcome = [&]() -> std::optional<location> {
    for (const auto& o : cap.Outcomes) {
      if (o.Name == w) return location{"outcome", w, ctx, ps.span(o.Span)};
    }
    return std::nullopt;
  };
  if (const auto kind = referenceKind(t, index)) {
    if (*kind == "outcome") {
      // A hinted outcome that this capability doesn't declare falls through to the generic lookups
      // below.
      if (auto l = outcome()) return l;
    } else if (*kind == "lifecycle") {
      if (cap.Lifecycle && (cap.Lifecycle->Name == w || (cap.Lifecycle->Name.empty() && w == "lifecycle"))) {
        return location{"lifecycle", lifecycleName(cap), ctx, ps.span(cap.Lifecycle->Span)};
      }
    } else if (auto l = lookup(ps, *kind, w, ctx)) {
      return l;
    }
  }
  for (const char* k : {"shape", "measure", "event", "capability"}) {
    if (auto l = lookup(ps, k, w, ctx)) return l;
  }
  return outcome();
}

// Resolution outside capabilities. A context hint is matched by name against the context
// declarations only, ignoring ctx; the first match wins, and it reports its parent context as the
// context. Other hints go through lookup, then the same fixed kind order as in capabilities. There
// is no outcome fallback here.
inline std::optional<location> definitionByGlobalReference(parsed& ps, const lexer::Tokens& t, size_t index,
                                                           const std::string& ctx) {
  const std::string w(t.text(t[index]));
  const auto kind = referenceKind(t, index);
  if (kind == "context") {
    for (const auto& c : ps.p().Contexts) {
      if (ps.p().contextName(c.Name) == w) return location{"context", w, ps.p().contextName(c.Parent), ps.span(c.Span)};
    }
    return std::nullopt;
  }
  if (kind) {
    if (auto l = lookup(ps, *kind, w, ctx)) return l;
  }
  for (const char* k : {"shape", "measure", "event", "capability"}) {
    if (auto l = lookup(ps, k, w, ctx)) return l;
  }
  return std::nullopt;
}

// Lexes only the first source whose path matches and returns the identifier under the cursor. Both
// ends are inclusive, so "Order" at column 5 matches columns 5 through 10, including the spot just
// past the name. The first identifier on the line that matches wins. The out parameters are filled
// only on success.
inline std::optional<std::string> TokenTextAt(const std::vector<SourceFile>& sources, std::string_view path,
                                              int64_t line, int64_t column, lexer::Tokens* tokens = nullptr,
                                              size_t* index = nullptr) {
  for (const auto& s : sources) {
    if (s.Path != path) continue;
    lexer::Tokens t = lexer::Lex(s.Path, s.Text).Tokens;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind() != lexer::Kind::Ident || t[i].Line != line) continue;
      const int64_t c = t[i].Column;
      if (c <= column && column <= c + codePoints(t.text(t[i]))) {
        std::string word(t.text(t[i]));
        if (tokens) *tokens = std::move(t);
        if (index) *index = i;
        return word;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Parses every source again for each call. The context comes from the enclosing capability's
// metadata, or from the nearest preceding context declaration when no capability encloses the
// line.
inline std::optional<location> DefinitionAt(const std::vector<SourceFile>& sources, std::string_view path,
                                            int64_t line, int64_t column) {
  lexer::Tokens t;
  size_t index = 0;
  if (!oracle::TokenTextAt(sources, path, line, column, &t, &index)) return std::nullopt;
  parsed ps(sources);
  std::string ctx;
  if (const ast::CapabilityDecl* cap = capabilityAt(ps, path, line)) {
    ctx = ps.ctxText(cap->Meta.ContextName);
    // A failed capability-local resolution still falls back to the global one below, with the
    // capability's context.
    if (auto l = definitionInCapability(ps, *cap, t, index, ctx)) return l;
  } else {
    ctx = contextAt(ps, path, line);
  }
  return definitionByGlobalReference(ps, t, index, ctx);
}

// One use: the location, the name of the element holding a type use, and
// the identifier of the capability whose member an outcome or lifecycle use
// names.
struct use {
  location loc;
  std::string holderName;
  std::string memberOf;
};

// Walks the whole program and records every use that resolves to the target T. It holds references
// to the parse and to T, so both must outlive it.
struct collector {
  parsed& ps;
  const location& T;
  std::vector<use> out;

  void record(std::string kind, std::string_view name, const std::string& ctx, diagnostic::Pos pos,
              std::string holderName = {}, std::string memberOf = {}) {
    out.push_back(use{location{std::move(kind), std::string(name), ctx, ps.span(pos)}, std::move(holderName),
                      std::move(memberOf)});
  }
  // A cheap kind check first, then the name is resolved from the use's own context, and all three
  // texts must equal T's.
  bool matchesResolved(std::string_view kind, std::string_view name, const std::string& ctx) {
    if (kind != T.kind) return false;
    const auto l = lookup(ps, kind, name, ctx);
    return l && l->kind == T.kind && l->name == T.name && l->context == T.context;
  }
  bool declaresOutcome(const ast::CapabilityDecl& c, std::string_view n) {
    return std::any_of(c.Outcomes.begin(), c.Outcomes.end(), [&](const auto& o) { return o.Name == n; });
  }
  // Outcomes are not looked up in the symbol table. A use matches when T is an outcome of that
  // name in that context and the capability declares it. Which capability it is isn't compared
  // here; memberOf records that.
  bool matchesOutcome(const ast::CapabilityDecl& c, const std::string& ctx, std::string_view n) {
    return T.kind == "outcome" && T.name == n && T.context == ctx && declaresOutcome(c, n);
  }
  bool matchesLifecycle(const ast::CapabilityDecl& c, const std::string& ctx) {
    return T.kind == "lifecycle" && T.context == ctx && T.name == lifecycleName(c);
  }
  // Uses the same id layout as addDeclaration with an empty parent: capability Checkout in context
  // Sales gives "capability|Sales||Checkout".
  std::string capabilityID(const ast::CapabilityDecl& c) {
    return "capability|" + ps.ctxText(c.Meta.ContextName) + "||" + std::string(c.Name);
  }
  void outcomeUse(const ast::CapabilityDecl& c, const std::string& ctx, std::string_view n, diagnostic::Pos pos) {
    if (matchesOutcome(c, ctx, n)) record("outcome", n, ctx, pos, {}, capabilityID(c));
  }
  void lifecycleUse(const ast::CapabilityDecl& c, const std::string& ctx, diagnostic::Pos pos) {
    // When the capability has no lifecycle, the use still matches by the name "Lifecycle", but
    // memberOf stays empty.
    if (matchesLifecycle(c, ctx)) record("lifecycle", lifecycleName(c), ctx, pos, {}, c.Lifecycle ? capabilityID(c) : "");
  }
  void resolvedUse(std::string_view kind, std::string_view name, const std::string& ctx, diagnostic::Pos pos,
                   std::string_view holder = {}) {
    if (matchesResolved(kind, name, ctx)) record(std::string(kind), name, ctx, pos, std::string(holder));
  }
  // Builtins and empty types name nothing. A plain name is a shape use, List<...> recurses into
  // its element type, and Number<...> or Integer<...> name a measure. Any other generic records no
  // use. For example, "List<Number<Meters>>" records measure Meters, at the field's position with
  // the field's name as holder.
  void typeReferences(std::string_view type, const std::string& ctx, diagnostic::Pos pos, std::string_view holder) {
    if (type.empty() || isBuiltinType(type)) return;
    const genericType g = splitGenericType(type);
    if (!g.Generic) {
      resolvedUse("shape", type, ctx, pos, holder);
    } else if (g.Outer == "List") {
      typeReferences(g.Inner, ctx, pos, holder);
    } else if (g.Outer == "Number" || g.Outer == "Integer") {
      resolvedUse("measure", g.Inner, ctx, pos, holder);
    }
  }
  // Only a named payload type is a use, and it is always taken as a shape.
  void payloadReferences(const ast::Payload& p, const std::string& ctx, diagnostic::Pos pos, std::string_view holder) {
    if (!p.NamedType.empty()) resolvedUse("shape", p.NamedType, ctx, pos, holder);
  }
  // A sourced outcome signal: the outcome of the source capability.
  void sourcedOutcome(std::string_view source, std::string_view name, const std::string& ctx, diagnostic::Pos pos) {
    // The source capability is found through the symbol table from the using context. Its outcome
    // is then matched in that capability's own context.
    const ast::CapabilityDecl* s = ps.c->transitionSourceCapability(source, ctxNode(ps, ctx));
    if (s != nullptr) outcomeUse(*s, ps.ctxText(s->Meta.ContextName), name, pos);
  }
  // Records uses for every construct of one capability, all resolved from the capability's
  // context.
  void capabilityReferences(const ast::CapabilityDecl& C, const std::string& ctx) {
    for (const auto& i : C.Intents) resolvedUse("shape", i.InputType, ctx, i.Span);
    for (const auto& a : C.Actors) resolvedUse("actor", a.Actor, ctx, a.Span);
    for (const auto& o : C.Outcomes) payloadReferences(o.Payload, ctx, o.Span, o.Name);
    for (const auto& e : C.Effects) resolvedUse("effect", e.Name, ctx, e.Span);
    for (const auto& e : C.Events) resolvedUse("event", e.Name, ctx, e.Span);
    for (const auto& u : C.Policies) {
      resolvedUse("policy", u.Name, ctx, u.Span);
      if (u.TargetKind == "event" || u.TargetKind == "effect") {
        resolvedUse(u.TargetKind, u.TargetName, ctx, u.Span);
      } else if (u.TargetKind == "outcome") {
        outcomeUse(C, ctx, u.TargetName, u.Span);
      } else if (u.TargetKind == "lifecycle") {
        lifecycleUse(C, ctx, u.Span);
      } else if (u.TargetKind == "capability") {
        // A policy aimed at "capability" names the enclosing capability itself, so it is recorded
        // only when T is that capability.
        if (T.kind == "capability" && T.context == ctx && T.name == C.Name) record("capability", C.Name, ctx, u.Span);
      }
    }
    for (const auto& o : C.Observe) {
      if (o.TargetKind == "event" || o.TargetKind == "effect" || o.TargetKind == "capability") {
        resolvedUse(o.TargetKind, o.TargetName, ctx, o.Span);
      } else if (o.TargetKind == "outcome") {
        outcomeUse(C, ctx, o.TargetName, o.Span);
      } else if (o.TargetKind == "lifecycle") {
        lifecycleUse(C, ctx, o.Span);
      }
    }
    for (const auto& w : C.When) {
      // A "policy" source is a policy use and an empty source kind is an effect use; any other
      // source kind records no source. The outcome is checked in every case.
      if (w.SourceKind == "policy") {
        resolvedUse("policy", w.SourceName, ctx, w.Span);
      } else if (w.SourceKind.empty()) {
        resolvedUse("effect", w.SourceName, ctx, w.Span);
      }
      outcomeUse(C, ctx, w.Outcome, w.Span);
    }
    // Everything below belongs to the lifecycle, so a capability without one ends here.
    if (!C.Lifecycle) return;
    const ast::LifecycleDecl& L = *C.Lifecycle;
    for (const auto& k : L.Contributors) resolvedUse("capability", k.Capability, ctx, k.Span);
    for (const auto& s : L.Steps) {
      if (!s.DecisionProvider.empty()) resolvedUse("actor", s.DecisionProvider, ctx, s.Span);
      for (const auto& w : s.Waits) {
        if (w.SignalKind == "event") {
          resolvedUse("event", w.SignalName, ctx, w.Span);
        } else if (w.SignalKind == "outcome") {
          if (w.SourceCapability.empty()) {
            outcomeUse(C, ctx, w.SignalName, w.Span);
          } else {
            sourcedOutcome(w.SourceCapability, w.SignalName, ctx, w.Span);
          }
        }
        // The named source capability is itself a use, in addition to any sourced outcome at the
        // same span.
        if (!w.SourceCapability.empty()) resolvedUse("capability", w.SourceCapability, ctx, w.Span);
      }
      for (const auto& d : s.Deadlines) {
        if (d.ConsequenceKind == "event" || d.ConsequenceKind == "effect" || d.ConsequenceKind == "capability") {
          resolvedUse(d.ConsequenceKind, d.ConsequenceSymbol, ctx, d.Span);
        } else if (d.ConsequenceKind == "outcome") {
          outcomeUse(C, ctx, d.ConsequenceSymbol, d.Span);
        }
      }
      // Recovery targets carry no kind, so they are tried as a capability first and as an effect
      // only if that fails.
      for (const auto& r : s.RecoveryActions) {
        if (matchesResolved("capability", r.Target, ctx)) {
          record("capability", r.Target, ctx, r.Span);
        } else if (matchesResolved("effect", r.Target, ctx)) {
          record("effect", r.Target, ctx, r.Span);
        }
      }
    }
    for (const auto& t : L.Transitions) {
      if (t.TriggerKind == "event") {
        resolvedUse("event", t.TriggerName, ctx, t.Span);
      } else if (t.TriggerKind == "outcome") {
        if (t.SourceCapability.empty()) {
          outcomeUse(C, ctx, t.TriggerName, t.Span);
        } else {
          sourcedOutcome(t.SourceCapability, t.TriggerName, ctx, t.Span);
        }
      }
      if (!t.SourceCapability.empty()) resolvedUse("capability", t.SourceCapability, ctx, t.Span);
    }
  }
  // Dependencies match the target context by name alone, and are recorded with the depending
  // context as their context. Shapes, events and capabilities follow, each resolved from its own
  // declared context.
  void collect() {
    const ast::Program& p = ps.p();
    for (const auto& d : p.Dependencies) {
      if (T.kind == "context" && T.name == d.TargetContext) {
        record("context", d.TargetContext, p.contextName(d.SourceContext), d.Span);
      }
    }
    for (const auto& s : p.Shapes) {
      const std::string ctx = ps.ctxText(s.Meta.ContextName);
      for (const auto& f : s.Fields) typeReferences(f.Type, ctx, f.Span, f.Name);
      for (const auto& a : s.Alternatives) typeReferences(a.PayloadType, ctx, a.Span, a.Name);
    }
    for (const auto& e : p.Events) payloadReferences(e.Payload, ps.ctxText(e.Meta.ContextName), e.Span, e.Name);
    for (const auto& c : p.Capabilities) capabilityReferences(c, ps.ctxText(c.Meta.ContextName));
  }
};

// Drops uses without a file. Only the first use at each file, line and column is kept, so a
// declaration pushed first beats a use at the same spot. The rest are sorted by position, then by
// kind.
inline std::vector<use> dedupeAndSort(std::vector<use> list) {
  std::vector<use> kept;
  std::set<std::tuple<std::string, int64_t, int64_t>> positions;
  for (auto& u : list) {
    if (u.loc.span.File.empty()) continue;
    if (!positions.insert({u.loc.span.File, u.loc.span.Line, u.loc.span.Column}).second) continue;
    kept.push_back(std::move(u));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const use& a, const use& b) {
    return std::tie(a.loc.span.File, a.loc.span.Line, a.loc.span.Column, a.loc.kind) <
           std::tie(b.loc.span.File, b.loc.span.Line, b.loc.span.Column, b.loc.kind);
  });
  return kept;
}

// Resolves the target at the position, then parses again for the collector. With
// includeDeclaration, the target's own location leads the list.
inline std::vector<use> ReferencesAt(const std::vector<SourceFile>& sources, std::string_view path, int64_t line,
                                     int64_t column, bool includeDeclaration) {
  const auto T = oracle::DefinitionAt(sources, path, line, column);
  if (!T) return {};
  parsed ps(sources);
  collector c{ps, *T, {}};
  std::vector<use> list;
  if (includeDeclaration) list.push_back(use{*T, {}, {}});
  c.collect();
  for (auto& u : c.out) list.push_back(std::move(u));
  return dedupeAndSort(std::move(list));
}

// The index, built and queried as plainly as possible.
struct index {
  // Declarations and references together; NewSemanticSourceIndex sorts this list with entryLess
  // after both passes.
  std::vector<SemanticSourceEntry> entries;
  // Declarations keyed by SemanticID. A repeated id overwrites the map value, but both entries
  // stay in the list.
  std::map<std::string, SemanticSourceEntry> declarations;
  std::vector<std::string> unsupported;
  // Keys of references already added, built by addEntry.
  std::set<std::string> seen;

  // Range is one character at the declaration's start, and TokenRange is its name token. The id
  // joins kind, context, parent id and name: an outcome Paid in "capability|Sales||Checkout" gets
  // "outcome|Sales|capability|Sales||Checkout|Paid". Declarations bypass the seen set.
  void addDeclaration(std::string kind, std::string name, const std::string& ctx, const std::string& parent,
                      std::string container, const diagnostic::Span& pos, const ranged& range) {
    SemanticSourceEntry e;
    e.File = pos.File;
    e.Range = oneChar(pos.File, pos.Line, pos.Column);
    e.TokenRange = range.range;
    e.NameFound = range.found;
    e.Name = name;
    e.DisplayName = name;
    e.Kind = kind;
    e.KindId = entryKindNamed(kind);
    e.Role = "declaration";
    e.SemanticID = kind + "|" + ctx + "|" + parent + "|" + name;
    e.ParentSemanticID = parent;
    e.ContainerContext = std::move(container);
    entries.push_back(e);
    declarations[e.SemanticID] = e;
  }
  // A reference is dropped when an earlier one had the same role, target, file, token start and
  // id.
  void addEntry(const SemanticSourceEntry& e) {
    const std::string key = fmt::format("{}|{}|{}|{}|{}|{}", e.Role, e.TargetSemanticID, e.File, e.TokenRange.Line,
                                        e.TokenRange.Column, e.SemanticID);
    if (!seen.insert(key).second) return;
    entries.push_back(e);
  }
  // Orders entries by file, token start, then id; used for the final sort and for tie-breaks in
  // the queries.
  static bool entryLess(const SemanticSourceEntry& a, const SemanticSourceEntry& b) {
    return std::tie(a.File, a.TokenRange.Line, a.TokenRange.Column, a.SemanticID) <
           std::tie(b.File, b.TokenRange.Line, b.TokenRange.Column, b.SemanticID);
  }

  void addDeclarations(const std::vector<SourceFile>& sources, const parsed& ps) {
    const tokenCache cache = newTokenCache(sources);
    const ast::Program& p = ps.p();
    // Returns the new declaration's id by reading entries.back(), so it relies on addDeclaration
    // appending last.
    auto declare = [&](std::string kind, std::string_view name, const std::string& ctx, const std::string& parent,
                       const std::string& container, diagnostic::Pos pos) {
      const diagnostic::Span span = ps.span(pos);
      addDeclaration(std::move(kind), std::string(name), ctx, parent, container, span, nameRange(cache, span, name));
      return entries.back().SemanticID;
    };
    for (const auto& c : p.Contexts) {
      // For a context, the id's context part is its parent context, and its container is its own
      // name.
      declare("context", p.contextName(c.Name), p.contextName(c.Parent), "", p.contextName(c.Name), c.Span);
    }
    // Declares each top-level item with an empty parent, under the context from its metadata.
    auto top = [&](const char* kind, const auto& decls) {
      for (const auto& d : decls) {
        const std::string ctx = ps.ctxText(d.Meta.ContextName);
        declare(kind, d.Name, ctx, "", ctx, d.Span);
      }
    };
    top("shape", p.Shapes);
    top("measure", p.Measures);
    top("actor", p.Actors);
    top("event", p.Events);
    top("effect", p.Effects);
    top("policy", p.Policies);
    for (const auto& c : p.Capabilities) {
      const std::string ctx = ps.ctxText(c.Meta.ContextName);
      // Members take the capability's id as parent, and lifecycle steps take the lifecycle's id,
      // so ids nest two levels deep.
      const std::string id = declare("capability", c.Name, ctx, "", ctx, c.Span);
      for (const auto& i : c.Intents) declare("intent", i.Name, ctx, id, ctx, i.Span);
      for (const auto& o : c.Outcomes) declare("outcome", o.Name, ctx, id, ctx, o.Span);
      for (const auto& r : c.Rules) declare("rule", r.Name, ctx, id, ctx, r.Span);
      if (c.Lifecycle) {
        const std::string lc = declare("lifecycle", lifecycleName(c), ctx, id, ctx, c.Lifecycle->Span);
        for (const auto& s : c.Lifecycle->Steps) declare("lifecycleStep", s.Name, ctx, lc, ctx, s.Span);
      }
    }
  }

  // For each declaration, asks ReferencesAt about the declaration's name-token start, without the
  // declaration itself, and turns each use into a reference entry. Nonblank rule expressions are
  // then reported as unsupported because they are not scanned.
  void addReferences(const std::vector<SourceFile>& sources, const parsed& ps) {
    const tokenCache cache = newTokenCache(sources);
    const std::map<std::string, SemanticSourceEntry> decls = declarations;
    for (const auto& [id, decl] : decls) {
      for (const use& u : oracle::ReferencesAt(sources, decl.File, decl.TokenRange.Line, decl.TokenRange.Column, false)) {
        const location& l = u.loc;
        std::string parent;
        // Member kinds need a parent id. It comes from the use's memberOf; otherwise it is taken
        // from the first matching declaration, in position order, with the same kind, name and
        // container context.
        if (l.kind == "outcome" || l.kind == "intent" || l.kind == "rule" || l.kind == "lifecycle" ||
            l.kind == "lifecycleStep") {
          if (!u.memberOf.empty()) {
            parent = u.memberOf;
          } else {
            std::vector<SemanticSourceEntry> candidates;
            for (const auto& [_, d] : declarations) {
              if (d.Kind == l.kind && d.Name == l.name && d.ContainerContext == l.context) candidates.push_back(d);
            }
            std::stable_sort(candidates.begin(), candidates.end(), entryLess);
            if (!candidates.empty()) parent = candidates.front().ParentSemanticID;
          }
        }
        // Rebuilds the id the same way addDeclaration does; a use with no declaration under that
        // id is reported instead of indexed.
        const std::string useID = l.kind + "|" + l.context + "|" + parent + "|" + l.name;
        const auto target = declarations.find(useID);
        if (target == declarations.end()) {
          unsupported.push_back(fmt::format("unsupported reference kind {} for {}", l.kind, l.name));
          continue;
        }
        // The holder name keeps a field's own name from being taken as the location of its type.
        const ranged range = nameRange(cache, l.span, l.name, u.holderName);
        SemanticSourceEntry e;
        e.File = l.span.File;
        e.Range = oneChar(l.span.File, l.span.Line, l.span.Column);
        e.TokenRange = range.range;
        e.NameFound = range.found;
        e.Name = l.name;
        e.DisplayName = l.name;
        e.Kind = l.kind;
        e.KindId = target->second.KindId;
        e.Role = "reference";
        e.IsReference = true;
        e.SemanticID = target->second.SemanticID;
        e.TargetSemanticID = target->second.SemanticID;
        e.ParentSemanticID = target->second.ParentSemanticID;
        e.ContainerContext = l.context;
        // The reference points at the declaration's name token, or at its one-character fallback
        // when the name wasn't found.
        e.DeclarationLocation = target->second.TokenRange;
        addEntry(e);
      }
    }
    for (const auto& c : ps.p().Capabilities) {
      for (const auto& r : c.Rules) {
        // Blank expressions are skipped; each other rule is reported by context and rule name.
        if (text::trimSpace(r.Expression).empty()) continue;
        unsupported.push_back(
            fmt::format("unsupported reference kind rule expression in {}.{}", ps.ctxText(c.Meta.ContextName), r.Name));
      }
    }
  }

  // --- queries ---
  std::vector<SemanticSourceEntry> Entries() const { return entries; }
  std::optional<SemanticSourceEntry> Declaration(const std::string& id) const {
    const auto it = declarations.find(id);
    if (it == declarations.end()) return std::nullopt;
    return it->second;
  }
  // Collects the entries whose token range, or Range when there is no token range, contains the
  // position, with both ends inclusive. The ranking puts entries with a found name before
  // reference fallbacks, then narrower ranges, then references over declarations of equal width,
  // then entryLess. Width weighs each line as 10000 columns, and a missing token range counts as
  // 2^30. A reference and a declaration both spanning 5..10 resolve to the reference.
  std::optional<SemanticSourceEntry> EntryAtPosition(std::string_view file, int64_t line, int64_t column) const {
    std::vector<SemanticSourceEntry> candidates;
    for (const auto& e : entries) {
      if (e.File != file) continue;
      const SemanticSourceRange& r = e.TokenRange.File.empty() ? e.Range : e.TokenRange;
      if (r.File.empty()) continue;
      if (line < r.Line || line > r.EndLine) continue;
      if (line == r.Line && column < r.Column) continue;
      if (line == r.EndLine && column > r.EndColumn) continue;
      candidates.push_back(e);
    }
    if (candidates.empty()) return std::nullopt;
    auto width = [](const SemanticSourceEntry& e) -> int64_t {
      if (e.TokenRange.File.empty()) return int64_t{1} << 30;
      return (e.TokenRange.EndLine - e.TokenRange.Line) * 10000 + e.TokenRange.EndColumn - e.TokenRange.Column;
    };
    auto fallback = [](const SemanticSourceEntry& e) { return e.Role == "reference" && !e.NameFound; };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
      if (fallback(a) != fallback(b)) return fallback(b);
      if (width(a) != width(b)) return width(a) < width(b);
      if (a.Role != b.Role) return a.Role == "reference";
      return entryLess(a, b);
    });
    return candidates.front();
  }
  // An intent declaration gives no definition. A reference gives its target declaration, or
  // nothing when that id is missing.
  std::optional<SemanticSourceEntry> DefinitionForPosition(std::string_view file, int64_t line, int64_t column) const {
    const auto e = EntryAtPosition(file, line, column);
    if (!e) return std::nullopt;
    if (e->Role == "declaration") {
      if (e->Kind == "intent") return std::nullopt;
      return e;
    }
    if (e->Role == "reference" && !e->TargetSemanticID.empty()) {
      const auto it = declarations.find(e->TargetSemanticID);
      if (it != declarations.end()) return it->second;
    }
    return std::nullopt;
  }
  // A reference stands for its target, and a declaration for itself. The declaration, when asked
  // for and present, comes first, then every reference to that id in list order.
  std::vector<SemanticSourceEntry> ReferencesForPosition(std::string_view file, int64_t line, int64_t column,
                                                         bool includeDeclaration) const {
    std::vector<SemanticSourceEntry> out;
    const auto e = EntryAtPosition(file, line, column);
    if (!e) return out;
    const std::string id =
        e->Role == "reference" && !e->TargetSemanticID.empty() ? e->TargetSemanticID : e->SemanticID;
    if (includeDeclaration) {
      const auto it = declarations.find(id);
      if (it != declarations.end()) out.push_back(it->second);
    }
    for (const auto& x : entries) {
      if (x.Role == "reference" && x.TargetSemanticID == id) out.push_back(x);
    }
    return out;
  }
  // True when q is a substring of c, or when q's code points appear in c in order, matched
  // greedily. For example, "odr" in "orderdraft" matches o, then d at 2, then r at 3. An empty q
  // always matches.
  static bool fuzzy(std::string_view q, std::string_view c) {
    if (c.find(q) != std::string_view::npos) return true;
    std::vector<char32_t> qs, cs;
    for (size_t i = 0; i < q.size();) {
      const auto d = text::decodeRune(q, i);
      qs.push_back(d.rune);
      i += size_t(d.width);
    }
    for (size_t i = 0; i < c.size();) {
      const auto d = text::decodeRune(c, i);
      cs.push_back(d.rune);
      i += size_t(d.width);
    }
    size_t cursor = 0;
    for (char32_t r : cs) {
      if (cursor < qs.size() && r == qs[cursor]) ++cursor;
    }
    return cursor == qs.size();
  }
  std::vector<SemanticSourceEntry> SymbolsForWorkspace(std::string_view query) const {
    // The query is trimmed and lowercased; an empty query returns every declaration.
    const std::string q = text::toLower(text::trimSpace(query));
    std::vector<SemanticSourceEntry> out;
    for (const auto& e : entries) {
      if (e.Role != "declaration") continue;
      if (q.empty() || fuzzy(q, text::toLower(e.Name)) || fuzzy(q, text::toLower(e.DisplayName))) out.push_back(e);
    }
    return out;
  }
  std::vector<SemanticSourceEntry> SymbolsForDocument(std::string_view file) const {
    std::vector<SemanticSourceEntry> out;
    for (const auto& e : entries) {
      if (e.Role == "declaration" && e.File == file) out.push_back(e);
    }
    return out;
  }
  // A sorted copy; duplicate texts are kept.
  std::vector<std::string> UnsupportedReasons() const {
    std::vector<std::string> out = unsupported;
    std::sort(out.begin(), out.end());
    return out;
  }
};

// An empty source list gives an empty index without parsing. Declarations must be built before
// references, since references are resolved against the declarations map.
inline index NewSemanticSourceIndex(const std::vector<SourceFile>& sources) {
  index idx;
  if (sources.empty()) return idx;
  const parsed ps(sources);
  idx.addDeclarations(sources, ps);
  idx.addReferences(sources, ps);
  std::stable_sort(idx.entries.begin(), idx.entries.end(), index::entryLess);
  return idx;
}

}  // namespace kiv::compiler::oracle
