// Observe blocks (what is measured) and when blocks (how outcomes are caused).
#include "internal/parser/parser_state.h"

namespace kiv::parser {

std::vector<ast::ObservationDecl> Parser::parseObserveBlock() {
  expectText("observe");
  expect(Kind::LBrace, "{");
  std::vector<ast::ObservationDecl> out;
  parseBlockItems([&] {
    ast::ObservationDecl obs;
    obs.Span = peek().Span;
    obs.TargetKind = expectIdent("observation target kind").str();
    if (obs.TargetKind == "event" || obs.TargetKind == "effect" || obs.TargetKind == "outcome") {
      obs.TargetName = expectIdent("observation target").str();
    } else {
      const Token& t = peek();
      if (t.Kind != Kind::Newline && t.Kind != Kind::RBrace && t.Kind != Kind::Eof &&
          !isObservationTypeToken(t.Text) && t.Text != "as") {
        obs.TargetName = expectIdent("observation target").str();
      }
    }
    skipNewlines();
    obs.ObservationType = expectIdent("observation type").str();
    if (obs.ObservationType == "count" && at(Kind::Ident) && peek().Text != "as") {
      obs.ObservationType = advance().Text;
    }
    if (matchText("as")) obs.MetricName = expectIdent("metric name").str();
    add(out, std::move(obs));
  });
  return out;
}

std::vector<ast::WhenBranch> Parser::parseWhenBlock() {
  expectText("when");
  expect(Kind::LBrace, "{");
  std::vector<ast::WhenBranch> out;
  parseBlockItems([&] {
    ast::WhenBranch branch;
    const Token& first = peek();
    branch.Span = first.Span;
    if (matchText("always")) {
      if (matchText("then")) {
        diags.Warning("KIV_PARSE_ALWAYS_THEN_DEPRECATED", "always is deprecated; use always Outcome", first.Span,
                      "always");
      }
      branch.Always = true;
      branch.Outcome = expectIdent("outcome").str();
    } else if (matchText("otherwise")) {
      expectText("then");
      branch.Otherwise = true;
      branch.Outcome = expectIdent("outcome").str();
    } else {
      TokenRef source = expectIdent("causation source");
      if (source.text == "policy") {
        branch.SourceKind = "policy";
        branch.SourceName = expectIdent("policy causation source").str();
      } else {
        branch.SourceName = source.str();
      }
      TokenRef decision = expectIdent("causation decision");
      branch.Decision = decision.text == "failed" ? std::string("unresolved") : decision.str();
      expectText("then");
      branch.Outcome = expectIdent("outcome").str();
    }
    add(out, std::move(branch));
  });
  return out;
}

}  // namespace kiv::parser
