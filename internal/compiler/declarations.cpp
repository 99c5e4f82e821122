// The top-level declarations other than capabilities: measures, shapes,
// actors, effects, events and policies, each written to the IR with its
// symbol.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {

bool isConfidencePolicy(const ast::PolicyDecl& p) {
  if (p.Kind == "confidence" || p.Family == "confidence") return true;
  for (const auto& f : p.Families) {
    if (f == "confidence") return true;
  }
  return false;
}

std::string_view obligationName(std::string_view concern) {
  if (concern == "audit" || concern == "evidence") return "preserve governance evidence";
  if (concern == "retry" || concern == "backoff" || concern == "timeout" || concern == "idempotency" ||
      concern == "compensation") {
    return "verify reliability behavior";
  }
  if (concern == "budget" || concern == "latency" || concern == "throughput") return "verify performance objective";
  if (concern == "masking" || concern == "minimization" || concern == "deletion" || concern == "retention") {
    return "verify data protection obligation";
  }
  if (concern == "circuit_breaker") return "protect dependency effect";
  return "verify policy concern";
}

namespace {

std::string_view concernFamily(const ast::PolicyDecl& p, const ast::ConcernDecl& c) {
  if (!c.Family.empty()) return c.Family;
  if (c.Name == "confidence" || isConfidencePolicy(p)) return "confidence";
  return p.Family;
}

bool isObjective(std::string_view concern) {
  return concern == "budget" || concern == "latency" || concern == "retention" || concern == "throughput";
}

std::vector<std::string> texts(const std::vector<ast::Text>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& c) {
  ir::ObjectiveIR o;
  o.Concern = std::string(c.Name);
  for (const auto& p : c.Parameters) {
    if (p.Name == "value") {
      if (!p.Values.empty()) {
        o.Values = texts(p.Values);
        return o;
      }
      break;
    }
  }
  for (const auto& p : c.Parameters) {
    o.Values.emplace_back(p.Name);
    o.Values.insert(o.Values.end(), p.Values.begin(), p.Values.end());
  }
  return o;
}

// The confidence threshold when it reads as a plain decimal number from 0 to 1.
std::optional<double> thresholdValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || std::isnan(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

}  // namespace

std::string_view compiler::normalizedEffectKind(const ast::EffectDecl& effect) const {
  if (effect.Kind == "invoke") return "invocation";
  if (effect.Kind == "notify") return "notification";
  if (effect.Kind == "persist") return "persistence";
  return effect.Kind;
}

static std::string declarationID(const compiler& c, SymbolKind kind, CtxId ctx, std::string_view name) {
  std::string id(kindWord(kind));
  id += ':';
  id += c.symbolIdentity(ctx, name);
  return id;
}

ir::PolicyIR compiler::policyIR(const ast::PolicyDecl& p) const {
  ir::PolicyIR out;
  out.ID = declarationID(*this, SymbolKind::Policy, contextOf(p.Meta.ContextName), p.Name);
  out.Name = std::string(p.Name);
  out.Family = std::string(p.Family);
  const bool confidence = isConfidencePolicy(p);
  if (!p.Families.empty()) {
    out.Families = texts(p.Families);
  } else if (!p.Family.empty()) {
    out.Families = {std::string(p.Family)};
  } else if (p.Kind == "confidence") {
    out.Families = {"confidence"};
  }
  out.Kind = confidence ? std::string("confidence") : std::string(p.Kind);
  if (confidence) out.Threshold = thresholdValue(p.Threshold);
  for (const auto& c : p.Concerns) {
    ir::ConcernIR concern;
    concern.Name = std::string(c.Name);
    concern.Family = std::string(concernFamily(p, c));
    for (const auto& param : c.Parameters) concern.Parameters.push_back({std::string(param.Name), texts(param.Values)});
    concern.SourceLocation = span(c.Span);
    out.Concerns.push_back(std::move(concern));
    if (isObjective(c.Name)) out.Objectives.push_back(objectiveIR(c));
    out.DerivedObligations.push_back({std::string(c.Name), std::string(obligationName(c.Name)), {}, {}});
  }
  return out;
}

void compiler::checkTopLevelDeclarations() {
  for (const auto& s : program.Shapes) {
    const CtxId ctx = contextOf(s.Meta.ContextName);
    if (s.Kind == "enum") {
      validateEnumAlternatives(s);
    } else {
      validateFields(s.Fields, ctx);
    }
  }
  for (const auto& e : program.Events) validatePayload(e.Payload, contextOf(e.Meta.ContextName));
}

void compiler::emitTopLevelDeclarations(ir::ProgramIR& out) {
  for (const auto& m : program.Measures) {
    const CtxId ctx = contextOf(m.Meta.ContextName);
    out.Measures.push_back({declarationID(*this, SymbolKind::Measure, ctx, m.Name), std::string(m.Name)});
    ir::append(out.Symbols, symbolIR(SymbolKind::Measure, m.Name, ctx, m.Span));
  }
  for (const auto& s : program.Shapes) {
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
    ir::append(out.Shapes, std::move(shape));
    ir::append(out.Symbols, symbolIR(SymbolKind::Shape, s.Name, ctx, s.Span));
  }
  for (const auto& a : program.Actors) {
    const CtxId ctx = contextOf(a.Meta.ContextName);
    ir::append(out.Actors, ir::ActorIR{declarationID(*this, SymbolKind::Actor, ctx, a.Name), std::string(a.Name),
                                       std::string(a.Kind)});
    ir::append(out.Symbols, symbolIR(SymbolKind::Actor, a.Name, ctx, a.Span));
  }
  for (const auto& e : program.Effects) {
    const CtxId ctx = contextOf(e.Meta.ContextName);
    ir::EffectIR effect;
    effect.ID = declarationID(*this, SymbolKind::Effect, ctx, e.Name);
    effect.Name = std::string(e.Name);
    effect.Type = std::string(normalizedEffectKind(e));
    ir::append(out.Effects, std::move(effect));
    ir::append(out.Symbols, symbolIR(SymbolKind::Effect, e.Name, ctx, e.Span));
  }
  for (const auto& e : program.Events) {
    const CtxId ctx = contextOf(e.Meta.ContextName);
    ir::EventIR event;
    event.ID = declarationID(*this, SymbolKind::Event, ctx, e.Name);
    event.Name = std::string(e.Name);
    event.Payload = payloadIR(e.Payload, ctx);
    ir::append(out.Events, std::move(event));
    ir::append(out.Symbols, symbolIR(SymbolKind::Event, e.Name, ctx, e.Span));
  }
  for (const auto& p : program.Policies) {
    ir::append(out.Policies, policyIR(p));
    ir::append(out.Symbols, symbolIR(SymbolKind::Policy, p.Name, contextOf(p.Meta.ContextName), p.Span));
  }
}

}  // namespace kiv::compiler
