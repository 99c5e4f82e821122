// Definition lookup by position: the word under a position, the kind of
// symbol its preceding words ask for, the capability or context in force at
// its line, and the declaration it names under the compiler's own
// resolution rules.
#include <algorithm>
#include <array>

#include "internal/compiler/semantic_source_index.h"
#include "internal/compiler/source_workspace.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// The Shape through Capability entry kinds sit one above the matching SymbolKind values. These
// three helpers rely on that layout.
bool isSymbolKind(entryKind k) { return k >= entryKind::Shape && k <= entryKind::Capability; }
SymbolKind symbolKindOf(entryKind k) { return static_cast<SymbolKind>(static_cast<uint8_t>(k) - 1); }
entryKind entryKindOf(SymbolKind k) { return static_cast<entryKind>(static_cast<uint8_t>(k) + 1); }

// The kind of symbol the words before token `index` ask for: w1, w2 and w3
// are the first three words before it, line ends and punctuation skipped.
std::optional<entryKind> referenceKind(const lexer::Tokens& tokens, uint32_t index) {
  // Unfilled slots stay empty and match no keyword. The tests below run in order, so the first
  // match wins.
  std::array<std::string_view, 3> w{};
  size_t found = 0;
  // Only identifier tokens count, so line ends and punctuation are skipped. The scan stops at the
  // start of the file or after three words.
  for (uint32_t i = index; i > 0 && found < w.size();) {
    --i;
    if (tokens[i].kind() == lexer::Kind::Ident) w[found++] = tokens.text(tokens[i]);
  }
  const std::string_view w1 = w[0], w2 = w[1], w3 = w[2];
  if (w1 == "shape") return entryKind::Shape;
  if (w1 == "measure") return entryKind::Measure;
  if (w1 == "context") return entryKind::Context;
  if (w1 == "emits" || w1 == "event") return entryKind::Event;
  if (w1 == "outcome" || w1 == "then") return entryKind::Outcome;
  if (w1 == "effect" || w2 == "effect") return entryKind::Effect;
  if (w1 == "policy" || w2 == "policy") return entryKind::Policy;
  if (w1 == "capability" || w2 == "capability") return entryKind::Capability;
  if (w1 == "lifecycle") return entryKind::Lifecycle;
  // Both branches match "depends on X", where w1 is "on" and w2 is "depends", and also "depends
  // X".
  if ((w1 == "on" && w2 == "depends") || w1 == "depends") return entryKind::Context;
  // For example, in "outcome Done from Approve" the word Approve has w1 "from", w2 "Done" and w3
  // "outcome", so it names a capability.
  if (w1 == "from" && (w2 == "event" || w2 == "outcome" || w3 == "event" || w3 == "outcome")) {
    return entryKind::Capability;
  }
  return std::nullopt;
}

// Context, Outcome and Lifecycle are not symbol kinds and give nothing here. The target's key
// takes the kind and context of the symbol found, not the context searched from.
std::optional<definitionTarget> lookupSymbol(sourceWorkspace& ws, entryKind kind, std::string_view word, CtxId ctx) {
  if (!isSymbolKind(kind)) return std::nullopt;
  const resolution r = ws.table->find(symbolKindOf(kind), word, ctx);
  if (!r.Found) return std::nullopt;
  const symbolInfo& s = *r.Symbol;
  return definitionTarget{targetKey{entryKindOf(s.Kind), s.Name, s.Context}, ws.table->nameText(s.Name), s.Span};
}

// The fallback of a word that no preceding word explains.
std::optional<definitionTarget> lookupAnyType(sourceWorkspace& ws, std::string_view word, CtxId ctx) {
  // The first kind that resolves wins. A name declared both as a shape and as an event therefore
  // leads to the shape.
  for (const entryKind k : {entryKind::Shape, entryKind::Measure, entryKind::Event, entryKind::Capability}) {
    if (auto t = lookupSymbol(ws, k, word, ctx)) return t;
  }
  return std::nullopt;
}

std::optional<definitionTarget> outcomeTarget(sourceWorkspace& ws, uint32_t capability, std::string_view word,
                                              CtxId ctx) {
  // Outcomes are looked up as members of this capability, not as symbols, and their key uses the
  // context passed in.
  const ast::OutcomeDecl* o = ws.outcomeOf(capability, word);
  if (o == nullptr) return std::nullopt;
  return definitionTarget{targetKey{entryKind::Outcome, ws.nameId(o->Name), ctx}, o->Name, o->Span};
}

std::optional<definitionTarget> definitionInCapability(sourceWorkspace& ws, uint32_t capability,
                                                       const lexer::Tokens& tokens, uint32_t index, CtxId ctx) {
  const std::string_view w = tokens.text(tokens[index]);
  const ast::CapabilityDecl& cap = ws.program().Capabilities[capability];
  // A word whose preceding words name a kind is tried as that kind first. If that fails, it falls
  // through to any type and then to an outcome of the capability.
  if (const auto kind = referenceKind(tokens, index)) {
    if (*kind == entryKind::Outcome) {
      if (auto t = outcomeTarget(ws, capability, w, ctx)) return t;
    } else if (*kind == entryKind::Lifecycle) {
      // The word matches a named lifecycle by its name. An unnamed lifecycle matches only the word
      // "lifecycle" itself.
      if (cap.Lifecycle && (cap.Lifecycle->Name == w || (cap.Lifecycle->Name.empty() && w == "lifecycle"))) {
        const std::string_view name = ws.lifecycleName(cap);
        return definitionTarget{targetKey{entryKind::Lifecycle, ws.nameId(name), ctx}, name, cap.Lifecycle->Span};
      }
    } else if (auto t = lookupSymbol(ws, *kind, w, ctx)) {
      return t;
    }
  }
  if (auto t = lookupAnyType(ws, w, ctx)) return t;
  return outcomeTarget(ws, capability, w, ctx);
}

std::optional<definitionTarget> definitionByGlobalReference(sourceWorkspace& ws, const lexer::Tokens& tokens,
                                                            uint32_t index, CtxId ctx) {
  const std::string_view w = tokens.text(tokens[index]);
  const auto kind = referenceKind(tokens, index);
  // A context resolves to its first declaration. The declaration is attached so that DefinitionAt
  // can report its parent context rather than the key's kNoCtx.
  if (kind == entryKind::Context) {
    const CtxId node = ws.table->findContext(w);
    // An unknown context name is mapped to end() without searching the map.
    const auto it = node == kNoCtx ? ws.firstContextDecl.end() : ws.firstContextDecl.find(node);
    if (it == ws.firstContextDecl.end()) return std::nullopt;
    const ast::ContextDecl& decl = ws.program().Contexts[it->second];
    definitionTarget t{targetKey{entryKind::Context, ws.nameId(w), kNoCtx}, w, decl.Span};
    t.context = &decl;
    return t;
  }
  // Kinds that are not symbol kinds, such as outcome or lifecycle outside a capability, fall
  // through to the any-type search.
  if (kind) {
    if (auto t = lookupSymbol(ws, *kind, w, ctx)) return t;
  }
  return lookupAnyType(ws, w, ctx);
}

// The entry of `lines` (sorted by line, stable) that is last among those
// starting at or before `line`.
std::optional<uint32_t> lastAtOrBefore(const std::vector<std::pair<uint32_t, uint32_t>>& lines, int64_t line) {
  const auto it = std::upper_bound(lines.begin(), lines.end(), line,
                                   [](int64_t l, const std::pair<uint32_t, uint32_t>& e) { return l < e.first; });
  if (it == lines.begin()) return std::nullopt;
  return std::prev(it)->second;
}

}  // namespace

std::pair<uint32_t, uint32_t> sourceTokens::line(int64_t l) const {
  // lineStart is indexed by 1-based line and needs the next line's entry as the range end. Lines
  // outside it, including any past the last token's line, give the empty range {0, 0}.
  if (l < 1 || static_cast<uint64_t>(l) + 1 >= lineStart.size()) return {0, 0};
  return {lineStart[static_cast<size_t>(l)], lineStart[static_cast<size_t>(l) + 1]};
}

sourceTokens lexSource(std::string_view text) {
  sourceTokens out;
  diagnostic::Bag bag;  // lexical findings are not wanted here
  // File id 1 here matches the id passed to LexInto.
  bag.setFile(1, "");
  lexer::LexInto(out.tokens, bag, 1, text);
  const auto& list = out.tokens.List;
  const uint32_t lastLine = list.empty() ? 0 : list.back().Line;
  // There are lastLine + 2 entries, so the last line can read its end at lastLine + 1. The token
  // count marks lines that have no token yet.
  out.lineStart.assign(static_cast<size_t>(lastLine) + 2, static_cast<uint32_t>(list.size()));
  // lineStart[l] is the first token on line l or after it.
  for (size_t i = list.size(); i > 0; --i) out.lineStart[list[i - 1].Line] = static_cast<uint32_t>(i - 1);
  for (size_t l = out.lineStart.size() - 1; l > 0; --l) {
    out.lineStart[l - 1] = std::min(out.lineStart[l - 1], out.lineStart[l]);
  }
  return out;
}

// Only identifiers are matched. A column from the word's first character up to one past its last
// matches, so a cursor just after the word still finds it. For example, "Cents" at column 9
// matches columns 9 to 14.
std::optional<uint32_t> wordAt(const sourceTokens& src, int64_t line, int64_t column) {
  const auto [begin, end] = src.line(line);
  for (uint32_t i = begin; i < end; ++i) {
    const lexer::Token& t = src.tokens[i];
    if (t.kind() != lexer::Kind::Ident) continue;
    const int64_t c = t.Column;
    if (c > column) break;  // the words of a line come left to right
    // A word has no more code points than bytes.
    if (column - c > int64_t{t.length()}) continue;
    if (column <= c + static_cast<int64_t>(text::runeCount(src.tokens.text(t)))) return i;
  }
  return std::nullopt;
}

// A line counts as inside the capability that started last at or before it, until the next one
// starts. Capabilities have no end line here.
std::optional<uint32_t> capabilityAt(const sourceWorkspace& ws, std::string_view path, int64_t line) {
  const auto it = ws.capabilityLines.find(path);
  if (it == ws.capabilityLines.end()) return std::nullopt;
  return lastAtOrBefore(it->second, line);
}

// The default context is used when the file declares no context, or when the line comes before its
// first context declaration.
CtxId contextAt(const sourceWorkspace& ws, std::string_view path, int64_t line) {
  const auto it = ws.contextLines.find(path);
  if (it == ws.contextLines.end()) return ws.table->defaultContext;
  const auto decl = lastAtOrBefore(it->second, line);
  if (!decl) return ws.table->defaultContext;
  return ws.ctxOf(ws.program().Contexts[*decl].Name);
}

std::optional<definitionTarget> definitionAt(sourceWorkspace& ws, std::string_view path, int64_t line,
                                             int64_t column) {
  const sourceTokens* src = ws.wordSource(path);
  if (src == nullptr) return std::nullopt;
  const auto index = wordAt(*src, line, column);
  if (!index) return std::nullopt;
  CtxId ctx;
  // Inside a capability, the capability's own context is used. If the capability search fails, the
  // global search runs with that same context.
  if (const auto cap = capabilityAt(ws, path, line)) {
    ctx = ws.ctxOf(ws.program().Capabilities[*cap].Meta.ContextName);
    if (auto t = definitionInCapability(ws, *cap, src->tokens, *index, ctx)) return t;
  } else {
    ctx = contextAt(ws, path, line);
  }
  return definitionByGlobalReference(ws, src->tokens, *index, ctx);
}

// Lexes the first source with a matching path afresh on each call. An unknown path gives nullopt.
std::optional<std::string> TokenTextAt(const std::vector<SourceFile>& sources, std::string_view path, int64_t line,
                                       int64_t column) {
  for (const SourceFile& s : sources) {
    if (s.Path != path) continue;
    const sourceTokens src = lexSource(s.Text);
    const auto index = wordAt(src, line, column);
    if (!index) return std::nullopt;
    return std::string(src.tokens.text(src.tokens[*index]));
  }
  return std::nullopt;
}

// A fresh workspace is built from all sources on each call. Contexts are reported with their
// parent's name, and other targets with the text of their key's context.
std::optional<DefinitionLocation> DefinitionAt(const std::vector<SourceFile>& sources, std::string_view path,
                                               int64_t line, int64_t column) {
  sourceWorkspace ws(sources);
  const auto t = definitionAt(ws, path, line, column);
  if (!t) return std::nullopt;
  DefinitionLocation out;
  out.Kind = std::string(entryKindWord(t->key.kind));
  out.Name = std::string(t->name);
  out.Context = t->context != nullptr ? ws.program().contextName(t->context->Parent) : ws.table->contextText(t->key.ctx);
  out.Span = ws.program().span(t->pos);
  return out;
}

}  // namespace kiv::compiler
