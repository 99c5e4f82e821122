// Capabilities: the block, the dispatch of its sections and every section
// except observe, when and the lifecycle.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

namespace {

template <typename T>
void appendAll(std::vector<T>& to, std::vector<T>&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

ast::CapabilityDecl Parser::parseCapability() {
  TokenRef keyword = expectText("capability");
  TokenRef name = expectIdent("capability name");
  ast::CapabilityDecl cap;
  cap.Name = name.str();
  cap.Span = *keyword.span;
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    const Token& t = peek();
    const std::string_view word = t.Kind == Kind::Ident ? std::string_view(t.Text) : std::string_view();
    if (word == "intent") {
      add(cap.Intents, parseIntent());
    } else if (word == "intents") {
      appendAll(cap.Intents, parseIntentsBlock());
    } else if (word == "actors") {
      appendAll(cap.Actors, parseActorsBlock());
    } else if (word == "outcome") {
      add(cap.Outcomes, parseOutcome());
    } else if (word == "outcomes") {
      appendAll(cap.Outcomes, parseOutcomesBlock());
    } else if (word == "rule") {
      add(cap.Rules, parseRule());
    } else if (word == "rules") {
      appendAll(cap.Rules, parseRulesBlock());
    } else if (word == "effect") {
      add(cap.Effects, parseEffectUse());
    } else if (word == "effects") {
      appendAll(cap.Effects, parseEffectsBlock());
    } else if (word == "events") {
      appendAll(cap.Events, parseCapabilityEventsBlock());
    } else if (word == "policies") {
      appendAll(cap.Policies, parsePoliciesBlock());
    } else if (word == "observe") {
      appendAll(cap.Observe, parseObserveBlock());
    } else if (word == "when") {
      appendAll(cap.When, parseWhenBlock());
    } else if (word == "lifecycle") {
      cap.Lifecycle = parseLifecycleBlock(false);
    } else if (word == "supervises") {
      cap.Lifecycle = parseSupervisesLifecycleBlock();
    } else {
      errorHere("KIV_PARSE_UNKNOWN_CAPABILITY_SECTION", "unknown capability section");
      advance();
    }
  });
  return cap;
}

ast::IntentDecl Parser::parseIntent() {
  TokenRef keyword = expectText("intent");
  ast::IntentDecl intent;
  intent.Span = *keyword.span;
  intent.InputType = parseType();
  intent.Name = intent.InputType;
  expectText("from");
  intent.Actor = expectIdent("actor").str();
  return intent;
}

std::vector<ast::IntentDecl> Parser::parseIntentsBlock() {
  expectText("intents");
  expect(Kind::LBrace, "{");
  std::vector<ast::IntentDecl> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("intent name");
    ast::IntentDecl intent;
    intent.Name = name.str();
    intent.Span = *name.span;
    expectText("with");
    intent.InputType = parseType();
    expectText("from");
    intent.Actor = expectIdent("actor").str();
    add(out, std::move(intent));
  });
  return out;
}

std::vector<ast::ActorRole> Parser::parseActorsBlock() {
  expectText("actors");
  expect(Kind::LBrace, "{");
  std::vector<ast::ActorRole> out;
  parseBlockItems([&] {
    TokenRef role = expectIdent("actor role");
    expect(Kind::Colon, ":");
    TokenRef actor = expectIdent("actor");
    add(out, ast::ActorRole{role.str(), actor.str(), *role.span});
  });
  return out;
}

ast::OutcomeDecl Parser::parseOutcome() {
  TokenRef keyword = expectText("outcome");
  TokenRef name = expectIdent("outcome");
  ast::OutcomeDecl outcome;
  outcome.Name = name.str();
  outcome.Span = *keyword.span;
  if (matchText("is")) outcome.Payload = parsePayload();
  return outcome;
}

std::vector<ast::OutcomeDecl> Parser::parseOutcomesBlock() {
  expectText("outcomes");
  expect(Kind::LBrace, "{");
  std::vector<ast::OutcomeDecl> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("outcome");
    ast::OutcomeDecl outcome;
    outcome.Name = name.str();
    outcome.Span = *name.span;
    if (matchText("is")) outcome.Payload = parsePayload();
    add(out, std::move(outcome));
  });
  return out;
}

ast::RuleDecl Parser::parseRule() {
  TokenRef keyword = expectText("rule");
  TokenRef name = expectIdent("rule name");
  expect(Kind::Colon, ":");
  ast::RuleDecl rule;
  rule.Name = name.str();
  rule.Span = *keyword.span;
  rule.Expression = collectRuleExpressionLine();
  return rule;
}

std::vector<ast::RuleDecl> Parser::parseRulesBlock() {
  expectText("rules");
  expect(Kind::LBrace, "{");
  std::vector<ast::RuleDecl> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("rule name");
    expect(Kind::Colon, ":");
    ast::RuleDecl rule;
    rule.Name = name.str();
    rule.Span = *name.span;
    rule.Expression = collectRuleExpression();
    add(out, std::move(rule));
  });
  return out;
}

// The token texts are joined as normalizeParts joins them, as they are read.
std::string Parser::collectRuleExpressionLine() {
  std::string expression;
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) appendPart(expression, advance().Text);
  return expression;
}

std::string Parser::collectRuleExpression() {
  std::string expression;
  while (!atEnd() && !at(Kind::RBrace)) {
    if (!at(Kind::Newline)) {
      appendPart(expression, advance().Text);
      continue;
    }
    // A line end: the expression goes on over it unless the next line (past
    // blank ones) closes the block or starts the next rule with "name:".
    size_t next = pos;
    while (next < tokens.size() && tokens[next].Kind == Kind::Newline) ++next;
    if (next >= tokens.size()) break;
    const Token& t = tokens[next];
    if (t.Kind == Kind::RBrace) break;
    if (t.Kind == Kind::Ident && next + 1 < tokens.size() && tokens[next + 1].Kind == Kind::Colon) break;
    // Every line end of the run leads to the same token, so all of them are
    // consumed at once (which keeps long runs of blank lines linear).
    pos = next;
  }
  return expression;
}

ast::EffectUse Parser::parseEffectUse() {
  TokenRef keyword = expectText("effect");
  TokenRef name = expectIdent("effect");
  ast::EffectUse use;
  use.Name = name.str();
  use.Span = *keyword.span;
  parseEffectUseTail(use);
  return use;
}

void Parser::parseEffectUseTail(ast::EffectUse& use) {
  if (matchText("is")) {
    TokenRef kind = expectIdent("effect kind");
    errorAt(*kind.span, kind.text, "KIV_PARSE_LOCAL_EFFECT_DECL_UNSUPPORTED",
            "capability-local effect declarations are not part of v0.2");
  }
  if (matchText("after")) use.After = expectIdent("effect dependency").str();
}

std::vector<ast::EffectUse> Parser::parseEffectsBlock() {
  expectText("effects");
  expect(Kind::LBrace, "{");
  std::vector<ast::EffectUse> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("effect");
    ast::EffectUse use;
    use.Name = name.str();
    use.Span = *name.span;
    parseEffectUseTail(use);
    add(out, std::move(use));
  });
  return out;
}

std::vector<ast::EventEmissionDecl> Parser::parseCapabilityEventsBlock() {
  expectText("events");
  expect(Kind::LBrace, "{");
  std::vector<ast::EventEmissionDecl> out;
  parseBlockItems([&] {
    TokenRef emits = expectText("emits");
    TokenRef event = expectIdent("emitted event");
    add(out, ast::EventEmissionDecl{event.str(), *emits.span});
  });
  return out;
}

std::vector<ast::PolicyUse> Parser::parsePoliciesBlock() {
  expectText("policies");
  expect(Kind::LBrace, "{");
  std::vector<ast::PolicyUse> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("policy");
    ast::PolicyUse use;
    use.Name = name.str();
    use.Span = *name.span;
    if (!matchText("governs")) {
      if (matchText("applies")) {
        expectText("to");
      } else {
        expectText("governs");
      }
    }
    TokenRef target = expectIdent("policy target");
    if (target.text == "lifecycle" || target.text == "capability") {
      use.TargetKind = target.str();
    } else if (isPolicyTargetKindToken(target.text)) {
      use.TargetKind = target.str();
      use.TargetName = expectIdent("policy target name").str();
    } else {
      use.TargetKind = "effect";
      use.TargetName = target.str();
    }
    add(out, std::move(use));
  });
  return out;
}

}  // namespace kiv::parser
