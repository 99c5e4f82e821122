// Lifecycles: local and supervised lifecycle bodies, steps with their
// markers and statements (waits, deadlines, recovery, decisions), end steps,
// transitions, identity and contributors.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

// Parses the lifecycle word and a body; the span is that word and Supervised is whatever the
// caller passes.
ast::LifecycleDecl Parser::parseLifecycleBlock(bool supervised) {
  TokenRef keyword = expectText("lifecycle");
  ast::LifecycleDecl lc = parseLifecycleBody(keyword.pos);
  lc.Supervised = supervised;
  return lc;
}

// The span is the lifecycle's name. A missing word is still consumed, so in supervises Onboarding
// X the lifecycle check takes Onboarding and X becomes the name.
ast::LifecycleDecl Parser::parseSupervisesLifecycleBlock() {
  expectText("supervises");
  expectText("lifecycle");
  TokenRef name = expectIdent("lifecycle name");
  ast::LifecycleDecl lc = parseLifecycleBody(name.pos);
  lc.Name = name.text;
  lc.Supervised = true;
  return lc;
}

// Statements may come in any order and repeat; items are gathered as they appear and moved into
// the declaration only after the block ends.
ast::LifecycleDecl Parser::parseLifecycleBody(diagnostic::Pos span) {
  ast::LifecycleDecl lc;
  lc.Span = span;
  expect(Kind::LBrace, "{");
  Gather<ast::ContributorDecl> contributors = gather<ast::ContributorDecl>();
  Gather<ast::LifecycleStepDecl> steps = gather<ast::LifecycleStepDecl>();
  Gather<ast::Text> ends = gather<ast::Text>();
  Gather<ast::TransitionDecl> transitions = gather<ast::TransitionDecl>();
  parseBlockItems([&] {
    const Token& t = peek();
    // Statements match the exact word, so Begin falls through to the unexpected-statement branch.
    const ast::Text w = word();
    if (w == "begin") {
      advance();
      // step after begin is optional, and a later begin replaces an earlier one.
      matchText("step");
      lc.Begin = expectIdent("initial lifecycle step").text;
      if (lc.Span.Line == 0) lc.Span = posOf(t);
    } else if (w == "end") {
      // Each end records its name in Ends and also adds a terminal step, so end Done written twice
      // gives two of each.
      advance();
      matchText("step");
      TokenRef name = expectIdent("terminal lifecycle step");
      ends.push(ast::Text(name.text));
      ast::LifecycleStepDecl step;
      step.Name = name.text;
      step.IsTerminal = true;
      step.Span = name.pos;
      steps.push(std::move(step));
    } else if (w == "step") {
      steps.push(parseLifecycleStep());
    } else if (w == "move") {
      advance();
      ast::TransitionDecl tr;
      tr.Span = posOf(t);
      tr.From = expectIdent("from lifecycle step").text;
      expectText("to");
      tr.To = expectIdent("to lifecycle step").text;
      // Line ends are skipped before on and before from, so trigger and source may sit on
      // following lines, while To and the trigger words must stay on their line.
      skipNewlines();
      expectText("on");
      tr.TriggerKind = expectIdent("trigger kind").text;
      // TriggerKind keeps the written text while Trigger holds refKindOf of it.
      tr.Trigger = ast::refKindOf(tr.TriggerKind);
      tr.TriggerName = expectIdent("trigger name").text;
      skipNewlines();
      if (matchText("from")) tr.SourceCapability = expectIdent("source capability").text;
      transitions.push(std::move(tr));
    } else if (w == "identity") {
      advance();
      lc.Identity = expectIdent("lifecycle identity").text;
    } else if (w == "contributors") {
      // All contributors blocks push into the same gather, so several blocks add up.
      parseContributorsBlock(contributors);
    } else {
      // Only one token is skipped per report, so each stray word on a line gets its own
      // diagnostic.
      errorHere(diagnostic::Kind::ParseUnexpectedStatement, {"lifecycle statement"});
      advance();
    }
  });
  lc.Contributors = contributors.take();
  lc.Steps = steps.take();
  lc.Ends = ends.take();
  lc.Transitions = transitions.take();
  return lc;
}

// Each item is a single capability name; names may share a line or spread over several.
void Parser::parseContributorsBlock(Gather<ast::ContributorDecl>& out) {
  expectText("contributors");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    TokenRef name = expectIdent("contributor capability");
    out.push(ast::ContributorDecl{name.text, name.pos});
  });
}

ast::LifecycleStepDecl Parser::parseLifecycleStep() {
  TokenRef keyword = expectText("step");
  TokenRef name = expectIdent("lifecycle step");
  ast::LifecycleStepDecl step;
  step.Name = name.text;
  step.Span = keyword.pos;
  // Markers are read up to an opening brace, a line end, a closing brace or the end of input; an
  // unknown marker is skipped one token at a time.
  while (!at(Kind::LBrace) && !at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) {
    parseLifecycleStepMarker(step);
  }
  // The block is optional; what it holds adds to what the markers set, and a later kind replaces
  // an earlier one.
  if (at(Kind::LBrace)) {
    advance();
    parseBlockItems([&] {
      const Token& t = peek();
      const ast::Text w = word();
      if (w == "kind") {
        advance();
        step.Kind = expectIdent("step kind").text;
        step.KindId = ast::stepKindOf(step.Kind);
      } else if (w == "waits") {
        add(step.Waits, parseWaitTrigger());
      } else if (w == "deadline") {
        add(step.Deadlines, parseDeadline());
      } else if (w == "recovery") {
        advance();
        TokenRef target = expectIdent("recovery target");
        // The recovery span is the recovery word, not the target.
        add(step.RecoveryActions, ast::RecoveryDecl{target.text, posOf(t)});
      } else if (w == "requires") {
        parseDecisionRequirement(step);
      } else {
        errorHere(diagnostic::Kind::ParseUnexpectedStatement, {"lifecycle step statement"});
        advance();
      }
    });
  }
  return step;
}

void Parser::parseLifecycleStepMarker(ast::LifecycleStepDecl& step) {
  if (atText("waits")) {
    add(step.Waits, parseWaitTrigger());
  } else if (atText("requires")) {
    parseDecisionRequirement(step);
  } else {
    errorHere(diagnostic::Kind::ParseUnexpectedStatement, {"lifecycle step marker"});
    advance();
  }
}

// A second requirement overwrites the provider, and one whose name is missing leaves it empty.
void Parser::parseDecisionRequirement(ast::LifecycleStepDecl& step) {
  expectText("requires");
  expectText("decision");
  expectText("from");
  step.DecisionProvider = expectIdent("decision provider").text;
}

// No line ends are skipped here, so a from on the next line is not part of the wait.
ast::WaitTriggerDecl Parser::parseWaitTrigger() {
  TokenRef keyword = expectText("waits");
  ast::WaitTriggerDecl wait;
  wait.Span = keyword.pos;
  expectText("for");
  wait.SignalKind = expectIdent("wait signal kind").text;
  wait.Signal = ast::refKindOf(wait.SignalKind);
  wait.SignalName = expectIdent("wait signal name").text;
  if (matchText("from")) wait.SourceCapability = expectIdent("wait source capability").text;
  return wait;
}

ast::DeadlineDecl Parser::parseDeadline() {
  TokenRef keyword = expectText("deadline");
  ast::DeadlineDecl deadline;
  deadline.Span = keyword.pos;
  // Every token before causing, a line end, a closing brace or the end of input joins the duration
  // as text, whatever its kind, and the duration may be empty. If causing is missing, its check
  // consumes the line end, so the consequence is read from the next line.
  Gather<ast::Text> duration = gather<ast::Text>();
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd() && !atText("causing")) duration.push(text(advance()));
  deadline.Duration = duration.take();
  expectText("causing");
  deadline.ConsequenceKind = expectIdent("deadline consequence kind").text;
  deadline.Consequence = ast::refKindOf(deadline.ConsequenceKind);
  deadline.ConsequenceSymbol = expectIdent("deadline consequence symbol").text;
  return deadline;
}

}  // namespace kiv::parser
