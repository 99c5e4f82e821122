// The top-level declarations other than capabilities: measures, shapes,
// actors, effects, events and policies. The checks run in that order, each
// kind in program order (duplicates included); the IR builders write each
// declaration's record and its symbol, whatever the checks found.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/language_contract.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {
namespace {

// Builds the ID as the kind word, a colon and the name's identity in the given context. For
// example, the tests expect measure Cents in the default context to give "measure:Cents". symbolIR
// builds the same form by hand.
std::string declarationID(const SymbolTable& t, SymbolKind kind, CtxId ctx, std::string_view name) {
  std::string id(kindWord(kind));
  id += ':';
  id += t.symbolIdentity(ctx, name);
  return id;
}

}  // namespace

// Each declaration is checked by itself, so a duplicate is checked again. In the tests, a second
// "actor A is robot" still draws its unknown-kind finding next to the duplicate-symbol finding.
void Checker::checkTopLevelDeclarations() {
  const ast::Program& program = t.program;
  for (const auto& m : program.Measures) {
    requireFeature(featureMeasureDeclarations, m.Span, m.Name);
    if (isBuiltinType(m.Name)) {
      report(diagnostic::Kind::SemTypeBuiltinShadowed, m.Span, m.Name, {"measure"});
    }
  }
  for (const auto& s : program.Shapes) {
    if (isBuiltinType(s.Name)) {
      report(diagnostic::Kind::SemTypeBuiltinShadowed, s.Span, s.Name, {"shape"});
    }
    if (s.KindId == ast::ShapeKind::Enum) {
      requireFeature(featureEnumShapes, s.Span, s.Name);
      validateEnumAlternatives(s);
    } else {
      // Record shapes resolve their field types in the shape's own context, not the default one.
      validateFields(s.Fields, t.contextOf(s.Meta.ContextName));
    }
  }
  for (const auto& a : program.Actors) {
    // An empty kind draws only the required-kind finding. A non-empty kind draws the unknown
    // finding only when it parsed as Other. The unknown finding names the written kind, not the
    // actor, as in "[robot]".
    if (a.Kind.empty()) {
      report(diagnostic::Kind::SemActorKindRequired, a.Span, a.Name);
    } else if (a.KindId == ast::ActorKind::Other) {
      report(diagnostic::Kind::SemActorKindUnknown, a.Span, a.Kind, {a.Kind});
    }
  }
  for (const auto& e : program.Effects) {
    if (e.Kind.empty()) report(diagnostic::Kind::SemEffectKindRequired, e.Span, e.Name);
    // The legacy-kind warning goes to a local journal first and is merged into the checker's
    // findings by apply.
    Journal journal;
    const std::string_view kind = normalizedEffectKind(e, journal);
    apply(journal);
    // The unknown check is skipped for an empty kind, so an effect with no kind draws only the
    // required finding. Legacy words parse to their own KindIds, not Other, so they draw only the
    // warning.
    if (!kind.empty() && e.KindId == ast::EffectKind::Other) {
      report(diagnostic::Kind::SemEffectKindUnknown, e.Span, kind, {kind});
    }
  }
  for (const auto& e : program.Events) validatePayload(e.Payload, t.contextOf(e.Meta.ContextName));
  for (const auto& p : program.Policies) {
    // An empty kind is accepted. Any written kind other than confidence is reported, yet the
    // policy is still checked below.
    if (!p.Kind.empty() && p.KindId != ast::PolicyKind::Confidence) {
      report(diagnostic::Kind::SemPolicyKindUnknown, p.Span, p.Name, {p.Kind});
    }
    // In the tests, "family confidence" with no kind also requires a threshold, so confidence is
    // not judged by the kind word alone.
    if (isConfidencePolicy(p)) validateConfidencePolicyThreshold(p);
    // A family named twice is reported twice. In the tests, a confidence kind with no family draws
    // no required-family finding.
    const std::vector<std::string_view> families = policyFamiliesForValidation(p);
    if (families.empty()) report(diagnostic::Kind::SemPolicyFamilyRequired, p.Span, p.Name);
    for (const std::string_view f : families) {
      if (!isPolicyFamily(f)) {
        report(diagnostic::Kind::SemPolicyFamilyUnknown, p.Span, p.Name, {f});
      }
    }
    validatePolicyConcerns(p);
  }
}

// A measure record carries only its ID and name.
ir::MeasureIR IRBuilder::measureIR(const ast::MeasureDecl& m) const {
  return {declarationID(t, SymbolKind::Measure, t.contextOf(m.Meta.ContextName), m.Name), std::string(m.Name)};
}

ir::ShapeIR IRBuilder::shapeIR(const ast::ShapeDecl& s) const {
  const CtxId ctx = t.contextOf(s.Meta.ContextName);
  ir::ShapeIR shape;
  shape.ID = declarationID(t, SymbolKind::Shape, ctx, s.Name);
  shape.Name = std::string(s.Name);
  // A shape written with no kind is recorded with the record word, as the "shape:Empty" JSON in
  // the tests shows.
  shape.Kind = s.Kind.empty() ? std::string(ast::word(ast::ShapeKind::Record)) : std::string(s.Kind);
  // Only one of the two lists is filled, so an enum shape keeps an empty field list.
  if (s.KindId == ast::ShapeKind::Enum) {
    shape.Alternatives = enumAlternativesIR(s);
  } else {
    shape.Fields = fieldsIR(s.Fields, ctx);
  }
  return shape;
}

// The written kind is recorded as is, even when the checks rejected it ("robot", "Human").
ir::ActorIR IRBuilder::actorIR(const ast::ActorDecl& a) const {
  return {declarationID(t, SymbolKind::Actor, t.contextOf(a.Meta.ContextName), a.Name), std::string(a.Name),
          std::string(a.Kind)};
}

ir::EffectIR IRBuilder::effectIR(const ast::EffectDecl& e) const {
  ir::EffectIR effect;
  effect.ID = declarationID(t, SymbolKind::Effect, t.contextOf(e.Meta.ContextName), e.Name);
  effect.Name = std::string(e.Name);
  Journal dropped;  // the checks warn of a legacy kind
  // Legacy kinds become their current words, for example persist becomes persistence. Unknown and
  // empty kinds pass through unchanged, so "Load" records an empty type.
  effect.Type = std::string(normalizedEffectKind(e, dropped));
  return effect;
}

ir::EventIR IRBuilder::eventIR(const ast::EventDecl& e) const {
  const CtxId ctx = t.contextOf(e.Meta.ContextName);
  ir::EventIR event;
  event.ID = declarationID(t, SymbolKind::Event, ctx, e.Name);
  event.Name = std::string(e.Name);
  event.Payload = payloadIR(e.Payload, ctx);
  return event;
}

// The context is first narrowed to the declaring context. Visibility is taken from the symbol that
// lookup finds under that name, and is "public" when none is found. Duplicates each get their own
// symbol but share that visibility.
ir::SymbolIR IRBuilder::symbolIR(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span) const {
  ctx = t.declContext(ctx);
  ir::SymbolIR out;
  std::string_view visibility = "public";
  if (const symbolInfo* first = t.lookup(ctx, kind, name)) visibility = first->visibility();
  std::string qualified = t.symbolIdentity(ctx, name);
  // The reserved size is exact. The qualified name must be appended here, before it is moved into
  // FullyQualifiedName below.
  out.ID.reserve(kindWord(kind).size() + 1 + qualified.size());
  out.ID.append(kindWord(kind)).push_back(':');
  out.ID.append(qualified);
  out.Name = std::string(name);
  out.FullyQualifiedName = std::move(qualified);
  out.Kind = std::string(kindWord(kind));
  out.Context = t.contextText(ctx);
  out.Visibility = std::string(visibility);
  out.Declared = t.positionText(span);
  return out;
}

}  // namespace kiv::compiler
