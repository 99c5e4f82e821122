// JSON form of the IR. Every record writes its members in declaration order;
// the member's rule (written, left out when empty, null when absent, [] when
// empty) is spelled out at each call.
#include <ostream>
#include <string>

#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"
#include "internal/json/writer.h"

namespace kiv::ir {
namespace {

using json::Writer;

// Writes the key and the string even when the string is empty, so a "written" member always
// appears, as "" when unset.
void text(Writer& w, std::string_view key, const std::string& v) {
  w.key(key);
  w.string(v);
}

// An empty string leaves out both the key and the value, so the object never holds a key without a
// value.
void textOmit(Writer& w, std::string_view key, const std::string& v) {
  if (v.empty()) return;
  w.key(key);
  w.string(v);
}

// Writes the elements in vector order. `each` gets the writer and one element, so one helper
// serves both strings and records.
template <class T, class F>
void array(Writer& w, const std::vector<T>& list, F each) {
  w.beginArray();
  for (const auto& v : list) each(w, v);
  w.endArray();
}

// A list that is left out when empty.
template <class T, class F>
void listOmit(Writer& w, std::string_view key, const std::vector<T>& list, F each) {
  // Returns before the key is written, so an empty list leaves no trace in the object.
  if (list.empty()) return;
  w.key(key);
  array(w, list, each);
}

// A list that is always written, [] when empty.
template <class T, class F>
void listAlways(Writer& w, std::string_view key, const std::vector<T>& list, F each) {
  // The key and the brackets are written unconditionally, so an empty vector comes out as [].
  w.key(key);
  array(w, list, each);
}

// A list written as null when absent.
template <class T, class F>
void listNull(Writer& w, std::string_view key, const std::optional<std::vector<T>>& list, F each) {
  // The key goes first in both branches, so an absent list reads "key": null, while a present but
  // empty one falls through to array and reads "key": [].
  w.key(key);
  if (!list) {
    w.null();
    return;
  }
  array(w, *list, each);
}

// A named function rather than a lambda, so it can be passed as the `each` argument wherever a
// list of strings is written.
void writeString(Writer& w, const std::string& s) { w.string(s); }

// Shorthand for the many string lists that are left out when empty.
void textsOmit(Writer& w, std::string_view key, const std::vector<std::string>& list) {
  listOmit(w, key, list, writeString);
}

// Adapts diagnostic::writeSpan to the (writer, element) form the list helpers call, so span lists
// and single span members share one path.
void writeSpanValue(Writer& w, const Span& s) { diagnostic::writeSpan(w, s); }

// --- top level ---------------------------------------------------------------

void writeVersion(Writer& w, const VersionIR& v) {
  // Both version members are written even when empty.
  w.beginObject();
  text(w, "language", v.Language);
  text(w, "compiler", v.Compiler);
  w.endObject();
}

void writeModule(Writer& w, const ModuleIR& m) {
  w.beginObject();
  text(w, "id", m.ID);
  // Files is optional: null when absent, [] when present and empty.
  listNull(w, "files", m.Files, writeString);
  w.endObject();
}

void writeContext(Writer& w, const ContextIR& c) {
  w.beginObject();
  text(w, "id", c.ID);
  text(w, "name", c.Name);
  // Parent and the four string lists are left out when empty; id and name are always written.
  textOmit(w, "parent", c.Parent);
  textsOmit(w, "children", c.Children);
  textsOmit(w, "declarations", c.Declarations);
  textsOmit(w, "public_symbols", c.PublicSymbols);
  textsOmit(w, "dependencies", c.Dependencies);
  w.endObject();
}

void writeDependency(Writer& w, const DependencyIR& d) {
  w.beginObject();
  text(w, "source_context", d.SourceContext);
  text(w, "target_context", d.TargetContext);
  textsOmit(w, "referenced_symbols", d.ReferencedSymbols);
  w.endObject();
}

void writeSymbol(Writer& w, const SymbolIR& s) {
  w.beginObject();
  text(w, "id", s.ID);
  text(w, "name", s.Name);
  textOmit(w, "fully_qualified_name", s.FullyQualifiedName);
  text(w, "kind", s.Kind);
  textOmit(w, "context", s.Context);
  textOmit(w, "visibility", s.Visibility);
  // Declared is written even when empty, unlike the optional name and context members around it.
  text(w, "declared", s.Declared);
  w.endObject();
}

// --- data declarations ---------------------------------------------------------

void writeMeasure(Writer& w, const MeasureIR& m) {
  w.beginObject();
  text(w, "id", m.ID);
  text(w, "name", m.Name);
  w.endObject();
}

// Every member is omitted when empty, so constraints that are present but all empty still write
// {}.
void writeConstraints(Writer& w, const NumericConstraintsIR& c) {
  w.beginObject();
  textOmit(w, "min", c.Min);
  textOmit(w, "max", c.Max);
  textOmit(w, "default", c.Default);
  w.endObject();
}

void writeField(Writer& w, const FieldIR& f) {
  w.beginObject();
  text(w, "name", f.Name);
  text(w, "type", f.Type);
  // The type_ref object is always written; a default TypeIR comes out as {"kind":""} because
  // writeType always writes kind.
  w.key("type_ref");
  writeType(w, f.TypeRef);
  // Required is written as a boolean in both cases, false included.
  w.key("required");
  w.boolean(f.Required);
  // Constraints are tested for presence, not content, so present but empty constraints give
  // "constraints": {}.
  if (f.Constraints) {
    w.key("constraints");
    writeConstraints(w, *f.Constraints);
  }
  w.endObject();
}

void writeAlternative(Writer& w, const EnumAlternativeIR& a) {
  w.beginObject();
  text(w, "name", a.Name);
  textOmit(w, "payload_type", a.PayloadType);
  // The payload type is written only when the optional holds a value; payload_type is a separate
  // string with its own empty test.
  if (a.Payload) {
    w.key("payload");
    writeType(w, *a.Payload);
  }
  w.endObject();
}

void writeShape(Writer& w, const ShapeIR& s) {
  w.beginObject();
  text(w, "id", s.ID);
  text(w, "name", s.Name);
  text(w, "kind", s.Kind);
  // Fields always appears, as [] for a shape with no fields such as an enum, while alternatives
  // are dropped when empty.
  listAlways(w, "fields", s.Fields, writeField);
  listOmit(w, "alternatives", s.Alternatives, writeAlternative);
  w.endObject();
}

void writeActor(Writer& w, const ActorIR& a) {
  w.beginObject();
  text(w, "id", a.ID);
  text(w, "name", a.Name);
  text(w, "classification", a.Classification);
  w.endObject();
}

void writeEffect(Writer& w, const EffectIR& e) {
  w.beginObject();
  text(w, "id", e.ID);
  text(w, "name", e.Name);
  text(w, "type", e.Type);
  textOmit(w, "origin", e.Origin);
  w.endObject();
}

// The payload object is always opened, so a payload with no named type, no type_ref and no fields
// writes {}.
void writePayload(Writer& w, const PayloadIR& p) {
  w.beginObject();
  textOmit(w, "named_type", p.NamedType);
  if (p.TypeRef) {
    w.key("type_ref");
    writeType(w, *p.TypeRef);
  }
  listOmit(w, "fields", p.Fields, writeField);
  w.endObject();
}

void writeEvent(Writer& w, const EventIR& e) {
  w.beginObject();
  text(w, "id", e.ID);
  text(w, "name", e.Name);
  // The key is always written, so every event has a payload object, possibly {}.
  w.key("payload");
  writePayload(w, e.Payload);
  textOmit(w, "source", e.Source);
  w.endObject();
}

void writeObservation(Writer& w, const ObservationIR& o) {
  w.beginObject();
  text(w, "target_kind", o.TargetKind);
  text(w, "target_reference", o.TargetReference);
  text(w, "observation_type", o.ObservationType);
  text(w, "metric_name", o.MetricName);
  w.endObject();
}

// --- policies ----------------------------------------------------------------------

void writeConcernParameter(Writer& w, const ConcernParameterIR& p) {
  w.beginObject();
  text(w, "name", p.Name);
  textsOmit(w, "values", p.Values);
  w.endObject();
}

void writeConcern(Writer& w, const ConcernIR& c) {
  w.beginObject();
  text(w, "name", c.Name);
  text(w, "family", c.Family);
  listOmit(w, "parameters", c.Parameters, writeConcernParameter);
  w.key("source_location");
  writeSpanValue(w, c.SourceLocation);
  w.endObject();
}

void writeObjective(Writer& w, const ObjectiveIR& o) {
  w.beginObject();
  text(w, "concern", o.Concern);
  textsOmit(w, "values", o.Values);
  w.endObject();
}

void writeAttachment(Writer& w, const PolicyAttachmentIR& a) {
  w.beginObject();
  text(w, "capability", a.Capability);
  text(w, "target_kind", a.TargetKind);
  textOmit(w, "target_name", a.TargetName);
  w.endObject();
}

void writeDerivedObligation(Writer& w, const DerivedObligationIR& o) {
  w.beginObject();
  text(w, "concern", o.Concern);
  text(w, "obligation", o.Obligation);
  textOmit(w, "target_kind", o.TargetKind);
  textOmit(w, "target_name", o.TargetName);
  w.endObject();
}

void writePolicy(Writer& w, const PolicyIR& p) {
  w.beginObject();
  text(w, "id", p.ID);
  text(w, "name", p.Name);
  text(w, "family", p.Family);
  textsOmit(w, "families", p.Families);
  textOmit(w, "kind", p.Kind);
  // Presence is tested, not the value, so a threshold of 0.0 is still written as a number.
  if (p.Threshold) {
    w.key("threshold");
    w.number(*p.Threshold);
  }
  textOmit(w, "concern", p.Concern);
  listOmit(w, "concerns", p.Concerns, writeConcern);
  listOmit(w, "objectives", p.Objectives, writeObjective);
  listOmit(w, "attachment_points", p.AttachmentPoints, writeAttachment);
  listOmit(w, "derived_obligations", p.DerivedObligations, writeDerivedObligation);
  textOmit(w, "category", p.Category);
  textOmit(w, "target", p.Target);
  w.endObject();
}

// --- capabilities ------------------------------------------------------------------

void writeIntent(Writer& w, const IntentIR& i) {
  w.beginObject();
  text(w, "id", i.ID);
  text(w, "name", i.Name);
  text(w, "capability", i.Capability);
  text(w, "input_shape", i.InputShape);
  w.key("input_type");
  // The input type is a plain member, so it is always written as an object.
  writeType(w, i.InputType);
  text(w, "actor", i.Actor);
  text(w, "source", i.Source);
  w.endObject();
}

void writeActorRole(Writer& w, const ActorRoleIR& r) {
  w.beginObject();
  text(w, "role", r.Role);
  text(w, "actor", r.Actor);
  w.endObject();
}

void writeOutcome(Writer& w, const OutcomeIR& o) {
  w.beginObject();
  text(w, "id", o.ID);
  text(w, "name", o.Name);
  text(w, "capability", o.Capability);
  // Classification is omitted when empty, but the payload object after it is always written.
  textOmit(w, "classification", o.Classification);
  w.key("payload");
  writePayload(w, o.Payload);
  w.endObject();
}

void writeInvariant(Writer& w, const InvariantIR& i) {
  w.beginObject();
  text(w, "id", i.ID);
  text(w, "name", i.Name);
  text(w, "capability", i.Capability);
  text(w, "assertion", i.Assertion);
  w.endObject();
}

void writeEffectUse(Writer& w, const EffectUseIR& e) {
  w.beginObject();
  text(w, "effect", e.Effect);
  textOmit(w, "after", e.After);
  text(w, "origin", e.Origin);
  textOmit(w, "ordering", e.Ordering);
  w.endObject();
}

void writeEmit(Writer& w, const EmitIR& e) {
  w.beginObject();
  text(w, "outcome", e.Outcome);
  text(w, "event", e.Event);
  text(w, "source", e.Source);
  w.endObject();
}

void writeCapabilityEvent(Writer& w, const CapabilityEventIR& e) {
  w.beginObject();
  text(w, "event", e.Event);
  text(w, "source", e.Source);
  w.endObject();
}

void writePolicyUse(Writer& w, const PolicyUseIR& p) {
  w.beginObject();
  text(w, "policy", p.Policy);
  textOmit(w, "target_kind", p.TargetKind);
  textOmit(w, "target_name", p.TargetName);
  w.endObject();
}

void writeRelation(Writer& w, const RelationIR& r) {
  w.beginObject();
  text(w, "kind", r.Kind);
  text(w, "from", r.From);
  text(w, "to", r.To);
  textOmit(w, "condition", r.Condition);
  w.endObject();
}

void writeOutcomeCause(Writer& w, const OutcomeCause& c) {
  w.beginObject();
  text(w, "outcome", c.Outcome);
  text(w, "source", c.Source);
  textOmit(w, "condition", c.Condition);
  // Precedence is written as an integer even when 0, so a reader always finds the key.
  w.key("precedence");
  w.integer(c.Precedence);
  w.endObject();
}

void writeCapabilityAnalysis(Writer& w, const CapabilityAnalysis& a) {
  w.beginObject();
  textsOmit(w, "reachable_outcomes", a.ReachableOutcomes);
  listOmit(w, "outcome_causes", a.OutcomeCauses, writeOutcomeCause);
  // Portability is written even when empty; both lists before it are omitted when empty.
  text(w, "portability", a.Portability);
  w.endObject();
}

void writeWaitTrigger(Writer& w, const WaitTriggerIR& t) {
  w.beginObject();
  text(w, "signal_kind", t.SignalKind);
  text(w, "signal_name", t.SignalName);
  textOmit(w, "source_capability", t.SourceCapability);
  w.endObject();
}

void writeDeadline(Writer& w, const DeadlineIR& d) {
  w.beginObject();
  text(w, "step", d.Step);
  text(w, "duration", d.Duration);
  text(w, "consequence_kind", d.ConsequenceKind);
  text(w, "consequence_symbol", d.ConsequenceSymbol);
  w.endObject();
}

void writeRecovery(Writer& w, const RecoveryIR& r) {
  w.beginObject();
  text(w, "declaring_step", r.DeclaringStep);
  text(w, "target", r.Target);
  text(w, "target_kind", r.TargetKind);
  textsOmit(w, "result_outcomes", r.ResultOutcomes);
  w.endObject();
}

void writeStep(Writer& w, const LifecycleStepIR& s) {
  w.beginObject();
  text(w, "name", s.Name);
  textOmit(w, "kind", s.Kind);
  textOmit(w, "decision_actor", s.DecisionActor);
  textOmit(w, "decision_role", s.DecisionRole);
  listOmit(w, "waiting_triggers", s.WaitingTriggers, writeWaitTrigger);
  listOmit(w, "deadlines", s.Deadlines, writeDeadline);
  listOmit(w, "recovery_actions", s.RecoveryActions, writeRecovery);
  // Only true is written, so a missing is_terminal means false.
  if (s.IsTerminal) {
    w.key("is_terminal");
    w.boolean(true);
  }
  w.endObject();
}

void writeTransition(Writer& w, const TransitionIR& t) {
  w.beginObject();
  text(w, "from", t.From);
  text(w, "to", t.To);
  text(w, "trigger_kind", t.TriggerKind);
  text(w, "trigger_name", t.TriggerName);
  textOmit(w, "source_step", t.SourceStep);
  textOmit(w, "target_step", t.TargetStep);
  textOmit(w, "source_kind", t.SourceKind);
  textOmit(w, "source_capability", t.SourceCapability);
  textOmit(w, "source_symbol", t.SourceSymbol);
  textOmit(w, "correlation_binding", t.CorrelationBinding);
  listOmit(w, "policies", t.Policies, writePolicyUse);
  w.endObject();
}

void writeContributor(Writer& w, const ContributorIR& c) {
  w.beginObject();
  text(w, "capability", c.Capability);
  textsOmit(w, "used_by_transitions", c.UsedByTransitions);
  textsOmit(w, "used_by_waiting_steps", c.UsedByWaitingSteps);
  textsOmit(w, "used_by_recovery", c.UsedByRecovery);
  w.endObject();
}

void writeLifecycle(Writer& w, const LifecycleIR& l) {
  w.beginObject();
  text(w, "id", l.ID);
  textOmit(w, "name", l.Name);
  textOmit(w, "owner_capability", l.OwnerCapability);
  textOmit(w, "identity_binding", l.IdentityBinding);
  textsOmit(w, "participating_capabilities", l.ParticipatingCapabilities);
  listOmit(w, "contributors", l.Contributors, writeContributor);
  listOmit(w, "steps", l.Steps, writeStep);
  listOmit(w, "policies", l.Policies, writePolicyUse);
  // Initial_state is written even when empty, and states is always a list, [] when the lifecycle
  // has none.
  text(w, "initial_state", l.Initial);
  listAlways(w, "states", l.States, writeString);
  textsOmit(w, "terminal_states", l.Terminal);
  listOmit(w, "transitions", l.Transitions, writeTransition);
  w.endObject();
}

// --- effective policies ---------------------------------------------------------

void writeEffectiveConcern(Writer& w, const EffectiveConcernIR& c) {
  w.beginObject();
  text(w, "name", c.Name);
  text(w, "family", c.Family);
  text(w, "target_kind", c.TargetKind);
  text(w, "target_symbol", c.TargetSymbol);
  textsOmit(w, "source_policies", c.SourcePolicies);
  listOmit(w, "effective_parameters", c.EffectiveParameters, writeConcernParameter);
  text(w, "composition_mode", c.CompositionMode);
  textOmit(w, "inherited_from", c.InheritedFrom);
  textOmit(w, "narrowed_from", c.NarrowedFrom);
  textsOmit(w, "overrides", c.Overrides);
  // Overrides and diagnostics follow the same left-out-when-empty rule as the other string lists.
  textsOmit(w, "diagnostics", c.Diagnostics);
  w.endObject();
}

void writeCompositionResult(Writer& w, const PolicyCompositionResultIR& r) {
  w.beginObject();
  text(w, "concern", r.Concern);
  text(w, "target_kind", r.TargetKind);
  text(w, "target_symbol", r.TargetSymbol);
  text(w, "mode", r.Mode);
  textsOmit(w, "source_policies", r.SourcePolicies);
  // Result is always written; source_policies before it is omitted when empty.
  text(w, "result", r.Result);
  textsOmit(w, "diagnostics", r.Diagnostics);
  w.endObject();
}

void writeConflict(Writer& w, const PolicyConflictIR& c) {
  w.beginObject();
  text(w, "concern", c.Concern);
  text(w, "target_kind", c.TargetKind);
  text(w, "target_symbol", c.TargetSymbol);
  textsOmit(w, "policies", c.Policies);
  // Reason is written even when empty.
  text(w, "reason", c.Reason);
  w.endObject();
}

void writeObligation(Writer& w, const PolicyObligationIR& o) {
  w.beginObject();
  text(w, "source_policy", o.SourcePolicy);
  text(w, "source_concern", o.SourceConcern);
  text(w, "target_kind", o.TargetKind);
  text(w, "target_symbol", o.TargetSymbol);
  textsOmit(w, "compiler_obligations", o.CompilerObligations);
  textsOmit(w, "runtime_obligations", o.RuntimeObligations);
  textsOmit(w, "observability_obligations", o.ObservabilityObligations);
  textsOmit(w, "verification_obligations", o.VerificationObligations);
  w.endObject();
}

void writeCausation(Writer& w, const PolicyCausationIR& c) {
  w.beginObject();
  text(w, "policy", c.Policy);
  textOmit(w, "concern", c.Concern);
  text(w, "state", c.State);
  text(w, "outcome", c.Outcome);
  textOmit(w, "target_kind", c.TargetKind);
  textOmit(w, "target_symbol", c.TargetSymbol);
  // The span is always written as a value of its own, even when every field of it is empty.
  w.key("source_location");
  writeSpanValue(w, c.SourceLocation);
  w.endObject();
}

void writeAnalysisMap(Writer& w, const std::map<std::string, PortabilityFacts>& m) {
  // std::map iterates its keys in bytewise order (std::string compares as
  // unsigned chars via char_traits), which is the order maps are written in.
  w.beginObject();
  // Each entry becomes an object keyed by the map key that holds only classification, so a map
  // with one entry "a" gives {"a":{"classification":...}}.
  for (const auto& [k, v] : m) {
    w.key(k);
    w.beginObject();
    text(w, "classification", v.Classification);
    w.endObject();
  }
  w.endObject();
}

}  // namespace

void writeType(Writer& w, const TypeIR& t) {
  // Element types nest as deep as the source's generic text; walk them
  // without recursion so no input can exhaust the stack.
  const TypeIR* cur = &t;
  // Counts the element objects opened past the first one. Each object stays open until the loop
  // ends, so this count tells how many closes are owed.
  size_t depth = 0;
  while (true) {
    w.beginObject();
    text(w, "kind", cur->Kind);
    textOmit(w, "name", cur->Name);
    textOmit(w, "numeric", cur->Numeric);
    textOmit(w, "measure", cur->Measure);
    // The loop stops before writing an "element" key, so the innermost type has no element member
    // at all.
    if (!cur->Element) break;
    w.key("element");
    // The current object stays open and the element becomes the value of its "element" key, which
    // is what lets the closing be deferred.
    cur = &*cur->Element;
    ++depth;
  }
  // Closes depth + 1 objects. For a collection of a collection of a built-in type, three objects
  // are opened, depth ends at 2, and the loop calls endObject three times.
  for (size_t i = 0; i <= depth; ++i) w.endObject();
}

void writeCapability(Writer& w, const CapabilityIR& c) {
  w.beginObject();
  text(w, "id", c.ID);
  text(w, "name", c.Name);
  // Intents and outcomes are written as null when absent; the other capability lists are omitted
  // when empty.
  listNull(w, "intents", c.Intents, writeIntent);
  listOmit(w, "actors", c.Actors, writeActorRole);
  listNull(w, "outcomes", c.Outcomes, writeOutcome);
  listOmit(w, "invariants", c.Invariants, writeInvariant);
  listOmit(w, "effects", c.Effects, writeEffectUse);
  listOmit(w, "events", c.Events, writeEmit);
  listOmit(w, "emitted_events", c.EmittedEvents, writeCapabilityEvent);
  listOmit(w, "policies", c.Policies, writePolicyUse);
  // The lifecycle object is written only when the optional holds one; an empty but present
  // lifecycle still writes id, initial_state and states.
  if (c.Lifecycle) {
    w.key("lifecycle");
    writeLifecycle(w, *c.Lifecycle);
  }
  listOmit(w, "relations", c.Relations, writeRelation);
  // Analysis is always written, at least with its portability key.
  w.key("analysis");
  writeCapabilityAnalysis(w, c.Analysis);
  w.endObject();
}

void writeEffectivePolicy(Writer& w, const EffectivePolicyIR& e) {
  w.beginObject();
  text(w, "id", e.ID);
  text(w, "target_kind", e.TargetKind);
  text(w, "target_symbol", e.TargetSymbol);
  text(w, "containing_capability", e.ContainingCapability);
  textsOmit(w, "applied_policies", e.AppliedPolicies);
  listOmit(w, "effective_concerns", e.EffectiveConcerns, writeEffectiveConcern);
  listOmit(w, "composition_results", e.CompositionResults, writeCompositionResult);
  listOmit(w, "conflicts", e.Conflicts, writeConflict);
  listOmit(w, "obligations", e.Obligations, writeObligation);
  listOmit(w, "causations", e.Causations, writeCausation);
  text(w, "portability", e.Portability);
  // Source locations reuse the span adapter, so each element is written exactly as a single span
  // member would be.
  listOmit(w, "source_locations", e.SourceLocations, writeSpanValue);
  w.endObject();
}

namespace {

// Calls each(w, element) for every element of the source, in order.
template <class T, class F>
void eachElement(Writer& w, const ListSource<T>& list, F each) {
  // A held vector takes precedence; Each is only called when Held is null, so a source must set
  // one of the two.
  if (list.Held != nullptr) {
    for (const T& v : *list.Held) each(w, v);
  } else {
    // Each hands over a temporary that lives only while its callback runs; `each` takes it as
    // const and writes it at once, so nothing keeps a reference past the call.
    list.Each([&](T&& v) { each(w, v); });
  }
}

template <class T, class F>
void sourceOmit(Writer& w, std::string_view key, const ListSource<T>& list, F each) {
  // Only Size decides omission, so a source whose Size is 0 writes nothing even if Each would have
  // yielded elements.
  if (list.Size == 0) return;
  w.key(key);
  w.beginArray();
  eachElement(w, list, each);
  w.endArray();
}

template <class T, class F>
void sourceNull(Writer& w, std::string_view key, const ListSource<T>& list, F each) {
  w.key(key);
  // Only Present decides null; Size is not consulted, so a present source with no elements writes
  // [].
  if (!list.Present) {
    w.null();
    return;
  }
  w.beginArray();
  eachElement(w, list, each);
  w.endArray();
}

template <class T>
ListSource<T> sourceOf(const std::vector<T>& list) {
  // Marks the list present and points at the vector in place. Each stays empty, so the vector must
  // outlive any write that uses this source.
  return ListSource<T>{true, list.size(), nullptr, &list};
}

template <class T>
ListSource<T> sourceOf(const std::optional<std::vector<T>>& list) {
  // An absent optional gives a source that is not present, has Size 0 and holds nothing, so
  // sourceNull writes null and never touches the empty Each.
  if (!list) return ListSource<T>{};
  return sourceOf(*list);
}

}  // namespace

void writeDocument(Writer& w, const DocumentParts& p) {
  // Empty values used when a part's pointer is null, so the list helpers can still take
  // references; function-local statics are built once and shared by every call.
  static const std::vector<ContextIR> noContexts;
  static const std::vector<DependencyIR> noDependencies;
  static const std::map<std::string, PortabilityFacts> noAnalysis;
  static const diagnostic::List noDiagnostics;
  w.beginObject();
  w.key("version");
  // Version and Modules are dereferenced without a check, so a caller must always set both
  // pointers.
  writeVersion(w, *p.Version);
  // The module list is never empty in a compiled IR; a hand-built empty one
  // is still written as a list.
  listAlways(w, "modules", *p.Modules, writeModule);
  // Contexts and dependencies may be null; a null pointer and an empty vector both leave the key
  // out.
  listOmit(w, "contexts", p.Contexts ? *p.Contexts : noContexts, writeContext);
  listOmit(w, "dependencies", p.Dependencies ? *p.Dependencies : noDependencies, writeDependency);
  // These lists are written as null when their source is not present; the three that follow are
  // omitted when their Size is 0.
  sourceNull(w, "symbols", p.Symbols, writeSymbol);
  sourceNull(w, "capabilities", p.Capabilities, writeCapability);
  sourceNull(w, "actors", p.Actors, writeActor);
  sourceNull(w, "effects", p.Effects, writeEffect);
  sourceNull(w, "events", p.Events, writeEvent);
  sourceNull(w, "policies", p.Policies, writePolicy);
  sourceOmit(w, "effective_policies", p.EffectivePolicies, writeEffectivePolicy);
  sourceOmit(w, "observations", p.Observations, writeObservation);
  sourceOmit(w, "measures", p.Measures, writeMeasure);
  sourceNull(w, "shapes", p.Shapes, writeShape);
  // The diagnostics key is always written; how an empty list appears is left to
  // diagnostic::writeList.
  w.key("diagnostics");
  diagnostic::writeList(w, p.Diagnostics ? *p.Diagnostics : noDiagnostics);
  // A null pointer and an empty map are treated alike: no analysis key.
  const auto& analysis = p.Analysis ? *p.Analysis : noAnalysis;
  if (!analysis.empty()) {
    w.key("analysis");
    writeAnalysisMap(w, analysis);
  }
  w.endObject();
}

void writeProgram(Writer& w, const ProgramIR& p) {
  // Every part points into `p`, which outlives the synchronous writeDocument call, so no list is
  // copied.
  DocumentParts parts;
  parts.Version = &p.Version;
  parts.Modules = &p.Modules;
  parts.Contexts = &p.Contexts;
  parts.Dependencies = &p.Dependencies;
  // Optional lists that are absent become sources that are not present; every present list is
  // passed as Held, so Each is never used on this path.
  parts.Symbols = sourceOf(p.Symbols);
  parts.Capabilities = sourceOf(p.Capabilities);
  parts.Actors = sourceOf(p.Actors);
  parts.Effects = sourceOf(p.Effects);
  parts.Events = sourceOf(p.Events);
  parts.Policies = sourceOf(p.Policies);
  // Plain vectors always give present sources; sourceOmit then drops them by their size.
  parts.EffectivePolicies = sourceOf(p.EffectivePolicies);
  parts.Observations = sourceOf(p.Observations);
  parts.Measures = sourceOf(p.Measures);
  parts.Shapes = sourceOf(p.Shapes);
  parts.Diagnostics = &p.Diagnostics;
  parts.Analysis = &p.Analysis;
  writeDocument(w, parts);
}

std::string WriteJSON(const ProgramIR& p, bool indented) {
  // Builds the text in memory; take() hands back the finished document once writeProgram has
  // closed the top-level object.
  Writer w(indented);
  writeProgram(w, p);
  return w.take();
}

void WriteJSON(std::ostream& out, const ProgramIR& p, bool indented) {
  // The writer sends its text to `out` instead of collecting it, and flush is called only after
  // the whole document has been written.
  Writer w(out, indented);
  writeProgram(w, p);
  w.flush();
}

}  // namespace kiv::ir
