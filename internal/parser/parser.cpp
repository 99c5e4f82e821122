// Parser framework: the cursor and recovery primitives, the entry, the
// top-level dispatch and the declarations that shape a file (language,
// context, depends on).
#include "internal/parser/parser.h"

#include <algorithm>
#include <array>

#include "internal/parser/parser_state.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::parser {

namespace {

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
constexpr std::array<std::string_view, 5> kObservationTypes = {"count", "duration", "failures", "violations",
                                                               "transitions"};

}  // namespace

bool isPolicyFamilyName(std::string_view s) { return inSet(kPolicyFamilies, s); }
bool isConcernParameterName(std::string_view s) { return inSet(kConcernParameters, s); }
bool isPolicyTargetKindToken(std::string_view s) { return inSet(kPolicyTargetKinds, s); }
bool isObservationTypeToken(std::string_view s) { return inSet(kObservationTypes, s); }

void appendPart(std::string& out, std::string_view part) {
  std::string_view p = text::trimSpace(part);
  if (p.empty()) return;
  if (!out.empty()) out.push_back(' ');
  out.append(p);
}

std::string normalizeParts(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) appendPart(out, part);
  return out;
}

std::string parentContext(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string();
  return std::string(name.substr(0, dot));
}

diagnostic::Span fileStartSpan(const std::vector<Token>& tokens) {
  if (tokens.empty()) return diagnostic::Span{};
  return diagnostic::Span{tokens.front().Span.File, 1, 1};
}

Parser::Parser(const std::vector<Token>& toks) : tokens(toks) {}

void Parser::errorAt(const diagnostic::Span& span, std::string_view node, std::string_view code,
                     std::string_view message) {
  diags.Error(code, message, span, node);
}

void Parser::errorHere(std::string_view code, std::string_view message) {
  const Token& t = peek();
  diags.Error(code, message, t.Span, t.Text);
}

TokenRef Parser::expect(Kind k, std::string_view label) {
  const Token& t = peek();
  if (t.Kind == k) {
    advance();
    return TokenRef{t.Kind, t.Text, &t.Span};
  }
  std::string message = "expected ";
  message.append(label);
  errorHere("KIV_PARSE_EXPECTED_TOKEN", message);
  advance();  // never moves past EOF
  return TokenRef{k, std::string_view(), &t.Span};
}

TokenRef Parser::expectText(std::string_view word) {
  const Token& t = peek();
  if (t.Kind == Kind::Ident && t.Text == word) {
    advance();
    return TokenRef{t.Kind, t.Text, &t.Span};
  }
  std::string message = "expected ";
  message.append(word);
  errorHere("KIV_PARSE_EXPECTED_TOKEN", message);
  advance();
  return TokenRef{Kind::Ident, word, &t.Span};
}

TokenRef Parser::expectIdent(std::string_view label) {
  const Token& t = peek();
  if (t.Kind == Kind::Ident) {
    advance();
    return TokenRef{t.Kind, t.Text, &t.Span};
  }
  std::string message = "expected ";
  message.append(label);
  errorHere("KIV_PARSE_EXPECTED_IDENTIFIER", message);
  advance();
  return TokenRef{Kind::Ident, std::string_view(), &t.Span};
}

void Parser::reportNestingTooDeep(const Token& first) {
  diags.Error("KIV_PARSE_NESTING_TOO_DEEP", "nesting deeper than 256 levels", first.Span, first.Text);
}

namespace {

// Sizes the program's lists from the declaration words that begin a line,
// so that the lists of large records are not regrown while parsing. The
// counts may overshoot a little; they are capped by the number of tokens so
// that odd input cannot make the reservation large.
void reserveLists(const std::vector<Token>& tokens, ast::Program& program) {
  size_t shapes = 0, measures = 0, actors = 0, events = 0, effects = 0, policies = 0, capabilities = 0;
  size_t contexts = 0;
  bool lineStart = true;
  for (const Token& t : tokens) {
    if (t.Kind == Kind::Newline || t.Kind == Kind::LBrace) {
      lineStart = true;
      continue;
    }
    if (!lineStart) continue;
    lineStart = false;
    if (t.Kind != Kind::Ident) continue;
    const std::string& w = t.Text;
    switch (w.size()) {
      case 5:
        shapes += w == "shape";
        actors += w == "actor";
        events += w == "event";
        break;
      case 6:
        effects += w == "effect";
        policies += w == "policy";
        break;
      case 7:
        measures += w == "measure";
        contexts += w == "context";
        lineStart = w == "private";
        break;
      case 10:
        capabilities += w == "capability";
        break;
      default:
        break;
    }
  }
  const size_t cap = tokens.size() / 16 + 16;
  auto reserve = [cap](auto& list, size_t n) { list.reserve(std::min(n, cap)); };
  reserve(program.Shapes, shapes);
  reserve(program.Measures, measures);
  reserve(program.Actors, actors);
  reserve(program.Events, events);
  reserve(program.Effects, effects);
  reserve(program.Policies, policies);
  reserve(program.Capabilities, capabilities);
  reserve(program.Contexts, contexts);
}

}  // namespace

ParseResult Parser::run() {
  ParseResult result;
  reserveLists(tokens, result.Program);
  while (!atEnd()) parseTopLevel(result.Program);
  if (result.Program.Languages.empty()) {
    diags.Warning("KIV_VERSION_DECL_MISSING",
                  "source file should declare language kiv " + version::LatestLanguageVersion(),
                  fileStartSpan(tokens), "");
  }
  result.Diagnostics = diags.Items();
  return result;
}

void Parser::parseTopLevel(ast::Program& program) {
  skipNewlines();
  if (atEnd()) return;
  if (at(Kind::RBrace)) {
    errorHere("KIV_PARSE_UNEXPECTED_TOKEN", "unexpected }");
    advance();
    return;
  }
  const bool isPrivate = matchText("private");
  const std::string_view visibility = isPrivate ? "private" : "public";
  const Token& t = peek();
  const std::string_view word = t.Kind == Kind::Ident ? std::string_view(t.Text) : std::string_view();

  if (word == "language") {
    if (isPrivate) {
      errorHere("KIV_PARSE_PRIVATE_LANGUAGE_UNSUPPORTED", "language declarations cannot be private");
    }
    program.Languages.push_back(parseLanguage());
  } else if (word == "context") {
    if (isPrivate) errorHere("KIV_PARSE_PRIVATE_CONTEXT_UNSUPPORTED", "context declarations cannot be private");
    parseContext(program);
  } else if (word == "depends") {
    if (isPrivate) {
      errorHere("KIV_PARSE_PRIVATE_DEPENDENCY_UNSUPPORTED", "dependency declarations cannot be private");
    }
    program.Dependencies.push_back(parseDependency());
  } else if (!parseSymbolDeclaration(program, word, visibility)) {
    errorHere("KIV_PARSE_EXPECTED_DECLARATION", "expected declaration");
    advance();
    synchronizeTopLevel();
  }
}

// The declarations that carry a context and a visibility. Kept out of
// parseTopLevel so that its frame, which nested contexts repeat, stays small.
[[gnu::noinline]] bool Parser::parseSymbolDeclaration(ast::Program& program, std::string_view word,
                                                     std::string_view visibility) {
  if (word == "shape") {
    ast::ShapeDecl& d = program.Shapes.emplace_back(parseShape());
    d.Meta = declMeta(visibility);
  } else if (word == "measure") {
    ast::MeasureDecl& d = program.Measures.emplace_back(parseMeasure());
    d.Meta = declMeta(visibility);
  } else if (word == "actor") {
    ast::ActorDecl& d = program.Actors.emplace_back(parseActor());
    d.Meta = declMeta(visibility);
  } else if (word == "event") {
    ast::EventDecl& d = program.Events.emplace_back(parseEvent());
    d.Meta = declMeta(visibility);
  } else if (word == "effect") {
    ast::EffectDecl& d = program.Effects.emplace_back(parseEffect());
    d.Meta = declMeta(visibility);
  } else if (word == "policy") {
    ast::PolicyDecl& d = program.Policies.emplace_back(parsePolicy());
    d.Meta = declMeta(visibility);
  } else if (word == "capability") {
    ast::CapabilityDecl& d = program.Capabilities.emplace_back(parseCapability());
    d.Meta = declMeta(visibility);
  } else {
    return false;
  }
  return true;
}

ast::LanguageDecl Parser::parseLanguage() {
  TokenRef keyword = expectText("language");
  TokenRef name = expectIdent("language name");
  TokenRef ver = expectIdent("language version");
  if (name.text != "kiv") {
    errorAt(*name.span, name.text, "KIV_PARSE_LANGUAGE_UNSUPPORTED", "language declaration must use kiv");
  }
  return ast::LanguageDecl{name.str(), ver.str(), *keyword.span};
}

void Parser::parseContext(ast::Program& program) {
  const Token& first = peek();
  TokenRef keyword = expectText("context");
  TokenRef nameTok = expectIdent("context name");

  std::string name;
  int level = 1;
  if (contextDepth > 0 && currentContext != "default" && nameTok.text.find('.') == std::string_view::npos) {
    level = currentContextLevel + 1;
    if (level <= kMaxNestingDepth) {
      name.reserve(currentContext.size() + 1 + nameTok.text.size());
      name.append(currentContext).push_back('.');
      name.append(nameTok.text);
    }
  } else {
    name = nameTok.str();
  }
  const bool braced = at(Kind::LBrace);
  if (level > kMaxNestingDepth || (braced && contextDepth >= kMaxNestingDepth)) {
    // The construct that would open one level too many is dropped like a
    // statement that fits no rule: report it and skip the rest of its line.
    reportNestingTooDeep(first);
    synchronizeTopLevel();
    return;
  }

  program.Contexts.push_back(ast::ContextDecl{name, parentContext(name), *keyword.span});

  if (!braced) {
    currentContext = std::move(name);
    currentContextLevel = level;
    return;
  }
  advance();
  std::string savedContext = std::move(currentContext);
  const int savedLevel = currentContextLevel;
  currentContext = std::move(name);
  currentContextLevel = level;
  ++contextDepth;
  while (!at(Kind::RBrace) && !atEnd()) {
    skipNewlines();
    if (at(Kind::RBrace) || atEnd()) break;
    parseTopLevel(program);
  }
  expect(Kind::RBrace, "}");
  --contextDepth;
  currentContext = std::move(savedContext);
  currentContextLevel = savedLevel;
}

ast::DependencyDecl Parser::parseDependency() {
  TokenRef keyword = expectText("depends");
  expectText("on");
  TokenRef target = expectIdent("context name");
  return ast::DependencyDecl{currentContext, target.str(), *keyword.span};
}

ParseResult Parse(const std::vector<lexer::Token>& tokens) {
  Parser p(tokens);
  return p.run();
}

}  // namespace kiv::parser
