// Names and symbols: the interned names and the tree of context names of one
// compilation, registration of every top-level declaration, qualified names,
// name resolution under the context, dependency and visibility rules, and the
// IR record of a declaration.
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

// Uppercases ASCII letters only and leaves every other byte as it is, so the result does not
// depend on locale. It turns a kind word into a diagnostic code suffix, e.g. "shape" becomes
// "SHAPE" in "KIV_SEM_UNKNOWN_SHAPE".
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

// Packs the context and the kind into one 32-bit half as ctx * 8 + kind, leaving three bits for
// the kind; e.g. context 5 with kind value 2 gives 42, which is then paired with the name id.
// Kinds of one context stay apart only while each kind's value is below 8.
uint64_t symKey(CtxId ctx, SymbolKind kind, NameId name) {
  return pairKey(ctx * 8u + static_cast<uint32_t>(kind), name);
}
// The same key with the kind first. Callers pass context 0 to key a symbol by kind and name alone,
// whatever its context.
uint64_t kindKey(SymbolKind kind, CtxId ctx, NameId name) { return symKey(ctx, kind, name); }

// The hash is computed once per text and stored beside it, so growing the table never rehashes
// texts.
uint64_t hashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

// The lowercase word of a kind, used in IR ids such as "shape:Order", in messages and in ownership
// keys. A value outside the listed kinds gives the empty text.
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
  return "";
}

// --- Interner ---------------------------------------------------------------------

NameId Interner::intern(std::string_view s) {
  // Grows before inserting whenever one more name would fill more than three quarters of the
  // slots; with 1024 slots that happens once 768 names are stored, since 769 * 4 > 1024 * 3.
  // Because some slot always stays empty, the probe loop below always ends.
  if (slots_.empty() || (texts_.size() + 1) * 4 > slots_.size() * 3) grow();
  const uint64_t h = hashText(s);
  // The slot count is 1024 doubled any number of times, always a power of two, so masking the hash
  // works as a modulo.
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    // Slots hold id + 1 so that 0 can mean empty while name id 0 stays usable.
    if (slot == 0) {
      const auto id = static_cast<NameId>(texts_.size());
      texts_.push_back(s);
      hashes_.push_back(h);
      slots_[i] = id + 1;
      return id;
    }
    // The stored hashes are compared first, so most collisions are rejected without comparing
    // texts.
    if (hashes_[slot - 1] == h && texts_[slot - 1] == s) return slot - 1;
  }
}

// Probes exactly like intern but never inserts, so looking up an unseen text adds nothing; it
// returns kNoName before the first intern or when the probe reaches an empty slot.
NameId Interner::find(std::string_view s) const {
  if (slots_.empty()) return kNoName;
  const uint64_t h = hashText(s);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return kNoName;
    if (hashes_[slot - 1] == h && texts_[slot - 1] == s) return slot - 1;
  }
}

void Interner::grow() {
  // The first table has 1024 slots and each growth doubles it. Every id is reinserted from its
  // stored hash, and texts_ and hashes_ keep their order, so all NameIds handed out stay valid.
  const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t id = 0; id < texts_.size(); ++id) {
    size_t i = hashes_[id] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(id + 1);
  }
}

// --- context names ------------------------------------------------------------------

namespace {

// Calls f on every "."-separated part of s (an empty text is one empty part).
template <class F>
void eachSegment(std::string_view s, F f) {
  // Splits on every "."; "a.b" gives "a" and "b", ".a" gives "" and "a", "a." gives "a" and "",
  // and "" gives one empty part.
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

}  // namespace

// Walks down from `from`, creating each missing node, so it never fails; "a.b" yields the node a,
// then its child b. The empty text yields a child of `from` whose segment is the empty name.
CtxId compiler::contextNamed(std::string_view name, CtxId from) {
  CtxId node = from;
  eachSegment(name, [&](std::string_view seg) {
    node = childContext(node, names.intern(seg));
  });
  return node;
}

CtxId compiler::childContext(CtxId parent, NameId segment) {
  // A node is keyed by its parent and segment. A new node takes the current table size as its id,
  // so ids follow creation order, and its depth is its parent's plus one; `parent` must already be
  // a node.
  auto [it, fresh] = contextChildren.try_emplace(pairKey(parent, segment), static_cast<CtxId>(contextNodes.size()));
  if (fresh) {
    contextInfo info;
    info.Parent = parent;
    info.Segment = segment;
    info.Depth = contextNodes[parent].Depth + 1;
    contextNodes.push_back(info);
  }
  return it->second;
}

// The read-only counterpart of contextNamed: the first segment that was never interned, or that
// has no child node here, makes the whole result kNoCtx, and the remaining segments are skipped.
CtxId compiler::findContext(std::string_view name, CtxId from) const {
  CtxId node = from;
  bool missing = false;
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

CtxId compiler::declContext(CtxId ctx) const {
  // kNoCtx, 0 and the depth-1 node with the empty name all map to defaultContext, so every
  // spelling of "no context" shares one key in the symbol tables.
  if (ctx == kNoCtx || ctx == 0) return defaultContext;
  const contextInfo& c = contextNodes[ctx];
  // The empty name stands for "default".
  if (c.Depth == 1 && names.text(c.Segment).empty()) return defaultContext;
  return ctx;
}

std::string compiler::contextText(CtxId ctx) const {
  // Climbs from the node to the root, collecting segments leaf first, then joins them in reverse;
  // the node b under a gives "a.b", and context 0 gives "".
  std::vector<std::string_view> parts;
  size_t length = 0;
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

// Orders two nodes as their dotted texts would compare byte by byte, without building those texts.
bool compiler::contextLess(CtxId a, CtxId b) const {
  if (a == b) return false;
  auto chain = [&](CtxId n) {
    // The root-to-leaf segment ids of a node, filled from the back while climbing its parents.
    std::vector<NameId> out(contextNodes[n].Depth);
    for (size_t i = out.size(); i > 0; --i) {
      out[i - 1] = contextNodes[n].Segment;
      n = contextNodes[n].Parent;
    }
    return out;
  };
  const std::vector<NameId> x = chain(a), y = chain(b);
  for (size_t i = 0;; ++i) {
    // Every shared segment is equal, so one name is a prefix of the other and the shorter chain
    // comes first.
    if (i == x.size() || i == y.size()) return x.size() < y.size();
    if (x[i] == y[i]) continue;
    const std::string_view sx = names.text(x[i]), sy = names.text(y[i]);
    const size_t common = std::min(sx.size(), sy.size());
    for (size_t k = 0; k < common; ++k) {
      // Bytes compare as unsigned so the order matches a plain byte comparison whatever the
      // signedness of char.
      if (sx[k] != sy[k]) return static_cast<unsigned char>(sx[k]) < static_cast<unsigned char>(sy[k]);
    }
    // One segment is a prefix of the other: the shorter one's name goes on
    // with "." or ends.
    const int nextX = sx.size() > common ? static_cast<unsigned char>(sx[common]) : (i + 1 < x.size() ? '.' : -1);
    // -1 stands for the end of the whole name, which sorts before any byte. Example: "a.b" against
    // "ab": the segments "a" and "ab" agree on "a"; x continues with "." (46) and y with "b" (98),
    // so "a.b" sorts first, as its text does.
    const int nextY = sy.size() > common ? static_cast<unsigned char>(sy[common]) : (i + 1 < y.size() ? '.' : -1);
    if (nextX != nextY) return nextX < nextY;
    // Both go on with "."; the segment texts are then equal, which their
    // distinct ids rule out.
    return false;
  }
}

// In the default context the bare name is the identity, e.g. "Order"; in context sales it becomes
// "sales.Order".
std::string compiler::symbolIdentity(CtxId ctx, std::string_view name) const {
  ctx = declContext(ctx);
  if (isDefault(ctx)) return std::string(name);
  std::string out = contextText(ctx);
  out.push_back('.');
  out.append(name);
  return out;
}

std::string compiler::fqn(const symbolInfo& s) const { return symbolIdentity(s.Context, names.text(s.Name)); }

// Splits at the last "." into a context path and a last name, read from the root: "sales.Order"
// gives the node of sales and the id of Order, while a name without "." gives context 0. With make
// false nothing is created and either half may come back as kNoCtx or kNoName.
std::pair<CtxId, NameId> compiler::foldQualified(std::string_view text, bool make) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {0, make ? names.intern(text) : names.find(text)};
  const CtxId ctx = make ? contextNamed(text.substr(0, dot)) : findContext(text.substr(0, dot));
  const std::string_view last = text.substr(dot + 1);
  return {ctx, make ? names.intern(last) : names.find(last)};
}

// Reads the name relative to ctx; in context sales, "x.Y" folds to the node sales.x and the name
// Y. In the default context the name is read from the root instead.
std::pair<CtxId, NameId> compiler::foldQualified(CtxId ctx, std::string_view name, bool make) {
  ctx = declContext(ctx);
  if (isDefault(ctx)) return foldQualified(name, make);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {ctx, make ? names.intern(name) : names.find(name)};
  // The name's own points continue the context's name.
  const CtxId node = make ? contextNamed(name.substr(0, dot), ctx) : findContext(name.substr(0, dot), ctx);
  // On a miss both halves come back empty, so no key built from them matches a symbol.
  if (node == kNoCtx) return {kNoCtx, kNoName};
  const std::string_view last = name.substr(dot + 1);
  return {node, make ? names.intern(last) : names.find(last)};
}

// Always folds with make set, so it may intern names and create context nodes.
uint64_t compiler::qualifiedKey(CtxId ctx, std::string_view name) {
  const auto [c, n] = foldQualified(ctx, name, true);
  return pairKey(c, n);
}

// --- registration -----------------------------------------------------------------------

void compiler::indexSymbols() {
  // Maps "kind:name:file:line:column" to the context that claimed that declaration.
  std::unordered_map<std::string, CtxId> owners;
  // Two declarations share a position only when two sources are compiled
  // under one path; only then can a position be claimed twice.
  std::vector<std::string_view> paths(program.Files.begin(), program.Files.end());
  std::sort(paths.begin(), paths.end());
  // Ownership is only checked, and owners only filled, when some path occurs twice in the file
  // list.
  checkOwners = std::adjacent_find(paths.begin(), paths.end()) != paths.end();
  auto add = [&](SymbolKind kind, const auto& decls) {
    for (const auto& d : decls) {
      registerSymbol(kind, d.Name, contextOf(d.Meta.ContextName), d.Meta.Visibility, d.Span, owners);
    }
  };
  // Kinds are registered in this order, so Order numbers all shapes first and so on; within a
  // kind, program order decides which of two equal declarations is registered first.
  add(SymbolKind::Shape, program.Shapes);
  add(SymbolKind::Measure, program.Measures);
  add(SymbolKind::Actor, program.Actors);
  add(SymbolKind::Event, program.Events);
  add(SymbolKind::Effect, program.Effects);
  add(SymbolKind::Policy, program.Policies);
  add(SymbolKind::Capability, program.Capabilities);
}

void compiler::registerSymbol(SymbolKind kind, std::string_view name, CtxId ctx, std::string_view visibility,
                              diagnostic::Pos span, std::unordered_map<std::string, CtxId>& owners) {
  ctx = declContext(ctx);
  if (checkOwners) {
    std::string key;
    key.reserve(name.size() + 32);
    key.append(kindWord(kind)).push_back(':');
    key.append(name).push_back(':');
    key.append(program.fileName(span.File));
    fmt::format_to(std::back_inserter(key), ":{}:{}", span.Line, span.Column);
    auto [owner, fresh] = owners.try_emplace(std::move(key), ctx);
    // The same position claimed for a different context is reported and not registered; a second
    // claim for the same context carries on to the checks below.
    if (!fresh && owner->second != ctx) {
      error("KIV_SEM_DUPLICATE_CONTEXT_OWNERSHIP", "declaration belongs to multiple contexts", span, name);
      return;
    }
    owner->second = ctx;
  }
  // Makes the context known, keeping this declaration's span if it is the first in the context.
  ensureContext(ctx, span);

  const NameId id = names.intern(name);
  // The prospective index is the current table size; a second declaration of the same kind and
  // name in one context is reported with the first one's position and is not registered.
  auto [slot, added] = symbolsByContext.try_emplace(symKey(ctx, kind, id), static_cast<uint32_t>(symbols.size()));
  if (!added) {
    const symbolInfo& first = symbols[slot->second];
    error("KIV_SEM_DUPLICATE_SYMBOL",
          fmt::format("duplicate {} {}; first declared at {}", kindWord(kind), name, positionText(first.Span)), span,
          name);
    return;
  }
  symbolInfo info;
  info.Kind = kind;
  info.Name = id;
  info.Context = ctx;
  // Only the exact text "private" makes a symbol private; any other visibility text counts as
  // public.
  info.Private = visibility == "private";
  info.Span = span;
  info.Order = static_cast<uint32_t>(symbols.size());
  // Dots in the declared name extend the context path, as in foldQualified.
  const auto [fctx, flast] = foldQualified(ctx, name, true);
  info.FQNContext = fctx;
  info.FQNLast = flast;
  // Keyed by kind and name alone; the value holds the newest symbol of that name and a count. Each
  // later symbol links the previous newest through NextSameName and takes its place, so the chain
  // runs newest first.
  auto [byName, firstOfName] = symbolsByName.try_emplace(kindKey(kind, 0, id), std::make_pair(info.Order, 0u));
  if (!firstOfName) {
    info.NextSameName = byName->second.first;
    byName->second.first = info.Order;
  }
  ++byName->second.second;
  // A plain assignment, so a later symbol that folds to the same key takes this entry.
  symbolsByFQN[symKey(fctx, kind, flast)] = info.Order;
  // Order was taken from the size before this push, so it equals the symbol's index in symbols.
  symbols.push_back(info);
}

const symbolInfo* compiler::lookup(CtxId ctx, SymbolKind kind, std::string_view name) const {
  // Uses find rather than intern, so an unseen name misses without growing the table; ctx is not
  // normalised here.
  const NameId id = names.find(name);
  if (id == kNoName) return nullptr;
  const auto it = symbolsByContext.find(symKey(ctx, kind, id));
  return it == symbolsByContext.end() ? nullptr : &symbols[it->second];
}

void compiler::recordReference(CtxId source, CtxId target, const symbolInfo* symbol) {
  // Nothing is recorded while emitting is set, for an unknown target or for the own context. The
  // symbol's Order goes into the set for that source and target pair, which dependencyIR later
  // reads for ReferencedSymbols; symbol must be non-null otherwise.
  if (emitting || target == kNoCtx || target == source) return;
  referencedDeps[pairKey(source, target)].insert(symbol->Order);
}

// Resolution order: a declaration of the name in the reference's own context
// wins; then the name as a qualified name (reachable only from its own
// context or through a direct dependency); then the bare name among the
// direct dependencies' public symbols.
resolveResult compiler::resolve(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span,
                                bool report) {
  // An empty name resolves to nothing and reports nothing.
  if (name.empty()) return {};
  ctx = declContext(ctx);
  report = report && !emitting;

  // A declaration in the own context is taken as is, with no access check and no usage recorded.
  if (const symbolInfo* own = lookup(ctx, kind, name)) return {own, true};

  // Read from the root without creating anything; a bare name folds to context 0.
  const auto [fctx, flast] = foldQualified(name, false);
  if (fctx != kNoCtx && flast != kNoName) {
    const auto hit = symbolsByFQN.find(symKey(fctx, kind, flast));
    if (hit != symbolsByFQN.end()) {
      const accessResult access = checkResolvedAccess(&symbols[hit->second], ctx, span, report);
      // A qualified hit that is out of reach ends the resolution here; the dependency walk below
      // is not tried.
      if (!access.Allowed) return {};
      recordReference(ctx, access.Target, access.Symbol);
      return {access.Symbol, true};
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
    const auto same = symbolsByName.find(kindKey(kind, 0, id));
    const size_t sameCount = same == symbolsByName.end() ? 0 : same->second.second;
    // Example: a name declared in 3 contexts, looked up from a context with 10 dependencies, walks
    // the 3-symbol chain; with 1 dependency and 50 such symbols it makes one probe instead.
    if (sameCount <= deps->second.size()) {
      // The walk follows NextSameName until it yields 0xFFFFFFFFu; a zero count starts at that
      // value, so the loop does not run.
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
  // Exactly one public candidate resolves; two or more are ambiguous, and private candidates never
  // count as matches.
  if (matches == 1) {
    recordReference(ctx, match->Context, match);
    return {match, true};
  }
  // Without reporting, a failure is silent and the empty result is returned.
  if (!report) return {};
  if (matches > 1) {
    error("KIV_SEM_AMBIGUOUS_SYMBOL", "ambiguous symbol", span, name);
  } else if (privateSeen) {
    error("KIV_SEM_SYMBOL_IS_PRIVATE", "symbol is private", span, name);
  } else {
    // The default context gets a code per kind, e.g. "KIV_SEM_UNKNOWN_EVENT"; any other context
    // gets "KIV_SEM_UNDEFINED_SYMBOL".
    const std::string code =
        isDefault(ctx) ? "KIV_SEM_UNKNOWN_" + upper(kindWord(kind)) : std::string("KIV_SEM_UNDEFINED_SYMBOL");
    error(code, fmt::format("undefined {}", kindWord(kind)), span, name);
  }
  return {};
}

// Returns the symbol, the context to record a usage against and whether access is allowed. The own
// context is allowed with no usage target; a public symbol of a direct dependency is allowed with
// its context as target; a private one is reported as private; anything else as undefined. The
// symbol comes back even when access is denied.
accessResult compiler::checkResolvedAccess(const symbolInfo* symbol, CtxId ctx, diagnostic::Pos span, bool report) {
  ctx = declContext(ctx);
  report = report && !emitting;
  if (symbol->Context == ctx) return {symbol, kNoCtx, true};
  if (dependsOn(ctx, symbol->Context)) {
    if (!symbol->Private) return {symbol, symbol->Context, true};
    if (report) error("KIV_SEM_SYMBOL_IS_PRIVATE", "symbol is private", span, fqn(*symbol));
    return {symbol, kNoCtx, false};
  }
  if (report) {
    const std::string code =
        isDefault(ctx) ? "KIV_SEM_UNKNOWN_" + upper(kindWord(symbol->Kind)) : std::string("KIV_SEM_UNDEFINED_SYMBOL");
    error(code, fmt::format("undefined {}", kindWord(symbol->Kind)), span, fqn(*symbol));
  }
  return {symbol, kNoCtx, false};
}

void compiler::requireInContext(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span) {
  // The result is dropped: only the diagnostics and any recorded usage matter here.
  resolve(kind, name, ctx, span, true);
}

ir::SymbolIR compiler::symbolIR(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span) const {
  ctx = declContext(ctx);
  ir::SymbolIR out;
  std::string_view visibility = "public";
  // Visibility comes from the declaration registered first under this context, kind and name, so a
  // later duplicate takes its visibility; with none registered it stays "public".
  if (const symbolInfo* first = lookup(ctx, kind, name)) visibility = first->visibility();
  std::string qualified = symbolIdentity(ctx, name);
  // The id is the kind word and the qualified name, e.g. "shape:sales.Order"; two duplicates
  // therefore share one id.
  out.ID.reserve(kindWord(kind).size() + 1 + qualified.size());
  out.ID.append(kindWord(kind)).push_back(':');
  out.ID.append(qualified);
  out.Name = std::string(name);
  out.FullyQualifiedName = std::move(qualified);
  out.Kind = std::string(kindWord(kind));
  out.Context = contextText(ctx);
  out.Visibility = std::string(visibility);
  out.Declared = positionText(span);
  return out;
}

}  // namespace kiv::compiler
