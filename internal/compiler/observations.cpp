// Observations and policy-use targets: the target a capability's observation
// or policy use names (an event, an effect it uses, an outcome it declares,
// its lifecycle or itself), the observation's metric name and its record.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include <utf8proc.h>

#include "internal/compiler/compiler.h"
#include "internal/compiler/policy_domain.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// Lower case of every letter that has a lower-case form; bytes that are not
// valid UTF-8 are kept as they are.
std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const text::Decoded d = text::decodeRune(s, i);
    if (d.rune == text::kReplacement && d.width == 1) {
      out += s[i];
    } else {
      text::appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    i += static_cast<size_t>(d.width);
  }
  return out;
}

}  // namespace

std::string derivedMetricName(std::string_view capabilityName, std::string_view reference,
                              const ast::ObservationDecl& o) {
  std::string_view target = o.TargetName;
  if (target.empty()) {
    target = reference;
    if (target.size() > o.TargetKind.size() && target.substr(0, o.TargetKind.size()) == o.TargetKind &&
        target[o.TargetKind.size()] == ':') {
      target.remove_prefix(o.TargetKind.size() + 1);
    }
  }
  std::string out;
  for (const std::string_view part : {capabilityName, std::string_view(o.TargetKind), target,
                                      std::string_view(o.ObservationType)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '_';
    const size_t from = out.size();
    out += part;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '.', '_');
  }
  return lowerCase(out);
}

void compiler::validatePolicyTarget(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                    const ast::PolicyUse& use) {
  constexpr std::string_view code = "KIV_SEM_POLICY_TARGET_UNKNOWN";
  const std::string_view kind = use.TargetKind;
  if (kind == "event") {
    if (!resolve(SymbolKind::Event, use.TargetName, contextOf(cap.Meta.ContextName), use.Span, false).Found) {
      error(code, "policy target event is not declared", use.Span, use.TargetName);
    }
  } else if (kind == "effect") {
    if (tables.effects.count(use.TargetName) == 0) {
      error(code, "policy target effect is not used by this capability", use.Span, use.TargetName);
    }
  } else if (kind == "outcome") {
    if (tables.outcomes.count(use.TargetName) == 0) {
      error(code, "policy target outcome is not declared by this capability", use.Span, use.TargetName);
    }
  } else if (kind == "lifecycle") {
    if (!cap.Lifecycle) error(code, "policy target lifecycle is not declared by this capability", use.Span, cap.Name);
  } else if (kind != "capability") {
    error("KIV_SEM_POLICY_ATTACHMENT_INVALID", "unsupported policy attachment target kind", use.Span, kind);
  }
}

std::string compiler::resolveObservationTarget(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                               const ast::ObservationDecl& o) {
  constexpr std::string_view code = "KIV_SEM_OBSERVE_TARGET_UNKNOWN";
  const CtxId ctx = contextOf(cap.Meta.ContextName);
  const std::string_view kind = o.TargetKind;
  std::string reference(kind);
  reference += ':';
  if (kind == "event") {
    if (!resolve(SymbolKind::Event, o.TargetName, ctx, o.Span, false).Found) {
      error(code, "observation target event is not declared", o.Span, o.TargetName);
    }
    reference += o.TargetName;
  } else if (kind == "effect") {
    if (tables.effects.count(o.TargetName) == 0) {
      error(code, "observation target effect is not used by this capability", o.Span, o.TargetName);
    }
    reference += o.TargetName;
  } else if (kind == "outcome") {
    if (tables.outcomes.count(o.TargetName) == 0) {
      error(code, "observation target outcome is not declared by this capability", o.Span, o.TargetName);
    }
    std::string member(cap.Name);
    member += '.';
    member += o.TargetName;
    reference += symbolIdentity(ctx, member);
  } else if (kind == "lifecycle") {
    if (!cap.Lifecycle) error(code, "observation target lifecycle is not declared by this capability", o.Span, cap.Name);
    reference += symbolIdentity(ctx, cap.Name);
  } else if (kind == "capability") {
    if (!o.TargetName.empty() && o.TargetName != cap.Name) {
      error(code, "observation target capability is not the current capability", o.Span, o.TargetName);
    }
    reference += symbolIdentity(ctx, cap.Name);
  } else {
    error(code, "unsupported observation target kind", o.Span, kind);
    reference += o.TargetName;
  }
  return reference;
}

void compiler::validateObservation(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                   std::unordered_map<std::string, diagnostic::Pos>& metricNames,
                                   const ast::ObservationDecl& o) {
  if (!isObservationType(o.ObservationType)) {
    error("KIV_SEM_OBSERVE_TYPE_UNSUPPORTED", "unsupported observation type", o.Span, o.ObservationType);
  }
  const std::string reference = resolveObservationTarget(cap, tables, o);
  std::string metric = o.MetricName.empty() ? derivedMetricName(cap.Name, reference, o) : std::string(o.MetricName);
  const auto [it, fresh] = metricNames.try_emplace(std::move(metric), o.Span);
  if (!fresh) {
    error("KIV_SEM_OBSERVE_METRIC_DUPLICATE",
          fmt::format("duplicate observation metric name; first declared at {}", positionText(it->second)), o.Span,
          it->first);
  }
}

ir::ObservationIR compiler::observationIR(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                          const ast::ObservationDecl& o) {
  ir::ObservationIR out;
  out.TargetKind = std::string(o.TargetKind);
  out.TargetReference = resolveObservationTarget(cap, tables, o);
  out.ObservationType = std::string(o.ObservationType);
  out.MetricName = o.MetricName.empty() ? derivedMetricName(cap.Name, out.TargetReference, o) : std::string(o.MetricName);
  return out;
}

}  // namespace kiv::compiler
