/*
 * Tests the summary's parsing helpers with case tables, and tests FromIR either field by field or
 * by comparing the compact JSON from writeSummary byte for byte. The symbol helper builds a
 * SymbolIR whose ID follows the kind:context.name form that contextFromID reads. The context and
 * toJSON helpers keep the cases short. The FromIR cases cover the handling of the default context,
 * names repeated across contexts, the fallback for identifiers that do not fit, and the full JSON
 * layout.
 */
#include "internal/summary/summary.h"

#include <gtest/gtest.h>

#include "internal/json/writer.h"

namespace kiv::summary {
namespace {

ir::SymbolIR symbol(std::string kind, std::string name, std::string context, std::string declared) {
  ir::SymbolIR s;
  s.Kind = std::move(kind);
  s.Name = std::move(name);
  s.Context = std::move(context);
  // A symbol in default gets the bare name, any other context.name, and the ID adds the kind
  // prefix in front, matching the identifiers the declarations below use.
  s.FullyQualifiedName = s.Context == "default" ? s.Name : s.Context + "." + s.Name;
  s.ID = s.Kind + ":" + s.FullyQualifiedName;
  s.Declared = std::move(declared);
  return s;
}

ir::ContextIR context(std::string name, std::vector<std::string> declarations = {}) {
  ir::ContextIR c;
  c.ID = "context:" + name;
  c.Name = std::move(name);
  c.Declarations = std::move(declarations);
  return c;
}

// Compact output by default, which is the form the expected strings below are written in.
std::string toJSON(const SemanticSummary& s, bool indented = false) {
  json::Writer w(indented);
  writeSummary(w, s);
  return w.take();
}

TEST(ParseDeclared, Table) {
  struct Case {
    std::string text;
    Span want;
  };
  // "x.kiv:7" has one colon and stays a file name; "x.kiv:4: 2" fails on the space and gets column
  // 0; "x.kiv::" parses two empty numbers; the twenty-digit line overflows to 0 while the column
  // still parses.
  const Case cases[] = {
      {"", {}},
      {"x.kiv", {"x.kiv", 0, 0}},
      {"x.kiv:7", {"x.kiv:7", 0, 0}},
      {"/m/x.kiv:12:3", {"/m/x.kiv", 12, 3}},
      {"C:/m/x.kiv:12:3", {"C:/m/x.kiv", 12, 3}},
      {"x.kiv:+4:2", {"x.kiv", 0, 2}},
      {"x.kiv:4: 2", {"x.kiv", 4, 0}},
      {"x.kiv::", {"x.kiv", 0, 0}},
      {"x.kiv:99999999999999999999:1", {"x.kiv", 0, 1}},
      {":1", {":1", 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDeclared(c.text), c.want) << c.text;
}

TEST(ParsePositiveInt, Table) {
  EXPECT_EQ(parsePositiveInt(""), 0);
  EXPECT_EQ(parsePositiveInt("0"), 0);
  EXPECT_EQ(parsePositiveInt("42"), 42);
  EXPECT_EQ(parsePositiveInt("-4"), 0);
  EXPECT_EQ(parsePositiveInt("4a"), 0);
  // The largest int64_t is accepted; one more overflows and gives 0.
  EXPECT_EQ(parsePositiveInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parsePositiveInt("9223372036854775808"), 0);
}

TEST(ContextFromID, Table) {
  EXPECT_EQ(contextFromID("capability:Pay", "capability", "Pay"), "default");
  EXPECT_EQ(contextFromID("capability:b.Pay", "capability", "Pay"), "b");
  EXPECT_EQ(contextFromID("capability:a.b.Pay", "capability", "Pay"), "a.b");
  // The name may itself contain dots; only what comes before ".b.c" is context.
  EXPECT_EQ(contextFromID("capability:a.b.c", "capability", "b.c"), "a");
  EXPECT_EQ(contextFromID("b.Pay", "capability", "Pay"), "b");
  // "xPay" lacks the dot, and ".Pay" would leave an empty context, so both give no context.
  EXPECT_EQ(contextFromID("capability:xPay", "capability", "Pay"), "");
  EXPECT_EQ(contextFromID("capability:.Pay", "capability", "Pay"), "");
  EXPECT_EQ(contextFromID("", "capability", "Pay"), "");
  EXPECT_EQ(contextFromID("effect:billing.Charge", "effect", "Charge"), "billing");
}

TEST(FromIR, EmptyModel) {
  ir::ProgramIR p;
  p.Contexts.push_back(context("default"));
  // A single warning with a real span; only its severity reaches the summary, as counts.
  diagnostic::List diags{{"KIV_VERSION_DECL_MISSING", "warning", "m", diagnostic::Span{"/m.kiv", 1, 1}, ""}};
  p.Diagnostics = diags;
  auto s = FromIR(p);
  // default is kept because it is the only context, its location is {} since no context symbol
  // exists, and measures and shapes are missing while the other lists appear as [].
  EXPECT_EQ(toJSON(s),
            R"({"contexts":[{"name":"default","location":{}}],"capabilities":[],"intents":[],"outcomes":[],)"
            R"("effects":[],"policies":[],"lifecycles":[],)"
            R"("diagnosticsSummary":{"diagnosticCount":1,"errorCount":0,"warningCount":1,"infoCount":0}})");
}

TEST(FromIR, DefaultContextLeftOutOnlyWhenEmptyAndNotAlone) {
  ir::ProgramIR p;
  // With two contexts and no declarations in default, default is skipped; once it declares Latency
  // it is kept, after billing, in IR order.
  p.Contexts = {context("billing", {"billing.Invoice"}), context("default")};
  auto s = FromIR(p);
  ASSERT_EQ(s.Contexts.size(), 1u);
  EXPECT_EQ(s.Contexts[0].Name, "billing");

  p.Contexts[1].Declarations = {"Latency"};
  s = FromIR(p);
  ASSERT_EQ(s.Contexts.size(), 2u);
  EXPECT_EQ(s.Contexts[1].Name, "default");
}

TEST(FromIR, SameNameInTwoContextsKeepsEachOwnContextAndLocation) {
  ir::ProgramIR p;
  // Two Pay symbols in contexts a and b; the identifiers a.Pay and b.Pay select each exact key.
  // Refund's bare identifier resolves to default, matching the symbol built with context default.
  p.Symbols = std::vector<ir::SymbolIR>{
      symbol("capability", "Pay", "a", "/m/a.kiv:3:1"),
      symbol("capability", "Pay", "b", "/m/b.kiv:5:2"),
      symbol("capability", "Refund", "default", "/m/c.kiv:9:1"),
      symbol("effect", "Charge", "a", "/m/a.kiv:1:1"),
      symbol("effect", "Charge", "b", "/m/b.kiv:1:1"),
  };
  p.Capabilities.emplace();
  for (const char* id : {"capability:a.Pay", "capability:b.Pay"}) {
    ir::CapabilityIR c;
    c.ID = id;
    c.Name = "Pay";
    p.Capabilities->push_back(c);
  }
  ir::CapabilityIR refund;
  refund.ID = "capability:Refund";
  refund.Name = "Refund";
  p.Capabilities->push_back(refund);
  p.Effects = std::vector<ir::EffectIR>{{"effect:a.Charge", "Charge", "external", ""},
                                        {"effect:b.Charge", "Charge", "internal", ""}};
  auto s = FromIR(p);
  ASSERT_EQ(s.Capabilities.size(), 3u);
  EXPECT_EQ(s.Capabilities[0].Context, "a");
  EXPECT_EQ(s.Capabilities[0].Location, (Span{"/m/a.kiv", 3, 1}));
  EXPECT_EQ(s.Capabilities[1].Context, "b");
  EXPECT_EQ(s.Capabilities[1].Location, (Span{"/m/b.kiv", 5, 2}));
  EXPECT_EQ(s.Capabilities[2].Context, "default");
  EXPECT_EQ(s.Capabilities[2].Location, (Span{"/m/c.kiv", 9, 1}));
  ASSERT_EQ(s.Effects.size(), 2u);
  EXPECT_EQ(s.Effects[0].Location, (Span{"/m/a.kiv", 1, 1}));
  EXPECT_EQ(s.Effects[1].Location, (Span{"/m/b.kiv", 1, 1}));
}

TEST(FromIR, IdentifierThatDoesNotFitFallsBackToTheSymbolContext) {
  ir::ProgramIR p;
  p.Symbols = std::vector<ir::SymbolIR>{symbol("capability", "Pay", "sales", "/m.kiv:2:1")};
  ir::CapabilityIR c;
  // With an empty ID contextFromID finds nothing, so the first capability symbol named Pay
  // supplies sales and with it the exact location key.
  c.Name = "Pay";  // no identifier
  p.Capabilities = std::vector<ir::CapabilityIR>{c};
  auto s = FromIR(p);
  EXPECT_EQ(s.Capabilities[0].Context, "sales");
  EXPECT_EQ(s.Capabilities[0].Location, (Span{"/m.kiv", 2, 1}));
}

TEST(FromIR, CapabilityDetailsAndModelLists) {
  ir::ProgramIR p;
  p.Contexts.push_back(context("default", {"Order"}));
  p.Symbols = std::vector<ir::SymbolIR>{
      symbol("capability", "Order", "default", "/m.kiv:4:1"),
      symbol("policy", "Strict", "default", "/m.kiv:2:1"),
      symbol("measure", "Latency", "default", "/m.kiv:1:1"),
      symbol("shape", "Cart", "default", "/m.kiv:3:1"),
  };
  ir::CapabilityIR c;
  c.ID = "capability:Order";
  c.Name = "Order";
  ir::IntentIR intent;
  intent.Name = "place";
  intent.Capability = "Order";
  intent.InputShape = "Cart";
  intent.Actor = "Customer";
  c.Intents = std::vector<ir::IntentIR>{intent};
  ir::OutcomeIR outcome;
  outcome.Name = "Placed";
  outcome.Capability = "Order";
  c.Outcomes = std::vector<ir::OutcomeIR>{outcome};
  c.Effects = {ir::EffectUseIR{"Charge", "", "declared", ""}, ir::EffectUseIR{"Ship", "Charge", "declared", ""}};
  ir::LifecycleIR l;
  l.ID = "lifecycle:Order";
  l.Name = "OrderFlow";
  l.Initial = "open";
  l.Terminal = {"done"};
  ir::LifecycleStepIR open;
  open.Name = "open";
  ir::LifecycleStepIR done;
  done.Name = "done";
  done.Kind = "end";
  done.IsTerminal = true;
  l.Steps = {open, done};
  ir::TransitionIR t;
  t.From = "open";
  t.To = "done";
  t.TriggerKind = "outcome";
  t.TriggerName = "Placed";
  l.Transitions = {t};
  c.Lifecycle = l;
  p.Capabilities = std::vector<ir::CapabilityIR>{c};
  ir::PolicyIR pol;
  pol.ID = "policy:Strict";
  pol.Name = "Strict";
  pol.Family = "security";
  pol.Kind = "guard";
  p.Policies = std::vector<ir::PolicyIR>{pol};
  p.Measures = {ir::MeasureIR{"measure:Latency", "Latency"}};
  ir::ShapeIR shape;
  shape.ID = "shape:Cart";
  shape.Name = "Cart";
  shape.Kind = "record";
  ir::FieldIR total;
  total.Name = "total";
  total.Type = "Number";
  // Only min is set, so the constraints object holds just "min".
  total.Constraints = ir::NumericConstraintsIR{"0", "", ""};
  ir::FieldIR note;
  note.Name = "note";
  note.Type = "Text";
  note.Required = false;
  // Fields stay in IR order, note before total, since nothing is sorted.
  shape.Fields = {note, total};
  ir::ShapeIR kind;
  kind.ID = "shape:Kind";
  kind.Name = "Kind";
  kind.Kind = "enum";
  // Kind has no shape symbol, so its location is written as {}.
  kind.Alternatives = {ir::EnumAlternativeIR{"A", "", std::nullopt}, ir::EnumAlternativeIR{"B", "Cart", std::nullopt}};
  p.Shapes = std::vector<ir::ShapeIR>{shape, kind};
  p.Diagnostics = diagnostic::List{{"X", "error", "m", diagnostic::Span{}, ""}, {"Y", "info", "m", diagnostic::Span{}, ""}};

  auto s = FromIR(p);
  // The nested intent has no "capability" key. The capability has no "policies" key because its
  // list is empty. Top-level effects is [] since p.Effects is unset. The policy family appears as
  // "type", and the lifecycle appears both inside the capability and in lifecycles.
  EXPECT_EQ(toJSON(s),
            R"({"contexts":[{"name":"default","location":{}}],)"
            R"("capabilities":[{"id":"capability:Order","name":"Order","context":"default",)"
            R"("location":{"file":"/m.kiv","line":4,"column":1},)"
            R"("intents":[{"name":"place","inputShape":"Cart","actor":"Customer"}],"outcomes":["Placed"],)"
            R"("effects":[{"effect":"Charge"},{"effect":"Ship","after":"Charge"}],)"
            R"("lifecycle":{"name":"OrderFlow","initial":"open","terminal":["done"],)"
            R"("steps":[{"name":"open"},{"name":"done","kind":"end","isTerminal":true}],)"
            R"("transitions":[{"from":"open","to":"done","triggerKind":"outcome","triggerName":"Placed"}]}}],)"
            R"("intents":[{"name":"place","capability":"Order","inputShape":"Cart","actor":"Customer"}],)"
            R"("outcomes":[{"name":"Placed","capability":"Order"}],"effects":[],)"
            R"("policies":[{"name":"Strict","kind":"guard","type":"security",)"
            R"("location":{"file":"/m.kiv","line":2,"column":1}}],)"
            R"("measures":[{"name":"Latency","kind":"measure","location":{"file":"/m.kiv","line":1,"column":1}}],)"
            R"("shapes":[{"name":"Cart","kind":"record","fields":[{"name":"note","type":"Text","required":false},)"
            R"({"name":"total","type":"Number","required":false,"constraints":{"min":"0"}}],)"
            R"("location":{"file":"/m.kiv","line":3,"column":1}},)"
            R"({"name":"Kind","kind":"enum","alternatives":[{"name":"A"},{"name":"B","payloadType":"Cart"}],)"
            R"("location":{}}],)"
            R"("lifecycles":[{"name":"OrderFlow","initial":"open","terminal":["done"],)"
            R"("steps":[{"name":"open"},{"name":"done","kind":"end","isTerminal":true}],)"
            R"("transitions":[{"from":"open","to":"done","triggerKind":"outcome","triggerName":"Placed"}]}],)"
            R"("diagnosticsSummary":{"diagnosticCount":2,"errorCount":1,"warningCount":0,"infoCount":1}})");
}

TEST(SummarizeDiagnostics, CountsBySeverity) {
  // C has an empty severity and D is capitalized; neither matches exactly, so both count as info.
  diagnostic::List list{{"A", "error", "", diagnostic::Span{}, ""},
                        {"B", "warning", "", diagnostic::Span{}, ""},
                        {"C", "", "", diagnostic::Span{}, ""},
                        {"D", "Error", "", diagnostic::Span{}, ""}};
  auto s = SummarizeDiagnostics(list);
  EXPECT_EQ(s.DiagnosticCount, 4);
  EXPECT_EQ(s.ErrorCount, 1);
  EXPECT_EQ(s.WarningCount, 1);
  EXPECT_EQ(s.InfoCount, 2);
}

}  // namespace
}  // namespace kiv::summary
