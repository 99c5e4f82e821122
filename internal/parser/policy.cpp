// Policies: family blocks, family and kind statements, concerns in their
// one-line and block forms, and the confidence threshold forms.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

namespace {

// The family named last so far, empty when none.
ast::Text currentPolicyFamily(const ast::PolicyDecl& policy) {
  // Families.back() is the family added last. Family is only consulted when Families is empty.
  return policy.Families.empty() ? policy.Family : policy.Families.back();
}

// Family keeps the first family named, and later ones do not replace it. Every call appends to
// Families, even an empty or repeated name, so the list can read "security", "security", "".
void addPolicyFamily(ast::PolicyDecl& policy, ast::Text family) {
  if (policy.Family.empty()) policy.Family = family;
  add(policy.Families, family);
}

// Returns the first parameter with that name, or null when there is none. The pointer refers into
// concern.Parameters.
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
  // The span moves even when the parameter has no value. Threshold then keeps its earlier text, so
  // an empty form moves only the span.
  policy.ThresholdSpan = concern.Span;
  if (!threshold->Values.empty()) policy.Threshold = threshold->Values.front();
}

// The confidence concern a threshold statement stands for; `keyword` is the
// word threshold.
ast::ConcernDecl thresholdConcern(ast::Text family, std::vector<ast::Text> values, ast::Text keyword,
                                  diagnostic::Pos span) {
  // Builds a concern named confidence with one parameter. The parameter is named by the keyword's
  // text and shares the concern's span.
  ast::ConcernDecl concern;
  concern.Name = "confidence";
  concern.Family = family;
  concern.Parameters.reserve(1);
  concern.Parameters.push_back(ast::ConcernParameter{keyword, std::move(values), span});
  concern.Span = span;
  return concern;
}

}  // namespace

// Without a "{" after the name, the policy is returned with no families or concerns. The rest is
// skipped by synchronizeTopLevel.
ast::PolicyDecl Parser::parsePolicy() {
  TokenRef keyword = expectText("policy");
  TokenRef name = expectIdent("policy name");
  ast::PolicyDecl policy;
  policy.Name = name.text;
  policy.Span = keyword.pos;
  if (!at(Kind::LBrace)) {
    errorHere(diagnostic::Kind::ParseExpectedToken, {"{"});
    synchronizeTopLevel();
    return policy;
  }
  advance();

  // Concerns are collected item by item and stored in policy.Concerns once the block is done.
  Gather<ast::ConcernDecl> concerns = gather<ast::ConcernDecl>();
  // The checks run in a fixed order: family block, then family, threshold and kind statements,
  // then a plain concern. So "confidence {" at the policy level becomes a family block, not a
  // concern.
  parseBlockItems([&] {
    const Token& t = peek();
    // A family block: a family word before "{", or any word before "{"
    // while the policy has no family yet.
    if (t.kind() == Kind::Ident && nextIs(Kind::LBrace) &&
        (isPolicyFamilyName(text(t)) || currentPolicyFamily(policy).empty())) {
      const ast::Text family = text(t);
      advance();
      addPolicyFamily(policy, family);
      expect(Kind::LBrace, "{");
      parseBlockItems([&] {
        // Inside a confidence family, threshold forms a concern of its own. In other families only
        // a concern named confidence can record the threshold.
        if (family == "confidence" && atText("threshold")) {
          ast::ConcernDecl concern = parseConfidenceThresholdConcern();
          recordConfidenceThreshold(policy, concern);
          concerns.push(std::move(concern));
          return;
        }
        ast::ConcernDecl concern = parseConcern();
        concern.Family = family;
        if (concern.Name == "confidence") recordConfidenceThreshold(policy, concern);
        concerns.push(std::move(concern));
      });
      return;
    }
    if (atText("family")) {
      advance();
      addPolicyFamily(policy, expectIdent("policy family").text);
      return;
    }
    if (atText("threshold")) {
      // The shorthand: a confidence concern of the current family.
      policy.ThresholdSpan = posOf(t);
      const ast::Text keyword = text(advance());
      std::vector<ast::Text> values = collectConcernValues();
      if (!values.empty()) policy.Threshold = values.front();
      // The family is empty when no family has been named yet.
      concerns.push(thresholdConcern(currentPolicyFamily(policy), std::move(values), keyword, posOf(t)));
      return;
    }
    if (atText("kind")) {
      advance();
      // A later kind statement replaces an earlier one, and KindId is derived from the new text.
      policy.Kind = expectIdent("policy kind").text;
      policy.KindId = ast::policyKindOf(policy.Kind);
      return;
    }
    // A concern at the policy level only takes the current family. Even one named confidence
    // records no threshold here.
    ast::ConcernDecl concern = parseConcern();
    concern.Family = currentPolicyFamily(policy);
    concerns.push(std::move(concern));
  });
  policy.Concerns = concerns.take();
  return policy;
}

ast::ConcernDecl Parser::parseConfidenceThresholdConcern() {
  TokenRef keyword = expectText("threshold");
  std::vector<ast::Text> values = collectConcernValues();
  // The family is always "confidence", and the span is the threshold keyword.
  return thresholdConcern("confidence", std::move(values), keyword.text, keyword.pos);
}

ast::ConcernDecl Parser::parseConcern() {
  TokenRef name = expectIdent("policy concern");
  ast::ConcernDecl concern;
  concern.Name = name.text;
  concern.Span = name.pos;
  // In block form each item becomes a parameter. In one-line form the values go into a single
  // "value" parameter, and a bare "audit" gets no parameters.
  if (at(Kind::LBrace)) {
    advance();
    Gather<ast::ConcernParameter> parameters = gather<ast::ConcernParameter>();
    parseBlockItems([&] {
      TokenRef param = expectIdent("concern parameter");
      ast::ConcernParameter parameter;
      parameter.Name = param.text;
      parameter.Span = param.pos;
      parameter.Values = collectConcernParameterValues();
      parameters.push(std::move(parameter));
    });
    concern.Parameters = parameters.take();
  } else {
    std::vector<ast::Text> values = collectConcernValues();
    if (!values.empty()) {
      concern.Parameters.reserve(1);
      concern.Parameters.push_back(ast::ConcernParameter{"value", std::move(values), concern.Span});
    }
  }
  return concern;
}

std::vector<ast::Text> Parser::collectConcernValues() {
  Gather<ast::Text> values = gather<ast::Text>();
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) values.push(text(advance()));
  return values.take();
}

std::vector<ast::Text> Parser::collectConcernParameterValues() {
  Gather<ast::Text> values = gather<ast::Text>();
  while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd()) {
    // A parameter word ends the values only after at least one value. So "threshold threshold 5"
    // keeps the second threshold, while "opens after 5 failures resets after 30s" splits at
    // resets.
    if (!values.empty() && isConcernParameterName(text(peek()))) break;
    values.push(text(advance()));
  }
  return values.take();
}

}  // namespace kiv::parser
