// Observe blocks (what is measured) and when blocks (how outcomes are caused).
#include "internal/parser/parser_state.h"

namespace kiv::parser {

// Each item reads a target kind word, an optional target name, a type word, then an optional "as"
// with a metric name. Items need no line break between them, and each finished item is pushed to
// the caller's gathering.
void Parser::parseObserveBlock(Gather<ast::ObservationDecl>& out) {
  expectText("observe");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    ast::ObservationDecl obs;
    obs.Span = posOf(peek());
    obs.TargetKind = expectIdent("observation target kind").text;
    obs.Target = ast::refKindOf(obs.TargetKind);
    using ast::RefKind;
    // Event, effect and outcome observations must name their target. For "event\ncount" the
    // newline is reported and consumed, and "count" is then read as the type.
    if (obs.Target == RefKind::Event || obs.Target == RefKind::Effect || obs.Target == RefKind::Outcome) {
      obs.TargetName = expectIdent("observation target").text;
    } else {
      const Token& t = peek();
      // Other kinds take a name only when one follows on the line: "capability count" has none,
      // while "lifecycle Onboarding transitions" names Onboarding.
      if (t.kind() != Kind::Newline && t.kind() != Kind::RBrace && t.kind() != Kind::Eof &&
          !isObservationTypeToken(text(t)) && text(t) != "as") {
        obs.TargetName = expectIdent("observation target").text;
      }
    }
    skipNewlines();
    obs.ObservationType = expectIdent("observation type").text;
    // A word after "count" other than "as" replaces it as the type, so "intent Place count
    // retries" has type retries.
    if (obs.ObservationType == "count" && at(Kind::Ident) && text(peek()) != "as") {
      obs.ObservationType = text(advance());
    }
    if (matchText("as")) obs.MetricName = expectIdent("metric name").text;
    out.push(std::move(obs));
  });
}

void Parser::parseWhenBlock(Gather<ast::WhenBranch>& out) {
  expectText("when");
  expect(Kind::LBrace, "{");
  parseBlockItems([&] {
    ast::WhenBranch branch;
    const Token& first = peek();
    branch.Span = posOf(first);
    if (matchText("always")) {
      if (matchText("then")) {
        // "always then Outcome" is still accepted, with a deprecation warning at the position of
        // "always".
        bag.Report(diagnostic::Kind::ParseAlwaysThenDeprecated, posOf(first), "always");
      }
      branch.Always = true;
      branch.Outcome = expectIdent("outcome").text;
    } else if (matchText("otherwise")) {
      expectText("then");
      branch.Otherwise = true;
      branch.Outcome = expectIdent("outcome").text;
    } else {
      TokenRef source = expectIdent("causation source");
      if (source.text == "policy") {
        branch.SourceKind = source.text;
        branch.Source = ast::RefKind::Policy;
        branch.SourceName = expectIdent("policy causation source").text;
      } else {
        branch.SourceName = source.text;
      }
      TokenRef decision = expectIdent("causation decision");
      // "failed" is stored as "unresolved" before the verdict is derived from it. Any other
      // decision word is kept as written.
      branch.Decision = decision.text == "failed" ? ast::Text("unresolved") : decision.text;
      branch.Verdict = ast::decisionWordOf(branch.Decision);
      expectText("then");
      branch.Outcome = expectIdent("outcome").text;
    }
    out.push(std::move(branch));
  });
}

}  // namespace kiv::parser
