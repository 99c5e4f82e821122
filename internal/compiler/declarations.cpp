// The top-level declarations other than capabilities: measures, shapes,
// actors, effects, events and policies. The checks run in that order, each
// kind in program order (duplicates included); the IR pass writes each
// declaration's record and then its symbol, whatever the checks found.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/compiler/language_contract.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {
namespace {

std::string declarationID(const compiler& c, SymbolKind kind, CtxId ctx, std::string_view name) {
  std::string id(kindWord(kind));
  id += ':';
  id += c.symbolIdentity(ctx, name);
  return id;
}

bool isActorKind(std::string_view kind) {
  return kind == "agent" || kind == "human" || kind == "system" || kind == "scheduled_process";
}

bool isEffectKind(std::string_view kind) {
  return kind == "tool" || kind == "invocation" || kind == "persistence" || kind == "notification";
}

}  // namespace

std::string_view compiler::normalizedEffectKind(const ast::EffectDecl& effect) {
  struct legacyKind {
    std::string_view declared, effective, message;
  };
  static constexpr legacyKind legacy[] = {
      {"invoke", "invocation", "legacy effect kind should use invocation"},
      {"notify", "notification", "legacy effect kind should use notification"},
      {"persist", "persistence", "legacy effect kind should use persistence"},
  };
  for (const auto& l : legacy) {
    if (effect.Kind != l.declared) continue;
    warning("KIV_SEM_EFFECT_KIND_LEGACY", l.message, effect.Span, effect.Kind);
    return l.effective;
  }
  return effect.Kind;
}

void compiler::checkTopLevelDeclarations() {
  for (const auto& m : program.Measures) {
    requireFeature(featureMeasureDeclarations, m.Span, m.Name);
    if (isBuiltinType(m.Name)) {
      error("KIV_SEM_TYPE_BUILTIN_SHADOWED", "measure cannot shadow a built-in type", m.Span, m.Name);
    }
  }
  for (const auto& s : program.Shapes) {
    if (isBuiltinType(s.Name)) {
      error("KIV_SEM_TYPE_BUILTIN_SHADOWED", "shape cannot shadow a built-in type", s.Span, s.Name);
    }
    if (s.Kind == "enum") {
      requireFeature(featureEnumShapes, s.Span, s.Name);
      validateEnumAlternatives(s);
    } else {
      validateFields(s.Fields, contextOf(s.Meta.ContextName));
    }
  }
  for (const auto& a : program.Actors) {
    if (a.Kind.empty()) {
      error("KIV_SEM_ACTOR_KIND_REQUIRED", "actor must declare kind", a.Span, a.Name);
    } else if (!isActorKind(a.Kind)) {
      error("KIV_SEM_ACTOR_KIND_UNKNOWN", fmt::format("unknown actor kind {}", a.Kind), a.Span, a.Kind);
    }
  }
  for (const auto& e : program.Effects) {
    if (e.Kind.empty()) error("KIV_SEM_EFFECT_KIND_REQUIRED", "effect must declare kind", e.Span, e.Name);
    const std::string_view kind = normalizedEffectKind(e);
    if (!kind.empty() && !isEffectKind(kind)) {
      error("KIV_SEM_EFFECT_KIND_UNKNOWN", fmt::format("unknown effect kind {}", kind), e.Span, kind);
    }
  }
  for (const auto& e : program.Events) validatePayload(e.Payload, contextOf(e.Meta.ContextName));
  for (const auto& p : program.Policies) {
    if (!p.Kind.empty() && p.Kind != "confidence") {
      error("KIV_SEM_POLICY_KIND_UNKNOWN", fmt::format("unknown policy kind {}", p.Kind), p.Span, p.Name);
    }
    if (isConfidencePolicy(p)) validateConfidencePolicyThreshold(p);
    const std::vector<std::string_view> families = policyFamiliesForValidation(p);
    if (families.empty()) error("KIV_SEM_POLICY_FAMILY_REQUIRED", "policy must declare a family", p.Span, p.Name);
    for (const std::string_view f : families) {
      if (!isPolicyFamily(f)) {
        error("KIV_SEM_POLICY_FAMILY_UNKNOWN", fmt::format("unknown policy family {}", f), p.Span, p.Name);
      }
    }
    validatePolicyConcerns(p);
  }
}

ir::MeasureIR compiler::measureIR(const ast::MeasureDecl& m) const {
  return {declarationID(*this, SymbolKind::Measure, contextOf(m.Meta.ContextName), m.Name), std::string(m.Name)};
}

ir::ShapeIR compiler::shapeIR(const ast::ShapeDecl& s) {
  const CtxId ctx = contextOf(s.Meta.ContextName);
  ir::ShapeIR shape;
  shape.ID = declarationID(*this, SymbolKind::Shape, ctx, s.Name);
  shape.Name = std::string(s.Name);
  shape.Kind = s.Kind.empty() ? std::string("record") : std::string(s.Kind);
  if (shape.Kind == "enum") {
    shape.Alternatives = enumAlternativesIR(s);
  } else {
    shape.Fields = fieldsIR(s.Fields, ctx);
  }
  return shape;
}

ir::ActorIR compiler::actorIR(const ast::ActorDecl& a) const {
  return {declarationID(*this, SymbolKind::Actor, contextOf(a.Meta.ContextName), a.Name), std::string(a.Name),
          std::string(a.Kind)};
}

ir::EffectIR compiler::effectIR(const ast::EffectDecl& e) {
  ir::EffectIR effect;
  effect.ID = declarationID(*this, SymbolKind::Effect, contextOf(e.Meta.ContextName), e.Name);
  effect.Name = std::string(e.Name);
  effect.Type = std::string(normalizedEffectKind(e));
  return effect;
}

ir::EventIR compiler::eventIR(const ast::EventDecl& e) {
  const CtxId ctx = contextOf(e.Meta.ContextName);
  ir::EventIR event;
  event.ID = declarationID(*this, SymbolKind::Event, ctx, e.Name);
  event.Name = std::string(e.Name);
  event.Payload = payloadIR(e.Payload, ctx);
  return event;
}

void compiler::emitTopLevelDeclarations(ir::ProgramIR& out) {
  for (const auto& m : program.Measures) {
    out.Measures.push_back(measureIR(m));
    ir::append(out.Symbols, symbolIR(SymbolKind::Measure, m.Name, contextOf(m.Meta.ContextName), m.Span));
  }
  for (const auto& s : program.Shapes) {
    ir::append(out.Shapes, shapeIR(s));
    ir::append(out.Symbols, symbolIR(SymbolKind::Shape, s.Name, contextOf(s.Meta.ContextName), s.Span));
  }
  for (const auto& a : program.Actors) {
    ir::append(out.Actors, actorIR(a));
    ir::append(out.Symbols, symbolIR(SymbolKind::Actor, a.Name, contextOf(a.Meta.ContextName), a.Span));
  }
  for (const auto& e : program.Effects) {
    ir::append(out.Effects, effectIR(e));
    ir::append(out.Symbols, symbolIR(SymbolKind::Effect, e.Name, contextOf(e.Meta.ContextName), e.Span));
  }
  for (const auto& e : program.Events) {
    ir::append(out.Events, eventIR(e));
    ir::append(out.Symbols, symbolIR(SymbolKind::Event, e.Name, contextOf(e.Meta.ContextName), e.Span));
  }
  for (const auto& p : program.Policies) {
    ir::append(out.Policies, policyIR(p));
    ir::append(out.Symbols, symbolIR(SymbolKind::Policy, p.Name, contextOf(p.Meta.ContextName), p.Span));
  }
}

}  // namespace kiv::compiler
