// The state of one parse and the primitives every statement is built from.
// Internal to the parser package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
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
// position of the token found in its place. Its text views into the source
// (or, for a substitute word, into the caller's literal).
struct TokenRef {
  Kind kind = Kind::Eof;
  ast::Text text;
  diagnostic::Pos pos;
};

// Fixed word sets.
bool isPolicyFamilyName(std::string_view s);
bool isConcernParameterName(std::string_view s);
bool isPolicyTargetKindToken(std::string_view s);
bool isObservationTypeToken(std::string_view s);

// Joins pieces of text into one, as the parser assembles type texts and rule
// expressions. While the joined text is the very run of source bytes from
// its first piece to its last, it is kept as a view of the source and
// nothing is copied; the first piece that breaks the run (bytes between, a
// different separator, a piece from elsewhere) moves the text into the
// spill buffer, which the caller lends and which is reused between texts.
class TextJoin {
 public:
  TextJoin(std::string_view source, std::string& spill) : src_(source), spill_(spill) {}

  // Appends `piece`, preceded by `separator` unless it is 0 or nothing has
  // been appended yet. An empty piece adds nothing, not even the separator.
  void append(std::string_view piece, char separator) {
    if (piece.empty()) return;
    if (!any_) {
      any_ = true;
      const size_t offset = reinterpret_cast<uintptr_t>(piece.data()) - reinterpret_cast<uintptr_t>(src_.data());
      if (offset <= src_.size() && piece.size() <= src_.size() - offset) {
        begin_ = offset;
        end_ = offset + piece.size();
      } else {
        copied_ = true;
        spill_.assign(piece);
      }
      return;
    }
    if (!copied_) {
      const size_t at = end_ + (separator != 0 ? 1 : 0);
      if (at <= src_.size() && piece.size() <= src_.size() - at && (separator == 0 || src_[end_] == separator) &&
          (src_.data() + at == piece.data() || src_.compare(at, piece.size(), piece) == 0)) {
        end_ = at + piece.size();
        return;
      }
      copied_ = true;
      spill_.assign(src_.substr(begin_, end_ - begin_));
    }
    if (separator != 0) spill_.push_back(separator);
    spill_.append(piece);
  }

  // Whether the text left the source and lives in the spill buffer.
  bool copied() const { return copied_; }
  // The text joined so far: a view of the source or of the spill buffer.
  std::string_view text() const {
    return copied_ ? std::string_view(spill_) : src_.substr(begin_, end_ - begin_);
  }

 private:
  std::string_view src_;
  std::string& spill_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool any_ = false;
  bool copied_ = false;
};

// One step of normalizeParts: trims the part and appends it after a blank.
void appendPart(TextJoin& out, std::string_view part);
// Trims each part, drops the empty ones and joins the rest with single
// blanks. The result views `source` when the parts already stand there so
// joined; otherwise it is copied into `arena`.
ast::Text normalizeParts(const std::vector<std::string_view>& parts, std::string_view source,
                         ast::TextArena& arena);
// The name up to its last "."; empty without one or when it is the first
// character. A view into `name`.
std::string_view parentContext(std::string_view name);
// Line 1, column 1 of the tokens' file; no position for an empty list.
diagnostic::Pos fileStartSpan(const lexer::Tokens& tokens);

// Appends to a syntax-tree list. Most lists stay short, so the first element
// makes room for a few (fewer for large records) and saves the early
// regrowth steps.
template <typename T, typename U>
void add(std::vector<T>& list, U&& value) {
  if (list.capacity() == 0) list.reserve(sizeof(T) <= 64 ? 4 : 2);
  list.push_back(std::forward<U>(value));
}

// Items of a list are gathered on a stack of their type and handed out as a
// list of exactly their number: one allocation per list (none for an empty
// one) and no regrowth, while the stack's room is reused from list to list.
// Gatherings of one type nest like the blocks they read: an outer one only
// pushes while no inner one of its type is open.
template <typename T>
class Gather {
 public:
  explicit Gather(std::vector<T>& stack) : stack_(stack), base_(stack.size()) {}
  Gather(const Gather&) = delete;
  Gather& operator=(const Gather&) = delete;
  ~Gather() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end()); }

  void push(T&& item) { stack_.push_back(std::move(item)); }
  bool empty() const { return stack_.size() == base_; }
  // The items gathered, in order; the gathering is empty afterwards.
  std::vector<T> take() {
    const auto first = stack_.begin() + static_cast<std::ptrdiff_t>(base_);
    std::vector<T> out(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
    stack_.erase(first, stack_.end());
    return out;
  }

 private:
  std::vector<T>& stack_;
  size_t base_;
};

class Parser {
 public:
  Parser(ast::Program& program, diagnostic::Bag& bag, const lexer::Tokens& tokens);

  // Parses every token, appending to the program and reporting to the bag.
  void run();

  // ---- cursor -------------------------------------------------------------
  // The current token; past the end of the list a zero token (EOF, empty
  // text, no position). The cursor never moves past an EOF token.
  const Token& peek() const { return pos < count ? toks[pos] : zero; }
  bool at(Kind k) const { return peek().kind() == k; }
  bool atEnd() const { return at(Kind::Eof); }
  bool atText(std::string_view word) const {
    const Token& t = peek();
    return t.kind() == Kind::Ident && text(t) == word;
  }
  bool nextIs(Kind k) const { return pos + 1 < count && toks[pos + 1].kind() == k; }
  const Token& advance() {
    const Token& t = peek();
    if (pos < count && t.kind() != Kind::Eof) ++pos;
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
  bool matchText(std::string_view word) {
    if (!atText(word)) return false;
    advance();
    return true;
  }
  TokenRef expect(Kind k, std::string_view label);
  TokenRef expectText(std::string_view word);
  TokenRef expectIdent(std::string_view label);
  void synchronizeTopLevel() {
    while (!at(Kind::Newline) && !at(Kind::Eof)) advance();
  }

  // A token's text (a view of the source) and position.
  ast::Text text(const Token& t) const { return ast::Text(src.data() + t.Offset, t.length()); }
  diagnostic::Pos posOf(const Token& t) const {
    return &t == &zero ? diagnostic::Pos{} : diagnostic::Pos{file, t.Line, t.Column};
  }
  // The text of the token the cursor is on when it is a word, else empty.
  ast::Text word() const {
    const Token& t = peek();
    return t.kind() == Kind::Ident ? text(t) : ast::Text();
  }

  // A gathering of list items of type T (see Gather).
  template <typename T>
  Gather<T> gather() {
    return Gather<T>(std::get<std::vector<T>>(stacks));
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

  ast::DeclMeta declMeta(ast::Text visibility) const { return ast::DeclMeta{currentContext, visibility}; }

  // An assembled text: the source view it already is, or a copy in this
  // parse's text arena.
  ast::Text finishText(const TextJoin& join);

  // Reports at the current token (its position, its text as node).
  void errorHere(diagnostic::Kind kind, std::initializer_list<std::string_view> args = {});
  void errorAt(diagnostic::Pos pos, std::string_view node, diagnostic::Kind kind);

  // ---- top level (parser.cpp) ---------------------------------------------
  void parseTopLevel();
  bool parseSymbolDeclaration(ast::Text word, ast::Text visibility);
  ast::LanguageDecl parseLanguage();
  void parseContext();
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
  ast::Text parseType();
  ast::Payload parsePayload();

  // ---- policies (policy.cpp) ----------------------------------------------
  ast::PolicyDecl parsePolicy();
  ast::ConcernDecl parseConcern();
  ast::ConcernDecl parseConfidenceThresholdConcern();
  std::vector<ast::Text> collectConcernValues();
  std::vector<ast::Text> collectConcernParameterValues();

  // ---- capabilities (capability.cpp) --------------------------------------
  // A block of several items of one kind adds them to the gathering of the
  // capability's (or lifecycle's) list of that kind.
  ast::CapabilityDecl parseCapability();
  ast::IntentDecl parseIntent();
  void parseIntentsBlock(Gather<ast::IntentDecl>& out);
  void parseActorsBlock(Gather<ast::ActorRole>& out);
  ast::OutcomeDecl parseOutcome();
  void parseOutcomesBlock(Gather<ast::OutcomeDecl>& out);
  ast::RuleDecl parseRule();
  void parseRulesBlock(Gather<ast::RuleDecl>& out);
  ast::Text collectRuleExpression();
  ast::Text collectRuleExpressionLine();
  ast::EffectUse parseEffectUse();
  void parseEffectsBlock(Gather<ast::EffectUse>& out);
  void parseCapabilityEventsBlock(Gather<ast::EventEmissionDecl>& out);
  void parsePoliciesBlock(Gather<ast::PolicyUse>& out);

  // ---- observe and when (observe.cpp) -------------------------------------
  void parseObserveBlock(Gather<ast::ObservationDecl>& out);
  void parseWhenBlock(Gather<ast::WhenBranch>& out);

  // ---- lifecycles (lifecycle.cpp) -----------------------------------------
  ast::LifecycleDecl parseLifecycleBlock(bool supervised);
  ast::LifecycleDecl parseSupervisesLifecycleBlock();
  ast::LifecycleDecl parseLifecycleBody(diagnostic::Pos span);
  void parseContributorsBlock(Gather<ast::ContributorDecl>& out);
  ast::LifecycleStepDecl parseLifecycleStep();
  void parseLifecycleStepMarker(ast::LifecycleStepDecl& step);
  void parseDecisionRequirement(ast::LifecycleStepDecl& step);
  ast::WaitTriggerDecl parseWaitTrigger();
  ast::DeadlineDecl parseDeadline();

 private:
  void parseEffectUseTail(ast::EffectUse& use);
  void reportNestingTooDeep(const Token& first);
  void skipTooDeepTypeArgument();
  // Context names as chains of segments in the program's table.
  ast::ContextRef addContextSegment(ast::ContextRef parent, ast::Text segment);
  ast::ContextRef addDottedContextName(ast::Text name, ast::ContextRef& parent);

  ast::Program& program;
  diagnostic::Bag& bag;
  const lexer::Tokens& tokens;
  const Token* toks;
  size_t count;
  std::string_view src;
  uint32_t file;
  size_t pos = 0;
  // The context declarations are placed in; "default" at the start.
  ast::ContextRef currentContext = ast::kDefaultContext;
  // How many prefixing steps built currentContext plus one (1 for a name
  // taken as written).
  int currentContextLevel = 1;
  int contextDepth = 0;
  // This parse's arena for assembled texts, made when the first is needed.
  ast::TextArena* arena = nullptr;
  // The spill buffer lent to every TextJoin of this parse (one is open at
  // a time: texts are never assembled inside one another).
  std::string spill;
  // The stacks list items are gathered on, one per item type.
  std::tuple<std::vector<ast::Text>, std::vector<ast::Field>, std::vector<ast::EnumAlternative>,
             std::vector<ast::IntentDecl>, std::vector<ast::ActorRole>, std::vector<ast::OutcomeDecl>,
             std::vector<ast::RuleDecl>, std::vector<ast::EffectUse>, std::vector<ast::EventEmissionDecl>,
             std::vector<ast::PolicyUse>, std::vector<ast::ObservationDecl>, std::vector<ast::WhenBranch>,
             std::vector<ast::ContributorDecl>, std::vector<ast::ConcernParameter>, std::vector<ast::ConcernDecl>,
             std::vector<ast::LifecycleStepDecl>, std::vector<ast::TransitionDecl>>
      stacks;
  Token zero;
};

}  // namespace kiv::parser
