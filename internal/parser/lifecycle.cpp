// Lifecycles: local and supervised lifecycle bodies, steps with their
// markers and statements (waits, deadlines, recovery, decisions), end steps,
// transitions, identity and contributors.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

ast::LifecycleDecl Parser::parseLifecycleBlock(bool supervised) {
  TokenRef keyword = expectText("lifecycle");
  ast::LifecycleDecl lc = parseLifecycleBody(*keyword.span);
  lc.Supervised = supervised;
  return lc;
}

ast::LifecycleDecl Parser::parseSupervisesLifecycleBlock() {
  expectText("supervises");
  expectText("lifecycle");
  TokenRef name = expectIdent("lifecycle name");
  ast::LifecycleDecl lc = parseLifecycleBody(*name.span);
  lc.Name = name.str();
  lc.Supervised = true;
  return lc;
}

ast::LifecycleDecl Parser::parseLifecycleBody(const diagnostic::Span& span) {
  ast::LifecycleDecl lc;
  lc.Span = span;
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    const Token& t = peek();
    const std::string_view word = t.Kind == Kind::Ident ? std::string_view(t.Text) : std::string_view();
    if (word == "begin") {
      advance();
      matchText("step");
      lc.Begin = expectIdent("initial lifecycle step").str();
      if (lc.Span.Line == 0) lc.Span = t.Span;
    } else if (word == "end") {
      advance();
      matchText("step");
      TokenRef name = expectIdent("terminal lifecycle step");
      add(lc.Ends, name.str());
      ast::LifecycleStepDecl step;
      step.Name = name.str();
      step.IsTerminal = true;
      step.Span = *name.span;
      add(lc.Steps, std::move(step));
    } else if (word == "step") {
      add(lc.Steps, parseLifecycleStep());
    } else if (word == "move") {
      advance();
      ast::TransitionDecl tr;
      tr.Span = t.Span;
      tr.From = expectIdent("from lifecycle step").str();
      expectText("to");
      tr.To = expectIdent("to lifecycle step").str();
      skipNewlines();
      expectText("on");
      tr.TriggerKind = expectIdent("trigger kind").str();
      tr.TriggerName = expectIdent("trigger name").str();
      skipNewlines();
      if (matchText("from")) tr.SourceCapability = expectIdent("source capability").str();
      add(lc.Transitions, std::move(tr));
    } else if (word == "identity") {
      advance();
      lc.Identity = expectIdent("lifecycle identity").str();
    } else if (word == "contributors") {
      std::vector<ast::ContributorDecl> contributors = parseContributorsBlock();
      lc.Contributors.insert(lc.Contributors.end(), std::make_move_iterator(contributors.begin()),
                             std::make_move_iterator(contributors.end()));
    } else {
      errorHere("KIV_PARSE_UNEXPECTED_TOKEN", "expected lifecycle statement");
      advance();
    }
  });
  return lc;
}

std::vector<ast::ContributorDecl> Parser::parseContributorsBlock() {
  expectText("contributors");
  expect(Kind::LBrace, "{");
  std::vector<ast::ContributorDecl> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("contributor capability");
    add(out, ast::ContributorDecl{name.str(), *name.span});
  });
  return out;
}

ast::LifecycleStepDecl Parser::parseLifecycleStep() {
  TokenRef keyword = expectText("step");
  TokenRef name = expectIdent("lifecycle step");
  ast::LifecycleStepDecl step;
  step.Name = name.str();
  step.Span = *keyword.span;
  while (!at(Kind::LBrace) && !at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) {
    parseLifecycleStepMarker(step);
  }
  if (at(Kind::LBrace)) {
    advance();
    parseBlockItems([&] {
      const Token& t = peek();
      const std::string_view word = t.Kind == Kind::Ident ? std::string_view(t.Text) : std::string_view();
      if (word == "kind") {
        advance();
        step.Kind = expectIdent("step kind").str();
      } else if (word == "waits") {
        add(step.Waits, parseWaitTrigger());
      } else if (word == "deadline") {
        add(step.Deadlines, parseDeadline());
      } else if (word == "recovery") {
        advance();
        TokenRef target = expectIdent("recovery target");
        add(step.RecoveryActions, ast::RecoveryDecl{target.str(), t.Span});
      } else if (word == "requires") {
        parseDecisionRequirement(step);
      } else {
        errorHere("KIV_PARSE_UNEXPECTED_TOKEN", "expected lifecycle step statement");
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
    errorHere("KIV_PARSE_UNEXPECTED_TOKEN", "expected lifecycle step marker");
    advance();
  }
}

void Parser::parseDecisionRequirement(ast::LifecycleStepDecl& step) {
  expectText("requires");
  expectText("decision");
  expectText("from");
  step.DecisionProvider = expectIdent("decision provider").str();
}

ast::WaitTriggerDecl Parser::parseWaitTrigger() {
  TokenRef keyword = expectText("waits");
  ast::WaitTriggerDecl wait;
  wait.Span = *keyword.span;
  expectText("for");
  wait.SignalKind = expectIdent("wait signal kind").str();
  wait.SignalName = expectIdent("wait signal name").str();
  if (matchText("from")) wait.SourceCapability = expectIdent("wait source capability").str();
  return wait;
}

ast::DeadlineDecl Parser::parseDeadline() {
  TokenRef keyword = expectText("deadline");
  ast::DeadlineDecl deadline;
  deadline.Span = *keyword.span;
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd() && !atText("causing")) {
    add(deadline.Duration, advance().Text);
  }
  expectText("causing");
  deadline.ConsequenceKind = expectIdent("deadline consequence kind").str();
  deadline.ConsequenceSymbol = expectIdent("deadline consequence symbol").str();
  return deadline;
}

}  // namespace kiv::parser
