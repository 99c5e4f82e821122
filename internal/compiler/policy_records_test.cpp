// The IR record of a policy, its attachments and derived obligations, and
// the checks made for each attachment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/compiler/canonical_order.h"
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

// Returns the nth record, counting from zero, among those with this ID, since duplicate
// declarations give records sharing an ID; nth is decremented only on a matching ID, because &&
// short-circuits.
const ir::PolicyIR* findPolicy(const Result& r, const std::string& id, size_t nth = 0) {
  if (!r.IR.Policies) return nullptr;
  for (const auto& p : *r.IR.Policies) {
    if (p.ID == id && nth-- == 0) return &p;
  }
  return nullptr;
}

std::vector<std::string> attachmentTexts(const ir::PolicyIR& p) {
  std::vector<std::string> out;
  // Each point reads as capability/kind/name.
  for (const auto& a : p.AttachmentPoints) out.push_back(a.Capability + "/" + a.TargetKind + "/" + a.TargetName);
  return out;
}

std::vector<std::string> obligationTexts(const ir::PolicyIR& p) {
  std::vector<std::string> out;
  for (const auto& o : p.DerivedObligations) {
    // Empty target parts are left out, so an untargeted row reads "retry: verify reliability
    // behavior".
    out.push_back(o.Concern + ": " + o.Obligation + (o.TargetKind.empty() ? "" : " @" + o.TargetKind) +
                  (o.TargetName.empty() ? "" : "/" + o.TargetName));
  }
  return out;
}

// One policy with two reliability concerns: retry, carrying a parameter block, and timeout,
// carrying a value.
const std::string kResilience =
    "language kiv 1.1\n"
    "context billing {\n"
    "  policy Resilience {\n"
    "    reliability {\n"
    "      retry { attempts 3 }\n"
    "      timeout 5s\n"
    "    }\n"
    "  }\n"
    "}\n";

TEST(PolicyIR, WithoutAttachments) {
  const Result r = CompileSources({{"p.kiv", kResilience}});
  const ir::PolicyIR* p = findPolicy(r, "policy:billing.Resilience");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name, "Resilience");
  EXPECT_EQ(p->Family, "reliability");
  EXPECT_EQ(p->Families, std::vector<std::string>{"reliability"});
  EXPECT_EQ(p->Kind, "");
  EXPECT_FALSE(p->Threshold.has_value());
  ASSERT_EQ(p->Concerns.size(), 2u);
  EXPECT_EQ(p->Concerns[0].Name, "retry");
  EXPECT_EQ(p->Concerns[0].Family, "reliability");
  ASSERT_EQ(p->Concerns[0].Parameters.size(), 1u);
  EXPECT_EQ(p->Concerns[0].Parameters[0].Name, "attempts");
  EXPECT_EQ(p->Concerns[0].Parameters[0].Values, std::vector<std::string>{"3"});
  EXPECT_EQ(p->Concerns[0].SourceLocation, (diagnostic::Span{"p.kiv", 5, 7}));
  EXPECT_EQ(p->Concerns[1].Name, "timeout");
  // Neither retry nor timeout is one of the objective concerns.
  EXPECT_TRUE(p->Objectives.empty());
  EXPECT_TRUE(p->AttachmentPoints.empty());
  EXPECT_EQ(obligationTexts(*p), (std::vector<std::string>{"retry: verify reliability behavior",
                                                            "timeout: verify reliability behavior"}));
  const std::string json = ir::WriteJSON(r.IR, false);
  // The JSON writer leaves out the attachment_points key when there are no points.
  EXPECT_EQ(json.find("attachment_points"), std::string::npos);
}

// Two capabilities attach the policy, one to itself and one to an effect; the use of Missing
// resolves to no policy and adds no point.
TEST(PolicyIR, AttachmentsAndTargetedObligations) {
  const Result r = CompileSources({{"p.kiv", kResilience +
                                                 "context billing {\n"
                                                 "  effect ChargeCard is tool\n"
                                                 "  capability Refund {\n"
                                                 "    policies {\n"
                                                 "      Resilience applies to capability\n"
                                                 "    }\n"
                                                 "  }\n"
                                                 "  capability Checkout {\n"
                                                 "    effect ChargeCard\n"
                                                 "    policies {\n"
                                                 "      Resilience governs effect ChargeCard\n"
                                                 "      Missing governs effect ChargeCard\n"
                                                 "    }\n"
                                                 "  }\n"
                                                 "}\n"}});
  const ir::PolicyIR* p = findPolicy(r, "policy:billing.Resilience");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(attachmentTexts(*p), (std::vector<std::string>{"Checkout/effect/ChargeCard", "Refund/capability/Refund"}));
  // Rows are grouped by concern, and within a concern they follow the sorted points.
  EXPECT_EQ(obligationTexts(*p), (std::vector<std::string>{"retry: verify reliability behavior @effect/ChargeCard",
                                                            "retry: verify reliability behavior @capability/Refund",
                                                            "timeout: verify reliability behavior @effect/ChargeCard",
                                                            "timeout: verify reliability behavior @capability/Refund"}));
}

TEST(PolicyIR, AttachmentKeys) {
  // A policy reached by its qualified name from another context; a second
  // declaration of the same qualified name shares its attachments; a use of
  // an unknown policy records nothing; a use with an unsupported target is
  // recorded all the same.
  const Result r = CompileSources({{"p.kiv",
                                    "language kiv 1.1\n"
                                    "context billing {\n"
                                    "  policy Audit {\n    compliance {\n      audit required\n    }\n  }\n"
                                    "  policy Audit {\n    governance {\n      evidence required\n    }\n  }\n"
                                    "  policy Idle {\n    security {\n      encryption required\n    }\n  }\n"
                                    "}\n"
                                    "context shop {\n"
                                    "  depends on billing\n"
                                    "  capability Order {\n"
                                    "    policies {\n"
                                    "      billing.Audit governs rule Approve\n"
                                    "      billing.Audit governs outcome Placed\n"
                                    "      Nothing applies to capability\n"
                                    "    }\n"
                                    "  }\n"
                                    "}\n"}});
  // Both declarations of billing.Audit carry the same two points, because attachments are keyed by
  // the qualified name.
  for (size_t nth : {0u, 1u}) {
    const ir::PolicyIR* p = findPolicy(r, "policy:billing.Audit", nth);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(attachmentTexts(*p), (std::vector<std::string>{"Order/outcome/Placed", "Order/rule/Approve"}));
    ASSERT_EQ(p->DerivedObligations.size(), 2u);
    // The first row targets the outcome, since outcome sorts before rule.
    EXPECT_EQ(p->DerivedObligations[0].TargetKind, "outcome");
  }
  const ir::PolicyIR* idle = findPolicy(r, "policy:billing.Idle");
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->AttachmentPoints.empty());
  // With no attachments, Idle keeps its single untargeted row.
  EXPECT_EQ(obligationTexts(*idle), std::vector<std::string>{"encryption: verify policy concern"});
  // The dependency is used by the qualified policy names.
  ASSERT_EQ(r.IR.Dependencies.size(), 1u);
  EXPECT_EQ(r.IR.Dependencies[0].ReferencedSymbols, std::vector<std::string>{"billing.Audit"});
}

TEST(PolicyIR, FamiliesKindsAndThresholds) {
  struct Case {
    std::string body;
    std::string family;
    std::vector<std::string> families;
    std::string kind;
    std::optional<double> threshold;
  };
  // Both a threshold of 1.5 and a missing threshold leave Threshold empty; a confidence block
  // turns a security policy into a confidence policy and supplies its 0.5 threshold; a strict kind
  // has no families.
  const std::vector<Case> cases = {
      {"  kind confidence\n  threshold 0.9\n", "", {"confidence"}, "confidence", 0.9},
      {"  kind confidence\n  threshold 1.5\n", "", {"confidence"}, "confidence", std::nullopt},
      {"  kind confidence\n", "", {"confidence"}, "confidence", std::nullopt},
      {"  reliability {\n    timeout 1s\n  }\n", "reliability", {"reliability"}, "", std::nullopt},
      {"  family security\n  family security\n", "security", {"security", "security"}, "", std::nullopt},
      {"  security {\n    encryption required\n  }\n  confidence {\n    threshold 0.5\n  }\n",
       "security",
       {"security", "confidence"},
       "confidence",
       0.5},
      {"  kind strict\n", "", {}, "strict", std::nullopt},
      {"", "", {}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The policy is declared outside any context, so its ID has no context part.
    const Result r = CompileSources({{"p.kiv", "language kiv 1.1\npolicy P {\n" + c.body + "}\n"}});
    const ir::PolicyIR* p = findPolicy(r, "policy:P");
    ASSERT_NE(p, nullptr) << c.body;
    EXPECT_EQ(p->Family, c.family) << c.body;
    EXPECT_EQ(p->Families, c.families) << c.body;
    EXPECT_EQ(p->Kind, c.kind) << c.body;
    EXPECT_EQ(p->Threshold, c.threshold) << c.body;
  }
}

TEST(PolicyIR, ObjectivesAndConcernFamilies) {
  const Result r = CompileSources({{"p.kiv",
                                    "language kiv 1.1\n"
                                    "policy P {\n"
                                    "  performance {\n"
                                    "    budget 2s\n"
                                    "    budget { limit 5s }\n"
                                    "    latency p99 under 200ms\n"
                                    "    throughput\n"
                                    "  }\n"
                                    "  compliance {\n"
                                    "    retention 7 years\n"
                                    "    frobnicate now\n"
                                    "  }\n"
                                    "  reliability {\n"
                                    "    retry { attempts 3 }\n"
                                    "  }\n"
                                    "}\n"}});
  const ir::PolicyIR* p = findPolicy(r, "policy:P");
  ASSERT_NE(p, nullptr);
  std::vector<std::pair<std::string, std::vector<std::string>>> objectives;
  for (const auto& o : p->Objectives) objectives.emplace_back(o.Concern, o.Values);
  // Both budget forms appear, in concern order; throughput has no values, and frobnicate and retry
  // give no objective.
  EXPECT_EQ(objectives, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                            {"budget", {"2s"}},
                            {"budget", {"limit", "5s"}},
                            {"latency", {"p99", "under", "200ms"}},
                            {"throughput", {}},
                            {"retention", {"7", "years"}}}));
  // An unknown concern is listed with the family of its position.
  ASSERT_EQ(p->Concerns.size(), 7u);
  EXPECT_EQ(p->Concerns[5].Name, "frobnicate");
  EXPECT_EQ(p->Concerns[5].Family, "compliance");
  // Concern 4 is retention, whose obligation differs from the generic one that frobnicate gets.
  EXPECT_EQ(p->DerivedObligations[5].Obligation, "verify policy concern");
  EXPECT_EQ(p->DerivedObligations[4].Obligation, "verify data protection obligation");
  // Concern 3 is throughput, written bare with no parameters.
  EXPECT_TRUE(p->Concerns[3].Parameters.empty());
}

// The findings of the checks made for every policy use of every capability.
std::vector<std::string> attachmentFindings(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  ast::Program program;
  parseSourcesInto(sources, program, bag);
  const std::unique_ptr<SymbolTable> table = indexProgram(std::move(program), bag);
  Checker c(*table, bag);
  // Diagnostics from parsing and indexing are counted here so they can be told apart from those
  // the checks add.
  const size_t before = bag.size();
  for (const auto& cap : table->program.Capabilities) {
    for (const auto& use : cap.Policies) c.validatePolicyAttachmentConcerns(cap, use);
  }
  std::vector<std::string> out;
  const diagnostic::List all = bag.Take();
  for (const diagnostic::View d : all) {
    // Only the two codes the per-use check reports are kept.
    if (d.Code != "KIV_SEM_POLICY_FALLBACK_OUTCOME_UNKNOWN" && d.Code != "KIV_SEM_POLICY_CONCERN_ATTACHMENT_INVALID") {
      continue;
    }
    // Each finding reads "CODE line:col [node] message".
    out.push_back(std::string(d.Code) + " " + std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) +
                  " [" + std::string(d.Node) + "] " + std::string(d.Message));
  }
  // Every diagnostic added after parsing and indexing must be one of the two kept codes.
  EXPECT_EQ(all.size(), before + out.size()) << "only attachment findings are added";
  return out;
}

TEST(PolicyAttachments, FallbackAndCircuitBreaker) {
  const std::string policies =
      "language kiv 1.1\n"
      "policy Soft {\n  availability {\n    fallback Declined\n  }\n}\n"          // fallback at 4:5
      "policy Breaker {\n  reliability {\n    circuit_breaker {\n"                 // circuit_breaker at 9:5
      "      opens after 5 failures resets after 30s\n    }\n  }\n}\n"
      "policy Loose {\n  availability {\n    fallback two words\n  }\n}\n"        // not one word: no check here
      "effect Charge is tool\n";  // the capabilities start on line 20
  struct Case {
    std::string name;
    std::string capabilities;
    std::vector<std::string> want;
  };
  // Each use of Soft with the outcome missing gives this identical line, placed at the fallback
  // concern rather than at the use.
  const std::string unknownOutcome =
      "KIV_SEM_POLICY_FALLBACK_OUTCOME_UNKNOWN 4:5 [Declined] fallback references an unresolved outcome";
  // In the third case, A lacks the outcome and so does C, whose target is an effect, while B
  // declares it; that yields two identical findings.
  const std::vector<Case> cases = {
      {"the outcome is declared",
       "capability A {\n  outcomes {\n    Declined\n  }\n  policies {\n    Soft applies to capability\n  }\n}\n", {}},
      {"the outcome is missing",
       "capability A {\n  outcomes {\n    Paid\n  }\n  policies {\n    Soft applies to capability\n  }\n}\n",
       {unknownOutcome}},
      {"one finding per use, all at the concern",
       "capability A {\n  policies {\n    Soft applies to capability\n  }\n}\n"
       "capability B {\n  outcomes {\n    Declined\n  }\n  policies {\n    Soft applies to capability\n  }\n}\n"
       "capability C {\n  policies {\n    Soft governs effect Charge\n  }\n}\n",
       {unknownOutcome, unknownOutcome}},
      {"a fallback of two words is not looked up",
       "capability A {\n  policies {\n    Loose applies to capability\n  }\n}\n", {}},
      {"a circuit breaker on an effect", "capability A {\n  policies {\n    Breaker governs effect Charge\n  }\n}\n",
       {}},
      {"a bare target is an effect", "capability A {\n  policies {\n    Breaker governs Charge\n  }\n}\n", {}},
      {"a circuit breaker on the capability and on an outcome",
       "capability A {\n  policies {\n    Breaker applies to capability\n    Breaker governs outcome Paid\n  }\n}\n",
       {"KIV_SEM_POLICY_CONCERN_ATTACHMENT_INVALID 22:5 [Breaker] circuit_breaker may only govern effects",
        "KIV_SEM_POLICY_CONCERN_ATTACHMENT_INVALID 23:5 [Breaker] circuit_breaker may only govern effects"}},
      {"an unknown policy is left to the capability checks",
       "capability A {\n  policies {\n    Nothing applies to capability\n  }\n}\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attachmentFindings({{"a.kiv", policies + c.capabilities}}), c.want) << c.name;
  }
}

// Reads every .kiv file in the examples directory under KIV_SOURCE_DIR, or under the working
// directory when that variable is unset, naming each source by its file name.
std::vector<SourceFile> exampleModel() {
  const char* root = std::getenv("KIV_SOURCE_DIR");
  std::vector<SourceFile> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root ? root : ".") / "examples")) {
    if (entry.path().extension() != ".kiv") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out.push_back({entry.path().filename().string(), text.str()});
  }
  return out;
}

// The example model is clean, attachments included, and its IR carries its
// policies with their objectives and targeted obligations.
TEST(PolicyIR, ExampleModel) {
  const std::vector<SourceFile> sources = exampleModel();
  ASSERT_FALSE(sources.empty());
  // The example files must give no attachment findings and no compiler diagnostics at all.
  EXPECT_TRUE(attachmentFindings(sources).empty());
  const Result r = CompileSources(sources);
  EXPECT_TRUE(r.Diagnostics.empty());
  const ir::PolicyIR* performance = findPolicy(r, "policy:Ordering.OrderPerformance");
  ASSERT_NE(performance, nullptr);
  ASSERT_FALSE(performance->Objectives.empty());
  EXPECT_EQ(performance->Objectives[0].Concern, "latency");
  EXPECT_EQ(performance->Objectives[0].Values, (std::vector<std::string>{"p99", "under", "300ms"}));
  // OrderPerformance is attached to the PlaceOrder capability, so its first row is targeted there.
  EXPECT_EQ(obligationTexts(*performance)[0], "latency: verify performance objective @capability/PlaceOrder");
  const ir::PolicyIR* safety = findPolicy(r, "policy:Billing.PaymentSafety");
  ASSERT_NE(safety, nullptr);
  EXPECT_EQ(attachmentTexts(*safety), std::vector<std::string>{"CapturePayment/effect/ChargeCard"});
  // The circuit_breaker row is last, because its concern comes last in the policy.
  EXPECT_EQ(obligationTexts(*safety).back(), "circuit_breaker: protect dependency effect @effect/ChargeCard");
  const ir::PolicyIR* scoring = findPolicy(r, "policy:Billing.RiskScoring");
  ASSERT_NE(scoring, nullptr);
  // RiskScoring is a confidence policy with a 0.7 threshold and no attachments, so its only row is
  // untargeted.
  EXPECT_EQ(scoring->Threshold, 0.7);
  EXPECT_EQ(obligationTexts(*scoring), std::vector<std::string>{"confidence: verify policy concern"});
}

}  // namespace
}  // namespace kiv::compiler
