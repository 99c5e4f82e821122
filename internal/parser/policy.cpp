// Policies: family blocks, family and kind statements, concerns in their
// one-line and block forms, and the confidence threshold forms.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

namespace {

// The family named last so far, empty when none.
const std::string& currentPolicyFamily(const ast::PolicyDecl& policy) {
  return policy.Families.empty() ? policy.Family : policy.Families.back();
}

void addPolicyFamily(ast::PolicyDecl& policy, std::string family) {
  if (policy.Family.empty()) policy.Family = family;
  add(policy.Families, std::move(family));
}

const ast::ConcernParameter* findParameter(const ast::ConcernDecl& concern, std::string_view name) {
  for (const ast::ConcernParameter& p : concern.Parameters) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

// A concern with a threshold parameter states the policy's threshold.
void recordConfidenceThreshold(ast::PolicyDecl& policy, const ast::ConcernDecl& concern) {
  const ast::ConcernParameter* threshold = findParameter(concern, "threshold");
  if (threshold == nullptr) return;
  policy.ThresholdSpan = concern.Span;
  if (!threshold->Values.empty()) policy.Threshold = threshold->Values.front();
}

ast::ConcernDecl thresholdConcern(std::string family, std::vector<std::string> values,
                                  const diagnostic::Span& span) {
  ast::ConcernDecl concern;
  concern.Name = "confidence";
  concern.Family = std::move(family);
  add(concern.Parameters, ast::ConcernParameter{"threshold", std::move(values), span});
  concern.Span = span;
  return concern;
}

}  // namespace

ast::PolicyDecl Parser::parsePolicy() {
  TokenRef keyword = expectText("policy");
  TokenRef name = expectIdent("policy name");
  ast::PolicyDecl policy;
  policy.Name = name.str();
  policy.Span = *keyword.span;
  if (!at(Kind::LBrace)) {
    errorHere("KIV_PARSE_EXPECTED_TOKEN", "expected {");
    synchronizeTopLevel();
    return policy;
  }
  advance();

  parseBlockItems([&] {
    const Token& t = peek();
    // A family block: a family word before "{", or any word before "{"
    // while the policy has no family yet.
    if (t.Kind == Kind::Ident && nextIs(Kind::LBrace) &&
        (isPolicyFamilyName(t.Text) || currentPolicyFamily(policy).empty())) {
      const std::string family = t.Text;
      advance();
      addPolicyFamily(policy, family);
      expect(Kind::LBrace, "{");
      parseBlockItems([&] {
        if (family == "confidence" && atText("threshold")) {
          ast::ConcernDecl concern = parseConfidenceThresholdConcern();
          recordConfidenceThreshold(policy, concern);
          add(policy.Concerns, std::move(concern));
          return;
        }
        ast::ConcernDecl concern = parseConcern();
        concern.Family = family;
        if (concern.Name == "confidence") recordConfidenceThreshold(policy, concern);
        add(policy.Concerns, std::move(concern));
      });
      return;
    }
    if (atText("family")) {
      advance();
      addPolicyFamily(policy, expectIdent("policy family").str());
      return;
    }
    if (atText("threshold")) {
      // The shorthand: a confidence concern of the current family.
      policy.ThresholdSpan = t.Span;
      advance();
      std::vector<std::string> values = collectConcernValues();
      if (!values.empty()) policy.Threshold = values.front();
      add(policy.Concerns, thresholdConcern(currentPolicyFamily(policy), std::move(values), t.Span));
      return;
    }
    if (atText("kind")) {
      advance();
      policy.Kind = expectIdent("policy kind").str();
      return;
    }
    ast::ConcernDecl concern = parseConcern();
    concern.Family = currentPolicyFamily(policy);
    add(policy.Concerns, std::move(concern));
  });
  return policy;
}

ast::ConcernDecl Parser::parseConfidenceThresholdConcern() {
  TokenRef keyword = expectText("threshold");
  std::vector<std::string> values = collectConcernValues();
  return thresholdConcern("confidence", std::move(values), *keyword.span);
}

ast::ConcernDecl Parser::parseConcern() {
  TokenRef name = expectIdent("policy concern");
  ast::ConcernDecl concern;
  concern.Name = name.str();
  concern.Span = *name.span;
  if (at(Kind::LBrace)) {
    advance();
    parseBlockItems([&] {
      TokenRef param = expectIdent("concern parameter");
      ast::ConcernParameter parameter;
      parameter.Name = param.str();
      parameter.Span = *param.span;
      parameter.Values = collectConcernParameterValues();
      add(concern.Parameters, std::move(parameter));
    });
  } else {
    std::vector<std::string> values = collectConcernValues();
    if (!values.empty()) {
      add(concern.Parameters, ast::ConcernParameter{"value", std::move(values), concern.Span});
    }
  }
  return concern;
}

std::vector<std::string> Parser::collectConcernValues() {
  std::vector<std::string> values;
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) add(values, advance().Text);
  return values;
}

std::vector<std::string> Parser::collectConcernParameterValues() {
  std::vector<std::string> values;
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) {
    if (!values.empty() && isConcernParameterName(peek().Text)) break;
    add(values, advance().Text);
  }
  return values;
}

}  // namespace kiv::parser
