// Capabilities: the block, the dispatch of its sections and every section
// except observe, when and the lifecycle.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

// The span is the position of the "capability" keyword, not the name. Every section is read inside
// the brace block and keyed on the word of its first token. Sections of the same kind may repeat
// and interleave: single "intent" lines and "intents" blocks feed one list, in source order. The
// test expects a missing "{" to be reported while the items that follow are still read.
ast::CapabilityDecl Parser::parseCapability() {
  TokenRef keyword = expectText("capability");
  TokenRef name = expectIdent("capability name");
  ast::CapabilityDecl cap;
  cap.Name = name.text;
  cap.Span = keyword.pos;
  expect(Kind::LBrace, "{");
  // Sections of one kind add to one list, in source order.
  Gather<ast::IntentDecl> intents = gather<ast::IntentDecl>();
  Gather<ast::ActorRole> actors = gather<ast::ActorRole>();
  Gather<ast::OutcomeDecl> outcomes = gather<ast::OutcomeDecl>();
  Gather<ast::RuleDecl> rules = gather<ast::RuleDecl>();
  Gather<ast::EffectUse> effects = gather<ast::EffectUse>();
  Gather<ast::EventEmissionDecl> events = gather<ast::EventEmissionDecl>();
  Gather<ast::PolicyUse> policies = gather<ast::PolicyUse>();
  Gather<ast::ObservationDecl> observe = gather<ast::ObservationDecl>();
  Gather<ast::WhenBranch> when = gather<ast::WhenBranch>();
  parseBlockItems([&] {
    // The comparison is exact text, so "Intent" with a capital letter falls to the unknown branch,
    // as the tests show.
    const ast::Text w = word();
    if (w == "intent") {
      intents.push(parseIntent());
    } else if (w == "intents") {
      parseIntentsBlock(intents);
    } else if (w == "actors") {
      parseActorsBlock(actors);
    } else if (w == "outcome") {
      outcomes.push(parseOutcome());
    } else if (w == "outcomes") {
      parseOutcomesBlock(outcomes);
    } else if (w == "rule") {
      rules.push(parseRule());
    } else if (w == "rules") {
      parseRulesBlock(rules);
    } else if (w == "effect") {
      effects.push(parseEffectUse());
    } else if (w == "effects") {
      parseEffectsBlock(effects);
    } else if (w == "events") {
      parseCapabilityEventsBlock(events);
    } else if (w == "policies") {
      parsePoliciesBlock(policies);
    } else if (w == "observe") {
      parseObserveBlock(observe);
    } else if (w == "when") {
      parseWhenBlock(when);
    } else if (w == "lifecycle") {
      // Both "lifecycle" and "supervises" assign the one optional Lifecycle field. A later section
      // replaces an earlier one; the test with "lifecycle { begin A }" then "supervises lifecycle
      // L { begin B }" ends with Begin "B".
      cap.Lifecycle = parseLifecycleBlock(false);
    } else if (w == "supervises") {
      cap.Lifecycle = parseSupervisesLifecycleBlock();
    } else {
      // Only one token is skipped per report. "foo bar baz" therefore gives three diagnostics, one
      // at each word, and dispatch retries on the next token.
      errorHere(diagnostic::Kind::ParseUnknownCapabilitySection);
      advance();
    }
  });
  // The gathered lists move into the declaration only after the block has closed; until then they
  // are held apart from cap.
  cap.Intents = intents.take();
  cap.Actors = actors.take();
  cap.Outcomes = outcomes.take();
  cap.Rules = rules.take();
  cap.Effects = effects.take();
  cap.Events = events.take();
  cap.Policies = policies.take();
  cap.Observe = observe.take();
  cap.When = when.take();
  return cap;
}

// In the single-line form there is no separate name: the input type text doubles as the name.
// "intent Cancel from Clerk" gives Name and InputType both "Cancel". The span is the keyword
// position.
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

// In the block form each item is "name with Type from Actor", and the span is the item's name
// token rather than the "intents" keyword. Several items may share a line, since no item reads
// past its actor.
void Parser::parseIntentsBlock(Gather<ast::IntentDecl>& out) {
  expectText("intents");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef name = expectIdent("intent name");
    ast::IntentDecl intent;
    intent.Name = name.text;
    intent.Span = name.pos;
    expectText("with");
    intent.InputType = parseType();
    expectText("from");
    intent.Actor = expectIdent("actor").text;
    out.push(std::move(intent));
  });
}

// Each item is "role: actor". The role token gives the span. In the test, when the colon is
// missing the actor comes out empty.
void Parser::parseActorsBlock(Gather<ast::ActorRole>& out) {
  expectText("actors");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef role = expectIdent("actor role");
    expect(Kind::Colon, ":");
    TokenRef actor = expectIdent("actor");
    out.push(ast::ActorRole{role.text, actor.text, role.pos});
  });
}

// The payload is optional. Without "is", Payload keeps its default, so NamedType is empty and
// there are no Fields.
ast::OutcomeDecl Parser::parseOutcome() {
  TokenRef keyword = expectText("outcome");
  TokenRef name = expectIdent("outcome");
  ast::OutcomeDecl outcome;
  outcome.Name = name.text;
  outcome.Span = keyword.pos;
  if (matchText("is")) outcome.Payload = parsePayload();
  return outcome;
}

// Items need not be on separate lines: "Pending Held" yields two outcomes, because an item without
// "is" ends after its name.
void Parser::parseOutcomesBlock(Gather<ast::OutcomeDecl>& out) {
  expectText("outcomes");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef name = expectIdent("outcome");
    ast::OutcomeDecl outcome;
    outcome.Name = name.text;
    outcome.Span = name.pos;
    if (matchText("is")) outcome.Payload = parsePayload();
    out.push(std::move(outcome));
  });
}

// The single-line rule takes everything up to the line end or a "}". In the block form, by
// contrast, the expression may go on over several lines.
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

// Rules inside a "rules" block use collectRuleExpression, whose expression may continue across
// lines until the next "name:" line or the closing brace.
void Parser::parseRulesBlock(Gather<ast::RuleDecl>& out) {
  expectText("rules");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef name = expectIdent("rule name");
    expect(Kind::Colon, ":");
    ast::RuleDecl rule;
    rule.Name = name.text;
    rule.Span = name.pos;
    rule.Expression = collectRuleExpression();
    out.push(std::move(rule));
  });
}

// The token texts are joined as normalizeParts joins them, as they are read;
// an expression written with single blanks is a view of the source.
ast::Text Parser::collectRuleExpressionLine() {
  // The loop stops before the newline or "}" and does not consume it. With "rule limit: amount <
  // 1000 }", that "}" is left to close the capability.
  TextJoin expression(src, spill);
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) appendPart(expression, text(advance()));
  return finishText(expression);
}

// Line ends are the only places where the end of an expression is checked. Within a line, "a: x b:
// y" keeps "x b : y" as one expression.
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
    // Only line ends remain up to the end of input. pos stays on the first of them, so the
    // enclosing block sees the newline and the missing brace.
    if (next >= count) break;
    const Token& t = toks[next];
    if (t.kind() == Kind::RBrace) break;
    // A next rule needs an identifier directly followed by ":". A line that starts with ":" alone
    // continues the current expression: "a: x\n: y" gives "x : y".
    if (t.kind() == Kind::Ident && next + 1 < count && toks[next + 1].kind() == Kind::Colon) break;
    // Every line end of the run leads to the same token, so all of them are
    // consumed at once (which keeps long runs of blank lines linear).
    pos = next;
  }
  return finishText(expression);
}

// The span of the single "effect" form is its keyword. The block form uses the name token instead.
ast::EffectUse Parser::parseEffectUse() {
  TokenRef keyword = expectText("effect");
  TokenRef name = expectIdent("effect");
  ast::EffectUse use;
  use.Name = name.text;
  use.Span = keyword.pos;
  parseEffectUseTail(use);
  return use;
}

// "is" is checked before "after", and only once each. A kind written after the dependency is
// therefore not taken here. It begins the next block item, which is how "A after B is internal"
// yields the effects "is" and "internal".
void Parser::parseEffectUseTail(ast::EffectUse& use) {
  if (matchText("is")) {
    TokenRef kind = expectIdent("effect kind");
    // The kind is read only so that it can be reported as unsupported. It is not stored, while the
    // name and any "after" that follows are still kept.
    errorAt(kind.pos, kind.text, diagnostic::Kind::ParseLocalEffectDeclUnsupported);
  }
  if (matchText("after")) use.After = expectIdent("effect dependency").text;
}

void Parser::parseEffectsBlock(Gather<ast::EffectUse>& out) {
  expectText("effects");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef name = expectIdent("effect");
    ast::EffectUse use;
    use.Name = name.text;
    use.Span = name.pos;
    parseEffectUseTail(use);
    out.push(std::move(use));
  });
}

// Each item must start with "emits", and the span is the "emits" token. Several emissions can
// share a line, as in "emits Placed emits Paid".
void Parser::parseCapabilityEventsBlock(Gather<ast::EventEmissionDecl>& out) {
  expectText("events");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef emits = expectText("emits");
    TokenRef event = expectIdent("emitted event");
    out.push(ast::EventEmissionDecl{event.text, emits.pos});
  });
}

// Each item is a policy name, a verb, then a target. The verb may be "governs" or "applies to";
// "governs" is tried first, and if neither is present the missing "governs" is reported.
void Parser::parsePoliciesBlock(Gather<ast::PolicyUse>& out) {
  expectText("policies");
  expect(Kind::LBrace, "{");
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
    use.Target = ast::refKindOf(target.text);
    // The targets lifecycle and capability stand alone. Their word becomes TargetKind and
    // TargetName stays empty, shown as "lifecycle/" in the tests.
    if (use.Target == ast::RefKind::Lifecycle || use.Target == ast::RefKind::Capability) {
      use.TargetKind = target.text;
    } else if (isPolicyTargetKindToken(target.text)) {
      use.TargetKind = target.text;
      use.TargetName = expectIdent("policy target name").text;
    } else {
      // Any other word is taken as the name of an effect. "Strict governs Charge" becomes kind
      // "effect", name "Charge".
      use.TargetKind = "effect";
      use.Target = ast::RefKind::Effect;
      use.TargetName = target.text;
    }
    out.push(std::move(use));
  });
}

}  // namespace kiv::parser
