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

std::string obligationName(const std::string& concern) {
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

std::string identifier(std::string_view kind, const std::string& context, const std::string& name) {
  std::string id(kind);
  id += ':';
  id += symbolIdentity(context, name);
  return id;
}

std::string concernFamily(const ast::PolicyDecl& p, const ast::ConcernDecl& c) {
  if (!c.Family.empty()) return c.Family;
  if (c.Name == "confidence" || isConfidencePolicy(p)) return "confidence";
  return p.Family;
}

bool isObjective(const std::string& concern) {
  return concern == "budget" || concern == "latency" || concern == "retention" || concern == "throughput";
}

ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& c) {
  ir::ObjectiveIR o;
  o.Concern = c.Name;
  for (const auto& p : c.Parameters) {
    if (p.Name == "value") {
      if (!p.Values.empty()) {
        o.Values = p.Values;
        return o;
      }
      break;
    }
  }
  for (const auto& p : c.Parameters) {
    o.Values.push_back(p.Name);
    o.Values.insert(o.Values.end(), p.Values.begin(), p.Values.end());
  }
  return o;
}

// The confidence threshold when it reads as a plain decimal number from 0 to 1.
std::optional<double> thresholdValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || std::isnan(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

}  // namespace

std::string compiler::normalizedEffectKind(const ast::EffectDecl& effect) {
  if (effect.Kind == "invoke") return "invocation";
  if (effect.Kind == "notify") return "notification";
  if (effect.Kind == "persist") return "persistence";
  return effect.Kind;
}

ir::PolicyIR compiler::policyIR(const ast::PolicyDecl& p) const {
  ir::PolicyIR out;
  out.ID = identifier("policy", p.Meta.ContextName, p.Name);
  out.Name = p.Name;
  out.Family = p.Family;
  const bool confidence = isConfidencePolicy(p);
  if (!p.Families.empty()) {
    out.Families = p.Families;
  } else if (!p.Family.empty()) {
    out.Families = {p.Family};
  } else if (p.Kind == "confidence") {
    out.Families = {"confidence"};
  }
  out.Kind = confidence ? std::string("confidence") : p.Kind;
  if (confidence) out.Threshold = thresholdValue(p.Threshold);
  for (const auto& c : p.Concerns) {
    ir::ConcernIR concern;
    concern.Name = c.Name;
    concern.Family = concernFamily(p, c);
    for (const auto& param : c.Parameters) concern.Parameters.push_back({param.Name, param.Values});
    concern.SourceLocation = c.Span;
    out.Concerns.push_back(std::move(concern));
    if (isObjective(c.Name)) out.Objectives.push_back(objectiveIR(c));
    out.DerivedObligations.push_back({c.Name, obligationName(c.Name), {}, {}});
  }
  return out;
}

void compiler::emitTopLevelDeclarations(ir::ProgramIR& out) {
  for (const auto& m : program.Measures) {
    out.Measures.push_back({identifier("measure", m.Meta.ContextName, m.Name), m.Name});
    ir::append(out.Symbols, symbolIR("measure", m.Name, m.Meta.ContextName, m.Span));
  }
  for (const auto& s : program.Shapes) {
    ir::ShapeIR shape;
    shape.ID = identifier("shape", s.Meta.ContextName, s.Name);
    shape.Name = s.Name;
    shape.Kind = s.Kind.empty() ? std::string("record") : s.Kind;
    if (shape.Kind == "enum") {
      shape.Alternatives = enumAlternativesIR(s);
    } else {
      shape.Fields = fieldsIR(s.Fields, s.Meta.ContextName);
      validateFields(s.Fields, s.Meta.ContextName);
    }
    ir::append(out.Shapes, std::move(shape));
    ir::append(out.Symbols, symbolIR("shape", s.Name, s.Meta.ContextName, s.Span));
  }
  for (const auto& a : program.Actors) {
    ir::append(out.Actors, ir::ActorIR{identifier("actor", a.Meta.ContextName, a.Name), a.Name, a.Kind});
    ir::append(out.Symbols, symbolIR("actor", a.Name, a.Meta.ContextName, a.Span));
  }
  for (const auto& e : program.Effects) {
    ir::EffectIR effect;
    effect.ID = identifier("effect", e.Meta.ContextName, e.Name);
    effect.Name = e.Name;
    effect.Type = normalizedEffectKind(e);
    ir::append(out.Effects, std::move(effect));
    ir::append(out.Symbols, symbolIR("effect", e.Name, e.Meta.ContextName, e.Span));
  }
  for (const auto& e : program.Events) {
    ir::EventIR event;
    event.ID = identifier("event", e.Meta.ContextName, e.Name);
    event.Name = e.Name;
    validatePayload(e.Payload, e.Meta.ContextName);
    event.Payload = payloadIR(e.Payload, e.Meta.ContextName);
    ir::append(out.Events, std::move(event));
    ir::append(out.Symbols, symbolIR("event", e.Name, e.Meta.ContextName, e.Span));
  }
  for (const auto& p : program.Policies) {
    ir::append(out.Policies, policyIR(p));
    ir::append(out.Symbols, symbolIR("policy", p.Name, p.Meta.ContextName, p.Span));
  }
}

}  // namespace kiv::compiler
