// Capability checks: members, emissions, effect ordering, policy-use
// targets, observations, when-branches and the causes they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/capability_fixture_testing.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/ir/ir.h"

namespace kiv::compiler {
namespace {

using testing::capabilityNamed;
using testing::messageOf;
using testing::modelFindings;

// One parameterised case. name labels the generated test, and findings lists the expected
// diagnostics as CODE [argument] line:column, in the order they are reported.
struct modelCase {
  const char* name;
  const char* model;  // b.kiv, compiled beside the base model
  std::vector<std::string> findings;
};

// An empty fixture; each test reads its modelCase through GetParam.
class CapabilityFindings : public ::testing::TestWithParam<modelCase> {};

// Compares whole vectors, so a missing, extra or reordered finding fails, and a repeated finding
// must appear as often as it is reported.
TEST_P(CapabilityFindings, Exactly) { EXPECT_EQ(modelFindings(GetParam().model), GetParam().findings); }

// An empty model yields no findings, so every finding expected below comes from its case's own
// model.
TEST(CapabilityFindings, BaseModelIsClean) { EXPECT_EQ(modelFindings(""), std::vector<std::string>{}); }

// Several cases pin exact counts. Three emits of Placed give two duplicates; two emits of the
// unknown Nope give two unknown findings and one duplicate; Charge after Charge gives nothing. A
// governs-lifecycle use in a capability without a lifecycle reports the capability name. An
// outcome declared twice without a cause is reported once, at the later declaration. The final
// lambda names each test after modelCase::name.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, CapabilityFindings,
    ::testing::Values(
        modelCase{"NeitherIntentsNorOutcomes",
                  "capability Empty {\n}\n",
                  {"KIV_SEM_CAPABILITY_INTENT_REQUIRED [Empty] 1:1", "KIV_SEM_CAPABILITY_OUTCOME_REQUIRED [Empty] 1:1"}},
        modelCase{"MembersEmissionsAndOrdering",
                  R"(capability C {
  intent Order from Nobody
  outcome Done
  rule r1: actors.clerk and actors. or actors.manager.approved or actors.manager.approved
  actors {
    clerk: Clerk
    boss: Ghost
  }
  effect Notify after Charge
  effect Charge after Missing
  effect Charge after Charge
  events {
    emits Placed
    emits Placed
    emits Nope
    emits Nope
    emits Placed
  }
  when {
    always Done
  }
}
)",
                  {"KIV_SEM_UNKNOWN_ACTOR [Nobody] 2:3", "KIV_SEM_UNKNOWN_ACTOR_ROLE [] 4:3",
                   "KIV_SEM_UNKNOWN_ACTOR_ROLE [manager.approved] 4:3",
                   "KIV_SEM_UNKNOWN_ACTOR_ROLE [manager.approved] 4:3", "KIV_SEM_UNKNOWN_ACTOR [Ghost] 7:5",
                   "KIV_SEM_EFFECT_ORDER_UNKNOWN [Missing] 10:3", "KIV_SEM_CAPABILITY_EVENT_DUPLICATE [Placed] 14:5",
                   "KIV_SEM_CAPABILITY_EVENT_UNKNOWN [Nope] 15:5", "KIV_SEM_CAPABILITY_EVENT_DUPLICATE [Nope] 16:5",
                   "KIV_SEM_CAPABILITY_EVENT_UNKNOWN [Nope] 16:5", "KIV_SEM_CAPABILITY_EVENT_DUPLICATE [Placed] 17:5"}},
        modelCase{"PolicyTargets",
                  R"(capability C {
  intent Order from Customer
  outcome Done
  effect Charge
  policies {
    Strict governs event Unknown
    Strict governs Charge
    Strict governs Notify
    Strict applies to outcome Done
    Strict applies to outcome Gone
    Strict governs lifecycle
    Strict governs rule Approve
    Strict governs event Placed
    Missing governs transition T
  }
  when {
    always Done
  }
}
capability D {
  intent Order from Customer
  outcome Done
  policies {
    Strict governs capability
  }
  when {
    always Done
  }
}
)",
                  {"KIV_SEM_POLICY_TARGET_UNKNOWN [Unknown] 6:5", "KIV_SEM_POLICY_TARGET_UNKNOWN [Notify] 8:5",
                   "KIV_SEM_POLICY_TARGET_UNKNOWN [Gone] 10:5", "KIV_SEM_POLICY_TARGET_UNKNOWN [C] 11:5",
                   "KIV_SEM_POLICY_ATTACHMENT_INVALID [rule] 12:5", "KIV_SEM_POLICY_ATTACHMENT_INVALID [transition] 14:5",
                   "KIV_SEM_UNKNOWN_POLICY [Missing] 14:5"}},
        modelCase{"Observations",
                  R"(capability Checkout {
  intent Order from Customer
  outcome Paid
  effect Charge
  when {
    always Paid
  }
  observe {
    event Placed count
    event Placed count
    event Placed count
    outcome Paid count
    capability duration as checkout_outcome_paid_count
    effect Notify count
    event Nope count
    outcome Gone count
    lifecycle transitions
    capability Other count
    rule Approve count
    effect Charge latency
    capability Checkout failures
  }
}
)",
                  {"KIV_SEM_OBSERVE_METRIC_DUPLICATE [checkout_event_placed_count] 10:5",
                   "KIV_SEM_OBSERVE_METRIC_DUPLICATE [checkout_event_placed_count] 11:5",
                   "KIV_SEM_OBSERVE_METRIC_DUPLICATE [checkout_outcome_paid_count] 13:5",
                   "KIV_SEM_OBSERVE_TARGET_UNKNOWN [Notify] 14:5", "KIV_SEM_OBSERVE_TARGET_UNKNOWN [Nope] 15:5",
                   "KIV_SEM_OBSERVE_TARGET_UNKNOWN [Gone] 16:5", "KIV_SEM_OBSERVE_TARGET_UNKNOWN [Checkout] 17:5",
                   "KIV_SEM_OBSERVE_TARGET_UNKNOWN [Other] 18:5", "KIV_SEM_OBSERVE_TARGET_UNKNOWN [rule] 19:5",
                   "KIV_SEM_OBSERVE_TYPE_UNSUPPORTED [latency] 20:5"}},
        modelCase{"BranchForms",
                  R"(capability C {
  intent Order from Customer
  outcomes {
    A
    B
  }
  when {
    always A
    otherwise then B
    always A
    otherwise then X
  }
}
)",
                  {"KIV_SEM_ALWAYS_WITH_OTHER_BRANCHES [C] 8:5", "KIV_SEM_OTHERWISE_NOT_LAST [C] 9:5",
                   "KIV_SEM_ALWAYS_DUPLICATE [C] 10:5", "KIV_SEM_ALWAYS_WITH_OTHER_BRANCHES [C] 10:5",
                   "KIV_SEM_OTHERWISE_DUPLICATE [C] 11:5", "KIV_SEM_UNKNOWN_OUTCOME [X] 11:5"}},
        modelCase{"BranchSources",
                  R"(capability C {
  intent Order from Customer
  outcomes {
    A
    B
    Unused
    A
  }
  rule r: x > 1
  effect Charge
  policies {
    Strict governs Charge
  }
  when {
    policy Strict passed then A
    policy Ghost passed then Q
    Strict fails then B
    Ghost denies then A
    r violated then A
    nope violated then A
    Charge failed then B
    Notify failed then B
    Charge open then Z
    Ghost fails then Z2
  }
}
)",
                  // An unknown policy is reported by the branch check and
                  // again, with its own message, by the causation of the
                  // policy states.
                  {"KIV_SEM_OUTCOME_CAUSE_REQUIRED [Unused] 6:5", "KIV_SEM_POLICY_CAUSATION_OUTCOME_UNKNOWN [Q] 16:5",
                   "KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN [Ghost] 16:5",
                   "KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN [Ghost] 16:5",
                   "KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN [Ghost] 18:5", "KIV_SEM_UNKNOWN_POLICY [Ghost] 18:5",
                   "KIV_SEM_UNKNOWN_RULE [nope] 20:5", "KIV_SEM_UNKNOWN_EFFECT_USE [Notify] 22:5",
                   "KIV_SEM_CAUSATION_DECISION_UNKNOWN [open] 23:5", "KIV_SEM_UNKNOWN_OUTCOME [Z] 23:5",
                   "KIV_SEM_POLICY_CAUSATION_OUTCOME_UNKNOWN [Z2] 24:5",
                   "KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN [Ghost] 24:5", "KIV_SEM_UNKNOWN_POLICY [Ghost] 24:5"}},
        modelCase{"UncausedOutcomesOncePerNameAtTheLaterDeclaration",
                  R"(capability C {
  intent Order from Customer
  outcomes {
    A
    B
    A
  }
}
)",
                  {"KIV_SEM_OUTCOME_CAUSE_REQUIRED [B] 5:5", "KIV_SEM_OUTCOME_CAUSE_REQUIRED [A] 6:5"}},
        modelCase{"DeadlineCausesAnOutcome",
                  R"(capability C {
  intent Order from Customer
  outcomes {
    Done
    Late
  }
  when {
    always Done
  }
  lifecycle {
    begin A
    step A {
      deadline 5 minutes causing outcome Late
    }
    end B
    move A to B on outcome Done
  }
}
)",
                  {}},
        modelCase{"GlobalPolicyPassesAFailsBranch",
                  R"(capability C {
  intent Order from Customer
  outcomes {
    A
    B
  }
  when {
    Strict denied then A
    otherwise then B
  }
}
)",
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapabilityFindings, RepeatsCiteTheFirstDeclaration) {
  const std::string emits =
      "capability C {\n  intent Order from Customer\n  outcome Done\n  when {\n    always Done\n  }\n"
      "  events {\n    emits Placed\n    emits Placed\n    emits Placed\n  }\n}\n";
  EXPECT_EQ(messageOf(emits, "KIV_SEM_CAPABILITY_EVENT_DUPLICATE"),
            "duplicate emitted event; first declared at b.kiv:8:5\n"
            "duplicate emitted event; first declared at b.kiv:8:5\n");
  // The second observation's explicit name equals the name derived for the first one, so the alias
  // counts as a duplicate.
  const std::string observe =
      "capability C {\n  intent Order from Customer\n  outcome Done\n  when {\n    always Done\n  }\n"
      "  observe {\n    event Placed count\n    event Placed count as c_event_placed_count\n  }\n}\n";
  EXPECT_EQ(messageOf(observe, "KIV_SEM_OBSERVE_METRIC_DUPLICATE"),
            "duplicate observation metric name; first declared at b.kiv:8:5\n");
}

TEST(CapabilityFindings, SameMetricNameInTwoCapabilities) {
  // Both capabilities name their metric requests.
  const std::string model =
      "capability C {\n  intent Order from Customer\n  outcome Done\n  when {\n    always Done\n  }\n"
      "  observe {\n    capability count as requests\n  }\n}\n"
      "capability D {\n  intent Order from Customer\n  outcome Done\n  when {\n    always Done\n  }\n"
      "  observe {\n    capability count as requests\n  }\n}\n";
  // Metric names are checked per capability, so the shared name draws no finding.
  EXPECT_EQ(modelFindings(model), std::vector<std::string>{});
}

TEST(CapabilityFindings, EventTargetsThroughADependencyUseIt) {
  // The dependency is used only by the policy use's and the observation's
  // event targets.
  const std::string model = R"(context shop {
  depends on events
  actor Buyer is human
  shape Req {
    id: Text
  }
  capability C {
    intent Req from Buyer
    outcome Done
    when {
      always Done
    }
    policies {
      Strict governs event Ordered
    }
    observe {
      event Ordered count
    }
  }
  policy Strict {
    reliability {
      timeout 10s
    }
  }
}
context events {
  event Ordered is {
    id: Text
  }
}
)";
  // Through depends on events, Ordered in the other context resolves both as a policy target and
  // as an observation target, so the model is clean.
  EXPECT_EQ(modelFindings(model), std::vector<std::string>{});
  const std::string unlinked = R"(context shop {
  actor Buyer is human
  shape Req {
    id: Text
  }
  capability C {
    intent Req from Buyer
    outcome Done
    when {
      always Done
    }
    observe {
      event Ordered count
    }
  }
}
context events {
  event Ordered is {
    id: Text
  }
}
)";
  // Without the dependency the same target is unknown; the reported position is its line and
  // column inside the nested capability.
  EXPECT_EQ(modelFindings(unlinked), std::vector<std::string>{"KIV_SEM_OBSERVE_TARGET_UNKNOWN [Ordered] 13:7"});
}

TEST(CapabilityIR, ObservationReferencesAndMetricNames) {
  // The test reads only the IR's observations; findings for this model are not checked.
  const std::string model = R"(context billing {
  capability Checkout {
    intent Order from Customer
    outcome Paid
    effect Charge
    when {
      always Paid
    }
    lifecycle {
      begin A
      end A
    }
    observe {
      event OrderPlaced count
      outcome Paid count
      lifecycle transitions
      capability count
      effect Charge duration as Orders.Total
      rule Approve count
    }
  }
}
)";
  const Result r = CompileSources(testing::withBase(model));
  std::vector<std::string> got;
  // Observations come out in canonical order, keyed by kind, reference, type and metric name
  // joined. The expected list therefore runs capability, effect, event, lifecycle, outcome, rule,
  // whatever the declaration order.
  for (const auto& o : r.IR.Observations) {
    got.push_back(o.TargetKind + " " + o.TargetReference + " " + o.ObservationType + " " + o.MetricName);
  }
  // The explicit name Orders.Total is kept as written, and the other names are derived in lower
  // case. Outcome references are qualified with context and capability, while event and rule
  // references are not.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "capability capability:billing.Checkout count checkout_capability_billing_checkout_count",
                     "effect effect:Charge duration Orders.Total",
                     "event event:OrderPlaced count checkout_event_orderplaced_count",
                     "lifecycle lifecycle:billing.Checkout transitions checkout_lifecycle_billing_checkout_transitions",
                     "outcome outcome:billing.Checkout.Paid count checkout_outcome_paid_count",
                     "rule rule:Approve count checkout_rule_approve_count",
                 }));
}

TEST(CapabilityIR, CausesRelationsAndReachableOutcomes) {
  // capabilityNamed returns the IR record of capability C from this model.
  const ir::CapabilityIR c = capabilityNamed(R"(context shop {
  capability C {
    intent Order from Customer
    outcomes {
      A
      B
      Late
    }
    effect Charge
    when {
      Charge failed then B
      policy Strict open then A
      Strict denied then B
      Charge open then A
      otherwise then A
    }
    lifecycle {
      begin S
      step S {
        deadline 1h causing outcome Late
        deadline 2h causing outcome B
      }
      end T
      move S to T on outcome A
    }
  }
}
)",
                                             "C");
  std::vector<std::string> causes;
  // OutcomeCauses is ordered by precedence, which is included in each line.
  for (const auto& k : c.Analysis.OutcomeCauses) {
    causes.push_back(k.Outcome + " " + k.Source + " " + k.Condition + " " + std::to_string(k.Precedence));
  }
  // The five when-branches take precedences 0 to 4 in declaration order, and both deadlines take
  // 5. The stable sort keeps B's deadline ahead of Late's, as declared. Charge open, written
  // without policy, gets a source with an empty kind.
  EXPECT_EQ(causes, (std::vector<std::string>{"B effect:Charge unresolved 0", "A policy:Strict open 1",
                                              "B policy:Strict denied 2", "A :Charge open 3",
                                              "A capability:C otherwise 4", "B lifecycle:deadline deadline 5",
                                              "Late lifecycle:deadline deadline 5"}));
  std::vector<std::string> relations;
  for (const auto& r : c.Relations) relations.push_back(r.Kind + " " + r.From + " " + r.To + " " + r.Condition);
  // Relations sort by kind, source and target joined bytewise. :Charge comes first because the
  // colon precedes every letter, and capability:C precedes effect:Charge.
  EXPECT_EQ(relations, (std::vector<std::string>{
                           "causes :Charge A open", "causes capability:C A otherwise", "causes effect:Charge B unresolved",
                           "causes lifecycle:deadline B deadline", "causes lifecycle:deadline Late deadline",
                           "causes policy:Strict A open", "causes policy:Strict B denied"}));
  // One entry per cause, sorted with repeats: A and B three times each, and Late once.
  EXPECT_EQ(c.Analysis.ReachableOutcomes, (std::vector<std::string>{"A", "A", "A", "B", "B", "B", "Late"}));
}

TEST(CapabilityIR, EmptyCapabilityLeavesListsOut) {
  // Compiled alone, without the base model; the capability still gets an IR record even though it
  // draws findings.
  const Result r = CompileSources({SourceFile{"b.kiv", "capability Empty {\n}\n"}});
  ASSERT_TRUE(r.IR.Capabilities);
  const std::string json = ir::WriteJSON(r.IR, false);
  // The expected text shows empty intents and outcomes written as null, while the other empty
  // lists do not appear at all. The search is for this exact substring, so field order matters,
  // and a failure prints the whole JSON.
  EXPECT_NE(json.find(R"({"id":"capability:Empty","name":"Empty","intents":null,"outcomes":null,)"
                      R"("analysis":{"portability":"portable"}})"),
            std::string::npos)
      << json;
}

std::string readFile(const std::string& path) {
  // Binary mode keeps the bytes exact; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The whole IR of a model whose one capability uses every section, as
// compact JSON; KIV_UPDATE_GOLDEN=1 rewrites the golden file.
TEST(CapabilityIR, GoldenCapabilityWithEverySection) {
  const char* dir = std::getenv("KIV_SOURCE_DIR");
  // Without KIV_SOURCE_DIR the path is relative to the working directory.
  const std::string root = std::string(dir ? dir : ".") + "/tests/golden/ir/";
  const Result r = CompileSources({SourceFile{"checkout.kiv", readFile(root + "capability/checkout.kiv")}});
  // The golden model must compile without findings in checkout.kiv.
  EXPECT_EQ(testing::findingsIn(r.Diagnostics, "checkout.kiv"), std::vector<std::string>{});
  // A final newline is added so the golden file ends with one.
  const std::string actual = ir::WriteJSON(r.IR, false) + "\n";
  const std::string path = root + "capability.compact.json";
  const char* update = std::getenv("KIV_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the file. That run returns before comparing, so it passes
  // whatever the output is.
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // Any difference fails, including the trailing newline and field order.
  EXPECT_EQ(actual, readFile(path)) << "golden capability.compact.json differs (KIV_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace
}  // namespace kiv::compiler
