// Test support for capability checks: a clean base model (p.kiv) and the
// model under test (b.kiv) compiled together, the findings in b.kiv written
// one per line as "CODE [node] line:column".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler::testing {

inline constexpr const char* kBaseModel = R"(language kiv 1.1
actor Customer is human
actor Clerk is human
shape Order {
  id: Text
}
event Placed is Order
event Shipped is Order
effect Charge is invocation
effect Notify is notification
policy Strict {
  reliability {
    timeout 10s
  }
}
capability Payments {
  intent Order from Customer
  outcomes {
    Paid
    Refunded
  }
  effect Charge
  events {
    emits Shipped
  }
  when {
    Charge failed then Refunded
    otherwise then Paid
  }
}
capability Screening {
  intent Order from Clerk
  outcomes {
    Cleared
    Flagged
  }
  rule risky: score > 1
  events {
    emits Placed
  }
  when {
    risky violated then Flagged
    otherwise then Cleared
  }
}
)";

inline std::vector<SourceFile> withBase(std::string model) {
  return {SourceFile{"p.kiv", kBaseModel}, SourceFile{"b.kiv", std::move(model)}};
}

// Findings of the effective-policy envelopes, which these fixtures do not
// exercise.
inline bool envelopeFinding(std::string_view code) {
  for (const std::string_view c :
       {"KIV_SEM_CONFLICTING_POLICY_CONCERN", "KIV_SEM_DUPLICATE_EFFECTIVE_RETRY", "KIV_SEM_DUPLICATE_EFFECTIVE_TIMEOUT",
        "KIV_SEM_INCOMPARABLE_POLICY_TARGETS", "KIV_SEM_INCOMPATIBLE_POLICY_COMBINATION",
        "KIV_SEM_POLICY_CAUSATION_CONCERN_MISSING", "KIV_SEM_POLICY_CAUSATION_POLICY_UNATTACHED",
        "KIV_SEM_POLICY_CAUSATION_STATE_INVALID", "KIV_SEM_POLICY_NARROWING_VIOLATION",
        "KIV_SEM_POLICY_WEAKENED_GUARANTEE", "KIV_SEM_RATE_LIMIT_UNITS_INCOMPARABLE", "KIV_SEM_REDUNDANT_POLICY",
        "KIV_SEM_RETENTION_COMPARISON_UNSAFE", "KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY"}) {
    if (code == c) return true;
  }
  return false;
}

inline std::vector<std::string> findingsIn(const diagnostic::List& list, std::string_view file) {
  std::vector<std::string> out;
  for (const diagnostic::View d : list) {
    if (d.Span.File != file || d.Code == "KIV_VERSION_DECL_MISSING" || envelopeFinding(d.Code)) continue;
    out.push_back(std::string(d.Code) + " [" + std::string(d.Node) + "] " + std::to_string(d.Span.Line) + ":" +
                  std::to_string(d.Span.Column));
  }
  return out;
}

// The findings of the model under test, checked without building the IR.
inline std::vector<std::string> modelFindings(const std::string& model) {
  return findingsIn(CheckSources(withBase(model)).Diagnostics, "b.kiv");
}

// The message of the one finding of `code` in the model under test.
inline std::string messageOf(const std::string& model, std::string_view code) {
  std::string out;
  for (const diagnostic::View d : CheckSources(withBase(model)).Diagnostics) {
    if (d.Code == code && d.Span.File == "b.kiv") out += std::string(d.Message) + "\n";
  }
  return out;
}

// The IR record of the capability named `name` in the model under test.
inline ir::CapabilityIR capabilityNamed(const std::string& model, std::string_view name) {
  const Result r = CompileSources(withBase(model));
  if (r.IR.Capabilities) {
    for (const auto& c : *r.IR.Capabilities) {
      if (c.Name == name) return c;
    }
  }
  return {};
}

}  // namespace kiv::compiler::testing
