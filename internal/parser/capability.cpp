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
  cap.Name = name.text;
  cap.Span = keyword.pos;
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    const ast::Text w = word();
    if (w == "intent") {
      add(cap.Intents, parseIntent());
    } else if (w == "intents") {
      appendAll(cap.Intents, parseIntentsBlock());
    } else if (w == "actors") {
      appendAll(cap.Actors, parseActorsBlock());
    } else if (w == "outcome") {
      add(cap.Outcomes, parseOutcome());
    } else if (w == "outcomes") {
      appendAll(cap.Outcomes, parseOutcomesBlock());
    } else if (w == "rule") {
      add(cap.Rules, parseRule());
    } else if (w == "rules") {
      appendAll(cap.Rules, parseRulesBlock());
    } else if (w == "effect") {
      add(cap.Effects, parseEffectUse());
    } else if (w == "effects") {
      appendAll(cap.Effects, parseEffectsBlock());
    } else if (w == "events") {
      appendAll(cap.Events, parseCapabilityEventsBlock());
    } else if (w == "policies") {
      appendAll(cap.Policies, parsePoliciesBlock());
    } else if (w == "observe") {
      appendAll(cap.Observe, parseObserveBlock());
    } else if (w == "when") {
      appendAll(cap.When, parseWhenBlock());
    } else if (w == "lifecycle") {
      cap.Lifecycle = parseLifecycleBlock(false);
    } else if (w == "supervises") {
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
  intent.Span = keyword.pos;
  intent.InputType = parseType();
  intent.Name = intent.InputType;
  expectText("from");
  intent.Actor = expectIdent("actor").text;
  return intent;
}

std::vector<ast::IntentDecl> Parser::parseIntentsBlock() {
  expectText("intents");
  expect(Kind::LBrace, "{");
  std::vector<ast::IntentDecl> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("intent name");
    ast::IntentDecl intent;
    intent.Name = name.text;
    intent.Span = name.pos;
    expectText("with");
    intent.InputType = parseType();
    expectText("from");
    intent.Actor = expectIdent("actor").text;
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
    add(out, ast::ActorRole{role.text, actor.text, role.pos});
  });
  return out;
}

ast::OutcomeDecl Parser::parseOutcome() {
  TokenRef keyword = expectText("outcome");
  TokenRef name = expectIdent("outcome");
  ast::OutcomeDecl outcome;
  outcome.Name = name.text;
  outcome.Span = keyword.pos;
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
    outcome.Name = name.text;
    outcome.Span = name.pos;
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
  rule.Name = name.text;
  rule.Span = keyword.pos;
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
    rule.Name = name.text;
    rule.Span = name.pos;
    rule.Expression = collectRuleExpression();
    add(out, std::move(rule));
  });
  return out;
}

// The token texts are joined as normalizeParts joins them, as they are read;
// an expression written with single blanks is a view of the source.
ast::Text Parser::collectRuleExpressionLine() {
  TextJoin expression(src, spill);
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) appendPart(expression, text(advance()));
  return finishText(expression);
}

ast::Text Parser::collectRuleExpression() {
  TextJoin expression(src, spill);
  while (!atEnd() && !at(Kind::RBrace)) {
    if (!at(Kind::Newline)) {
      appendPart(expression, text(advance()));
      continue;
    }
    // A line end: the expression goes on over it unless the next line (past
    // blank ones) closes the block or starts the next rule with "name:".
    size_t next = pos;
    while (next < count && toks[next].kind() == Kind::Newline) ++next;
    if (next >= count) break;
    const Token& t = toks[next];
    if (t.kind() == Kind::RBrace) break;
    if (t.kind() == Kind::Ident && next + 1 < count && toks[next + 1].kind() == Kind::Colon) break;
    // Every line end of the run leads to the same token, so all of them are
    // consumed at once (which keeps long runs of blank lines linear).
    pos = next;
  }
  return finishText(expression);
}

ast::EffectUse Parser::parseEffectUse() {
  TokenRef keyword = expectText("effect");
  TokenRef name = expectIdent("effect");
  ast::EffectUse use;
  use.Name = name.text;
  use.Span = keyword.pos;
  parseEffectUseTail(use);
  return use;
}

void Parser::parseEffectUseTail(ast::EffectUse& use) {
  if (matchText("is")) {
    TokenRef kind = expectIdent("effect kind");
    errorAt(kind.pos, kind.text, "KIV_PARSE_LOCAL_EFFECT_DECL_UNSUPPORTED",
            "capability-local effect declarations are not part of v0.2");
  }
  if (matchText("after")) use.After = expectIdent("effect dependency").text;
}

std::vector<ast::EffectUse> Parser::parseEffectsBlock() {
  expectText("effects");
  expect(Kind::LBrace, "{");
  std::vector<ast::EffectUse> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("effect");
    ast::EffectUse use;
    use.Name = name.text;
    use.Span = name.pos;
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
    add(out, ast::EventEmissionDecl{event.text, emits.pos});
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
    use.Name = name.text;
    use.Span = name.pos;
    if (!matchText("governs")) {
      if (matchText("applies")) {
        expectText("to");
      } else {
        expectText("governs");
      }
    }
    TokenRef target = expectIdent("policy target");
    if (target.text == "lifecycle" || target.text == "capability") {
      use.TargetKind = target.text;
    } else if (isPolicyTargetKindToken(target.text)) {
      use.TargetKind = target.text;
      use.TargetName = expectIdent("policy target name").text;
    } else {
      use.TargetKind = "effect";
      use.TargetName = target.text;
    }
    add(out, std::move(use));
  });
  return out;
}

}  // namespace kiv::parser
