// Lifecycle checks: states and transitions, triggers and their sources,
// contributors and ownership, step kinds, waits, deadlines, decision
// providers, recovery, reachability, dead ends and terminal reachability;
// and the lifecycle's IR record.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/capability_fixture_testing.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/lifecycle.h"
#include "internal/compiler/lifecycle_graph.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/ir/ir.h"

namespace kiv::compiler {
namespace {

using testing::capabilityNamed;
using testing::modelFindings;

// A capability Owner whose lifecycle section starts on line 15.
std::string owner(const std::string& lifecycle) {
  return "capability Owner {\n"
         "  intent Order from Customer\n"
         "  actors {\n"
         "    approver: Clerk\n"
         "  }\n"
         "  outcomes {\n"
         "    Done\n"
         "    Late\n"
         "  }\n"
         "  effect Charge\n"
         "  when {\n"
         "    Charge failed then Late\n"
         "    otherwise then Done\n"
         "  }\n" +
         lifecycle + "}\n";
}

// One table row. name becomes the instance's test name, and findings is the whole expected list
// from modelFindings, each entry written as "CODE [node] line:column".
struct lifecycleCase {
  const char* name;
  // The text must close its own lifecycle block, since owner appends only the capability's closing
  // brace after it.
  const char* lifecycle;  // from line 15
  std::vector<std::string> findings;
};

class LifecycleFindings : public ::testing::TestWithParam<lifecycleCase> {};

// The whole vector is compared, so order and count both matter: an extra, missing or reordered
// finding fails the case.
TEST_P(LifecycleFindings, Exactly) { EXPECT_EQ(modelFindings(owner(GetParam().lifecycle)), GetParam().findings); }

// In NoBegin the begin name is empty, so the graph's reachability stays all zero and both A and B
// come out unreachable at the lifecycle's own position 15:3. Across the table, a state with no
// exits is reported as a dead end, while a state that has exits but none leading to an end name is
// reported as an invalid recovery loop (C in PathIntoADeadEnd). An end name may have exits (T in
// the last case), but a step merely of kind terminal with none is a dead end. The name generator
// at the end uses each case's name, so the names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Lifecycles, LifecycleFindings,
    ::testing::Values(
        lifecycleCase{"Clean",
                      R"(  lifecycle {
    begin Open
    step Open {
      kind active
    }
    end Closed
    move Open to Closed on outcome Done
  }
)",
                      {}},
        lifecycleCase{"NoBegin",
                      "  lifecycle {\n    step A\n    end B\n  }\n",
                      {"KIV_SEM_LIFECYCLE_BEGIN_REQUIRED [Owner] 15:3", "KIV_SEM_LIFECYCLE_DEAD_END [A] 15:3",
                       "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [A] 15:3", "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [B] 15:3"}},
        lifecycleCase{"StatesAndTriggers",
                      R"(  lifecycle {
    begin A
    end Z
    move A to Nowhere on outcome Done
    move Ghost to Z on outcome Done
    move A to Z on signal Ping
    move A to Z on outcome Missing
    move A to Z on event Unheard
  }
)",
                      {"KIV_SEM_LIFECYCLE_UNKNOWN_STATE [Nowhere] 18:5", "KIV_SEM_LIFECYCLE_UNKNOWN_STATE [Ghost] 19:5",
                       "KIV_SEM_LIFECYCLE_TRIGGER_KIND [signal] 20:5", "KIV_SEM_LIFECYCLE_UNKNOWN_TRIGGER [Missing] 21:5",
                       "KIV_SEM_UNKNOWN_EVENT [Unheard] 22:5"}},
        lifecycleCase{"Ambiguity",
                      R"(  lifecycle {
    begin A
    contributors { Payments Screening }
    end B
    end C
    move A to B on event Placed
    move A to C on event Placed
    move A to B on event Placed
    move A to B on outcome Paid from Payments
    move A to C on outcome Cleared from Screening
  }
)",
                      {"KIV_SEM_AMBIGUOUS_LIFECYCLE_TRANSITION [B, C] 22:5"}},
        lifecycleCase{"ContributorsAndSources",
                      R"(  lifecycle {
    begin A
    contributors {
      Payments
      Payments
      Nobody
      Screening
      Owner
    }
    end B
    move A to B on event Placed from Payments
    move A to B on event Shipped from Stranger
    move A to B on outcome Missing from Payments
    move A to B on event Shipped from Nobody
    move A to B on outcome Done from Owner
  }
)",
                      {"KIV_SEM_LIFECYCLE_CONTRIBUTOR_DUPLICATE [Payments] 19:7",
                       "KIV_SEM_LIFECYCLE_CONTRIBUTOR_UNUSED [Nobody] 20:7", "KIV_SEM_UNKNOWN_CAPABILITY [Nobody] 20:7",
                       "KIV_SEM_LIFECYCLE_CONTRIBUTOR_UNUSED [Screening] 21:7",
                       "KIV_SEM_LIFECYCLE_SELF_CONTRIBUTOR_REDUNDANT [Owner] 22:7",
                       "KIV_SEM_LIFECYCLE_EVENT_SOURCE_UNDECLARED [Payments.Placed] 25:5",
                       "KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR [Stranger] 26:5",
                       "KIV_SEM_UNDEFINED_TRANSITION_SOURCE_CAPABILITY [Stranger] 26:5",
                       "KIV_SEM_UNDEFINED_TRANSITION_SOURCE_SYMBOL [Missing] 27:5",
                       "KIV_SEM_UNDEFINED_TRANSITION_SOURCE_CAPABILITY [Nobody] 28:5"}},
        lifecycleCase{"StepKinds",
                      R"(  lifecycle {
    begin A
    step A requires decision from approver {
      kind active
    }
    step W requires decision from approver waits for event Placed from Owner
    step T {
      kind weird
    }
    step E {
      kind active
    }
    end E
    move A to W on outcome Done
    move W to T on outcome Done
    move T to E on outcome Late
  }
)",
                      {"KIV_SEM_LIFECYCLE_STEP_ROLE_CONFLICT [A] 17:5", "KIV_SEM_LIFECYCLE_STEP_ROLE_CONFLICT [W] 20:5",
                       "KIV_SEM_LIFECYCLE_EVENT_SOURCE_UNDECLARED [Owner.Placed] 20:44",
                       "KIV_SEM_LIFECYCLE_WAIT_EVENT_SOURCE_UNVERIFIED [Owner.Placed] 20:44",
                       "KIV_SEM_LIFECYCLE_STEP_KIND_INVALID [weird] 21:5",
                       "KIV_SEM_LIFECYCLE_TERMINAL_KIND_CONFLICT [E] 24:5"}},
        lifecycleCase{"WaitingSteps",
                      R"(  lifecycle {
    begin A
    step A {
      kind waiting
    }
    step U {
      kind waiting
      waits for outcome Paid from Payments
    }
    step V waits for outcome Nope from Payments
    step X waits for signal Ping from Owner
    end Z
    move A to Z on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_DEAD_END [U] 15:3", "KIV_SEM_LIFECYCLE_DEAD_END [V] 15:3",
                       "KIV_SEM_LIFECYCLE_DEAD_END [X] 15:3", "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [U] 15:3",
                       "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [V] 15:3", "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [X] 15:3",
                       "KIV_SEM_LIFECYCLE_WAIT_MISSING [A] 17:5", "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [U] 20:5",
                       "KIV_SEM_LIFECYCLE_WAIT_NO_EXIT [U] 20:5", "KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR [Payments] 22:7",
                       "KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR [Payments] 24:12",
                       "KIV_SEM_LIFECYCLE_WAIT_SIGNAL_UNKNOWN [Nope] 24:12",
                       "KIV_SEM_LIFECYCLE_WAIT_SIGNAL_KIND [signal] 25:12"}},
        lifecycleCase{"LocalWaitWithoutSourceIsTheOwners",
                      R"(  lifecycle {
    begin A
    step A waits for event Placed
    end B
    move A to B on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_EVENT_SOURCE_UNDECLARED [Owner.Placed] 17:12",
                       "KIV_SEM_LIFECYCLE_WAIT_EVENT_SOURCE_UNVERIFIED [Owner.Placed] 17:12"}},
        lifecycleCase{"SupervisedWaitWithoutSource",
                      R"(  supervises lifecycle Flow {
    begin A
    step A waits for signal X
    end B
    move A to B on outcome Done
  }
)",
                      {"KIV_SEM_UNCORRELATED_TRANSITION_SOURCE [Flow] 15:24",
                       "KIV_SEM_LIFECYCLE_WAIT_SOURCE_REQUIRED [X] 17:12"}},
        lifecycleCase{"SupervisedOwnerAsContributor",
                      R"(  supervises lifecycle Flow {
    identity id
    contributors { Owner Payments }
    begin A
    step A waits for outcome Paid from Payments
    end B
    move A to B on outcome Done from Owner
  }
)",
                      {"KIV_SEM_LIFECYCLE_CONTRIBUTOR_UNUSED [Owner] 17:20"}},
        lifecycleCase{"Deadlines",
                      R"(  lifecycle {
    begin A
    step A {
      deadline 0 s causing outcome Late
      deadline 5 minutes causing event Placed
    }
    step A {
      deadline 30s causing outcome Gone
      deadline causing outcome Late
      deadline 2 fortnights causing outcome Late
      deadline 3 h causing outcome Late
    }
    end B
    move A to B on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_DEADLINE_CONFLICT [A] 17:5",
                       "KIV_SEM_LIFECYCLE_DEADLINE_DURATION_INVALID [0 s] 18:7",
                       "KIV_SEM_LIFECYCLE_DEADLINE_CONSEQUENCE_KIND [event] 19:7",
                       "KIV_SEM_LIFECYCLE_DEADLINE_CONSEQUENCE_UNKNOWN [Gone] 22:7",
                       "KIV_SEM_LIFECYCLE_DEADLINE_DURATION_INVALID [] 23:7",
                       "KIV_SEM_LIFECYCLE_DEADLINE_DURATION_INVALID [2 fortnights] 24:7"}},
        lifecycleCase{"DecisionProviders",
                      R"(  lifecycle {
    begin A
    step A requires decision from Clerk
    step B requires decision from nobody
    end C
    move A to B on outcome Done
    move B to C on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_DECISION_PROVIDER_UNKNOWN [nobody] 18:5"}},
        lifecycleCase{"Recovery",
                      R"(  lifecycle {
    begin A
    contributors { Payments }
    step A {
      recovery Payments
      recovery Charge
      recovery Owner
      recovery Nothing
      recovery Screening
    }
    end B
    move A to B on outcome Paid from Payments
    move A to Lost on event Shipped from Payments
    move A to B on outcome Done from Owner
  }
)",
                      {"KIV_SEM_LIFECYCLE_RECOVERY_RESULT_TRANSITION_MISSING [Charge] 20:7",
                       "KIV_SEM_LIFECYCLE_RECOVERY_RESULT_TRANSITION_MISSING [Nothing] 22:7",
                       "KIV_SEM_LIFECYCLE_RECOVERY_TARGET_UNKNOWN [Nothing] 22:7",
                       "KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR [Screening] 23:7",
                       "KIV_SEM_LIFECYCLE_RECOVERY_RESULT_TRANSITION_MISSING [Screening] 23:7",
                       "KIV_SEM_LIFECYCLE_RECOVERY_TARGET_UNREACHABLE [Payments] 27:5",
                       "KIV_SEM_LIFECYCLE_UNKNOWN_STATE [Lost] 27:5"}},
        lifecycleCase{"LoopThatReachesAnEnd",
                      R"(  lifecycle {
    begin A
    step B
    end T
    move A to B on outcome Done
    move B to A on outcome Done
    move A to T on outcome Late
  }
)",
                      {}},
        lifecycleCase{"LoopWithoutAnEnd",
                      R"(  lifecycle {
    begin A
    step B
    end T
    move A to B on outcome Done
    move B to A on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_RECOVERY_LOOP_INVALID [A] 15:3",
                       "KIV_SEM_LIFECYCLE_RECOVERY_LOOP_INVALID [B] 15:3",
                       "KIV_SEM_LIFECYCLE_STATE_UNREACHABLE [T] 15:3"}},
        lifecycleCase{"PathIntoADeadEnd",
                      R"(  lifecycle {
    begin A
    step C
    step D
    end T
    move A to T on outcome Done
    move A to C on outcome Late
    move C to D on outcome Done
  }
)",
                      {"KIV_SEM_LIFECYCLE_DEAD_END [D] 15:3", "KIV_SEM_LIFECYCLE_RECOVERY_LOOP_INVALID [C] 15:3"}},
        lifecycleCase{"EndWithExitsAndTerminalKindWithout",
                      R"(  lifecycle {
    begin A
    step K {
      kind terminal
    }
    end T
    move A to T on outcome Done
    move T to K on outcome Late
  }
)",
                      {"KIV_SEM_LIFECYCLE_DEAD_END [K] 15:3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each capability built here is twelve lines long and supervises a lifecycle named Flow with
// identity id and the single state A as both its begin and its end.
TEST(LifecycleFindings, MultipleOwners) {
  // An empty context leaves the capability in the default context. Otherwise it is wrapped in a
  // context block, which adds two lines and gives its lifecycle a qualified name of its own.
  auto cap = [](const char* name, const char* context) {
    std::string s = std::string("capability ") + name + " {\n  intent Order from Customer\n  outcome Done\n" +
                    "  when {\n    always Done\n  }\n  supervises lifecycle Flow {\n    identity id\n" +
                    "    begin A\n    end A\n  }\n}\n";
    // context[0] != 0 tests for an empty C string, so callers pass "" rather than null.
    if (context[0] != 0) s = std::string("context ") + context + " {\n" + s + "}\n";
    return s;
  };
  // Lines 7, 19 and 31 hold the three lifecycle names; the fourth, in a
  // context of its own, owns a lifecycle of another qualified name.
  const std::string model = cap("First", "") + cap("Second", "") + cap("Third", "") + cap("Fourth", "other");
  // Only MULTIPLE_OWNERS findings are kept, so whatever else these minimal capabilities raise
  // cannot change the result.
  std::vector<std::string> got;
  for (const std::string& f : modelFindings(model)) {
    if (f.find("MULTIPLE_OWNERS") != std::string::npos) got.push_back(f);
  }
  // Column 24 is where Flow starts after "  supervises lifecycle ", which is 23 characters. The
  // first owner's position is expected twice and each later default-context owner's once, four
  // entries in all. Fourth, which owns other.Flow, is never reported.
  EXPECT_EQ(got, (std::vector<std::string>{"KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS [Flow] 7:24",
                                           "KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS [Flow] 7:24",
                                           "KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS [Flow] 19:24",
                                           "KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS [Flow] 31:24"}));
}

// The text given here declares only Refund, inside billing. Payments, which resolves from the
// default context, comes from what withBase adds to the sources.
TEST(LifecycleFindings, ResolveTransitionSourceCapability) {
  diagnostic::Bag bag;
  const std::vector<SourceFile> sources = testing::withBase("context billing {\n  capability Refund {\n  }\n}\n");
  ProgramResult parsed = ParseSources(sources);
  // parsed.Program is moved into the table here and is not read again.
  const std::unique_ptr<SymbolTable> c = indexProgram(std::move(parsed.Program), bag);
  const CtxId def = c->declContext(c->findContext("default"));
  // The journal gathers each lookup and finding; nothing reaches bag until the Checker applies it
  // below.
  Journal journal;
  // An empty span is passed, so findings from these calls carry no position; the test compares
  // only codes and nodes.
  const ast::CapabilityDecl* payments = resolveTransitionSourceCapability(*c, "Payments", def, {}, journal);
  ASSERT_NE(payments, nullptr);
  EXPECT_EQ(payments->Name, "Payments");
  // The qualified name resolves when it is looked up from billing's own context.
  EXPECT_EQ(resolveTransitionSourceCapability(*c, "billing.Refund", c->declContext(c->findContext("billing")), {},
                                              journal)
                ->Name,
            "Refund");
  // An empty name yields null and leaves an undefined-source finding whose node is "".
  EXPECT_EQ(resolveTransitionSourceCapability(*c, "", def, {}, journal), nullptr);
  // Refund lives only in billing, so the plain name does not reach it from the default context:
  // null, and a second finding with node "Refund".
  EXPECT_EQ(resolveTransitionSourceCapability(*c, "Refund", def, {}, journal), nullptr);
  // Applying the journal turns its findings into diagnostics in bag in the order the lookups were
  // made, which is why the expected nodes run "" then "Refund".
  Checker(*c, bag).apply(journal);
  std::vector<std::string> nodes;
  for (const diagnostic::View d : bag.Items()) {
    if (d.Code == "KIV_SEM_UNDEFINED_TRANSITION_SOURCE_CAPABILITY") nodes.emplace_back(d.Node);
  }
  EXPECT_EQ(nodes, (std::vector<std::string>{"", "Refund"}));
}

// Chains of diamonds whose every joint loops back to the start: every state
// reaches the end through the last joint, or none does.
std::string diamonds(int count, bool withEnd) {
  // Each diamond i adds the steps Ji, Li and Ri. Ji goes to Li on Done and to Ri on Late, both Li
  // and Ri go on to J(i+1), and Li also loops back to J0 on Late. With count 1 the states are J0,
  // L0, R0, J1 and T.
  std::string s = "  lifecycle {\n    begin J0\n    end T\n";
  // Appended piece by piece: GCC 12 -O3 warns falsely (-Wrestrict) about
  // long chains of string concatenation.
  const auto add = [&s](std::initializer_list<std::string_view> parts) {
    for (const std::string_view p : parts) s += p;
  };
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(i), n = std::to_string(i + 1);
    add({"    step J", k, "\n    step L", k, "\n    step R", k, "\n"});
    add({"    move J", k, " to L", k, " on outcome Done\n    move J", k, " to R", k, " on outcome Late\n"});
    add({"    move L", k, " to J", n, " on outcome Done\n    move R", k, " to J", n, " on outcome Done\n"});
    add({"    move L", k, " to J0 on outcome Late\n"});
  }
  // The last joint J(count) is the only way to T. Without that move it has no exits, and although
  // every J, L and R before it has exits, none of them can reach an end.
  const std::string last = std::to_string(count);
  add({"    step J", last, "\n"});
  if (withEnd) add({"    move J", last, " to T on outcome Done\n"});
  add({"  }\n"});
  return s;
}

// With 400 diamonds there are 1201 steps plus T. reachesEnd settles every node with one
// breadth-first search over the reversed edges from the end names, so chain length adds only
// linear work.
TEST(LifecycleFindings, TerminalSearchOnChainsOfLoopingDiamonds) {
  // With the final move, every state is reachable from J0 and reaches T, so no finding at all is
  // expected.
  EXPECT_EQ(modelFindings(owner(diamonds(400, true))), std::vector<std::string>{});
  const std::vector<std::string> cut = modelFindings(owner(diamonds(400, false)));
  size_t loops = 0;
  // Each comparison adds one when a finding's text holds the code, so findings are counted
  // whatever their order.
  for (const std::string& f : cut) loops += f.find("RECOVERY_LOOP_INVALID") != std::string::npos;
  EXPECT_EQ(loops, 3u * 400u);  // every J, L and R; J400 is a dead end instead
}

TEST(LifecycleGraph, MergedSteps) {
  const std::vector<SourceFile> sources = {SourceFile{"b.kiv", owner(R"(  lifecycle {
    begin B
    step A requires decision from approver {
      waits for event Placed
    }
    step A {
      kind waiting
      waits for event Shipped
      deadline 1h causing outcome Late
    }
    end C
    end
  }
)")}};
  const ProgramResult parsed = ParseSources(sources);
  // lifecycleGraphOf reads only the syntax tree, so the graph is built straight from the parse,
  // with no indexing or checking.
  const lifecycleGraph g = lifecycleGraphOf(*parsed.Program.Capabilities.at(0).Lifecycle);
  // There are three records: A from its two declarations, C from its end statement, and B from the
  // begin name, in that order. Named step and end statements are merged first and the begin name
  // after them, while the nameless end is dropped from the merge.
  ASSERT_EQ(g.steps.size(), 3u);
  EXPECT_EQ(g.steps[0].Name, "A");
  // The first A declares no kind, so the later "waiting" fills it, while approver from the first
  // declaration is kept.
  EXPECT_EQ(g.steps[0].Kind, "waiting");
  EXPECT_EQ(g.steps[0].DecisionProvider, "approver");
  // Waits and deadlines add up across both declarations: 1 + 1 waits and 0 + 1 deadlines.
  EXPECT_EQ(g.steps[0].Waits, 2u);
  EXPECT_EQ(g.steps[0].Deadlines, 1u);
  // The span stays that of the first declaration of A.
  EXPECT_EQ(g.steps[0].Span.Line, 17u);
  EXPECT_EQ(g.steps[1].Name, "C");
  EXPECT_TRUE(g.steps[1].IsTerminal);
  EXPECT_EQ(g.steps[2].Name, "B");
  // B has no step declaration, so its record takes the lifecycle's own span.
  EXPECT_EQ(g.steps[2].Span.Line, 15u);
  std::vector<std::string> states;
  for (const uint32_t s : g.sortedStates()) states.emplace_back(g.names[s]);
  // The nameless end still flags the empty name as a state and an end. sortedStates therefore
  // lists four names against three step records, with "" first in bytewise order.
  EXPECT_EQ(states, (std::vector<std::string>{"", "A", "B", "C"}));
}

// A transition source written with its context names the same capability
// as a contributor written without it (and as one written with it): the use
// counts for the contributor, while the source itself is no declared
// contributor.
TEST(LifecycleIR, TransitionSourceWrittenWithItsContext) {
  struct spelling {
    const char* contributor;
    const char* source;
    std::vector<std::string> findings;
  };
  // When the contributor is written Helper and the source shop.Helper, the source is reported as
  // no contributor. The use is still kept under the found capability's own name, so it counts for
  // Helper. Writing both names alike gives no finding.
  for (const spelling& c : std::vector<spelling>{
           {"Helper", "shop.Helper", {"KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR [shop.Helper] 23:5"}},
           {"shop.Helper", "shop.Helper", {}},
           {"Helper", "Helper", {}},
       }) {
    const std::string model = std::string("context shop\nactor Customer is human\nshape Order {\n  id: Text\n}\n") +
                              "capability Helper {\n  intent Order from Customer\n  outcome Helped\n"
                              "  when {\n    always Helped\n  }\n}\n"
                              "capability Checkout {\n  intent Order from Customer\n  outcome Done\n"
                              "  when {\n    always Done\n  }\n  lifecycle {\n    contributors { " +
                              c.contributor +
                              " }\n    begin A\n    end B\n"
                              "    move A to B on outcome Helped from " +
                              c.source + "\n  }\n}\n";
    EXPECT_EQ(modelFindings(model), c.findings) << c.contributor << " / " << c.source;
    const ir::CapabilityIR checkout = capabilityNamed(model, "Checkout");
    ASSERT_TRUE(checkout.Lifecycle);
    ASSERT_EQ(checkout.Lifecycle->Contributors.size(), 1u);
    // The contributor keeps the name as written in the contributors list, while the transition's
    // source below is the found capability's own name, Helper, in every spelling.
    EXPECT_EQ(checkout.Lifecycle->Contributors[0].Capability, c.contributor);
    EXPECT_EQ(checkout.Lifecycle->Contributors[0].UsedByTransitions, std::vector<std::string>{"A"});
    ASSERT_EQ(checkout.Lifecycle->Transitions.size(), 1u);
    EXPECT_EQ(checkout.Lifecycle->Transitions[0].SourceCapability, "Helper");
  }
}

// A decision provider that names both a role of the capability and an
// actor, and a recovery target that names both a capability and an effect,
// are ambiguous: reported, and written with neither reading.
TEST(LifecycleFindings, AmbiguousDecisionProviderAndRecoveryTarget) {
  const std::string model =
      "language kiv 1.1\n"
      "actor Clerk is human\n"
      "actor approver is human\n"
      "shape Order {\n  id: Text\n}\n"
      "effect Refund is invocation\n"
      "capability Refund {\n  intent Order from Clerk\n  outcome Done\n  when {\n    always Done\n  }\n}\n"
      "capability Owner {\n  intent Order from Clerk\n  actors {\n    approver: Clerk\n  }\n  outcome Done\n"
      "  when {\n    always Done\n  }\n"
      "  lifecycle {\n    contributors { Refund }\n    begin A\n"
      "    step A requires decision from approver {\n      recovery Refund\n    }\n"
      "    end B\n    move A to B on outcome Done\n    move A to B on outcome Done from Refund\n  }\n}\n";
  const std::vector<SourceFile> sources = {{"m.kiv", model}};
  std::vector<std::string> findings;
  // Diagnostics are built into the same "CODE [node] line:column" form as modelFindings, so
  // exactly these two findings are expected and nothing else.
  for (const diagnostic::View d : CheckSources(sources).Diagnostics) {
    findings.push_back(std::string(d.Code) + " [" + std::string(d.Node) + "] " + std::to_string(d.Span.Line) + ":" +
                       std::to_string(d.Span.Column));
  }
  EXPECT_EQ(findings, (std::vector<std::string>{"KIV_SEM_LIFECYCLE_DECISION_PROVIDER_AMBIGUOUS [approver] 27:5",
                                                "KIV_SEM_LIFECYCLE_RECOVERY_TARGET_AMBIGUOUS [Refund] 28:7"}));
  // Compiling still yields IR despite the two findings.
  const Result r = CompileSources(sources);
  ASSERT_TRUE(r.IR.Capabilities);
  const ir::CapabilityIR& owner = (*r.IR.Capabilities)[0];
  ASSERT_EQ(owner.Name, "Owner");
  ASSERT_TRUE(owner.Lifecycle);
  const ir::LifecycleStepIR& a = owner.Lifecycle->Steps[0];
  // No kind is written. With a decision provider and no wait, the recorded kind is decision; in
  // Record, a step that also waits is recorded as waiting.
  EXPECT_EQ(a.Kind, "decision");
  // Neither the actor reading nor the role reading is written.
  EXPECT_EQ(a.DecisionActor, "");
  EXPECT_EQ(a.DecisionRole, "");
  ASSERT_EQ(a.RecoveryActions.size(), 1u);
  // The recovery target kind is also left empty, yet its result outcome is still found: Done, from
  // the transition out of A sourced from Refund.
  EXPECT_EQ(a.RecoveryActions[0].TargetKind, "");
  EXPECT_EQ(a.RecoveryActions[0].ResultOutcomes, std::vector<std::string>{"Done"});
}

// The lifecycle is supervised with identity id, and the transitions sourced from a contributor are
// expected to carry id as their correlation binding.
TEST(LifecycleIR, Record) {
  const ir::CapabilityIR c = capabilityNamed(owner(R"(  supervises lifecycle Flow {
    identity id
    contributors { Payments Screening }
    begin A
    step A requires decision from approver {
      waits for outcome Paid from Payments
      recovery Payments
      deadline 2 days causing outcome Late
    }
    step R {
      recovery Charge
    }
    end Z
    end Y
    move A to Z on outcome Paid from Payments
    move A to R on event Placed from Screening
    move A to Y on event Shipped from Payments
    move R to Z on outcome Done
    move R to Z on event Placed
  }
)"),
                                             "Owner");
  ASSERT_TRUE(c.Lifecycle);
  const ir::LifecycleIR& l = *c.Lifecycle;
  // The id joins "lifecycle:" and the lifecycle name.
  EXPECT_EQ(l.ID, "lifecycle:Flow");
  EXPECT_EQ(l.Name, "Flow");
  EXPECT_EQ(l.OwnerCapability, "Owner");
  // Owner comes first, then each source in transition order. Payments sources two transitions but
  // appears only once.
  EXPECT_EQ(l.ParticipatingCapabilities, (std::vector<std::string>{"Owner", "Payments", "Screening"}));
  // States and terminal names come sorted by name: Z was declared before Y, yet Y is listed first.
  EXPECT_EQ(l.States, (std::vector<std::string>{"A", "R", "Y", "Z"}));
  EXPECT_EQ(l.Terminal, (std::vector<std::string>{"Y", "Z"}));
  ASSERT_EQ(l.Contributors.size(), 2u);
  EXPECT_EQ(l.Contributors[0].Capability, "Payments");
  // Each use list names the step the use occurs in: A's transition from Payments, A's wait on
  // Payments and A's recovery by Payments.
  EXPECT_EQ(l.Contributors[0].UsedByTransitions, std::vector<std::string>{"A"});
  EXPECT_EQ(l.Contributors[0].UsedByWaitingSteps, std::vector<std::string>{"A"});
  EXPECT_EQ(l.Contributors[0].UsedByRecovery, std::vector<std::string>{"A"});
  EXPECT_EQ(l.Contributors[1].Capability, "Screening");
  EXPECT_EQ(l.Contributors[1].UsedByTransitions, std::vector<std::string>{"A"});
  ASSERT_EQ(l.Steps.size(), 4u);
  EXPECT_EQ(l.Steps[0].Name, "A");
  // A writes no kind. Because it waits, its kind is waiting even though it also requires a
  // decision.
  EXPECT_EQ(l.Steps[0].Kind, "waiting");
  // approver is Owner's role bound to Clerk in owner(), so both the actor and the role are
  // written.
  EXPECT_EQ(l.Steps[0].DecisionActor, "Clerk");
  EXPECT_EQ(l.Steps[0].DecisionRole, "approver");
  ASSERT_EQ(l.Steps[0].RecoveryActions.size(), 1u);
  EXPECT_EQ(l.Steps[0].RecoveryActions[0].TargetKind, "capability");
  // Paid is the outcome of the only outcome-triggered transition leaving A from Payments. Shipped,
  // also from Payments, is an event trigger and is not listed.
  EXPECT_EQ(l.Steps[0].RecoveryActions[0].ResultOutcomes, std::vector<std::string>{"Paid"});
  EXPECT_EQ(l.Steps[1].Name, "R");
  // Charge is Owner's effect, not a capability, so R's recovery target kind is effect.
  EXPECT_EQ(l.Steps[1].RecoveryActions[0].TargetKind, "effect");
  EXPECT_EQ(l.Steps[2].Name, "Y");
  // Steps come in name order (A, R, Y, Z) rather than the graph's merge order, which would put Z
  // before Y.
  EXPECT_TRUE(l.Steps[2].IsTerminal);
  std::vector<std::string> transitions;
  for (const auto& t : l.Transitions) {
    transitions.push_back(t.From + ">" + t.To + " " + t.TriggerKind + " " + t.TriggerName + " [" + t.SourceCapability +
                          "] [" + t.CorrelationBinding + "]");
  }
  // The records appear ordered by source state, then target, then trigger kind, not in source
  // order. With no source written, the outcome Done is credited to Owner while the event Placed
  // keeps an empty source. Only the transitions sourced from a contributor carry the binding id.
  EXPECT_EQ(transitions, (std::vector<std::string>{"A>R event Placed [Screening] [id]", "A>Y event Shipped [Payments] [id]",
                                                   "A>Z outcome Paid [Payments] [id]", "R>Z event Placed [] []",
                                                   "R>Z outcome Done [Owner] []"}));
}

}  // namespace
}  // namespace kiv::compiler
