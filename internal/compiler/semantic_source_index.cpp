// The semantic source index: its build from one parse of the sources and its
// queries.
//
// The build makes a declaration entry for every declaration, then asks, for
// each semantic identifier once, which declaration the word at its name
// resolves to (the target of that identifier's reference search). The uses
// of all targets come from one walk over the syntax tree, each use filed
// under the target it leads to, so every search costs only its own uses.
// Each use found is linked by identifier to a declaration and becomes a
// reference entry, or becomes an unsupported text, once for every search
// that finds it.
//
// Entries are compact records whose texts view the sources, the syntax
// tree's arenas (both kept by the index) or the index's own text store;
// queries hand out owned copies.
#include "internal/compiler/semantic_source_index.h"

#include "internal/compiler/compiler.h"
#include "internal/compiler/source_workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>
#include <unordered_set>

#include "internal/text/text.h"

namespace kiv::compiler {

std::string_view entryKindWord(entryKind kind) {
  // These words are also the first field of every semantic identifier built by identifier() and
  // rebuilt in link(), so renaming one changes every identifier of that kind. A value outside the
  // switch gives an empty word.
  switch (kind) {
    case entryKind::Context: return "context";
    case entryKind::Shape: return "shape";
    case entryKind::Measure: return "measure";
    case entryKind::Actor: return "actor";
    case entryKind::Event: return "event";
    case entryKind::Effect: return "effect";
    case entryKind::Policy: return "policy";
    case entryKind::Capability: return "capability";
    case entryKind::Intent: return "intent";
    case entryKind::Outcome: return "outcome";
    case entryKind::Rule: return "rule";
    case entryKind::Lifecycle: return "lifecycle";
    case entryKind::LifecycleStep: return "lifecycleStep";
  }
  return "";
}

// --- the workspace ---------------------------------------------------------------

sourceWorkspace::sourceWorkspace(const std::vector<SourceFile>& s) : sources(s) {
  // Diagnostics go to a local bag and are discarded; parsing and indexing run once here, and the
  // table keeps the parsed program.
  diagnostic::Bag dropped;  // the index reports nothing
  ast::Program parsed;
  parseSourcesInto(sources, parsed, dropped);
  table = indexProgram(std::move(parsed), dropped);

  // Tokens are stored per source index. For a path given more than once, firstSource keeps the
  // first index, since try_emplace never overwrites, and lastSource the last, since assignment
  // does; wordSource and nameSource read these respectively.
  tokens.reserve(sources.size());
  for (uint32_t i = 0; i < sources.size(); ++i) {
    tokens.push_back(lexSource(sources[i].Text));
    firstSource.try_emplace(sources[i].Path, i);
    lastSource[sources[i].Path] = i;
  }

  const ast::Program& p = table->program;
  // Maps each syntax-tree context segment to a table context, defaulting to the default context. A
  // parent is followed only from an earlier segment; no parent, or a parent at or after the
  // segment's own index, counts as context 0. A name missing from the table or a child missing
  // under its parent leaves the default.
  rawContext.assign(p.ContextNames.size(), table->defaultContext);
  for (size_t i = 0; i < p.ContextNames.size(); ++i) {
    const ast::ContextSegment& seg = p.ContextNames[i];
    const CtxId parent = seg.Parent == ast::kNoContext || seg.Parent >= i ? 0 : rawContext[seg.Parent];
    const NameId id = table->names.find(seg.Segment);
    if (id == kNoName) continue;
    const auto it = table->contextChildren.find(pairKey(parent, id));
    if (it != table->contextChildren.end()) rawContext[i] = it->second;
  }

  // A stable sort by line keeps declaration order among entries that start on the same line.
  auto byLine = [](auto& table) {
    for (auto& [path, lines] : table) {
      std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  };
  for (uint32_t i = 0; i < p.Capabilities.size(); ++i) {
    const ast::CapabilityDecl& cap = p.Capabilities[i];
    capabilityLines[p.fileName(cap.Span.File)].emplace_back(cap.Span.Line, i);
    for (uint32_t o = 0; o < cap.Outcomes.size(); ++o) {
      // For duplicate outcome names in one capability the first one keeps the key.
      firstOutcome.try_emplace(pairKey(i, nameId(cap.Outcomes[o].Name)), o);
    }
  }
  for (uint32_t i = 0; i < p.Contexts.size(); ++i) {
    const ast::ContextDecl& c = p.Contexts[i];
    contextLines[p.fileName(c.Span.File)].emplace_back(c.Span.Line, i);
    // Each table context keeps its first context declaration; a name index outside rawContext is
    // skipped.
    if (c.Name < rawContext.size()) firstContextDecl.try_emplace(rawContext[c.Name], i);
  }
  byLine(capabilityLines);
  byLine(contextLines);
}

const sourceTokens* sourceWorkspace::wordSource(std::string_view path) const {
  const auto it = firstSource.find(path);
  return it == firstSource.end() ? nullptr : &tokens[it->second];
}

const sourceTokens* sourceWorkspace::nameSource(std::string_view path) const {
  const auto it = lastSource.find(path);
  return it == lastSource.end() ? nullptr : &tokens[it->second];
}

NameId sourceWorkspace::nameId(std::string_view s) {
  // Names the table does not know get ids offset by the table's name count, so they can never
  // collide with the table's own ids.
  const NameId known = table->names.find(s);
  if (known != kNoName) return known;
  return static_cast<NameId>(table->names.size()) + ownNames.intern(s);
}

const ast::OutcomeDecl* sourceWorkspace::outcomeOf(uint32_t capability, std::string_view name) const {
  // Looks up without interning: a name unknown to both the table and the workspace's own names
  // cannot be a declared outcome and gives nullptr. Duplicate outcome names give the first
  // declared.
  NameId id = table->names.find(name);
  if (id == kNoName) {
    const NameId own = ownNames.find(name);
    if (own == kNoName) return nullptr;
    id = static_cast<NameId>(table->names.size()) + own;
  }
  const auto it = firstOutcome.find(pairKey(capability, id));
  return it == firstOutcome.end() ? nullptr : &program().Capabilities[capability].Outcomes[it->second];
}

std::string_view sourceWorkspace::lifecycleName(const ast::CapabilityDecl& capability) const {
  // An absent lifecycle and an empty name both give the default, which is also the name lifecycle
  // uses are keyed by.
  if (capability.Lifecycle && !capability.Lifecycle->Name.empty()) return capability.Lifecycle->Name;
  return "Lifecycle";
}

namespace {

constexpr uint32_t kNoToken = 0xFFFFFFFFu;

// The first word on the line spelling `name`, at or after `column`, else
// anywhere on the line; never the token `skip`.
uint32_t findName(const sourceTokens& src, std::pair<uint32_t, uint32_t> line, std::string_view name,
                  uint32_t column, uint32_t skip) {
  // line is a half-open range of token indexes. Example: with Payment at columns 7 and 18, a
  // column of 1 gives the one at 7, 10 gives the one at 18, and 20, past both, falls back to the
  // one at 7.
  uint32_t anywhere = kNoToken;
  for (uint32_t i = line.first; i < line.second; ++i) {
    const lexer::Token& t = src.tokens[i];
    if (i == skip || t.kind() != lexer::Kind::Ident || src.tokens.text(t) != name) continue;
    if (t.Column >= column) return i;
    if (anywhere == kNoToken) anywhere = i;
  }
  return anywhere;
}

}  // namespace

nameRangeResult nameRange(const sourceWorkspace& ws, diagnostic::Pos pos, std::string_view name,
                          std::string_view holderName) {
  // Reads the tokens of the last source given for the position's path.
  const sourceTokens* src = ws.nameSource(ws.path(pos));
  if (src != nullptr && !name.empty()) {
    const auto line = src->line(pos.Line);
    // A type written after the name of the element holding it never takes
    // that name's word (event Payment is Payment).
    const uint32_t skip = holderName.empty() ? kNoToken : findName(*src, line, holderName, pos.Column, kNoToken);
    // Example: on "event Payment is Payment" with holder Payment and a position at or before
    // column 7, the holder search takes column 7, so the type search skips it and lands on column
    // 18.
    const uint32_t t = findName(*src, line, name, pos.Column, skip);
    if (t != kNoToken) {
      const uint32_t column = src->tokens[t].Column;
      // The end column counts runes, not bytes, so a name with multibyte characters spans one
      // column per character.
      return {pos.Line, column, column + static_cast<uint32_t>(text::runeCount(name)), true};
    }
  }
  // Without a matching word the range is one column at the position itself, marked not found;
  // rankedBefore then puts such references last.
  return {pos.Line, pos.Column, pos.Column + 1, false};
}

// --- the index ---------------------------------------------------------------------

namespace {

// Texts that never move once stored.
class textStore {
 public:
  std::string_view add(std::initializer_list<std::string_view> parts) {
    // Concatenates all parts into one contiguous run and returns a view of it; an all-empty input
    // stores nothing and returns an empty view. Chunks are never freed or reallocated, so earlier
    // views stay valid. When the current chunk lacks room its tail is abandoned and a new chunk of
    // 65536 bytes, or n if larger, starts; with 65530 of 65536 used, adding 10 bytes opens a new
    // chunk.
    size_t n = 0;
    for (const auto p : parts) n += p.size();
    if (n == 0) return {};
    if (used_ + n > capacity_) {
      capacity_ = std::max<size_t>(n, size_t{1} << 16);
      chunks_.emplace_back(new char[capacity_]);
      used_ = 0;
    }
    char* out = chunks_.back().get() + used_;
    size_t at = 0;
    for (const auto p : parts) {
      if (!p.empty()) std::memcpy(out + at, p.data(), p.size());
      at += p.size();
    }
    used_ += n;
    return {out, n};
  }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0, capacity_ = 0;
};

// One declaration or reference. Its texts view the sources, the syntax-tree arenas or the text
// store, all held by Data, so a record must not outlive its Data.
struct indexRecord {
  std::string_view name;
  std::string_view id;         // SemanticID (and TargetSemanticID of a reference)
  std::string_view parent;     // ParentSemanticID
  std::string_view container;  // ContainerContext
  uint32_t file = 0;           // the first file id with this path
  // line and column are where the declaration or use stands; nameLine through nameEnd is the
  // matched name word, which position queries test against.
  uint32_t line = 0, column = 0;
  uint32_t nameLine = 0, nameColumn = 0, nameEnd = 0;
  uint32_t target = 0;  // a reference: the declaration entry it is linked to
  entryKind kind = entryKind::Shape;
  bool reference = false;
  bool nameFound = false;
};

// Member kinds carry a parent identifier, a capability or, for steps, a lifecycle, and are linked
// through their holder or the members table.
bool isMemberKind(entryKind k) {
  return k == entryKind::Intent || k == entryKind::Outcome || k == entryKind::Rule || k == entryKind::Lifecycle ||
         k == entryKind::LifecycleStep;
}

}  // namespace

struct SemanticSourceIndex::Data {
  std::shared_ptr<const std::vector<SourceFile>> sources;
  std::vector<std::shared_ptr<ast::TextArena>> arenas;  // texts the syntax tree assembled
  std::vector<std::string> files;                        // file id - 1 -> path, sorted
  textStore store;
  std::vector<indexRecord> entries;                        // entry order
  // The keys view texts in store, so the map is only usable while the store that owns them lives
  // beside it.
  std::unordered_map<std::string_view, uint32_t> declarations;  // identifier -> entry
  // Sorted by declaration index and, within one, by reference index; the lower_bound in
  // ReferencesForPosition relies on both.
  std::vector<std::pair<uint32_t, uint32_t>> referencesByTarget;  // (declaration, reference), entry order
  // UnsupportedReasons expands each text into its count of copies.
  std::vector<std::pair<std::string, uint32_t>> unsupported;     // text, times found

  std::string_view fileOf(const indexRecord& r) const {
    // File id 0 or an id past the file list gives an empty path.
    return r.file >= 1 && r.file <= files.size() ? std::string_view(files[r.file - 1]) : std::string_view();
  }
  SemanticSourceRange nameRangeOf(const indexRecord& r) const {
    return SemanticSourceRange{std::string(fileOf(r)), r.nameLine, r.nameColumn, r.nameLine, r.nameEnd};
  }
  SemanticSourceEntry entry(uint32_t i) const;
  // The first file id of a path, or 0.
  uint32_t fileId(std::string_view path) const;
  // The entries of one file, or of one line of it.
  std::pair<uint32_t, uint32_t> fileRange(uint32_t file) const;
  std::optional<uint32_t> entryAt(std::string_view file, int64_t line, int64_t column) const;
};

SemanticSourceEntry SemanticSourceIndex::Data::entry(uint32_t i) const {
  const indexRecord& r = entries[i];
  SemanticSourceEntry e;
  e.File = std::string(fileOf(r));
  // Range is a single column at the record's position, while TokenRange is the matched name word.
  // A reference carries its declaration's identifier, so TargetSemanticID equals SemanticID, and
  // DeclarationLocation is the name range of the linked entry.
  e.Range = SemanticSourceRange{e.File, r.line, r.column, r.line, int64_t{r.column} + 1};
  e.TokenRange = nameRangeOf(r);
  e.Name = std::string(r.name);
  e.DisplayName = e.Name;
  e.Kind = std::string(entryKindWord(r.kind));
  e.KindId = r.kind;
  e.Role = std::string(r.reference ? kRoleReference : kRoleDeclaration);
  e.IsReference = r.reference;
  e.SemanticID = std::string(r.id);
  if (r.reference) {
    e.TargetSemanticID = e.SemanticID;
    e.DeclarationLocation = nameRangeOf(entries[r.target]);
  }
  e.ParentSemanticID = std::string(r.parent);
  e.ContainerContext = std::string(r.container);
  e.NameFound = r.nameFound;
  return e;
}

uint32_t SemanticSourceIndex::Data::fileId(std::string_view path) const {
  // Binary search over the file list, which assumes it sorted; ids are one-based, so a path equal
  // to the third file gives 3, and an absent path gives 0. With a repeated path the first copy's
  // id is returned.
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const std::string& f, std::string_view p) { return std::string_view(f) < p; });
  if (it == files.end() || *it != path) return 0;
  return static_cast<uint32_t>(it - files.begin()) + 1;
}

std::pair<uint32_t, uint32_t> SemanticSourceIndex::Data::fileRange(uint32_t file) const {
  // Relies on entries being sorted by file, as sortEntries leaves them; gives the half-open index
  // range of that file, empty when it has no entries.
  const auto lo = std::partition_point(entries.begin(), entries.end(),
                                       [&](const indexRecord& r) { return r.file < file; });
  const auto hi = std::partition_point(lo, entries.end(), [&](const indexRecord& r) { return r.file <= file; });
  return {static_cast<uint32_t>(lo - entries.begin()), static_cast<uint32_t>(hi - entries.begin())};
}

namespace {

// The query ranking of two entries covering one position: fallback
// references last, then the narrower name, a reference before a
// declaration, then entry order.
bool rankedBefore(const indexRecord& a, const indexRecord& b) {
  // Example: at a cursor covered by a seven-column declaration name and a five-column reference,
  // the reference wins; a reference whose word was not found loses to both. The final tie-break
  // matches entryLess's order.
  const bool fa = a.reference && !a.nameFound, fb = b.reference && !b.nameFound;
  if (fa != fb) return fb;
  const uint32_t wa = a.nameEnd - a.nameColumn, wb = b.nameEnd - b.nameColumn;
  if (wa != wb) return wa < wb;
  if (a.reference != b.reference) return a.reference;
  return std::tie(a.file, a.nameLine, a.nameColumn, a.id) < std::tie(b.file, b.nameLine, b.nameColumn, b.id);
}

}  // namespace

std::optional<uint32_t> SemanticSourceIndex::Data::entryAt(std::string_view path, int64_t line,
                                                           int64_t column) const {
  if (path.empty()) return std::nullopt;  // a range without a file covers nothing
  const uint32_t file = fileId(path);
  // Line numbers are one-based, so zero or negative lines match nothing.
  if (file == 0 || line < 1) return std::nullopt;
  const auto [begin, end] = fileRange(file);
  // Within a file, entries are ordered by nameLine, so this finds the first entry whose name
  // starts on the line and the loop scans only that line.
  const auto first = std::partition_point(entries.begin() + begin, entries.begin() + end,
                                          [&](const indexRecord& r) { return r.nameLine < line; });
  std::optional<uint32_t> best;
  for (auto it = first; it != entries.begin() + end && it->nameLine == line; ++it) {
    // Both ends are inclusive, so a cursor just past the last character, at nameEnd, still hits
    // the word.
    if (column < it->nameColumn || column > it->nameEnd) continue;
    const auto i = static_cast<uint32_t>(it - entries.begin());
    if (!best || rankedBefore(*it, entries[*best])) best = i;
  }
  return best;
}

// --- the build ---------------------------------------------------------------------

namespace {

class indexBuilder {
 public:
  // ws_ parses the sources here; c_ refers into ws_'s table, which works only because ws_ is
  // declared before c_. The workspace lives only as long as the builder.
  indexBuilder(SemanticSourceIndex::Data& d) : d_(d), ws_(*d.sources), c_(*ws_.table) {}

  // Order matters: declarations must exist and be mapped by identifier before references can link
  // to them, and the sort runs last because it renumbers the indexes references and the map hold.
  void build() {
    const ast::Program& p = ws_.program();
    d_.files = p.Files;
    canonical_.assign(p.Files.size() + 1, 0);
    for (uint32_t id = 1; id <= p.Files.size(); ++id) {
      // Maps each file id to the first id of a run of equal adjacent paths. Example: files a, a, b
      // give 1, 1, 3 for ids 1, 2, 3, so entries from either copy of a share file 1.
      canonical_[id] = id > 1 && p.Files[id - 1] == p.Files[id - 2] ? canonical_[id - 1] : id;
    }
    // Keeping the arenas keeps the syntax-tree texts that records view alive after the builder and
    // its workspace are gone.
    for (const auto& arena : p.Arenas) d_.arenas.push_back(arena);

    addDeclarations();
    // When two declarations share an identifier, the later entry keeps it, since assignment
    // overwrites.
    for (uint32_t i = 0; i < d_.entries.size(); ++i) d_.declarations[d_.entries[i].id] = i;
    addReferences();
    addUnsupportedReferences();
    sortEntries();
  }

 private:
  SemanticSourceIndex::Data& d_;
  sourceWorkspace ws_;
  const SymbolTable& c_;
  std::vector<uint32_t> canonical_;  // file id -> first file id with its path
  std::unordered_map<CtxId, std::string_view> contextTexts_;
  std::vector<std::string_view> capabilityIds_;  // per capability

  std::string_view contextText(CtxId ctx) {
    // Each context's text is copied into the store once and cached; kNoCtx gives an empty text.
    if (ctx == kNoCtx) return {};
    auto [it, fresh] = contextTexts_.try_emplace(ctx);
    if (fresh) it->second = d_.store.add({c_.contextText(ctx)});
    return it->second;
  }

  std::string_view identifier(entryKind kind, std::string_view ctx, std::string_view parent, std::string_view name) {
    // Identifiers take the shape kind|context|parent|name, for example capability|billing||Charge
    // for a capability with no parent. link() rebuilds the same shape to look declarations up, so
    // both must change together.
    return d_.store.add({entryKindWord(kind), "|", ctx, "|", parent, "|", name});
  }

  // A position whose file id lies outside the known files gets file 0.
  uint32_t fileOf(diagnostic::Pos pos) const { return pos.File < canonical_.size() ? canonical_[pos.File] : 0; }

  std::string_view declare(entryKind kind, std::string_view name, std::string_view ctx, std::string_view parent,
                           std::string_view container, diagnostic::Pos pos) {
    indexRecord r;
    r.name = name;
    r.id = identifier(kind, ctx, parent, name);
    r.parent = parent;
    r.container = container;
    r.file = fileOf(pos);
    r.line = pos.Line;
    r.column = pos.Column;
    // Declarations match their name word without a holder, so the first matching word at or after
    // the position is taken.
    const nameRangeResult n = nameRange(ws_, pos, name);
    r.nameLine = n.line;
    r.nameColumn = n.column;
    r.nameEnd = n.endColumn;
    r.nameFound = n.found;
    r.kind = kind;
    d_.entries.push_back(r);
    return r.id;
  }

  void addDeclarations() {
    const ast::Program& p = ws_.program();
    // The reserved count equals the number of declare calls below.
    size_t count = p.Contexts.size() + p.Shapes.size() + p.Measures.size() + p.Actors.size() + p.Events.size() +
                   p.Effects.size() + p.Policies.size();
    for (const auto& cap : p.Capabilities) {
      count += 1 + cap.Intents.size() + cap.Outcomes.size() + cap.Rules.size() +
               (cap.Lifecycle ? 1 + cap.Lifecycle->Steps.size() : 0);
    }
    d_.entries.reserve(count);
    auto raw = [&](ast::ContextRef ref) { return ref < ws_.rawContext.size() ? ws_.rawContext[ref] : kNoCtx; };
    // A context's own full text is both its name and its container, and its parent's text stands
    // in the context field of its identifier.
    for (const auto& c : p.Contexts) {
      const std::string_view parent = c.Parent == ast::kNoContext ? std::string_view() : contextText(raw(c.Parent));
      const std::string_view name = contextText(raw(c.Name));
      declare(entryKind::Context, name, parent, {}, name, c.Span);
    }
    auto top = [&](entryKind kind, const auto& decls) {
      for (const auto& decl : decls) {
        const std::string_view ctx = contextText(ws_.ctxOf(decl.Meta.ContextName));
        declare(kind, decl.Name, ctx, {}, ctx, decl.Span);
      }
    };
    top(entryKind::Shape, p.Shapes);
    top(entryKind::Measure, p.Measures);
    top(entryKind::Actor, p.Actors);
    top(entryKind::Event, p.Events);
    top(entryKind::Effect, p.Effects);
    top(entryKind::Policy, p.Policies);
    // Indexed like program.Capabilities, so link() can turn a use's holder index into that
    // capability's identifier.
    capabilityIds_.reserve(p.Capabilities.size());
    for (const auto& cap : p.Capabilities) {
      const std::string_view ctx = contextText(ws_.ctxOf(cap.Meta.ContextName));
      const std::string_view id = declare(entryKind::Capability, cap.Name, ctx, {}, ctx, cap.Span);
      capabilityIds_.push_back(id);
      for (const auto& i : cap.Intents) declare(entryKind::Intent, i.Name, ctx, id, ctx, i.Span);
      for (const auto& o : cap.Outcomes) declare(entryKind::Outcome, o.Name, ctx, id, ctx, o.Span);
      for (const auto& r : cap.Rules) declare(entryKind::Rule, r.Name, ctx, id, ctx, r.Span);
      if (cap.Lifecycle) {
        // The lifecycle is declared under its effective name, the default when unnamed, and its
        // steps take the lifecycle's identifier as parent.
        const std::string_view lc =
            declare(entryKind::Lifecycle, ws_.lifecycleName(cap), ctx, id, ctx, cap.Lifecycle->Span);
        for (const auto& s : cap.Lifecycle->Steps) declare(entryKind::LifecycleStep, s.Name, ctx, lc, ctx, s.Span);
      }
    }
  }

  // Entry order of two records before the final sort.
  bool entryLess(const indexRecord& a, const indexRecord& b) const {
    // Orders by file, name line, name column, then identifier text, so entries on one word keep a
    // fixed order whatever the insertion order.
    return std::tie(a.file, a.nameLine, a.nameColumn, a.id) < std::tie(b.file, b.nameLine, b.nameColumn, b.id);
  }

  // times counts the identifiers whose search leads to one target; group is a dense number given
  // in the order targets are first seen.
  struct search {
    uint32_t times = 0;
    uint32_t group = 0;
  };

  void addReferences() {
    // The target of each identifier's search, and how many searches lead
    // to each target.
    std::unordered_map<targetKey, search, targetKeyHash> searches;
    for (const auto& [id, index] : d_.declarations) {
      const indexRecord& e = d_.entries[index];
      // Each declaration's target is found by the same query as a cursor on its name word, so a
      // declaration whose word was not found is searched from its fallback position.
      const auto target = definitionAt(ws_, d_.fileOf(e), e.nameLine, e.nameColumn);
      if (!target) continue;
      auto [it, fresh] = searches.try_emplace(target->key);
      if (fresh) it->second.group = static_cast<uint32_t>(searches.size() - 1);
      ++it->second.times;
    }
    // When no declaration resolves to a target, no use could be linked, so the walk is skipped.
    if (searches.empty()) return;

    std::vector<useSite> uses;
    uses.reserve(d_.entries.size() * 2);
    collectUses(ws_, uses);
    d_.entries.reserve(d_.entries.size() + uses.size());
    // The uses of each searched target, one per position (the first in walk
    // order), by position.
    struct found {
      uint32_t group, file, line, column, use;
    };
    std::vector<found> order;
    order.reserve(uses.size());
    for (uint32_t i = 0; i < uses.size(); ++i) {
      const auto it = searches.find(uses[i].key);
      // Only uses of searched targets that have a file are kept.
      if (it == searches.end() || ws_.path(uses[i].pos).empty()) continue;
      const diagnostic::Pos pos = uses[i].pos;
      order.push_back(found{it->second.group, fileOf(pos), pos.Line, pos.Column, i});
    }
    // Sorting by group then position puts repeats of one target at one position side by side, the
    // lowest use index, earliest in walk order, first; the loop below keeps only that one.
    std::sort(order.begin(), order.end(), [](const found& a, const found& b) {
      return std::tie(a.group, a.file, a.line, a.column, a.use) < std::tie(b.group, b.file, b.line, b.column, b.use);
    });

    std::unordered_set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, seenHash> seen;
    std::string scratch;
    for (size_t k = 0; k < order.size(); ++k) {
      const found& f = order[k];
      if (k > 0) {
        const found& g = order[k - 1];
        if (g.group == f.group && g.file == f.file && g.line == f.line && g.column == f.column) continue;
      }
      const useSite& u = uses[f.use];
      // times passes on how many searches found this use, so a failed link is reported once per
      // search.
      const uint32_t times = searches.find(u.key)->second.times;
      link(u, times, seen, scratch);
    }
  }

  struct seenHash {
    size_t operator()(const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>& k) const noexcept {
      const auto [a, b, c, d] = k;
      // Folds the four fields into two pair keys before hashing.
      return pairHash{}(pairKey(a, b) * 31 + pairKey(c, d));
    }
  };

  // (kind, container, name) -> the first member declaration in entry order.
  std::unordered_map<std::string, uint32_t> members_;
  // Built lazily, on the first member use its holder cannot settle.
  bool membersBuilt_ = false;

  static std::string memberKey(entryKind kind, std::string_view container, std::string_view name) {
    std::string key;
    key.reserve(container.size() + name.size() + 3);
    // The kind byte leads and a NUL ends the container, so a container and name cannot run
    // together into another pair's key.
    key.push_back(static_cast<char>(kind));
    key.append(container).push_back('\0');
    key.append(name);
    return key;
  }

  void buildMemberTable() {
    membersBuilt_ = true;
    for (uint32_t i = 0; i < d_.entries.size(); ++i) {
      const indexRecord& r = d_.entries[i];
      if (!isMemberKind(r.kind)) continue;
      auto [it, fresh] = members_.try_emplace(memberKey(r.kind, r.container, r.name), i);
      // Duplicates are settled by entryLess, so the member earliest by file and position wins
      // rather than the first inserted.
      if (!fresh && entryLess(r, d_.entries[it->second])) it->second = i;
    }
  }

  // Whether a capability declares a member of this kind and name.
  bool declares(uint32_t capability, entryKind kind, std::string_view name) const {
    // Only outcomes and lifecycles are checked against the capability; other member kinds always
    // fall back to the members table.
    const ast::CapabilityDecl& cap = ws_.program().Capabilities[capability];
    if (kind == entryKind::Outcome) return ws_.outcomeOf(capability, name) != nullptr;
    if (kind == entryKind::Lifecycle) return cap.Lifecycle && ws_.lifecycleName(cap) == name;
    return false;
  }

  void link(const useSite& u, uint32_t times, std::unordered_set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, seenHash>& seen,
            std::string& scratch) {
    const std::string_view ctx = contextText(u.ctx);
    std::string_view parent;
    // Only member kinds carry a parent; for other kinds it stays empty, matching how
    // addDeclarations declared them.
    if (isMemberKind(u.kind)) {
      // The member of the capability the use names; else the first of that
      // kind and name in the use's context.
      if (u.holder != useSite::kNone && declares(u.holder, u.kind, u.name)) {
        parent = capabilityIds_[u.holder];
      } else {
        if (!membersBuilt_) buildMemberTable();
        const auto it = members_.find(memberKey(u.kind, ctx, u.name));
        // With no member of that kind and name in the use's context the parent stays empty, and
        // the lookup below then fails.
        if (it != members_.end()) parent = d_.entries[it->second].parent;
      }
    }
    scratch.clear();
    // Example: an outcome Paid held by capability Charge in context billing builds
    // outcome|billing|capability|billing||Charge|Paid.
    scratch.append(entryKindWord(u.kind)).append("|").append(ctx).append("|").append(parent).append("|").append(u.name);
    const auto target = d_.declarations.find(scratch);
    if (target == d_.declarations.end()) {
      // An unlinked use becomes a text counted once for each search that found it.
      d_.unsupported.emplace_back(fmt::format("unsupported reference kind {} for {}", entryKindWord(u.kind), u.name),
                                  times);
      return;
    }
    const nameRangeResult n = nameRange(ws_, u.pos, u.name, u.holderName);
    const uint32_t file = fileOf(u.pos);
    // Different uses landing on the same word of the same declaration make one reference entry;
    // the first linked wins.
    if (!seen.emplace(target->second, file, n.line, n.column).second) return;
    const indexRecord& decl = d_.entries[target->second];
    indexRecord r;
    r.name = u.name;
    r.id = decl.id;
    r.parent = decl.parent;
    // container is the use's own context, which may differ from the declaration's.
    r.container = ctx;
    r.file = file;
    r.line = u.pos.Line;
    r.column = u.pos.Column;
    r.nameLine = n.line;
    r.nameColumn = n.column;
    r.nameEnd = n.endColumn;
    r.nameFound = n.found;
    r.target = target->second;
    r.kind = u.kind;
    r.reference = true;
    d_.entries.push_back(r);
  }

  void addUnsupportedReferences() {
    for (const auto& cap : ws_.program().Capabilities) {
      for (const auto& rule : cap.Rules) {
        // Each rule with a non-blank expression is reported once, by its capability's context text
        // and its name; the expression itself is not searched for uses.
        if (text::trimSpace(rule.Expression).empty()) continue;
        d_.unsupported.emplace_back(fmt::format("unsupported reference kind rule expression in {}.{}",
                                                contextText(ws_.ctxOf(cap.Meta.ContextName)), rule.Name),
                                    1);
      }
    }
  }

  void sortEntries() {
    std::vector<uint32_t> order(d_.entries.size());
    std::iota(order.begin(), order.end(), 0u);
    // A stable sort on entryLess; moved then maps each old index to its new one so reference
    // targets and the identifier map can be renumbered.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return entryLess(d_.entries[a], d_.entries[b]); });
    std::vector<uint32_t> moved(order.size());
    std::vector<indexRecord> sorted;
    sorted.reserve(order.size());
    for (uint32_t k = 0; k < order.size(); ++k) {
      moved[order[k]] = k;
      sorted.push_back(d_.entries[order[k]]);
    }
    d_.entries = std::move(sorted);
    for (auto& r : d_.entries) {
      if (r.reference) r.target = moved[r.target];
    }
    for (auto& [id, index] : d_.declarations) index = moved[index];
    // References are listed in the new entry order, and the stable sort by target keeps that order
    // within each target, so the pairs end up sorted on both fields.
    for (uint32_t i = 0; i < d_.entries.size(); ++i) {
      if (d_.entries[i].reference) d_.referencesByTarget.emplace_back(d_.entries[i].target, i);
    }
    std::stable_sort(d_.referencesByTarget.begin(), d_.referencesByTarget.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
};

}  // namespace

SemanticSourceIndex::SemanticSourceIndex() : d_(std::make_unique<Data>()) {}
SemanticSourceIndex::~SemanticSourceIndex() = default;
SemanticSourceIndex::SemanticSourceIndex(SemanticSourceIndex&&) noexcept = default;
SemanticSourceIndex& SemanticSourceIndex::operator=(SemanticSourceIndex&&) noexcept = default;

SemanticSourceIndex NewSemanticSourceIndex(std::vector<SourceFile> sources) {
  SemanticSourceIndex index;
  index.d_->sources = std::make_shared<const std::vector<SourceFile>>(std::move(sources));
  // No sources means no build, and every query then finds nothing.
  if (index.d_->sources->empty()) return index;
  indexBuilder(*index.d_).build();
  return index;
}

// --- queries -----------------------------------------------------------------------

size_t SemanticSourceIndex::size() const { return d_->entries.size(); }

const std::vector<SourceFile>& SemanticSourceIndex::Sources() const {
  static const std::vector<SourceFile> none;
  // An index without sources returns a shared empty list.
  return d_->sources ? *d_->sources : none;
}

std::optional<SemanticSourceEntry> SemanticSourceIndex::EntryAtPosition(std::string_view file, int64_t line,
                                                                        int64_t column) const {
  const auto i = d_->entryAt(file, line, column);
  if (!i) return std::nullopt;
  return d_->entry(*i);
}

std::optional<SemanticSourceEntry> SemanticSourceIndex::DefinitionForPosition(std::string_view file, int64_t line,
                                                                              int64_t column) const {
  const auto i = d_->entryAt(file, line, column);
  if (!i) return std::nullopt;
  // A declaration at the position is its own definition, except an intent, which gives none; a
  // reference leads to the declaration holding its identifier.
  const indexRecord& r = d_->entries[*i];
  if (!r.reference) {
    if (r.kind == entryKind::Intent) return std::nullopt;
    return d_->entry(*i);
  }
  const auto it = d_->declarations.find(r.id);
  if (it == d_->declarations.end()) return std::nullopt;
  return d_->entry(it->second);
}

std::vector<SemanticSourceEntry> SemanticSourceIndex::ReferencesForPosition(std::string_view file, int64_t line,
                                                                            int64_t column,
                                                                            bool includeDeclaration) const {
  std::vector<SemanticSourceEntry> out;
  const auto i = d_->entryAt(file, line, column);
  if (!i) return out;
  // Works from a declaration or a reference, since both carry the declaration's identifier; the
  // declaration comes first when asked for, then its references in entry order.
  const auto decl = d_->declarations.find(d_->entries[*i].id);
  if (decl == d_->declarations.end()) return out;
  if (includeDeclaration) out.push_back(d_->entry(decl->second));
  const auto& refs = d_->referencesByTarget;
  // Pairing with 0 finds the first reference of this declaration, since no reference index is
  // below 0.
  auto it = std::lower_bound(refs.begin(), refs.end(), std::make_pair(decl->second, 0u));
  for (; it != refs.end() && it->first == decl->second; ++it) out.push_back(d_->entry(it->second));
  return out;
}

bool fuzzySourceMatch(std::string_view query, std::string_view candidate) {
  // Matches a substring, or else the query's runes in order with gaps. Example: pmt against
  // payment matches p, then m, then t. An empty query always matches.
  if (candidate.find(query) != std::string_view::npos) return true;
  size_t q = 0;
  for (size_t c = 0; c < candidate.size() && q < query.size();) {
    const text::Decoded cr = text::decodeRune(candidate, c);
    const text::Decoded qr = text::decodeRune(query, q);
    if (cr.rune == qr.rune) q += static_cast<size_t>(qr.width);
    c += static_cast<size_t>(cr.width);
  }
  return q >= query.size();
}

std::vector<SemanticSourceEntry> SemanticSourceIndex::SymbolsForWorkspace(std::string_view query) const {
  // The query is trimmed and lowered, and names are lowered too, so matching ignores case; an
  // empty query lists every declaration in entry order.
  const std::string q = text::toLower(text::trimSpace(query));
  std::vector<SemanticSourceEntry> out;
  std::string lowered;
  for (uint32_t i = 0; i < d_->entries.size(); ++i) {
    const indexRecord& r = d_->entries[i];
    if (r.reference) continue;
    if (!q.empty()) {
      lowered = text::toLower(r.name);  // the display name is the name
      if (!fuzzySourceMatch(q, lowered)) continue;
    }
    out.push_back(d_->entry(i));
  }
  return out;
}

std::vector<SemanticSourceEntry> SemanticSourceIndex::SymbolsForDocument(std::string_view file) const {
  std::vector<SemanticSourceEntry> out;
  const uint32_t id = d_->fileId(file);
  // An unknown path gives no symbols; otherwise the file's declarations come in entry order,
  // references left out.
  if (id == 0) return out;
  const auto [begin, end] = d_->fileRange(id);
  for (uint32_t i = begin; i < end; ++i) {
    if (!d_->entries[i].reference) out.push_back(d_->entry(i));
  }
  return out;
}

std::optional<SemanticSourceEntry> SemanticSourceIndex::Declaration(std::string_view semanticID) const {
  const auto it = d_->declarations.find(semanticID);
  if (it == d_->declarations.end()) return std::nullopt;
  return d_->entry(it->second);
}

std::vector<SemanticSourceEntry> SemanticSourceIndex::Entries() const {
  std::vector<SemanticSourceEntry> out;
  out.reserve(d_->entries.size());
  for (uint32_t i = 0; i < d_->entries.size(); ++i) out.push_back(d_->entry(i));
  return out;
}

std::vector<std::string> SemanticSourceIndex::UnsupportedReasons() const {
  std::vector<std::string> out;
  size_t n = 0;
  // Each text appears as many times as it was counted, and the whole list is sorted, so its order
  // does not follow discovery.
  for (const auto& [text, times] : d_->unsupported) n += times;
  out.reserve(n);
  for (const auto& [text, times] : d_->unsupported) out.insert(out.end(), times, text);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kiv::compiler
