// Parser framework: the cursor and recovery primitives, the entry, the
// top-level dispatch and the declarations that shape a file (language,
// context, depends on).
#include "internal/parser/parser.h"

#include <array>
#include <memory>
#include <string>

#include "internal/parser/parser_state.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::parser {

namespace {

// A linear scan, since the sets hold at most nine words.
template <size_t N>
bool inSet(const std::array<std::string_view, N>& words, std::string_view s) {
  for (std::string_view w : words) {
    if (w == s) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 9> kPolicyFamilies = {
    "security",    "compliance",  "confidence",   "governance",      "performance",
    "reliability", "scalability", "availability", "data_protection",
};
constexpr std::array<std::string_view, 5> kConcernParameters = {"opens", "resets", "backoff", "attempts",
                                                                "threshold"};
constexpr std::array<std::string_view, 9> kPolicyTargetKinds = {
    "rule", "event", "effect", "intent", "policy", "outcome", "lifecycle", "capability", "transition",
};
// parseObserveBlock uses these words to tell an observation type from a target name.
constexpr std::array<std::string_view, 5> kObservationTypes = {"count", "duration", "failures", "violations",
                                                               "transitions"};

}  // namespace

bool isPolicyFamilyName(std::string_view s) { return inSet(kPolicyFamilies, s); }
bool isConcernParameterName(std::string_view s) { return inSet(kConcernParameters, s); }
bool isPolicyTargetKindToken(std::string_view s) { return inSet(kPolicyTargetKinds, s); }
bool isObservationTypeToken(std::string_view s) { return inSet(kObservationTypes, s); }

void appendPart(TextJoin& out, std::string_view part) {
  // Token texts never begin or end in white space; only a part whose ends
  // are not plain ASCII graphics needs the full trim.
  const auto plain = [](char c) { return c > ' ' && c < 0x7f; };
  // An empty part returns early, before front() and back() are read. A part that trims to empty is
  // then dropped by TextJoin::append.
  if (part.empty()) return;
  if (!plain(part.front()) || !plain(part.back())) part = text::trimSpace(part);
  out.append(part, ' ');
}

// The spill buffer is local, so the result is moved into arena only when the join left the source;
// otherwise the returned view points into source.
ast::Text normalizeParts(const std::vector<std::string_view>& parts, std::string_view source,
                         ast::TextArena& arena) {
  std::string spill;
  TextJoin out(source, spill);
  for (std::string_view part : parts) appendPart(out, part);
  return out.copied() ? arena.add(std::move(spill)) : out.text();
}

// For "a.b.c" the result is "a.b". For "x" and ".x" it is empty, since a dot at index 0 leaves no
// name before it.
std::string_view parentContext(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view();
  return name.substr(0, dot);
}

diagnostic::Pos fileStartSpan(const lexer::Tokens& tokens) {
  if (tokens.List.empty()) return diagnostic::Pos{};
  return diagnostic::Pos{tokens.File, 1, 1};
}

// The token list's data pointer and size are cached, so the tokens and their source must outlive
// the parser and the program's views.
Parser::Parser(ast::Program& program, diagnostic::Bag& bag, const lexer::Tokens& tokens)
    : program(program),
      bag(bag),
      tokens(tokens),
      toks(tokens.List.data()),
      count(tokens.List.size()),
      src(tokens.Source),
      file(tokens.File) {}

// The arena is made at most once per Parser and owned by program.Arenas, so copied texts live as
// long as the program. The join's text is copied because the spill buffer is reused by the next
// join.
ast::Text Parser::finishText(const TextJoin& join) {
  if (!join.copied()) return join.text();
  if (arena == nullptr) {
    auto made = std::make_shared<ast::TextArena>();
    arena = made.get();
    program.Arenas.push_back(std::move(made));
  }
  return arena->add(std::string(join.text()));
}

void Parser::errorAt(diagnostic::Pos at, std::string_view node, diagnostic::Kind kind) { bag.Report(kind, at, node); }

void Parser::errorHere(diagnostic::Kind kind, std::initializer_list<std::string_view> args) {
  const Token& t = peek();
  bag.Report(kind, posOf(t), text(t), args);
}

// On a mismatch the wrong token is reported and consumed, so recovery moves on except at EOF. The
// substitute has empty text and the found token's position.
TokenRef Parser::expect(Kind k, std::string_view label) {
  const Token& t = peek();
  if (t.kind() == k) {
    advance();
    return TokenRef{k, text(t), posOf(t)};
  }
  errorHere(diagnostic::Kind::ParseExpectedToken, {label});
  advance();  // never moves past EOF
  return TokenRef{k, ast::Text(), posOf(t)};
}

// Unlike expect, the substitute keeps the expected word as its text, so callers read on as if it
// were present.
TokenRef Parser::expectText(std::string_view word) {
  const Token& t = peek();
  if (t.kind() == Kind::Ident && text(t) == word) {
    advance();
    return TokenRef{Kind::Ident, text(t), posOf(t)};
  }
  errorHere(diagnostic::Kind::ParseExpectedToken, {word});
  advance();
  return TokenRef{Kind::Ident, word, posOf(t)};
}

TokenRef Parser::expectIdent(std::string_view label) {
  const Token& t = peek();
  if (t.kind() == Kind::Ident) {
    advance();
    return TokenRef{Kind::Ident, text(t), posOf(t)};
  }
  errorHere(diagnostic::Kind::ParseExpectedIdentifier, {label});
  advance();
  return TokenRef{Kind::Ident, ast::Text(), posOf(t)};
}

void Parser::reportNestingTooDeep(const Token& first) {
  bag.Report(diagnostic::Kind::ParseNestingTooDeep, posOf(first), text(first));
}

void Parser::run() {
  const size_t languages = program.Languages.size();
  while (!atEnd()) parseTopLevel();
  if (program.Languages.size() == languages) {
    bag.Report(diagnostic::Kind::VersionDeclMissing, fileStartSpan(tokens), "", {version::LatestLanguageVersion()});
  }
}

void Parser::parseTopLevel() {
  skipNewlines();
  if (atEnd()) return;
  // A "}" with no open braced context is reported and consumed alone. Inside a braced context,
  // that context's loop stops at the "}" before this point.
  if (at(Kind::RBrace)) {
    errorHere(diagnostic::Kind::ParseUnexpectedToken);
    advance();
    return;
  }
  const bool isPrivate = atText("private");
  // "private" is consumed before the keyword, and any other declaration gets visibility "public".
  const ast::Text visibility = isPrivate ? text(advance()) : ast::Text("public");
  // A token that is not a word gives empty text, which matches no keyword and ends as an
  // expected-declaration error.
  const ast::Text w = word();

  if (w == "language") {
    // A private language is reported but is still parsed and recorded.
    if (isPrivate) {
      errorHere(diagnostic::Kind::ParsePrivateLanguageUnsupported);
    }
    program.Languages.push_back(parseLanguage());
  } else if (w == "context") {
    if (isPrivate) errorHere(diagnostic::Kind::ParsePrivateContextUnsupported);
    parseContext();
  } else if (w == "depends") {
    if (isPrivate) {
      errorHere(diagnostic::Kind::ParsePrivateDependencyUnsupported);
    }
    program.Dependencies.push_back(parseDependency());
  } else if (!parseSymbolDeclaration(w, visibility)) {
    // The bad token is consumed and the rest of its line skipped. The newline is left for the next
    // call's skipNewlines.
    errorHere(diagnostic::Kind::ParseExpectedDeclaration);
    advance();
    synchronizeTopLevel();
  }
}

// The declarations that carry a context and a visibility. Kept out of
// parseTopLevel so that its frame, which nested contexts repeat, stays small.
[[gnu::noinline]] bool Parser::parseSymbolDeclaration(ast::Text w, ast::Text visibility) {
  if (w == "shape") {
    ast::ShapeDecl& d = program.Shapes.emplace_back(parseShape());
    d.Meta = declMeta(visibility);
  } else if (w == "measure") {
    ast::MeasureDecl& d = program.Measures.emplace_back(parseMeasure());
    d.Meta = declMeta(visibility);
  } else if (w == "actor") {
    ast::ActorDecl& d = program.Actors.emplace_back(parseActor());
    d.Meta = declMeta(visibility);
  } else if (w == "event") {
    ast::EventDecl& d = program.Events.emplace_back(parseEvent());
    d.Meta = declMeta(visibility);
  } else if (w == "effect") {
    ast::EffectDecl& d = program.Effects.emplace_back(parseEffect());
    d.Meta = declMeta(visibility);
  } else if (w == "policy") {
    ast::PolicyDecl& d = program.Policies.emplace_back(parsePolicy());
    d.Meta = declMeta(visibility);
  } else if (w == "capability") {
    ast::CapabilityDecl& d = program.Capabilities.emplace_back(parseCapability());
    d.Meta = declMeta(visibility);
  } else {
    return false;
  }
  return true;
}

// All three words are read before the name is checked. A name other than "kiv" is reported at its
// own position, while the declaration is still returned.
ast::LanguageDecl Parser::parseLanguage() {
  TokenRef keyword = expectText("language");
  TokenRef name = expectIdent("language name");
  TokenRef ver = expectIdent("language version");
  if (name.text != "kiv") {
    errorAt(name.pos, name.text, diagnostic::Kind::ParseLanguageUnsupported);
  }
  return ast::LanguageDecl{name.text, ver.text, keyword.pos};
}

ast::ContextRef Parser::addContextSegment(ast::ContextRef parent, ast::Text segment) {
  // The segment's index in ContextNames is its reference. Each call appends a new entry, even for
  // a segment already present.
  const auto ref = static_cast<ast::ContextRef>(program.ContextNames.size());
  program.ContextNames.push_back(ast::ContextSegment{parent, segment});
  return ref;
}

// One segment per "."-separated part of the name, each the parent of the
// next; `parent` becomes the chain without the last segment (none for a
// name of one segment).
ast::ContextRef Parser::addDottedContextName(ast::Text name, ast::ContextRef& parent) {
  parent = ast::kNoContext;
  ast::ContextRef ref = ast::kNoContext;
  // Tracing "a.b.c": the segments are a (no parent), b (parent a) and c (parent b); the result is
  // c and parent is b. For "x", parent stays kNoContext.
  for (;;) {
    const size_t dot = name.find('.');
    const ast::ContextRef next = addContextSegment(ref, name.substr(0, dot));
    parent = ref;
    ref = next;
    if (dot == ast::Text::npos) return ref;
    name.remove_prefix(dot + 1);
  }
}

void Parser::parseContext() {
  const Token& first = peek();
  TokenRef keyword = expectText("context");
  TokenRef nameTok = expectIdent("context name");

  // Inside a braced context other than default, a name without "." is
  // prefixed with the current context's name: one more segment of its chain.
  const bool prefixed = contextDepth > 0 && !program.isDefaultName(currentContext) &&
                        nameTok.text.find('.') == ast::Text::npos;
  // Inside braced "a" at level 1, "context b" becomes the chain a then b at level 2. A dotted name
  // there is taken as written at level 1.
  const int level = prefixed ? currentContextLevel + 1 : 1;
  const bool braced = at(Kind::LBrace);
  // This is checked before anything is added, so a rejected context leaves no segments and no
  // declaration.
  if (level > kMaxNestingDepth || (braced && contextDepth >= kMaxNestingDepth)) {
    // The construct that would open one level too many is dropped like a
    // statement that fits no rule: report it and skip the rest of its line.
    reportNestingTooDeep(first);
    synchronizeTopLevel();
    return;
  }

  ast::ContextRef parent = ast::kNoContext;
  ast::ContextRef name;
  if (prefixed) {
    parent = currentContext;
    name = addContextSegment(parent, nameTok.text);
  } else {
    name = addDottedContextName(nameTok.text, parent);
  }
  // A parent whose name is empty (the name's only "." is its first
  // character) is no parent.
  if (parent != ast::kNoContext && program.ContextNames[parent].Parent == ast::kNoContext &&
      program.ContextNames[parent].Segment.empty()) {
    parent = ast::kNoContext;
  }
  program.Contexts.push_back(ast::ContextDecl{name, parent, keyword.pos});

  // An unbraced context switches the context for the declarations that follow. It lasts until
  // another context declaration, or until the enclosing braced context closes and restores its
  // saved context.
  if (!braced) {
    currentContext = name;
    currentContextLevel = level;
    return;
  }
  // The "{" checked above is consumed. The current context and level are saved so nested
  // declarations get this context and the outer ones resume after "}".
  advance();
  const ast::ContextRef savedContext = currentContext;
  const int savedLevel = currentContextLevel;
  currentContext = name;
  currentContextLevel = level;
  ++contextDepth;
  // Declarations inside the braces go through parseTopLevel, so braced contexts nest, bounded by
  // the depth check above.
  while (!at(Kind::RBrace) && !atEnd()) {
    skipNewlines();
    if (at(Kind::RBrace) || atEnd()) break;
    parseTopLevel();
  }
  expect(Kind::RBrace, "}");
  --contextDepth;
  currentContext = savedContext;
  currentContextLevel = savedLevel;
}

// The depending context is the current one, and the target name is kept as written, not prefixed.
ast::DependencyDecl Parser::parseDependency() {
  TokenRef keyword = expectText("depends");
  expectText("on");
  TokenRef target = expectIdent("context name");
  return ast::DependencyDecl{currentContext, target.text, keyword.pos};
}

void ParseInto(ast::Program& program, diagnostic::Bag& bag, const lexer::Tokens& tokens) {
  Parser(program, bag, tokens).run();
}

// A file id of 0 gets no entry in the bag's file table. The bag's diagnostics are then taken into
// the result.
ParseResult Parse(const lexer::Tokens& tokens) {
  ParseResult result;
  diagnostic::Bag bag;
  if (tokens.File != 0) bag.setFile(tokens.File, tokens.Path);
  ParseInto(result.Program, bag, tokens);
  result.Diagnostics = bag.Take();
  return result;
}

}  // namespace kiv::parser
