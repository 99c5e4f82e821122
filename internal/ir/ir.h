// The intermediate representation: plain records rooted in one ProgramIR.
//
// How an empty member is written in JSON follows from its C++ type:
//   std::string / int64_t / bool   written, or left out when empty (per member)
//   std::vector<T>                 a list left out when empty, or (for the few
//                                  lists marked "always written") [] when empty
//   std::optional<std::vector<T>>  a list written as null when absent, [] when
//                                  present but empty
//   std::optional<T>, Indirect<T>  a reference: left out when absent
//   a nested record                always written ({} when empty)
// Each member's comment gives its JSON key and rule.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/diagnostic/diagnostic.h"

namespace kiv::json {
class Writer;
}

namespace kiv::ir {

using diagnostic::Span;

// A value held on the heap so a record can refer to one of its own type
// (a collection's element type). Copies are deep; absent by default. For a
// record that chains through a member `Element` of this type, copying and
// destroying walk the chain in a loop (the record provides
// `copyShallow(T& to, const T& from)` for its other members), so a chain as
// deep as the input allows never exhausts the stack.
template <class T>
class Indirect {
 public:
  Indirect() = default;
  Indirect(const T& v) { copyFrom(&v); }               // NOLINT: implicit by design
  Indirect(T&& v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
  Indirect(const Indirect& o) { copyFrom(o.p_.get()); }
  Indirect(Indirect&&) noexcept = default;
  Indirect& operator=(const Indirect& o) {
    if (this != &o) {
      Indirect tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  Indirect& operator=(Indirect&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::move(o.p_);
    }
    return *this;
  }
  Indirect& operator=(const T& v) { return *this = Indirect(v); }
  Indirect& operator=(T&& v) { return *this = Indirect(std::move(v)); }
  ~Indirect() { release(); }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  void reset() { release(); }

 private:
  static constexpr bool chained() {
    return requires(T& t) { t.Element.p_; };
  }
  void copyFrom(const T* src) {
    if constexpr (chained()) {
      Indirect* dst = this;
      while (src) {
        dst->p_ = std::make_unique<T>();
        copyShallow(*dst->p_, *src);
        dst = &dst->p_->Element;
        src = src->Element.p_.get();
      }
    } else {
      if (src) p_ = std::make_unique<T>(*src);
    }
  }
  void release() {
    if constexpr (chained()) {
      while (p_ && p_->Element.p_) {
        std::unique_ptr<T> next = std::move(p_->Element.p_);
        p_ = std::move(next);
      }
    }
    p_.reset();
  }

  template <class U>
  friend class Indirect;
  friend T;
  std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------
// Top level, contexts, symbols

struct VersionIR {
  std::string Language;  // "language", written
  std::string Compiler;  // "compiler", written
};

struct ModuleIR {
  std::string ID;                                 // "id", written ("module:main")
  std::optional<std::vector<std::string>> Files;  // "files", null when absent
};

struct PortabilityFacts {
  std::string Classification;  // "classification", written ("portable")
};

struct ContextIR {
  std::string ID;                          // "id", written
  std::string Name;                        // "name", written
  std::string Parent;                      // "parent", left out
  std::vector<std::string> Children;       // "children", left out
  std::vector<std::string> Declarations;   // "declarations", left out
  std::vector<std::string> PublicSymbols;  // "public_symbols", left out
  std::vector<std::string> Dependencies;   // "dependencies", left out
};

struct DependencyIR {
  std::string SourceContext;                   // "source_context", written
  std::string TargetContext;                   // "target_context", written
  std::vector<std::string> ReferencedSymbols;  // "referenced_symbols", left out
};

struct SymbolIR {
  std::string ID;                  // "id", written
  std::string Name;                // "name", written
  std::string FullyQualifiedName;  // "fully_qualified_name", left out
  std::string Kind;                // "kind", written
  std::string Context;             // "context", left out
  std::string Visibility;          // "visibility", left out
  std::string Declared;            // "declared", written ("file:line:column")
};

// ---------------------------------------------------------------------------
// Data declarations

struct MeasureIR {
  std::string ID;    // "id", written
  std::string Name;  // "name", written
};

struct TypeIR {
  std::string Kind;         // "kind", written: "built_in", "collection", "measured_numeric",
                            // "enum_shape", "record_shape", "unresolved", "invalid"
  std::string Name;         // "name", left out
  std::string Numeric;      // "numeric", left out
  std::string Measure;      // "measure", left out
  Indirect<TypeIR> Element;  // "element", left out when absent
};

// Copies every member but `Element` (used by Indirect<TypeIR>).
inline void copyShallow(TypeIR& to, const TypeIR& from) {
  to.Kind = from.Kind;
  to.Name = from.Name;
  to.Numeric = from.Numeric;
  to.Measure = from.Measure;
}

struct NumericConstraintsIR {
  std::string Min;      // "min", left out
  std::string Max;      // "max", left out
  std::string Default;  // "default", left out
};

struct FieldIR {
  std::string Name;                                 // "name", written
  std::string Type;                                 // "type", written
  TypeIR TypeRef;                                   // "type_ref", written
  bool Required = false;                            // "required", written
  std::optional<NumericConstraintsIR> Constraints;  // "constraints", left out when absent
};

struct EnumAlternativeIR {
  std::string Name;               // "name", written
  std::string PayloadType;        // "payload_type", left out
  std::optional<TypeIR> Payload;  // "payload", left out when absent
};

struct ShapeIR {
  std::string ID;                              // "id", written
  std::string Name;                            // "name", written
  std::string Kind;                            // "kind", written ("record" or "enum")
  std::vector<FieldIR> Fields;                 // "fields", always written ([] when empty)
  std::vector<EnumAlternativeIR> Alternatives;  // "alternatives", left out
};

struct ActorIR {
  std::string ID;              // "id", written
  std::string Name;            // "name", written
  std::string Classification;  // "classification", written
};

struct EffectIR {
  std::string ID;      // "id", written
  std::string Name;    // "name", written
  std::string Type;    // "type", written
  std::string Origin;  // "origin", left out (reserved)
};

struct PayloadIR {
  std::string NamedType;          // "named_type", left out
  std::optional<TypeIR> TypeRef;  // "type_ref", left out when absent
  std::vector<FieldIR> Fields;    // "fields", left out
};

struct EventIR {
  std::string ID;     // "id", written
  std::string Name;   // "name", written
  PayloadIR Payload;  // "payload", written ({} when empty)
  std::string Source;  // "source", left out (reserved)
};

struct ObservationIR {
  std::string TargetKind;       // "target_kind", written
  std::string TargetReference;  // "target_reference", written
  std::string ObservationType;  // "observation_type", written
  std::string MetricName;       // "metric_name", written
};

// ---------------------------------------------------------------------------
// Policies

struct ConcernParameterIR {
  std::string Name;                 // "name", written
  std::vector<std::string> Values;  // "values", left out
};

struct ConcernIR {
  std::string Name;                            // "name", written
  std::string Family;                          // "family", written
  std::vector<ConcernParameterIR> Parameters;  // "parameters", left out
  Span SourceLocation;                         // "source_location", written ({} when empty)
};

struct ObjectiveIR {
  std::string Concern;              // "concern", written
  std::vector<std::string> Values;  // "values", left out
};

struct PolicyAttachmentIR {
  std::string Capability;  // "capability", written
  std::string TargetKind;  // "target_kind", written
  std::string TargetName;  // "target_name", left out
};

struct DerivedObligationIR {
  std::string Concern;     // "concern", written
  std::string Obligation;  // "obligation", written
  std::string TargetKind;  // "target_kind", left out
  std::string TargetName;  // "target_name", left out
};

struct PolicyIR {
  std::string ID;                                       // "id", written
  std::string Name;                                     // "name", written
  std::string Family;                                   // "family", written
  std::vector<std::string> Families;                    // "families", left out
  std::string Kind;                                     // "kind", left out
  std::optional<double> Threshold;                      // "threshold", left out when absent
  std::string Concern;                                  // "concern", left out (reserved)
  std::vector<ConcernIR> Concerns;                      // "concerns", left out
  std::vector<ObjectiveIR> Objectives;                  // "objectives", left out
  std::vector<PolicyAttachmentIR> AttachmentPoints;     // "attachment_points", left out
  std::vector<DerivedObligationIR> DerivedObligations;  // "derived_obligations", left out
  std::string Category;                                 // "category", left out (reserved)
  std::string Target;                                   // "target", left out (reserved)
};

// ---------------------------------------------------------------------------
// Capabilities

struct IntentIR {
  std::string ID;          // "id", written
  std::string Name;        // "name", written
  std::string Capability;  // "capability", written
  std::string InputShape;  // "input_shape", written
  TypeIR InputType;        // "input_type", written
  std::string Actor;       // "actor", written
  std::string Source;      // "source", written ("declared")
};

struct ActorRoleIR {
  std::string Role;   // "role", written
  std::string Actor;  // "actor", written
};

struct OutcomeIR {
  std::string ID;              // "id", written
  std::string Name;            // "name", written
  std::string Capability;      // "capability", written
  std::string Classification;  // "classification", left out (reserved)
  PayloadIR Payload;           // "payload", written ({} when empty)
};

struct InvariantIR {
  std::string ID;          // "id", written
  std::string Name;        // "name", written
  std::string Capability;  // "capability", written
  std::string Assertion;   // "assertion", written
};

struct EffectUseIR {
  std::string Effect;    // "effect", written
  std::string After;     // "after", left out
  std::string Origin;    // "origin", written
  std::string Ordering;  // "ordering", left out
};

// Reserved: no list of the IR ever holds one.
struct EmitIR {
  std::string Outcome;  // "outcome", written
  std::string Event;    // "event", written
  std::string Source;   // "source", written
};

struct CapabilityEventIR {
  std::string Event;   // "event", written
  std::string Source;  // "source", written
};

struct PolicyUseIR {
  std::string Policy;      // "policy", written
  std::string TargetKind;  // "target_kind", left out
  std::string TargetName;  // "target_name", left out
};

struct RelationIR {
  std::string Kind;       // "kind", written ("causes")
  std::string From;       // "from", written
  std::string To;         // "to", written
  std::string Condition;  // "condition", left out
};

struct OutcomeCause {
  std::string Outcome;     // "outcome", written
  std::string Source;      // "source", written
  std::string Condition;   // "condition", left out
  int64_t Precedence = 0;  // "precedence", written (0 included)
};

struct CapabilityAnalysis {
  std::vector<std::string> ReachableOutcomes;  // "reachable_outcomes", left out
  std::vector<OutcomeCause> OutcomeCauses;     // "outcome_causes", left out
  std::string Portability;                     // "portability", written ("portable")
};

// Lifecycles

struct WaitTriggerIR {
  std::string SignalKind;        // "signal_kind", written
  std::string SignalName;        // "signal_name", written
  std::string SourceCapability;  // "source_capability", left out
};

struct DeadlineIR {
  std::string Step;               // "step", written
  std::string Duration;           // "duration", written
  std::string ConsequenceKind;    // "consequence_kind", written
  std::string ConsequenceSymbol;  // "consequence_symbol", written
};

struct RecoveryIR {
  std::string DeclaringStep;               // "declaring_step", written
  std::string Target;                      // "target", written
  std::string TargetKind;                  // "target_kind", written
  std::vector<std::string> ResultOutcomes;  // "result_outcomes", left out
};

struct LifecycleStepIR {
  std::string Name;                             // "name", written
  std::string Kind;                             // "kind", left out
  std::string DecisionActor;                    // "decision_actor", left out
  std::string DecisionRole;                     // "decision_role", left out
  std::vector<WaitTriggerIR> WaitingTriggers;   // "waiting_triggers", left out
  std::vector<DeadlineIR> Deadlines;            // "deadlines", left out
  std::vector<RecoveryIR> RecoveryActions;      // "recovery_actions", left out
  bool IsTerminal = false;                      // "is_terminal", left out when false
};

struct TransitionIR {
  std::string From;                   // "from", written
  std::string To;                     // "to", written
  std::string TriggerKind;            // "trigger_kind", written
  std::string TriggerName;            // "trigger_name", written
  std::string SourceStep;             // "source_step", left out
  std::string TargetStep;             // "target_step", left out
  std::string SourceKind;             // "source_kind", left out
  std::string SourceCapability;       // "source_capability", left out
  std::string SourceSymbol;           // "source_symbol", left out
  std::string CorrelationBinding;     // "correlation_binding", left out
  std::vector<PolicyUseIR> Policies;  // "policies", left out (reserved)
};

struct ContributorIR {
  std::string Capability;                       // "capability", written
  std::vector<std::string> UsedByTransitions;   // "used_by_transitions", left out
  std::vector<std::string> UsedByWaitingSteps;  // "used_by_waiting_steps", left out
  std::vector<std::string> UsedByRecovery;      // "used_by_recovery", left out
};

struct LifecycleIR {
  std::string ID;                                      // "id", written
  std::string Name;                                    // "name", left out
  std::string OwnerCapability;                         // "owner_capability", left out
  std::string IdentityBinding;                         // "identity_binding", left out
  std::vector<std::string> ParticipatingCapabilities;  // "participating_capabilities", left out
  std::vector<ContributorIR> Contributors;             // "contributors", left out
  std::vector<LifecycleStepIR> Steps;                  // "steps", left out
  std::vector<PolicyUseIR> Policies;                   // "policies", left out
  std::string Initial;                                 // "initial_state", written
  std::vector<std::string> States;                     // "states", always written ([] when empty)
  std::vector<std::string> Terminal;                   // "terminal_states", left out
  std::vector<TransitionIR> Transitions;               // "transitions", left out
};

struct CapabilityIR {
  std::string ID;                                         // "id", written
  std::string Name;                                       // "name", written
  std::optional<std::vector<IntentIR>> Intents;           // "intents", null when absent
  std::vector<ActorRoleIR> Actors;                        // "actors", left out
  std::optional<std::vector<OutcomeIR>> Outcomes;         // "outcomes", null when absent
  std::vector<InvariantIR> Invariants;                    // "invariants", left out
  std::vector<EffectUseIR> Effects;                       // "effects", left out
  std::vector<EmitIR> Events;                             // "events", left out (reserved)
  std::vector<CapabilityEventIR> EmittedEvents;           // "emitted_events", left out
  std::vector<PolicyUseIR> Policies;                      // "policies", left out
  std::optional<LifecycleIR> Lifecycle;                   // "lifecycle", left out when absent
  std::vector<RelationIR> Relations;                      // "relations", left out
  CapabilityAnalysis Analysis;                            // "analysis", written
};

// ---------------------------------------------------------------------------
// Effective policies

struct EffectiveConcernIR {
  std::string Name;                                     // "name", written
  std::string Family;                                   // "family", written
  std::string TargetKind;                               // "target_kind", written
  std::string TargetSymbol;                             // "target_symbol", written
  std::vector<std::string> SourcePolicies;              // "source_policies", left out
  std::vector<ConcernParameterIR> EffectiveParameters;  // "effective_parameters", left out
  std::string CompositionMode;                          // "composition_mode", written
  std::string InheritedFrom;                            // "inherited_from", left out
  std::string NarrowedFrom;                             // "narrowed_from", left out
  std::vector<std::string> Overrides;                   // "overrides", left out (reserved)
  std::vector<std::string> Diagnostics;                 // "diagnostics", left out (reserved)
};

struct PolicyCompositionResultIR {
  std::string Concern;                      // "concern", written
  std::string TargetKind;                   // "target_kind", written
  std::string TargetSymbol;                 // "target_symbol", written
  std::string Mode;                         // "mode", written
  std::vector<std::string> SourcePolicies;  // "source_policies", left out
  std::string Result;                       // "result", written
  std::vector<std::string> Diagnostics;     // "diagnostics", left out (reserved)
};

struct PolicyConflictIR {
  std::string Concern;                // "concern", written
  std::string TargetKind;             // "target_kind", written
  std::string TargetSymbol;           // "target_symbol", written
  std::vector<std::string> Policies;  // "policies", left out
  std::string Reason;                 // "reason", written
};

struct PolicyObligationIR {
  std::string SourcePolicy;                         // "source_policy", written
  std::string SourceConcern;                        // "source_concern", written
  std::string TargetKind;                           // "target_kind", written
  std::string TargetSymbol;                         // "target_symbol", written
  std::vector<std::string> CompilerObligations;     // "compiler_obligations", left out
  std::vector<std::string> RuntimeObligations;      // "runtime_obligations", left out
  std::vector<std::string> ObservabilityObligations;  // "observability_obligations", left out
  std::vector<std::string> VerificationObligations;   // "verification_obligations", left out
};

struct PolicyCausationIR {
  std::string Policy;        // "policy", written
  std::string Concern;       // "concern", left out
  std::string State;         // "state", written
  std::string Outcome;       // "outcome", written
  std::string TargetKind;    // "target_kind", left out
  std::string TargetSymbol;  // "target_symbol", left out
  Span SourceLocation;       // "source_location", written ({} when empty)
};

struct EffectivePolicyIR {
  std::string ID;                                            // "id", written
  std::string TargetKind;                                    // "target_kind", written
  std::string TargetSymbol;                                  // "target_symbol", written
  std::string ContainingCapability;                          // "containing_capability", written
  std::vector<std::string> AppliedPolicies;                  // "applied_policies", left out
  std::vector<EffectiveConcernIR> EffectiveConcerns;         // "effective_concerns", left out
  std::vector<PolicyCompositionResultIR> CompositionResults;  // "composition_results", left out
  std::vector<PolicyConflictIR> Conflicts;                   // "conflicts", left out
  std::vector<PolicyObligationIR> Obligations;               // "obligations", left out
  std::vector<PolicyCausationIR> Causations;                 // "causations", left out
  std::string Portability;                                   // "portability", written ("portable")
  std::vector<Span> SourceLocations;                         // "source_locations", left out
};

// ---------------------------------------------------------------------------
// The document

struct ProgramIR {
  VersionIR Version;                                       // "version", written
  std::vector<ModuleIR> Modules;                           // "modules", always one module
  std::vector<ContextIR> Contexts;                         // "contexts", left out
  std::vector<DependencyIR> Dependencies;                  // "dependencies", left out
  std::optional<std::vector<SymbolIR>> Symbols;            // "symbols", null when absent
  std::optional<std::vector<CapabilityIR>> Capabilities;   // "capabilities", null when absent
  std::optional<std::vector<ActorIR>> Actors;              // "actors", null when absent
  std::optional<std::vector<EffectIR>> Effects;            // "effects", null when absent
  std::optional<std::vector<EventIR>> Events;              // "events", null when absent
  std::optional<std::vector<PolicyIR>> Policies;           // "policies", null when absent
  std::vector<EffectivePolicyIR> EffectivePolicies;        // "effective_policies", left out
  std::vector<ObservationIR> Observations;                 // "observations", left out
  std::vector<MeasureIR> Measures;                         // "measures", left out
  std::optional<std::vector<ShapeIR>> Shapes;              // "shapes", null when absent
  diagnostic::List Diagnostics;                            // "diagnostics", null when absent (empty)
  std::map<std::string, PortabilityFacts> Analysis;        // "analysis", left out when empty
};

// Appends `v` to a list that may still be absent (making it present).
template <class T>
void append(std::optional<std::vector<T>>& list, T v) {
  if (!list) list.emplace();
  list->push_back(std::move(v));
}

// ---------------------------------------------------------------------------
// JSON form

// The document's lists given as sources of elements in their canonical
// order, so a writer can build each element when it is written instead of
// holding the whole document. `Present` tells a list written as null when
// absent from one written as [] (the lists left out when empty need only
// `Size`). A built list hands each element over as a temporary through
// `Each` (a holder of the document may keep it); a list that is held
// already is given as `Held` and written in place.
template <class T>
struct ListSource {
  bool Present = false;
  size_t Size = 0;
  std::function<void(const std::function<void(T&&)>&)> Each;
  const std::vector<T>* Held = nullptr;
};

struct DocumentParts {
  const VersionIR* Version = nullptr;
  const std::vector<ModuleIR>* Modules = nullptr;
  const std::vector<ContextIR>* Contexts = nullptr;
  const std::vector<DependencyIR>* Dependencies = nullptr;
  ListSource<SymbolIR> Symbols;
  ListSource<CapabilityIR> Capabilities;
  ListSource<ActorIR> Actors;
  ListSource<EffectIR> Effects;
  ListSource<EventIR> Events;
  ListSource<PolicyIR> Policies;
  ListSource<EffectivePolicyIR> EffectivePolicies;
  ListSource<ObservationIR> Observations;
  ListSource<MeasureIR> Measures;
  ListSource<ShapeIR> Shapes;
  const diagnostic::List* Diagnostics = nullptr;
  const std::map<std::string, PortabilityFacts>* Analysis = nullptr;
};

// Writes the document from its parts: the one place that knows the members,
// their order and their rules.
void writeDocument(json::Writer& w, const DocumentParts& parts);

// The document of a built ProgramIR, for tests, benchmarks and fuzzers; the
// programs stream it through writeDocument as the compiler builds it.
//
// Writes the whole document as one JSON value into `w` (for embedding it in
// an envelope).
void writeProgram(json::Writer& w, const ProgramIR& p);
// The whole document as JSON text, compact or indented (no trailing newline).
std::string WriteJSON(const ProgramIR& p, bool indented);
// The same text written to a stream as it grows (json::Writer's sink), so
// the whole document is never held in memory.
void WriteJSON(std::ostream& out, const ProgramIR& p, bool indented);

// Single records, for writers that embed parts of the IR.
void writeCapability(json::Writer& w, const CapabilityIR& c);
void writeEffectivePolicy(json::Writer& w, const EffectivePolicyIR& e);
void writeType(json::Writer& w, const TypeIR& t);

}  // namespace kiv::ir
