// The symbol table: interned names, the tree of context names, the known
// contexts and declared dependencies, registration of every top-level
// declaration, qualified names, and quiet name resolution under the
// context, dependency and visibility rules.
#include "internal/compiler/symbols.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

#include "internal/compiler/language_contract.h"

namespace kiv::compiler {
namespace {

// Packs the context and the kind into the high 32 bits and the name into the low 32. The kind
// takes the low three bits, since there are seven kinds (0 to 6). For example, context 3 and
// Capability (6) give 3*8+6 = 30 in the high word.
uint64_t symKey(CtxId ctx, SymbolKind kind, NameId name) {
  return pairKey(ctx * 8u + static_cast<uint32_t>(kind), name);
}
// Context 0 (the root) fills the context bits for the (kind, name) table. `declContext` never
// returns 0, and this key goes into `symbolsByName`, a separate map from `symbolsByContext`.
uint64_t kindKey(SymbolKind kind, NameId name) { return symKey(0, kind, name); }

uint64_t hashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Calls f on every "."-separated part of s (an empty text is one empty part).
template <class F>
void eachSegment(std::string_view s, F f) {
  // Example: "a.b" gives "a" then "b", "a." gives "a" then "", and "" gives one "".
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      f(s.substr(start));
      return;
    }
    f(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The mutating half of the table: what indexing adds to it.
struct tableBuilder {
  SymbolTable& t;
  // `registerSymbol` is the only user of `bag` and reports into it. `contextTree` alone builds
  // with null and never reaches it.
  diagnostic::Bag* bag;  // null while only the tree of context names is made

  // The node of a context name given as text, below `from` (made when
  // missing).
  CtxId contextNamed(std::string_view name, CtxId from = 0) {
    // Walks down from `from` one segment at a time, interning each one. From the root, "sales.eu"
    // makes or reuses `sales`, then `eu` under it.
    CtxId node = from;
    eachSegment(name, [&](std::string_view seg) { node = childContext(node, t.names.intern(seg)); });
    return node;
  }

  // The child of `parent` named `segment` (made when missing).
  CtxId childContext(CtxId parent, NameId segment) {
    // The value offered is the index the new node would take. When the key is fresh, `push_back`
    // puts the node at exactly that index, so the map and `contextNodes` stay in step.
    auto [it, fresh] =
        t.contextChildren.try_emplace(pairKey(parent, segment), static_cast<CtxId>(t.contextNodes.size()));
    if (fresh) {
      contextInfo info;
      info.Parent = parent;
      info.Segment = segment;
      // The parent's depth is read before the `push_back`, so no reference into `contextNodes` is
      // held across the growth.
      info.Depth = t.contextNodes[parent].Depth + 1;
      t.contextNodes.push_back(info);
    }
    return it->second;
  }

  // Splits at the last ".": "a.b.C" gives (node a.b, C). A name without a dot folds to the root
  // (0), not to "default", which is the same key the const `foldQualified` gives.
  std::pair<CtxId, NameId> foldQualified(std::string_view text) {
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {0, t.names.intern(text)};
    return {contextNamed(text.substr(0, dot)), t.names.intern(text.substr(dot + 1))};
  }

  std::pair<CtxId, NameId> foldQualified(CtxId ctx, std::string_view name) {
    ctx = t.declContext(ctx);
    // A name declared in "default" folds by its own text, so "x.Y" there gets the same key as the
    // qualified text "x.Y".
    if (t.isDefault(ctx)) return foldQualified(name);
    const size_t dot = name.rfind('.');
    // Outside "default", a dotted name extends the context. Name "eu.Y" in context "sales" folds
    // to (node sales.eu, Y).
    if (dot == std::string_view::npos) return {ctx, t.names.intern(name)};
    // The name's own points continue the context's name.
    return {contextNamed(name.substr(0, dot), ctx), t.names.intern(name.substr(dot + 1))};
  }

  uint64_t qualifiedKey(CtxId ctx, std::string_view name) {
    const auto [c, n] = foldQualified(ctx, name);
    return pairKey(c, n);
  }

  // The tree of context names: the root, then every name the syntax tree
  // holds.
  void contextTree() {
    const ast::Program& program = t.program;
    // The root must be node 0 before anything else is made; `childContext` reads
    // `contextNodes[parent]`.
    t.contextNodes.emplace_back();
    t.defaultContext = contextNamed(kDefaultContextName);
    std::vector<CtxId> raw(program.ContextNames.size(), kNoCtx);
    t.contextOfRef.assign(program.ContextNames.size(), t.defaultContext);
    for (size_t i = 0; i < program.ContextNames.size(); ++i) {
      const ast::ContextSegment& s = program.ContextNames[i];
      // `raw[s.Parent]` must already be filled, so a segment's parent has to come earlier in
      // `ContextNames`. A top-level segment goes through `contextNamed` and is split at its dots;
      // a child segment is one node as written.
      const CtxId parent = s.Parent == ast::kNoContext ? 0 : raw[s.Parent];
      raw[i] = parent == 0 ? contextNamed(s.Segment) : childContext(parent, t.names.intern(s.Segment));
      // `contextOfRef` holds the folded node, so an empty name maps to "default"; `rawContext` in
      // the workspace keeps the unfolded one.
      t.contextOfRef[i] = t.declContext(raw[i]);
    }
    for (const auto& shape : program.Shapes) {
      const CtxId ctx = t.contextOf(shape.Meta.ContextName);
      // `try_emplace` keeps the first shape of each (context, name) in program order.
      t.firstShapes.try_emplace(pairKey(ctx, t.names.intern(shape.Name)), &shape);
    }
  }

  void ensureContext(CtxId ctx, diagnostic::Pos span) {
    ctx = t.declContext(ctx);
    contextInfo& info = t.contextNodes[ctx];
    // Only the first call marks a context, so `Span` is where it first became known. Later calls
    // change nothing.
    if (info.Known) return;
    info.Known = true;
    info.Span = span;
    // The parent is the name before its last "."; a name whose only "." is
    // its first character has none.
    info.KnownParent = t.emptyName(info.Parent) ? kNoCtx : info.Parent;
  }

  void indexContexts() {
    // "default" is known before any declaration and has no position.
    ensureContext(t.defaultContext, diagnostic::Pos{});
    for (const auto& decl : t.program.Contexts) {
      const CtxId name = t.contextOf(decl.Name);
      ensureContext(name, decl.Span);
      const CtxId parent = decl.Parent == ast::kNoContext ? kNoCtx : t.contextOfRef[decl.Parent];
      const bool hasParent = !t.emptyName(parent);
      // A declared parent becomes known too. It fills `KnownParent` only when the name itself gave
      // none, for example a one-segment name declared under another context.
      if (hasParent) ensureContext(parent, decl.Span);
      contextInfo& known = t.contextNodes[name];
      if (known.KnownParent == kNoCtx && hasParent) known.KnownParent = parent;
    }
    for (const auto& decl : t.program.Dependencies) {
      const CtxId source = t.contextOf(decl.SourceContext);
      ensureContext(source, decl.Span);
      // A source left empty by a broken context declaration is the context
      // "default", the same key that name resolution looks under.
      const CtxId target = contextNamed(decl.TargetContext);
      // A repeated (source, target) pair moves its span to the latest declaration. It does not add
      // a second target, so `dependencyTargets` keeps first-declaration order without repeats.
      auto [it, fresh] = t.dependencySpans.try_emplace(pairKey(source, target), decl.Span);
      if (fresh) {
        t.dependencyTargets[source].push_back(target);
      } else {
        it->second = decl.Span;
      }
    }
  }

  void indexSymbols() {
    std::unordered_map<std::string, CtxId> owners;
    // Two declarations share a position only when two sources are compiled
    // under one path; only then can a position be claimed twice.
    std::vector<std::string_view> paths(t.program.Files.begin(), t.program.Files.end());
    std::sort(paths.begin(), paths.end());
    // Sorting the paths puts equal ones next to each other, so `adjacent_find` detects any path
    // shared by two sources.
    t.checkOwners = std::adjacent_find(paths.begin(), paths.end()) != paths.end();
    auto add = [&](SymbolKind kind, const auto& decls) {
      for (const auto& d : decls) {
        registerSymbol(kind, d.Name, t.contextOf(d.Meta.ContextName), d.Meta.Visibility, d.Span, owners);
      }
    };
    // Kinds are registered in this fixed order. `Order`, the name chains and the "last registered"
    // entries of `symbolsByFQN` all follow it.
    add(SymbolKind::Shape, t.program.Shapes);
    add(SymbolKind::Measure, t.program.Measures);
    add(SymbolKind::Actor, t.program.Actors);
    add(SymbolKind::Event, t.program.Events);
    add(SymbolKind::Effect, t.program.Effects);
    add(SymbolKind::Policy, t.program.Policies);
    add(SymbolKind::Capability, t.program.Capabilities);
  }

  void registerSymbol(SymbolKind kind, std::string_view name, CtxId ctx, std::string_view visibility,
                      diagnostic::Pos span, std::unordered_map<std::string, CtxId>& owners) {
    ctx = t.declContext(ctx);
    // The key is kind:name:file:line:column. The same declaration seen again under the same
    // context passes through to the duplicate check below. Under a different context it is
    // reported and not registered.
    if (t.checkOwners) {
      std::string key;
      key.reserve(name.size() + 32);
      key.append(kindWord(kind)).push_back(':');
      key.append(name).push_back(':');
      key.append(t.program.fileName(span.File));
      fmt::format_to(std::back_inserter(key), ":{}:{}", span.Line, span.Column);
      auto [owner, fresh] = owners.try_emplace(std::move(key), ctx);
      if (!fresh && owner->second != ctx) {
        bag->Report(diagnostic::Kind::SemDuplicateContextOwnership, span, name);
        return;
      }
      owner->second = ctx;
    }
    // Declaring a symbol in a context makes that context known.
    ensureContext(ctx, span);

    const NameId id = t.names.intern(name);
    auto [slot, added] =
        t.symbolsByContext.try_emplace(symKey(ctx, kind, id), static_cast<uint32_t>(t.symbols.size()));
    // Only the first declaration of a (context, kind, name) is registered. A later one is reported
    // with the first one's position and is dropped.
    if (!added) {
      const symbolInfo& first = t.symbols[slot->second];
      bag->Report(diagnostic::Kind::SemDuplicateSymbol, span, name, {kindWord(kind), name, t.positionText(first.Span)});
      return;
    }
    symbolInfo info;
    info.Kind = kind;
    info.Name = id;
    info.Context = ctx;
    // Only the exact text "private" makes a symbol private; anything else is public.
    info.Private = visibility == "private";
    info.Span = span;
    info.Order = static_cast<uint32_t>(t.symbols.size());
    // The folded qualified name differs from (Context, Name) when the name holds dots.
    const auto [fctx, flast] = foldQualified(ctx, name);
    info.FQNContext = fctx;
    info.FQNLast = flast;
    // The head of a (kind, name) chain is the newest symbol, and `NextSameName` points back to
    // older ones. For symbols 0, 3 and 5 of one name, the head is 5 and the chain runs 5→3→0 with
    // count 3. A first insert starts at (Order, 0), and the increment makes the count 1.
    auto [byName, firstOfName] = t.symbolsByName.try_emplace(kindKey(kind, id), std::make_pair(info.Order, 0u));
    if (!firstOfName) {
      info.NextSameName = byName->second.first;
      byName->second.first = info.Order;
    }
    ++byName->second.second;
    // Plain assignment, so a later symbol with the same folded qualified name replaces the earlier
    // one.
    t.symbolsByFQN[symKey(fctx, kind, flast)] = info.Order;
    t.symbols.push_back(info);
  }

  // The first declaration of a qualified name wins.
  void firstDeclarations() {
    for (const auto& p : t.program.Policies) {
      // `try_emplace` keeps the first policy and capability of each folded qualified name in
      // program order. This is what `policyOf` and `capabilityOf` return.
      t.policies.try_emplace(qualifiedKey(t.contextOf(p.Meta.ContextName), p.Name), &p);
    }
    for (const auto& cap : t.program.Capabilities) {
      t.capabilities.try_emplace(qualifiedKey(t.contextOf(cap.Meta.ContextName), cap.Name), &cap);
    }
  }
};

}  // namespace

std::string_view kindWord(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Shape: return "shape";
    case SymbolKind::Measure: return "measure";
    case SymbolKind::Actor: return "actor";
    case SymbolKind::Event: return "event";
    case SymbolKind::Effect: return "effect";
    case SymbolKind::Policy: return "policy";
    case SymbolKind::Capability: return "capability";
  }
  // Reached only for a value outside the seven enumerators.
  return "";
}

// --- Interner ---------------------------------------------------------------------

NameId Interner::intern(std::string_view s) {
  // Grows before the load would pass three quarters. With 1024 slots, 768 texts give 769*4 = 3076
  // > 3072, so the 769th insert grows the table first. The slot count is a power of two, so
  // masking replaces modulo.
  if (slots_.empty() || (texts_.size() + 1) * 4 > slots_.size() * 3) grow();
  const uint64_t h = hashText(s);
  const size_t mask = slots_.size() - 1;
  // Linear probing. A slot holds id+1, and 0 marks an empty slot. The stored hash is compared
  // before the text to skip most string compares.
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) {
      const auto id = static_cast<NameId>(texts_.size());
      texts_.push_back(s);
      hashes_.push_back(h);
      slots_[i] = id + 1;
      return id;
    }
    if (hashes_[slot - 1] == h && texts_[slot - 1] == s) return slot - 1;
  }
}

NameId Interner::find(std::string_view s) const {
  if (slots_.empty()) return kNoName;
  const uint64_t h = hashText(s);
  const size_t mask = slots_.size() - 1;
  // The probe always ends at an empty slot, because `intern` keeps the table at most three
  // quarters full.
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return kNoName;
    if (hashes_[slot - 1] == h && texts_[slot - 1] == s) return slot - 1;
  }
}

void Interner::grow() {
  // Doubling keeps the size a power of two. Reinsertion uses the stored hashes and never compares
  // texts, since the texts are already distinct.
  const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t id = 0; id < texts_.size(); ++id) {
    size_t i = hashes_[id] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(id + 1);
  }
}

// --- building -----------------------------------------------------------------------

std::unique_ptr<SymbolTable> contextTree(ast::Program program) {
  auto t = std::make_unique<SymbolTable>();
  t->program = std::move(program);
  // With a null bag, only the tree of context names is built; nothing is registered or reported.
  tableBuilder{*t, nullptr}.contextTree();
  return t;
}

std::unique_ptr<SymbolTable> indexProgram(ast::Program program, diagnostic::Bag& bag) {
  auto t = std::make_unique<SymbolTable>();
  t->program = std::move(program);
  for (size_t i = 0; i < t->program.Files.size(); ++i) {
    // File ids start at 1, matching `Files[i]` at id i+1. Only ids the bag does not yet name are
    // set.
    const auto id = static_cast<uint32_t>(i + 1);
    if (bag.fileName(id).empty()) bag.setFile(id, t->program.Files[i]);
  }
  tableBuilder b{*t, &bag};
  // The tree must come first, since every later step reads `contextOfRef`. Contexts are indexed
  // before symbols, and `firstDeclarations` runs after the version is chosen.
  b.contextTree();
  b.indexContexts();
  b.indexSymbols();
  t->languageVersion = selectLanguageVersion(t->program, bag);
  b.firstDeclarations();
  return t;
}

// --- positions and contexts ---------------------------------------------------------------

std::string SymbolTable::positionText(diagnostic::Pos pos) const {
  return fmt::format("{}:{}:{}", program.fileName(pos.File), pos.Line, pos.Column);
}

bool SymbolTable::emptyName(CtxId ctx) const {
  // The root, no context at all, and a depth-1 node with an empty segment all count as the empty
  // name.
  if (ctx == 0 || ctx == kNoCtx) return true;
  const contextInfo& c = contextNodes[ctx];
  return c.Depth == 1 && names.text(c.Segment).empty();
}

CtxId SymbolTable::findContext(std::string_view name, CtxId from) const {
  CtxId node = from;
  bool missing = false;
  // Unlike the builder's `contextNamed`, this interns nothing. A segment that was never interned,
  // or a missing child, yields kNoCtx, and the remaining segments are skipped.
  eachSegment(name, [&](std::string_view seg) {
    if (missing) return;
    const NameId id = names.find(seg);
    const auto it = id == kNoName ? contextChildren.end() : contextChildren.find(pairKey(node, id));
    if (it == contextChildren.end()) {
      missing = true;
      return;
    }
    node = it->second;
  });
  return missing ? kNoCtx : node;
}

CtxId SymbolTable::declContext(CtxId ctx) const {
  if (ctx == kNoCtx || ctx == 0) return defaultContext;
  const contextInfo& c = contextNodes[ctx];
  // The empty name stands for "default".
  if (c.Depth == 1 && names.text(c.Segment).empty()) return defaultContext;
  return ctx;
}

std::string SymbolTable::contextText(CtxId ctx) const {
  std::vector<std::string_view> parts;
  size_t length = 0;
  // Walks up to the root, collecting segments, then joins them in reverse. For node `eu` under
  // `sales` this gives "sales.eu". The root and kNoCtx give "".
  for (CtxId n = ctx; n != 0 && n != kNoCtx; n = contextNodes[n].Parent) {
    parts.push_back(names.text(contextNodes[n].Segment));
    length += parts.back().size() + 1;
  }
  std::string out;
  out.reserve(length);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out.push_back('.');
    out.append(*it);
  }
  return out;
}

bool SymbolTable::contextLess(CtxId a, CtxId b) const {
  if (a == b) return false;
  auto chain = [&](CtxId n) {
    // The chain holds segment ids from the root down; the root's depth 0 gives an empty chain.
    std::vector<NameId> out(contextNodes[n].Depth);
    for (size_t i = out.size(); i > 0; --i) {
      out[i - 1] = contextNodes[n].Segment;
      n = contextNodes[n].Parent;
    }
    return out;
  };
  const std::vector<NameId> x = chain(a), y = chain(b);
  for (size_t i = 0;; ++i) {
    // With equal segments so far, the shorter name is a prefix of the longer one, so "a" sorts
    // before "a.b".
    if (i == x.size() || i == y.size()) return x.size() < y.size();
    if (x[i] == y[i]) continue;
    const std::string_view sx = names.text(x[i]), sy = names.text(y[i]);
    const size_t common = std::min(sx.size(), sy.size());
    for (size_t k = 0; k < common; ++k) {
      if (sx[k] != sy[k]) return static_cast<unsigned char>(sx[k]) < static_cast<unsigned char>(sy[k]);
    }
    // One segment is a prefix of the other: the shorter one's name goes on
    // with "." or ends.
    const int nextX = sx.size() > common ? static_cast<unsigned char>(sx[common]) : (i + 1 < x.size() ? '.' : -1);
    const int nextY = sy.size() > common ? static_cast<unsigned char>(sy[common]) : (i + 1 < y.size() ? '.' : -1);
    if (nextX != nextY) return nextX < nextY;
    // Both go on with "."; the segment texts are then equal, which their
    // distinct ids rule out.
    return false;
  }
}

std::vector<std::pair<CtxId, CtxId>> SymbolTable::sortedDependencies() const {
  std::vector<std::pair<CtxId, CtxId>> out;
  // There is one pair per `dependencySpans` entry, since repeated declarations were merged.
  out.reserve(dependencySpans.size());
  for (const auto& [source, targets] : dependencyTargets) {
    for (const CtxId target : targets) out.emplace_back(static_cast<CtxId>(source), target);
  }
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return contextLess(a.first, b.first);
    return contextLess(a.second, b.second);
  });
  return out;
}

std::vector<CtxId> SymbolTable::sortedKnownContexts() const {
  std::vector<CtxId> out;
  // Starts at 1 to skip the root, which is never marked known.
  for (CtxId c = 1; c < contextNodes.size(); ++c) {
    if (contextNodes[c].Known) out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [&](CtxId a, CtxId b) { return contextLess(a, b); });
  return out;
}

// --- names -------------------------------------------------------------------------------

std::string SymbolTable::symbolIdentity(CtxId ctx, std::string_view name) const {
  ctx = declContext(ctx);
  // A name in "default" is its own identity. Context "sales" with name "Order" gives
  // "sales.Order".
  if (isDefault(ctx)) return std::string(name);
  std::string out = contextText(ctx);
  out.push_back('.');
  out.append(name);
  return out;
}

std::string SymbolTable::fqn(const symbolInfo& s) const { return symbolIdentity(s.Context, names.text(s.Name)); }

std::pair<CtxId, NameId> SymbolTable::foldQualified(std::string_view text) const {
  const size_t dot = text.rfind('.');
  // The quiet fold interns nothing. An unknown part gives kNoName, or kNoCtx through
  // `findContext`, and no registered key can match it.
  if (dot == std::string_view::npos) return {0, names.find(text)};
  return {findContext(text.substr(0, dot)), names.find(text.substr(dot + 1))};
}

std::pair<CtxId, NameId> SymbolTable::foldQualified(CtxId ctx, std::string_view name) const {
  ctx = declContext(ctx);
  if (isDefault(ctx)) return foldQualified(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {ctx, names.find(name)};
  // The name's own points continue the context's name.
  const CtxId node = findContext(name.substr(0, dot), ctx);
  // A context part that occurs nowhere makes both halves missing.
  if (node == kNoCtx) return {kNoCtx, kNoName};
  return {node, names.find(name.substr(dot + 1))};
}

// --- lookups -----------------------------------------------------------------------------

const symbolInfo* SymbolTable::lookup(CtxId ctx, SymbolKind kind, std::string_view name) const {
  const NameId id = names.find(name);
  // A text never interned cannot name a registered symbol.
  if (id == kNoName) return nullptr;
  const auto it = symbolsByContext.find(symKey(ctx, kind, id));
  return it == symbolsByContext.end() ? nullptr : &symbols[it->second];
}

resolution SymbolTable::find(SymbolKind kind, std::string_view name, CtxId ctx) const {
  using miss = resolution::miss;
  // An empty name returns the default resolution: not found, with miss None.
  if (name.empty()) return {};
  ctx = declContext(ctx);

  if (const symbolInfo* own = lookup(ctx, kind, name)) return {own, true, kNoCtx, miss::None};

  // The name as a qualified name decides when its symbol lies in the context
  // or in a direct dependency. A symbol out of reach decides nothing: the
  // name is looked for among the dependencies as any bare name, and only
  // when nothing is found there is it reported as that symbol.
  std::optional<resolution> unreachable;
  // The name is folded from the root, not from `ctx`. A bare "X" thus reaches a symbol "X"
  // declared in "default", which is reachable only when `ctx` depends on "default".
  const auto [fctx, flast] = foldQualified(name);
  if (fctx != kNoCtx && flast != kNoName) {
    const auto hit = symbolsByFQN.find(symKey(fctx, kind, flast));
    if (hit != symbolsByFQN.end()) {
      const resolution qualified = checkResolvedAccess(symbols[hit->second], ctx);
      // Found or Hidden settles the name; Unreachable is held back until the bare-name search
      // finds nothing.
      if (qualified.Miss != miss::Unreachable) return qualified;
      unreachable = qualified;
    }
  }

  // The bare name among the public symbols of the direct dependencies: walk
  // whichever is shorter, the dependencies or the symbols of that name.
  const symbolInfo* match = nullptr;
  int matches = 0;
  bool privateSeen = false;
  auto consider = [&](const symbolInfo* candidate) {
    if (candidate->Private) {
      privateSeen = true;
      return;
    }
    match = candidate;
    ++matches;
  };
  const NameId id = names.find(name);
  const auto deps = dependencyTargets.find(ctx);
  if (id != kNoName && deps != dependencyTargets.end()) {
    const auto same = symbolsByName.find(kindKey(kind, id));
    const size_t sameCount = same == symbolsByName.end() ? 0 : same->second.second;
    // Picks the cheaper walk. If there are 2 symbols of the name and 10 dependencies, it walks the
    // 2-symbol chain and tests `dependsOn` on each.
    if (sameCount <= deps->second.size()) {
      // A count of 0 starts at the sentinel, so the loop does not run.
      for (uint32_t s = sameCount ? same->second.first : 0xFFFFFFFFu; s != 0xFFFFFFFFu; s = symbols[s].NextSameName) {
        if (symbols[s].Context != ctx && dependsOn(ctx, symbols[s].Context)) consider(&symbols[s]);
      }
    } else {
      for (const CtxId target : deps->second) {
        if (target == ctx) continue;  // the own context was looked at first
        const auto it = symbolsByContext.find(symKey(target, kind, id));
        if (it != symbolsByContext.end()) consider(&symbols[it->second]);
      }
    }
  }
  // Private hits never count as matches. One public match wins even when private ones were seen.
  if (matches == 1) return {match, true, match->Context, miss::None};
  if (matches > 1) return {nullptr, false, kNoCtx, miss::Ambiguous};
  if (privateSeen) return {nullptr, false, kNoCtx, miss::Private};
  if (unreachable) return *unreachable;
  return {nullptr, false, kNoCtx, miss::Undefined};
}

resolution SymbolTable::checkResolvedAccess(const symbolInfo& symbol, CtxId ctx) const {
  using miss = resolution::miss;
  ctx = declContext(ctx);
  // The symbol's own context comes first, so privacy never hides a symbol from it.
  if (symbol.Context == ctx) return {&symbol, true, kNoCtx, miss::None};
  // Reachability is checked before privacy, so a private symbol of a context that is no dependency
  // reports Unreachable, not Hidden.
  if (!dependsOn(ctx, symbol.Context)) return {&symbol, false, kNoCtx, miss::Unreachable};
  if (symbol.Private) return {&symbol, false, kNoCtx, miss::Hidden};
  return {&symbol, true, symbol.Context, miss::None};
}

const ast::CapabilityDecl* SymbolTable::capabilityOf(const symbolInfo& s) const {
  // Keyed by the folded qualified name, so every symbol with the same qualified name maps to its
  // first capability declaration.
  const auto it = capabilities.find(pairKey(s.FQNContext, s.FQNLast));
  return it == capabilities.end() ? nullptr : it->second;
}

const ast::PolicyDecl* SymbolTable::policyOf(const symbolInfo& s) const {
  const auto it = policies.find(pairKey(s.FQNContext, s.FQNLast));
  return it == policies.end() ? nullptr : it->second;
}

const ast::ShapeDecl* SymbolTable::firstShapeOf(const symbolInfo& s) const {
  // `firstShapes` was keyed by the folded context from `contextOf`, matching the folded `Context`
  // stored in the symbol.
  const auto it = firstShapes.find(pairKey(s.Context, s.Name));
  return it == firstShapes.end() ? nullptr : it->second;
}

const ast::CapabilityDecl* SymbolTable::transitionSourceCapability(std::string_view name, CtxId ctx) const {
  const resolution r = find(SymbolKind::Capability, name, ctx);
  // Returns null for every miss, including Hidden and Unreachable, because `Found` is false for
  // them.
  return r.Found ? capabilityOf(*r.Symbol) : nullptr;
}

}  // namespace kiv::compiler
