// The state of one parse and the primitives every statement is built from.
// Internal to the parser package.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

namespace kiv::parser {

using lexer::Kind;
using lexer::Token;

// A token as the recovery primitives hand it back: either a real token of
// the list or a substitute (empty text, or the expected word) carrying the
// position of the token found in its place. It views into the token list,
// which outlives the parse.
struct TokenRef {
  Kind kind = Kind::Eof;
  std::string_view text;
  const diagnostic::Span* span = nullptr;

  std::string str() const { return std::string(text); }
};

// Fixed word sets.
bool isPolicyFamilyName(std::string_view s);
bool isConcernParameterName(std::string_view s);
bool isPolicyTargetKindToken(std::string_view s);
bool isObservationTypeToken(std::string_view s);

// Trims each part, drops the empty ones and joins the rest with single blanks.
std::string normalizeParts(const std::vector<std::string_view>& parts);
// One step of normalizeParts: appends one part to the text joined so far.
void appendPart(std::string& out, std::string_view part);
// The name up to its last "."; empty without one or when it is the first character.
std::string parentContext(std::string_view name);
// The file of the first token at line 1, column 1.
diagnostic::Span fileStartSpan(const std::vector<Token>& tokens);

// Appends to a syntax-tree list. Most lists stay short, so the first element
// makes room for a few (fewer for large records) and saves the early
// regrowth steps.
template <typename T, typename U>
void add(std::vector<T>& list, U&& value) {
  if (list.capacity() == 0) list.reserve(sizeof(T) <= 64 ? 4 : 2);
  list.push_back(std::forward<U>(value));
}

class Parser {
 public:
  explicit Parser(const std::vector<Token>& toks);

  ParseResult run();

  // ---- cursor -------------------------------------------------------------
  // The current token; past the end of the list a zero token (EOF, empty
  // text, empty span). The cursor never moves past an EOF token.
  const Token& peek() const { return pos < tokens.size() ? tokens[pos] : zero; }
  bool at(Kind k) const { return peek().Kind == k; }
  bool atEnd() const { return at(Kind::Eof); }
  bool atText(std::string_view text) const {
    const Token& t = peek();
    return t.Kind == Kind::Ident && t.Text == text;
  }
  bool nextIs(Kind k) const { return pos + 1 < tokens.size() && tokens[pos + 1].Kind == k; }
  const Token& advance() {
    const Token& t = peek();
    if (pos < tokens.size() && t.Kind != Kind::Eof) ++pos;
    return t;
  }
  bool match(Kind k) {
    if (!at(k)) return false;
    advance();
    return true;
  }
  void skipNewlines() {
    while (at(Kind::Newline)) advance();
  }
  bool matchText(std::string_view text) {
    if (!atText(text)) return false;
    advance();
    return true;
  }
  TokenRef expect(Kind k, std::string_view label);
  TokenRef expectText(std::string_view text);
  TokenRef expectIdent(std::string_view label);
  void synchronizeTopLevel() {
    while (!at(Kind::Newline) && !at(Kind::Eof)) advance();
  }

  // Items of a block whose "{" has been consumed, then its "}".
  template <typename Item>
  void parseBlockItems(Item&& item) {
    while (!at(Kind::RBrace) && !at(Kind::Eof)) {
      skipNewlines();
      if (at(Kind::RBrace) || at(Kind::Eof)) break;
      item();
    }
    expect(Kind::RBrace, "}");
  }

  ast::DeclMeta declMeta(std::string_view visibility) const {
    return ast::DeclMeta{currentContext, std::string(visibility)};
  }

  // Reports at the current token (its span, its text as node).
  void errorHere(std::string_view code, std::string_view message);
  void errorAt(const diagnostic::Span& span, std::string_view node, std::string_view code,
               std::string_view message);

  // ---- top level (parser.cpp) ---------------------------------------------
  void parseTopLevel(ast::Program& program);
  bool parseSymbolDeclaration(ast::Program& program, std::string_view word, std::string_view visibility);
  ast::LanguageDecl parseLanguage();
  void parseContext(ast::Program& program);
  ast::DependencyDecl parseDependency();

  // ---- data declarations (data.cpp) ---------------------------------------
  ast::ShapeDecl parseShape();
  std::vector<ast::EnumAlternative> parseEnumAlternatives();
  std::vector<ast::Field> parseFields();
  std::vector<ast::Field> parseFieldsBody();
  ast::MeasureDecl parseMeasure();
  ast::ActorDecl parseActor();
  ast::EventDecl parseEvent();
  ast::EffectDecl parseEffect();
  std::string parseType();
  ast::Payload parsePayload();

  // ---- policies (policy.cpp) ----------------------------------------------
  ast::PolicyDecl parsePolicy();
  ast::ConcernDecl parseConcern();
  ast::ConcernDecl parseConfidenceThresholdConcern();
  std::vector<std::string> collectConcernValues();
  std::vector<std::string> collectConcernParameterValues();

  // ---- capabilities (capability.cpp) --------------------------------------
  ast::CapabilityDecl parseCapability();
  ast::IntentDecl parseIntent();
  std::vector<ast::IntentDecl> parseIntentsBlock();
  std::vector<ast::ActorRole> parseActorsBlock();
  ast::OutcomeDecl parseOutcome();
  std::vector<ast::OutcomeDecl> parseOutcomesBlock();
  ast::RuleDecl parseRule();
  std::vector<ast::RuleDecl> parseRulesBlock();
  std::string collectRuleExpression();
  std::string collectRuleExpressionLine();
  ast::EffectUse parseEffectUse();
  std::vector<ast::EffectUse> parseEffectsBlock();
  std::vector<ast::EventEmissionDecl> parseCapabilityEventsBlock();
  std::vector<ast::PolicyUse> parsePoliciesBlock();

  // ---- observe and when (observe.cpp) -------------------------------------
  std::vector<ast::ObservationDecl> parseObserveBlock();
  std::vector<ast::WhenBranch> parseWhenBlock();

  // ---- lifecycles (lifecycle.cpp) -----------------------------------------
  ast::LifecycleDecl parseLifecycleBlock(bool supervised);
  ast::LifecycleDecl parseSupervisesLifecycleBlock();
  ast::LifecycleDecl parseLifecycleBody(const diagnostic::Span& span);
  std::vector<ast::ContributorDecl> parseContributorsBlock();
  ast::LifecycleStepDecl parseLifecycleStep();
  void parseLifecycleStepMarker(ast::LifecycleStepDecl& step);
  void parseDecisionRequirement(ast::LifecycleStepDecl& step);
  ast::WaitTriggerDecl parseWaitTrigger();
  ast::DeadlineDecl parseDeadline();

 private:
  void parseEffectUseTail(ast::EffectUse& use);
  void reportNestingTooDeep(const Token& first);
  void skipTooDeepTypeArgument();

  const std::vector<Token>& tokens;
  size_t pos = 0;
  diagnostic::Bag diags;
  std::string currentContext = "default";
  // How many prefixing steps built currentContext plus one (1 for a name
  // taken as written).
  int currentContextLevel = 1;
  int contextDepth = 0;
  Token zero;
};

}  // namespace kiv::parser
