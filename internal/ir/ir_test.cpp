// JSON form of the IR records: key order, left-out members, null lists and
// always-written lists, compact and indented.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "internal/ir/ir.h"
#include "internal/json/writer.h"

namespace kiv::ir {
namespace {

ProgramIR minimalProgram() {
  ProgramIR p;
  // The version pair is written as "language" then "compiler", so the first string here is the
  // language version and the second the compiler version.
  p.Version = {"1.1", "1.1.0"};
  // A module whose file list is std::nullopt is still written, with "files":null, rather than
  // having the key left out.
  p.Modules.push_back({"module:main", std::nullopt});
  // Only the id and name of this context appear in the expected output; the empty parent and the
  // four empty lists are left out altogether.
  p.Contexts.push_back({"context:default", "default", {}, {}, {}, {}, {}});
  // Analysis is keyed by context name and written as an object keyed the same way, e.g.
  // {"default":{"classification":"portable"}}, placed after every list.
  p.Analysis["default"] = {"portable"};
  return p;
}

// Writes one record through the given writer function into a Writer built with false, which gives
// the compact form the expected strings show, and returns the text from take(). The sub-record
// tests use it to check writeType, writeCapability and writeEffectivePolicy on their own, without
// a ProgramIR around them.
template <class T, class F>
std::string compact(const T& v, F write) {
  json::Writer w(false);
  write(w, v);
  return w.take();
}

// In the compact form there is no whitespace and the keys come in a fixed order. The eight lists
// from symbols to diagnostics are written as null when absent; they are never left out.
TEST(IRJSON, MinimalProgramCompact) {
  EXPECT_EQ(WriteJSON(minimalProgram(), false),
            R"({"version":{"language":"1.1","compiler":"1.1.0"},"modules":[{"id":"module:main","files":null}],)"
            R"("contexts":[{"id":"context:default","name":"default"}],"symbols":null,"capabilities":null,)"
            R"("actors":null,"effects":null,"events":null,"policies":null,"shapes":null,"diagnostics":null,)"
            R"("analysis":{"default":{"classification":"portable"}}})");
}

// The indented form keeps the compact key order. It puts each member on its own line, indents two
// spaces per level and writes ": " after each key.
TEST(IRJSON, MinimalProgramIndented) {
  EXPECT_EQ(WriteJSON(minimalProgram(), true), R"({
  "version": {
    "language": "1.1",
    "compiler": "1.1.0"
  },
  "modules": [
    {
      "id": "module:main",
      "files": null
    }
  ],
  "contexts": [
    {
      "id": "context:default",
      "name": "default"
    }
  ],
  "symbols": null,
  "capabilities": null,
  "actors": null,
  "effects": null,
  "events": null,
  "policies": null,
  "shapes": null,
  "diagnostics": null,
  "analysis": {
    "default": {
      "classification": "portable"
    }
  }
})");
}

// An optional list that is engaged but empty is written as []. One that is disengaged is written
// as null.
TEST(IRJSON, PresentEmptyListsAreBracketsAbsentAreNull) {
  ProgramIR p = minimalProgram();
  // emplace() engages Symbols with an empty vector, which is the "present" case.
  p.Symbols.emplace();
  // An engaged empty file list gives "files":[], where minimalProgram's nullopt gave "files":null.
  p.Modules[0].Files = std::vector<std::string>{};
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"("files":[])"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("symbols":[])"), std::string::npos) << s;
  // A compilation without findings hands on an absent list, never an empty one.
  EXPECT_NE(s.find(R"("diagnostics":null)"), std::string::npos) << s;
  // Capabilities was never set, so it stays null even though Symbols beside it is now [].
  EXPECT_NE(s.find(R"("capabilities":null)"), std::string::npos) << s;
}

// A default ProgramIR has no contexts and no analysis entries, so both keys are left out, while
// the version is still written with empty strings.
TEST(IRJSON, LeftOutListsAndEmptyAnalysis) {
  ProgramIR p;
  p.Modules.push_back({"module:main", std::vector<std::string>{"a.kiv"}});
  EXPECT_EQ(WriteJSON(p, false),
            R"({"version":{"language":"","compiler":""},"modules":[{"id":"module:main","files":["a.kiv"]}],)"
            R"("symbols":null,"capabilities":null,"actors":null,"effects":null,"events":null,"policies":null,)"
            R"("shapes":null,"diagnostics":null})");
  // Measures, observations and dependencies are left out while empty. Filling them makes their
  // keys appear at fixed places: dependencies just before symbols, and observations then measures
  // just before shapes.
  p.Measures.push_back({"measure:Amount", "Amount"});
  p.Observations.push_back({"event", "event:Paid", "count", "m"});
  // An empty referenced-symbols list is left out of the dependency record, which then holds only
  // its source and target contexts.
  p.Dependencies.push_back({"a", "b", {}});
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"("dependencies":[{"source_context":"a","target_context":"b"}],"symbols")"), std::string::npos)
      << s;
  EXPECT_NE(s.find(R"("observations":[{"target_kind":"event","target_reference":"event:Paid",)"
                   R"("observation_type":"count","metric_name":"m"}],"measures":[{"id":"measure:Amount",)"
                   R"("name":"Amount"}],"shapes":null)"),
            std::string::npos)
      << s;
}

// The diagnostic records are written with code, severity, message, span and node in that order.
TEST(IRJSON, DiagnosticsUseTheDiagnosticRecord) {
  ProgramIR p;
  p.Diagnostics = diagnostic::List{{"KIV_SEM_X", "warning", "m <b>", diagnostic::Span{"f.kiv", 2, 3}, ""},
                                   {"KIV_SEM_Y", "error", "n", diagnostic::Span{}, "node"}};
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"("diagnostics":[{"code":"KIV_SEM_X","severity":"warning","message":"m \u003cb\u003e",)"
                   R"("span":{"file":"f.kiv","line":2,"column":3}},{"code":"KIV_SEM_Y","severity":"error",)"
                   R"("message":"n","span":{},"node":"node"}])"),
            std::string::npos)
      << s;
}

// A record shape with no fields still writes "fields":[]. An empty alternatives list leaves its
// key out.
TEST(IRJSON, Shapes) {
  ShapeIR record{"shape:Empty", "Empty", "record", {}, {}};
  ProgramIR single;
  single.Shapes = std::vector<ShapeIR>{record};
  EXPECT_NE(WriteJSON(single, false).find(R"("shapes":[{"id":"shape:Empty","name":"Empty","kind":"record","fields":[]}])"),
            std::string::npos);

  ProgramIR p;
  ShapeIR en{"shape:Status", "Status", "enum", {}, {}};
  // An alternative with an empty payload type and no payload writes only its name.
  EnumAlternativeIR open{"Open", "", std::nullopt};
  // The nested TypeIR payload is written with only kind and name, because its numeric and measure
  // strings are empty and it has no element.
  EnumAlternativeIR card{"Card", "Money", TypeIR{"built_in", "Money", "", "", {}}};
  en.Alternatives = {open, card};
  FieldIR plain;
  plain.Name = "a";
  plain.Type = "Text";
  plain.TypeRef.Kind = "built_in";
  plain.TypeRef.Name = "Text";
  // Copying plain and then changing name, required and constraints gives a second field whose type
  // and type_ref match the first.
  FieldIR withDefault = plain;
  withDefault.Name = "b";
  withDefault.Required = true;
  // Of the three constraint strings, only the non-empty third one is written, under "default".
  withDefault.Constraints = NumericConstraintsIR{"", "", "3"};
  ShapeIR rec{"shape:R", "R", "record", {plain, withDefault}, {}};
  p.Shapes = std::vector<ShapeIR>{en, rec};
  const std::string s = WriteJSON(p, false);
  // An enum shape still writes "fields":[] and then its alternatives. Absent payload parts are
  // simply left out.
  EXPECT_NE(s.find(R"({"id":"shape:Status","name":"Status","kind":"enum","fields":[],"alternatives":[)"
                   R"({"name":"Open"},{"name":"Card","payload_type":"Money","payload":{"kind":"built_in",)"
                   R"("name":"Money"}}]})"),
            std::string::npos)
      << s;
  // "required" is written for every field, false included, while "constraints" appears only when
  // set.
  EXPECT_NE(s.find(R"("fields":[{"name":"a","type":"Text","type_ref":{"kind":"built_in","name":"Text"},)"
                   R"("required":false},{"name":"b","type":"Text","type_ref":{"kind":"built_in","name":"Text"},)"
                   R"("required":true,"constraints":{"default":"3"}}])"),
            std::string::npos)
      << s;
}

// A TypeIR holds kind, name, numeric type, measure and an optional element, in that order. Empty
// strings are left out, and the element is written as a nested object.
TEST(IRJSON, TypeReferences) {
  TypeIR measured{"measured_numeric", "", "Integer", "Amount", {}};
  TypeIR list{"collection", "List", "", "", measured};
  EXPECT_EQ(compact(list, writeType),
            R"({"kind":"collection","name":"List","element":{"kind":"measured_numeric","numeric":"Integer",)"
            R"("measure":"Amount"}})");
  // When every member but kind is empty, only the kind key survives.
  EXPECT_EQ(compact(TypeIR{"unresolved", "", "", "", {}}, writeType), R"({"kind":"unresolved"})");

  // Element chains as deep as the input allows are copied, written and
  // destroyed without recursion.
  TypeIR deep{"collection", "List", "", "", {}};
  // cur walks down the chain, always pointing at the innermost type so the next element is
  // attached below it.
  TypeIR* cur = &deep;
  const int depth = 50000;
  for (int i = 0; i < depth; ++i) {
    cur->Element = TypeIR{"collection", "List", "", "", {}};
    // Points into the value held by the optional just assigned, so the next pass fills that
    // element's own Element.
    cur = &*cur->Element;
  }
  // The copy goes through the copy constructor, so copying a deep chain is tested as well as
  // writing it.
  TypeIR copy = deep;
  const std::string s = compact(copy, writeType);
  // Each level writes a 35-character {"kind":"collection","name":"List"} and every level but the
  // innermost adds the 11-character ,"element": before its closing brace. Depth 1 gives 35+11+35 =
  // 81; depth 50000 gives 50001*35 + 50000*11.
  EXPECT_EQ(s.size(), (depth + 1) * std::string(R"({"kind":"collection","name":"List"})").size() +
                          depth * std::string(R"(,"element":)").size());
}

// Some keys are written even when their values are empty, while others are left out.
TEST(IRJSON, EventsAndReservedKeys) {
  ProgramIR p;
  // The event's empty payload is still written as "payload":{}, and its empty fourth string is
  // left out.
  p.Events = std::vector<EventIR>{{"event:Paid", "Paid", {}, ""}};
  // For an effect, "type" is written even when empty, but the empty fourth string is not.
  p.Effects = std::vector<EffectIR>{{"effect:Charge", "Charge", "", ""}};
  PolicyIR pol;
  pol.ID = "policy:P";
  pol.Name = "P";
  ConcernIR c;
  c.Name = "retry";
  c.Family = "reliability";
  pol.Concerns.push_back(c);
  p.Policies = std::vector<PolicyIR>{pol};
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"("events":[{"id":"event:Paid","name":"Paid","payload":{}}])"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("effects":[{"id":"effect:Charge","name":"Charge","type":""}])"), std::string::npos) << s;
  // A policy's family is written even when empty. A concern with no parameters leaves "parameters"
  // out but still writes an empty "source_location":{}.
  EXPECT_NE(s.find(R"("policies":[{"id":"policy:P","name":"P","family":"","concerns":[{"name":"retry",)"
                   R"("family":"reliability","source_location":{}}]}])"),
            std::string::npos)
      << s;
}

// Fixes the full key order of a policy record, from id through derived_obligations.
TEST(IRJSON, PolicyMembersInOrder) {
  PolicyIR pol;
  pol.ID = "policy:billing.Conf";
  pol.Name = "Conf";
  pol.Family = "confidence";
  pol.Families = {"confidence"};
  pol.Kind = "confidence";
  // The threshold is a number and is written unquoted as 0.75, while the parameter value in the
  // concern stays the string "0.75".
  pol.Threshold = 0.75;
  ConcernIR c{"confidence", "confidence", {{"threshold", {"0.75"}}}, {"p.kiv", 3, 5}};
  pol.Concerns = {c};
  // An objective with an empty list writes only its concern.
  pol.Objectives = {{"latency", {}}};
  pol.AttachmentPoints = {{"Checkout", "capability", "Checkout"}};
  pol.DerivedObligations = {{"confidence", "verify policy concern", "capability", "Checkout"}};
  ProgramIR p;
  p.Policies = std::vector<PolicyIR>{pol};
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"({"id":"policy:billing.Conf","name":"Conf","family":"confidence","families":["confidence"],)"
                   R"("kind":"confidence","threshold":0.75,"concerns":[{"name":"confidence","family":"confidence",)"
                   R"("parameters":[{"name":"threshold","values":["0.75"]}],"source_location":{"file":"p.kiv",)"
                   R"("line":3,"column":5}}],"objectives":[{"concern":"latency"}],"attachment_points":[)"
                   R"({"capability":"Checkout","target_kind":"capability","target_name":"Checkout"}],)"
                   R"("derived_obligations":[{"concern":"confidence","obligation":"verify policy concern",)"
                   R"("target_kind":"capability","target_name":"Checkout"}]})"),
            std::string::npos)
      << s;
}

// With no members set, intents and outcomes are written as null, the other lists are left out, and
// the analysis object holds only portability.
TEST(IRJSON, CapabilityWithoutMembers) {
  CapabilityIR c;
  c.ID = "capability:Empty";
  c.Name = "Empty";
  c.Analysis.Portability = "portable";
  EXPECT_EQ(compact(c, writeCapability),
            R"({"id":"capability:Empty","name":"Empty","intents":null,"outcomes":null,)"
            R"("analysis":{"portability":"portable"}})");
}

// Fills every capability member so the test pins the complete key order and the optional-key rules
// inside each nested record.
TEST(IRJSON, CapabilityWithMembers) {
  CapabilityIR c;
  c.ID = "capability:shop.Checkout";
  c.Name = "Checkout";
  c.Intents = std::vector<IntentIR>{
      {"intent:shop.Checkout.Place", "Place", "Checkout", "Order", {"record_shape", "shop.Order", "", "", {}},
       "Customer", "declared"}};
  c.Actors = {{"clerk", "Clerk"}};
  c.Outcomes = std::vector<OutcomeIR>{{"outcome:shop.Checkout.Paid", "Paid", "Checkout", "", {}}};
  c.Invariants = {{"rule:shop.Checkout.limit", "limit", "Checkout", "amount < 10"}};
  // An effect with an empty "after" and an empty ordering writes only effect and origin. The
  // second effect shows both keys when they are set.
  c.Effects = {{"Charge", "", "Checkout", ""}, {"Notify", "Charge", "Checkout", "after"}};
  c.Events = {{"o", "e", "s"}};  // reserved, but written when filled
  c.EmittedEvents = {{"Paid", "Checkout"}};
  // A policy reference with an empty target kind and name writes only "policy".
  c.Policies = {{"Strict", "", ""}, {"Fast", "effect", "Charge"}};
  c.Relations = {{"causes", "capability:Checkout", "Paid", "always"}};
  // Analysis holds reachable outcomes, outcome causes and portability. A precedence of 0 is still
  // written.
  c.Analysis = {{"Paid"}, {{"Paid", "capability:Checkout", "always", 0}}, "portable"};
  EXPECT_EQ(compact(c, writeCapability),
            R"({"id":"capability:shop.Checkout","name":"Checkout","intents":[{"id":"intent:shop.Checkout.Place",)"
            R"("name":"Place","capability":"Checkout","input_shape":"Order","input_type":{"kind":"record_shape",)"
            R"("name":"shop.Order"},"actor":"Customer","source":"declared"}],"actors":[{"role":"clerk",)"
            R"("actor":"Clerk"}],"outcomes":[{"id":"outcome:shop.Checkout.Paid","name":"Paid",)"
            R"("capability":"Checkout","payload":{}}],"invariants":[{"id":"rule:shop.Checkout.limit",)"
            R"("name":"limit","capability":"Checkout","assertion":"amount \u003c 10"}],"effects":[)"
            R"({"effect":"Charge","origin":"Checkout"},{"effect":"Notify","after":"Charge","origin":"Checkout",)"
            R"("ordering":"after"}],"events":[{"outcome":"o","event":"e","source":"s"}],"emitted_events":[)"
            R"({"event":"Paid","source":"Checkout"}],"policies":[{"policy":"Strict"},{"policy":"Fast",)"
            R"("target_kind":"effect","target_name":"Charge"}],"relations":[{"kind":"causes",)"
            R"("from":"capability:Checkout","to":"Paid","condition":"always"}],"analysis":{)"
            R"("reachable_outcomes":["Paid"],"outcome_causes":[{"outcome":"Paid","source":"capability:Checkout",)"
            R"("condition":"always","precedence":0}],"portability":"portable"}})");
}

// Even an otherwise empty lifecycle writes its id, "initial_state":"" and "states":[], and leaves
// out its empty name, owner and other lists.
TEST(IRJSON, Lifecycle) {
  LifecycleIR l;
  l.ID = "lifecycle:Empty";
  CapabilityIR c;
  c.ID = "capability:Empty";
  c.Name = "Empty";
  c.Lifecycle = l;
  EXPECT_EQ(compact(c, writeCapability),
            R"({"id":"capability:Empty","name":"Empty","intents":null,"outcomes":null,)"
            R"("lifecycle":{"id":"lifecycle:Empty","initial_state":"","states":[]},"analysis":{"portability":""}})");

  l.Name = "Order";
  l.OwnerCapability = "Checkout";
  l.IdentityBinding = "orderId";
  l.ParticipatingCapabilities = {"Checkout", "Pay"};
  // The empty second list of this contributor is left out, so only used_by_transitions and
  // used_by_recovery appear.
  l.Contributors = {{"Pay", {"open"}, {}, {"open"}}};
  LifecycleStepIR open;
  open.Name = "open";
  open.Kind = "waiting";
  open.DecisionActor = "Clerk";
  open.DecisionRole = "clerk";
  // A trigger with an empty source capability writes only signal_kind and signal_name.
  open.WaitingTriggers = {{"event", "Paid", ""}, {"outcome", "Done", "Pay"}};
  open.Deadlines = {{"open", "30 days", "outcome", "Expired"}};
  // A recovery action with an empty result list leaves out "result_outcomes", but "target_kind" is
  // written even when empty.
  open.RecoveryActions = {{"open", "Pay", "capability", {"Done"}}, {"open", "X", "", {}}};
  LifecycleStepIR done;
  done.Name = "done";
  done.Kind = "terminal";
  // is_terminal is written only when true. The "open" step, where it stays false, has no such key.
  done.IsTerminal = true;
  // Steps are written in the order stored, done before open; they are not sorted by name or by the
  // initial state.
  l.Steps = {done, open};
  l.Policies = {{"Strict", "lifecycle", "Checkout"}};
  l.Initial = "open";
  l.States = {"done", "open"};
  l.Terminal = {"done"};
  // All ten strings of the transition are written in order, and the empty list at the end is left
  // out.
  TransitionIR t{"open", "done", "outcome", "Done", "open", "done", "outcome", "Pay", "Done", "orderId", {}};
  l.Transitions = {t};
  // The lambda wraps the lifecycle in a default capability, because writeCapability is the writer
  // used here. The expected text therefore also shows that an empty id and name are still written,
  // intents and outcomes are null, and portability is "".
  EXPECT_EQ(compact(l, [](json::Writer& w, const LifecycleIR& v) {
              CapabilityIR cap;
              cap.Lifecycle = v;
              writeCapability(w, cap);
            }),
            R"({"id":"","name":"","intents":null,"outcomes":null,"lifecycle":{"id":"lifecycle:Empty",)"
            R"("name":"Order","owner_capability":"Checkout","identity_binding":"orderId",)"
            R"("participating_capabilities":["Checkout","Pay"],"contributors":[{"capability":"Pay",)"
            R"("used_by_transitions":["open"],"used_by_recovery":["open"]}],"steps":[{"name":"done",)"
            R"("kind":"terminal","is_terminal":true},{"name":"open","kind":"waiting","decision_actor":"Clerk",)"
            R"("decision_role":"clerk","waiting_triggers":[{"signal_kind":"event","signal_name":"Paid"},)"
            R"({"signal_kind":"outcome","signal_name":"Done","source_capability":"Pay"}],"deadlines":[)"
            R"({"step":"open","duration":"30 days","consequence_kind":"outcome","consequence_symbol":"Expired"}],)"
            R"("recovery_actions":[{"declaring_step":"open","target":"Pay","target_kind":"capability",)"
            R"("result_outcomes":["Done"]},{"declaring_step":"open","target":"X","target_kind":""}]}],)"
            R"("policies":[{"policy":"Strict","target_kind":"lifecycle","target_name":"Checkout"}],)"
            R"("initial_state":"open","states":["done","open"],"terminal_states":["done"],"transitions":[)"
            R"({"from":"open","to":"done","trigger_kind":"outcome","trigger_name":"Done","source_step":"open",)"
            R"("target_step":"done","source_kind":"outcome","source_capability":"Pay","source_symbol":"Done",)"
            R"("correlation_binding":"orderId"}]},"analysis":{"portability":""}})");
}

// With no lists filled, an effective policy writes only its four identifying strings and
// portability.
TEST(IRJSON, EffectivePolicy) {
  EffectivePolicyIR e;
  e.ID = "effective_policy:Checkout.capability.Checkout";
  e.TargetKind = "capability";
  e.TargetSymbol = "Checkout";
  e.ContainingCapability = "Checkout";
  e.Portability = "portable";
  EXPECT_EQ(compact(e, writeEffectivePolicy),
            R"({"id":"effective_policy:Checkout.capability.Checkout","target_kind":"capability",)"
            R"("target_symbol":"Checkout","containing_capability":"Checkout","portability":"portable"})");

  EffectiveConcernIR c;
  c.Name = "timeout";
  c.Family = "reliability";
  c.TargetKind = "effect";
  c.TargetSymbol = "Charge";
  c.SourcePolicies = {"Fast"};
  c.EffectiveParameters = {{"value", {"5s"}}};
  c.CompositionMode = "narrow";
  c.InheritedFrom = "capability:Checkout";
  c.NarrowedFrom = "timeout";
  e.AppliedPolicies = {"Fast"};
  e.EffectiveConcerns = {c};
  // The empty list at the end of the composition result is left out.
  e.CompositionResults = {{"timeout", "effect", "Charge", "narrow", {"Fast"}, "stronger", {}}};
  e.Conflicts = {{"retry", "effect", "Charge", {"A", "B"}, "conflicting retry concerns on effect Charge"}};
  // The empty second and fourth lists of the obligation are left out, so only compiler_obligations
  // and observability_obligations appear.
  e.Obligations = {{"Fast", "timeout", "effect", "Charge", {"c"}, {}, {"o"}, {}}};
  // A causation keeps only its non-empty strings and still writes "source_location":{}.
  e.Causations = {{"Fast", "", "open", "Failed", "", "", {}}};
  // A default location is written as {}. Portability comes after causations and before
  // source_locations.
  e.SourceLocations = {{"a.kiv", 1, 2}, {}};
  EXPECT_EQ(compact(e, writeEffectivePolicy),
            R"({"id":"effective_policy:Checkout.capability.Checkout","target_kind":"capability",)"
            R"("target_symbol":"Checkout","containing_capability":"Checkout","applied_policies":["Fast"],)"
            R"("effective_concerns":[{"name":"timeout","family":"reliability","target_kind":"effect",)"
            R"("target_symbol":"Charge","source_policies":["Fast"],"effective_parameters":[{"name":"value",)"
            R"("values":["5s"]}],"composition_mode":"narrow","inherited_from":"capability:Checkout",)"
            R"("narrowed_from":"timeout"}],"composition_results":[{"concern":"timeout","target_kind":"effect",)"
            R"("target_symbol":"Charge","mode":"narrow","source_policies":["Fast"],"result":"stronger"}],)"
            R"("conflicts":[{"concern":"retry","target_kind":"effect","target_symbol":"Charge",)"
            R"("policies":["A","B"],"reason":"conflicting retry concerns on effect Charge"}],"obligations":[)"
            R"({"source_policy":"Fast","source_concern":"timeout","target_kind":"effect","target_symbol":"Charge",)"
            R"("compiler_obligations":["c"],"observability_obligations":["o"]}],"causations":[{"policy":"Fast",)"
            R"("state":"open","outcome":"Failed","source_location":{}}],"portability":"portable",)"
            R"("source_locations":[{"file":"a.kiv","line":1,"column":2},{}]})");
}

// In a context, an empty parent and empty lists are left out. In a symbol, id, name, kind and
// declared are always written, while fully_qualified_name, context and visibility appear only when
// non-empty.
TEST(IRJSON, ContextsDependenciesSymbols) {
  ProgramIR p;
  p.Contexts = {{"context:a", "a", "", {"a.b"}, {"a.X"}, {"a.X"}, {"b"}}, {"context:a.b", "a.b", "a", {}, {}, {}, {}}};
  p.Dependencies = {{"a", "b", {"b.Y"}}};
  p.Symbols = std::vector<SymbolIR>{{"shape:a.X", "X", "a.X", "shape", "a", "public", "f.kiv:1:1"}, {}};
  const std::string s = WriteJSON(p, false);
  EXPECT_NE(s.find(R"("contexts":[{"id":"context:a","name":"a","children":["a.b"],"declarations":["a.X"],)"
                   R"("public_symbols":["a.X"],"dependencies":["b"]},{"id":"context:a.b","name":"a.b",)"
                   R"("parent":"a"}],"dependencies":[{"source_context":"a","target_context":"b",)"
                   R"("referenced_symbols":["b.Y"]}],"symbols":[{"id":"shape:a.X","name":"X",)"
                   R"("fully_qualified_name":"a.X","kind":"shape","context":"a","visibility":"public",)"
                   R"("declared":"f.kiv:1:1"},{"id":"","name":"","kind":"","declared":""}])"),
            std::string::npos)
      << s;
}

// The stream overload must give exactly the same bytes as the string-returning overload, in both
// compact and indented form.
TEST(IRJSON, StreamingMatchesTheWholeText) {
  std::vector<ProgramIR> programs;
  // The programs cover three cases: a default program, the minimal one, and one that fills
  // engaged-empty lists, escaped text, a lifecycle, effective policies and diagnostics.
  programs.push_back(ProgramIR{});
  programs.push_back(minimalProgram());
  ProgramIR full = minimalProgram();
  full.Symbols.emplace();  // present but empty
  full.Dependencies = {{"a", "b", {"b.X"}}};
  // The newline in the second actor's string checks that both overloads escape it the same way.
  full.Actors = std::vector<ActorIR>{{"actor:A", "A", "human"}, {"actor:B", "B", "line\nfeed"}};
  full.Shapes = std::vector<ShapeIR>{{"shape:S", "S", "record", {}, {}}};
  CapabilityIR cap;
  cap.Name = "C";
  cap.Lifecycle = LifecycleIR{};
  full.Capabilities = std::vector<CapabilityIR>{cap};
  // Two default effective policies check that consecutive empty records are separated the same way
  // in both overloads.
  full.EffectivePolicies.resize(2);
  full.Diagnostics = diagnostic::List{{"K", "error", "m", diagnostic::Span{"f", 1, 1}, "n"}};
  programs.push_back(full);
  for (const auto& p : programs) {
    for (bool indented : {false, true}) {
      std::ostringstream out;
      WriteJSON(out, p, indented);
      EXPECT_EQ(out.str(), WriteJSON(p, indented));
    }
  }
}

}  // namespace
}  // namespace kiv::ir
