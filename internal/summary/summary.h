// The semantic summary: a compact description of a compiled model, derived
// from its IR alone, with a source location for each capability, effect,
// policy, measure and shape, and the diagnostic counts by severity.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"

namespace kiv::json {
class Writer;
}

namespace kiv::summary {

using diagnostic::Span;

struct ContextSummary {
  std::string Name;                      // "name", always
  std::string Parent;                    // "parent"
  std::vector<std::string> Children;     // "children"
  std::vector<std::string> Dependencies;  // "dependencies"
  Span Location;                         // "location", always
};

struct IntentSummary {
  std::string Name;        // "name"
  std::string Capability;  // "capability"
  std::string InputShape;  // "inputShape"
  std::string Actor;       // "actor"
};

struct OutcomeSummary {
  std::string Name;            // "name", always
  std::string Capability;      // "capability"
  std::string Classification;  // "classification"
};

struct EffectUseSummary {
  std::string Effect;  // "effect", always
  std::string After;   // "after"
};

struct PolicyUseSummary {
  std::string Policy;      // "policy", always
  std::string TargetKind;  // "targetKind"
  std::string TargetName;  // "targetName"
};

// Effects, policies and measures.
struct NamedSummary {
  std::string Name;  // "name", always
  std::string Kind;  // "kind"
  std::string Type;  // "type"
  Span Location;     // "location", always
};

struct FieldSummary {
  std::string Name;                                     // "name", always
  std::string Type;                                     // "type", always
  bool Required = false;                                // "required", always
  std::optional<ir::NumericConstraintsIR> Constraints;  // "constraints"
};

struct EnumAlternativeSummary {
  std::string Name;         // "name", always
  std::string PayloadType;  // "payloadType"
};

struct ShapeSummary {
  std::string Name;                                  // "name", always
  std::string Kind;                                  // "kind", always
  std::vector<FieldSummary> Fields;                  // "fields"
  std::vector<EnumAlternativeSummary> Alternatives;  // "alternatives"
  Span Location;                                     // "location", always
};

struct LifecycleStepSummary {
  std::string Name;         // "name", always
  std::string Kind;         // "kind"
  bool IsTerminal = false;  // "isTerminal"
};

struct LifecycleTransitionSummary {
  std::string From;              // "from", always
  std::string To;                // "to", always
  std::string TriggerKind;       // "triggerKind"
  std::string TriggerName;       // "triggerName"
  std::string SourceCapability;  // "sourceCapability"
};

struct LifecycleSummary {
  std::string Name;                                     // "name"
  std::string OwnerCapability;                          // "ownerCapability"
  std::string Initial;                                  // "initial"
  std::vector<std::string> Terminal;                    // "terminal"
  std::vector<LifecycleStepSummary> Steps;              // "steps"
  std::vector<LifecycleTransitionSummary> Transitions;  // "transitions"
  std::vector<std::string> ParticipatingCapabilities;   // "participatingCapabilities"
};

struct CapabilitySummary {
  std::string ID;                           // "id"
  std::string Name;                         // "name", always
  std::string Context;                      // "context"
  Span Location;                            // "location", always
  std::vector<IntentSummary> Intents;       // "intents"
  std::vector<std::string> Outcomes;        // "outcomes"
  std::vector<EffectUseSummary> Effects;    // "effects"
  std::vector<PolicyUseSummary> Policies;   // "policies"
  std::optional<LifecycleSummary> Lifecycle;  // "lifecycle"
};

struct DiagnosticSummary {
  int64_t DiagnosticCount = 0;  // "diagnosticCount"
  int64_t ErrorCount = 0;       // "errorCount"
  int64_t WarningCount = 0;     // "warningCount"
  int64_t InfoCount = 0;        // "infoCount"
};

struct SemanticSummary {
  std::vector<ContextSummary> Contexts;          // "contexts", [] when empty
  std::vector<CapabilitySummary> Capabilities;   // "capabilities", [] when empty
  std::vector<IntentSummary> Intents;            // "intents", [] when empty
  std::vector<OutcomeSummary> Outcomes;          // "outcomes", [] when empty
  std::vector<NamedSummary> Effects;             // "effects", [] when empty
  std::vector<NamedSummary> Policies;            // "policies", [] when empty
  std::vector<NamedSummary> Measures;            // "measures", left out when empty
  std::vector<ShapeSummary> Shapes;              // "shapes", left out when empty
  std::vector<LifecycleSummary> Lifecycles;      // "lifecycles", [] when empty
  DiagnosticSummary DiagnosticsSummary;          // "diagnosticsSummary", always
};

// The summary of one IR. Pure: reads only the IR, never fails, sorts
// nothing; every list follows the order of the IR list it comes from.
SemanticSummary FromIR(const ir::ProgramIR& program);

// Counts by severity: "error", "warning", and every other text as info.
DiagnosticSummary SummarizeDiagnostics(const diagnostic::List& diagnostics);

// JSON form (keys as commented above).
void writeSummary(json::Writer& w, const SemanticSummary& s);
void writeDiagnosticSummary(json::Writer& w, const DiagnosticSummary& d);

// Steps of FromIR, exposed for tests.
Span parseDeclared(std::string_view declared);
int64_t parsePositiveInt(std::string_view text);
// The context part of an identifier such as "capability:billing.Pay" for the
// name Pay ("billing"); "default" when the identifier holds the bare name;
// empty when the identifier does not end in the name.
std::string contextFromID(std::string_view id, std::string_view kind, std::string_view name);

}  // namespace kiv::summary
