// Effective-policy envelopes: inheritance, composition by strength,
// conflicts, redundancy, the retry check, obligations and causation, over
// small models; the strength table and the duration arithmetic directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/program_testing.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/ir/ir.h"
#include "internal/json/writer.h"

namespace kiv::compiler {
namespace {

// --- fixtures ------------------------------------------------------------------

// A policy: its name, the family block and one concern per line.
std::string policy(std::string_view name, std::string_view family, std::vector<std::string_view> concerns) {
  // The policy block wraps one family block, and each concern goes on its own line four spaces in.
  // A multi-line concern, such as the retry blocks below, brings its own inner lines already
  // indented.
  std::string out = "policy " + std::string(name) + " {\n  " + std::string(family) + " {\n";
  for (auto c : concerns) out += "    " + std::string(c) + "\n";
  return out + "  }\n}\n";
}

// The capability C: outcomes Done and Failed, effect uses E and F, emitting
// Ev, the policy uses given (one per line) and further sections.
std::string capability(std::vector<std::string_view> uses, std::string_view more = "") {
  // The policies section opens here and closes after the uses. `more` lands after it but still
  // inside the capability's braces, which is where the when sections of the causation tests go.
  std::string out =
      "capability C {\n  intent Req from User\n  outcomes {\n    Done\n    Failed\n  }\n  effect E\n  effect F\n"
      "  events {\n    emits Ev\n  }\n  policies {\n";
  // Uses keep the order given. Several cases list them in an order other than the one in which
  // they attach, so that order must not be sorted here.
  for (auto u : uses) out += "    " + std::string(u) + "\n";
  return out + "  }\n" + std::string(more) + "}\n";
}

// Every model shares this prelude: the actor and the shape that each capability's intent names,
// the effects E and F as invocations, and the events Ev and Other. Other is declared but never
// emitted by C, yet a policy use can still target it.
std::string model(const std::string& declarations) {
  return "language kiv 1.1\nactor User is human\nshape Req {\n  id: Uuid\n}\n"
         "effect E is invocation\neffect F is invocation\n"
         "event Ev is {\n}\nevent Other is {\n}\n" +
         declarations;
}

// The findings of effective policies (other checks' findings are left out).
bool ours(const diagnostic::View& d) {
  // Built once on first use. Only these codes count as findings of effective policies; any other
  // finding of a compilation is dropped before comparing.
  static const std::set<std::string_view> codes = {
      "KIV_SEM_REDUNDANT_POLICY",
      "KIV_SEM_POLICY_NARROWING_VIOLATION",
      "KIV_SEM_POLICY_WEAKENED_GUARANTEE",
      "KIV_SEM_RETENTION_COMPARISON_UNSAFE",
      "KIV_SEM_RATE_LIMIT_UNITS_INCOMPARABLE",
      "KIV_SEM_INCOMPARABLE_POLICY_TARGETS",
      "KIV_SEM_INCOMPATIBLE_POLICY_COMBINATION",
      "KIV_SEM_DUPLICATE_EFFECTIVE_RETRY",
      "KIV_SEM_DUPLICATE_EFFECTIVE_TIMEOUT",
      "KIV_SEM_CONFLICTING_POLICY_CONCERN",
      "KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY",
      "KIV_SEM_POLICY_CAUSATION_POLICY_UNATTACHED",
      "KIV_SEM_POLICY_CAUSATION_STATE_INVALID",
      "KIV_SEM_POLICY_CAUSATION_CONCERN_MISSING",
  };
  // The unknown-policy code counts only with this exact message, so other findings under the same
  // code stay out of the comparison.
  return codes.count(d.Code) != 0 ||
         (d.Code == "KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN" &&
          d.Message == "policy causation references unknown policy");
}

// "line:column" of the first occurrence of `needle`; "needle|part" names
// the first `part` from there on.
std::string where(const std::string& text, std::string_view needle) {
  // With no bar, substr(0, npos) takes the whole needle and the second search below is skipped.
  const size_t bar = needle.find('|');
  size_t at = text.find(needle.substr(0, bar));
  // The second part is searched from where the first begins. So "policy B|timeout" finds the
  // timeout inside policy B's block and not an earlier one in policy A.
  if (bar != std::string_view::npos && at != std::string::npos) at = text.find(needle.substr(bar + 1), at);
  // A needle that is not found gives "?needle?", which no real position matches, so the
  // expectation fails and shows the needle.
  if (at == std::string::npos) return "?" + std::string(needle) + "?";
  const size_t lineStart = text.rfind('\n', at);
  // The line is one plus the newlines before the match, and the column counts from one after the
  // last newline before it. For the text x, newline, "policy B {" and the needle "policy B": at is
  // 2, one newline precedes it and lineStart is 1, which gives "2:1".
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  const size_t column = at - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
  return std::to_string(line) + ":" + std::to_string(column);
}

// Expected findings are written "severity code @{needle} [node] message";
// @{needle} becomes the position of the needle in the source, @- no position.
std::string expand(const std::string& text, const std::string& line) {
  std::string out;
  size_t i = 0;
  // Any other character is copied as it is, so severity, code, node and message stay literal. @-
  // stands for a finding without a position, which the diagnostics show as 0:0.
  while (i < line.size()) {
    if (line.compare(i, 2, "@{") == 0) {
      // The needle runs from just after the opening brace up to the first closing brace after it.
      const size_t end = line.find('}', i);
      out += where(text, std::string_view(line).substr(i + 2, end - i - 2));
      i = end + 1;
    } else if (line.compare(i, 2, "@-") == 0) {
      out += "0:0";
      i += 2;
    } else {
      out += line[i++];
    }
  }
  return out;
}

std::vector<std::string> findings(const diagnostic::List& list) {
  std::vector<std::string> out;
  // Each finding of ours becomes one line in the same shape as the expanded expectations, in the
  // list's order. The comparison therefore checks order as well as content.
  for (const diagnostic::View d : list) {
    if (!ours(d)) continue;
    out.push_back(std::string(d.Severity) + " " + std::string(d.Code) + " " + std::to_string(d.Span.Line) + ":" +
                  std::to_string(d.Span.Column) + " [" + std::string(d.Node) + "] " + std::string(d.Message));
  }
  return out;
}

// Writes no separator before the first item. The default comma matches the policy lists of the
// descriptions, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& list, std::string_view sep = ",") {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

// One envelope in a line per item:
//   applied A,B
//   concern NAME MODE {param=values;...} src A,B [from K:S] [narrowed N]
//   result CONCERN MODE RESULT A,B
//   conflict CONCERN A,B: reason
//   causation POLICY STATE OUTCOME CONCERN line:column
//   locations N
std::string describe(const ir::EffectivePolicyIR& e) {
  // With no applied policies this still writes "applied " with its trailing space, the form the
  // expectations use for untouched envelopes.
  std::string out = "applied " + joined(e.AppliedPolicies) + "\n";
  for (const auto& c : e.EffectiveConcerns) {
    out += "concern " + c.Name + " " + c.CompositionMode + " {";
    // Parameters print as name=values, with the values joined by spaces and the parameters split
    // by semicolons. An augmented concern keeps one entry per declaration, e.g.
    // value=required;value=allowed for audit from A and B.
    for (size_t i = 0; i < c.EffectiveParameters.size(); ++i) {
      if (i) out += ";";
      out += c.EffectiveParameters[i].Name + "=" + joined(c.EffectiveParameters[i].Values, " ");
    }
    out += "} src " + joined(c.SourcePolicies);
    // The inherited and narrowed marks print only when set, so a concern attached directly here
    // ends after its sources.
    if (!c.InheritedFrom.empty()) out += " from " + c.InheritedFrom;
    if (!c.NarrowedFrom.empty()) out += " narrowed " + c.NarrowedFrom;
    out += "\n";
    // Every concern record must carry the envelope's own target, inherited ones included;
    // inheritance shows only in InheritedFrom.
    EXPECT_EQ(c.TargetKind, e.TargetKind);
    EXPECT_EQ(c.TargetSymbol, e.TargetSymbol);
  }
  // In the expectations, envelopes that only inherit have no result or conflict lines; these come
  // from attachments made at the target itself.
  for (const auto& r : e.CompositionResults) {
    out += "result " + r.Concern + " " + r.Mode + " " + r.Result + " " + joined(r.SourcePolicies) + "\n";
  }
  for (const auto& c : e.Conflicts) out += "conflict " + c.Concern + " " + joined(c.Policies) + ": " + c.Reason + "\n";
  // Causations print with the branch's source position, which the expectations give as an
  // @{needle}.
  for (const auto& c : e.Causations) {
    out += "causation " + c.Policy + " " + c.State + " " + c.Outcome + " " + c.Concern + " " +
           std::to_string(c.SourceLocation.Line) + ":" + std::to_string(c.SourceLocation.Column) + "\n";
  }
  // Only the count of source locations is compared. In the expectations it is one per concern
  // attached directly here: one policy with three concerns gives 3, and inherited concerns add
  // none.
  out += "locations " + std::to_string(e.SourceLocations.size()) + "\n";
  return out;
}

// Returns the first envelope of that identifier, or null. A target repeated in the capability has
// several envelopes of one identifier, and this finds only the first of them.
const ir::EffectivePolicyIR* envelope(const ir::ProgramIR& p, std::string_view id) {
  for (const auto& e : p.EffectivePolicies) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

// Keeps the source text with the result so that expected positions can be resolved against it.
struct compiled {
  std::string text;
  Result result;
};

compiled compile(const std::string& text) {
  // Compiles one file named t.kiv. Its diagnostics must match, as shown text, those of the checks
  // run alone, so every case below also checks that both paths report the same findings.
  compiled c{text, CompileSources({{"t.kiv", text}})};
  // The checks alone report exactly what the whole compilation reports.
  EXPECT_EQ(testing::show(CheckSources({{"t.kiv", text}}).Diagnostics), testing::show(c.result.Diagnostics));
  return c;
}

// One case of a table: the model text, the envelopes to describe by identifier suffix, and every
// finding of ours expected, in order.
struct envelopeCase {
  const char* name;
  std::string text;
  // Envelope identifier (after "effective_policy:C.") -> its description.
  std::vector<std::pair<std::string, std::string>> envelopes;
  std::vector<std::string> findings;
};

// SCOPED_TRACE tags every failure with the case name. A missing envelope fails through ASSERT_NE,
// which returns from run and leaves the remaining cases unrun.
void run(const std::vector<envelopeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const compiled out = compile(c.text);
    for (const auto& [id, expected] : c.envelopes) {
      const ir::EffectivePolicyIR* e = envelope(out.result.IR, "effective_policy:C." + id);
      ASSERT_NE(e, nullptr) << id;
      // Positions in the expected description are expanded against this case's text before
      // comparing.
      EXPECT_EQ(describe(*e), expand(c.text, expected)) << id;
    }
    std::vector<std::string> expected;
    for (const auto& f : c.findings) expected.push_back(expand(c.text, f));
    // The findings compare as a whole list, so a case with no expected findings asserts that none
    // of ours is reported.
    EXPECT_EQ(findings(out.result.Diagnostics), expected);
  }
}

// --- envelopes and inheritance ---------------------------------------------------

TEST(EffectivePolicies, TargetsOfACapabilityWithoutPolicies) {
  // C has no policies section, uses effect E twice and declares a lifecycle; every target still
  // gets an envelope.
  const compiled out = compile(model(
      "capability C {\n  intent Req from User\n  outcomes {\n    Done\n    Failed\n  }\n  effect E\n  effect E\n"
      "  lifecycle {\n    begin A\n    end B\n    move A to B on outcome Done\n  }\n}\n"));
  std::vector<std::string> ids;
  for (const auto& e : out.result.IR.EffectivePolicies) {
    ids.push_back(e.ID);
    // An envelope without policies names its capability, reads as portable and has every list
    // empty.
    EXPECT_EQ(e.ContainingCapability, "C");
    EXPECT_EQ(e.Portability, "portable");
    EXPECT_TRUE(e.AppliedPolicies.empty() && e.EffectiveConcerns.empty() && e.CompositionResults.empty() &&
                e.Conflicts.empty() && e.Obligations.empty() && e.Causations.empty() && e.SourceLocations.empty());
  }
  // The effect used twice has two envelopes of one identifier.
  EXPECT_EQ(ids, (std::vector<std::string>{"effective_policy:C.capability.C", "effective_policy:C.effect.E",
                                           "effective_policy:C.effect.E", "effective_policy:C.lifecycle.C",
                                           "effective_policy:C.outcome.Done", "effective_policy:C.outcome.Failed"}));
}

TEST(EffectivePolicies, EventTargetsAndLifecycleWithoutOne) {
  // Policy A's timeout is attached to event Other twice, to event Ev, and to the lifecycle, which
  // C does not declare.
  const compiled out = compile(
      model(policy("A", "reliability", {"timeout 5s"}) +
            capability({"A governs event Other", "A governs event Other", "A governs event Ev", "A applies to lifecycle"})));
  std::vector<std::string> ids;
  // The expected lists here show envelopes in identifier order: event and lifecycle entries fall
  // among the others by name, not by kind.
  for (const auto& e : out.result.IR.EffectivePolicies) ids.push_back(e.ID);
  // Other is not emitted and still gets one envelope; the lifecycle use
  // attaches nowhere, since C declares no lifecycle.
  EXPECT_EQ(ids, (std::vector<std::string>{"effective_policy:C.capability.C", "effective_policy:C.effect.E",
                                           "effective_policy:C.effect.F", "effective_policy:C.event.Ev",
                                           "effective_policy:C.event.Other", "effective_policy:C.outcome.Done",
                                           "effective_policy:C.outcome.Failed"}));
  // The two uses of event Other fold into one envelope that keeps a source location for each
  // attachment of A's single timeout.
  EXPECT_EQ(envelope(out.result.IR, "effective_policy:C.event.Other")->SourceLocations.size(), 2u);
}

// Concerns narrowed at the capability reach every other target, marked from capability:C, with no
// result lines and no locations. A target-local retry stays on the capability. Concerns list by
// name, and a target with no policy describes as applied with locations 0.
TEST(EffectivePolicies, InheritanceAndDirectAttachments) {
  // In the audit case B is listed before A, yet A composes first, since uses of one target attach
  // in policy-name order. The second audit augments and keeps both declarations' values in that
  // order, and D's audit on effect E adds a third to the inherited two.
  run({
      {"a capability timeout reaches every target; a capability retry stays",
       model(policy("A", "reliability", {"timeout 5s", "retry {\n      attempts 3\n    }", "idempotency required"}) +
             capability({"A applies to capability"})),
       {{"capability.C",
         "applied A\n"
         "concern idempotency narrow {value=required} src A\n"
         "concern retry target-local {attempts=3} src A\n"
         "concern timeout narrow {value=5s} src A\n"
         "result idempotency narrow applied A\n"
         "result retry target-local applied A\n"
         "result timeout narrow applied A\n"
         "locations 3\n"},
        {"effect.F",
         "applied A\n"
         "concern idempotency narrow {value=required} src A from capability:C\n"
         "concern timeout narrow {value=5s} src A from capability:C\n"
         "locations 0\n"},
        {"outcome.Done",
         "applied A\n"
         "concern idempotency narrow {value=required} src A from capability:C\n"
         "concern timeout narrow {value=5s} src A from capability:C\n"
         "locations 0\n"}},
       {}},
      {"three concerns of one policy on one effect",
       model(policy("A", "reliability", {"timeout 5s", "idempotency required", "compensation refund it"}) +
             capability({"A governs effect E"})),
       {{"effect.E",
         "applied A\n"
         "concern compensation target-local {value=refund it} src A\n"
         "concern idempotency narrow {value=required} src A\n"
         "concern timeout narrow {value=5s} src A\n"
         "result compensation target-local applied A\n"
         "result idempotency narrow applied A\n"
         "result timeout narrow applied A\n"
         "locations 3\n"},
        {"capability.C", "applied \nlocations 0\n"}},
       {}},
      {"audit augments; the capability keeps its own two",
       model(policy("A", "compliance", {"audit required"}) + policy("B", "compliance", {"audit allowed"}) +
             policy("D", "governance", {"audit forbidden"}) +
             capability({"B applies to capability", "A applies to capability", "D governs effect E"})),
       {{"capability.C",
         "applied A,B\n"
         "concern audit augment {value=required;value=allowed} src A,B\n"
         "result audit augment applied A\n"
         "result audit augment augmented A,B\n"
         "locations 2\n"},
        {"effect.E",
         "applied A,B,D\n"
         "concern audit augment {value=required;value=allowed;value=forbidden} src A,B,D from capability:C\n"
         "result audit augment augmented A,B,D\n"
         "locations 1\n"},
        {"effect.F",
         "applied A,B\n"
         "concern audit augment {value=required;value=allowed} src A,B from capability:C\n"
         "locations 0\n"}},
       {}},
  });
}

// --- composition -------------------------------------------------------------------

TEST(EffectivePolicies, NarrowingWeakeningAndIncomparableValues) {
  // A is at the capability and B on effect E, with one concern each of one family. B's concern
  // thus composes with the one E inherits from A.
  auto two = [](std::string_view family, std::string_view atCapability, std::string_view atEffect) {
    return model(policy("A", family, {atCapability}) + policy("B", family, {atEffect}) +
                 capability({"A applies to capability", "B governs effect E"}));
  };
  // A stronger or equal child narrows: it keeps its own words, lists both sources and is marked
  // narrowed. A weaker child is rejected: the inherited value stays with A alone and a conflict
  // row is written. That gives a narrowing error for a timeout and a weakened-guarantee error for
  // encryption. Rates across units, retention and days give warnings, and the rate across units
  // keeps the child's value. An hour count past 64 bits still compares exactly, and sla conflicts.
  run({
      {"stronger timeout narrows", two("reliability", "timeout 5s", "timeout 3000ms"),
       {{"effect.E",
         "applied A,B\n"
         "concern timeout narrow {value=3000ms} src A,B from capability:C narrowed timeout\n"
         "result timeout narrow stronger A,B\n"
         "locations 1\n"}},
       {}},
      {"equal timeout in other words", two("reliability", "timeout 5s", "timeout 5000 ms"),
       {{"effect.E",
         "applied A,B\n"
         "concern timeout narrow {value=5000 ms} src A,B from capability:C narrowed timeout\n"
         "result timeout narrow equal A,B\n"
         "locations 1\n"}},
       {}},
      {"weaker timeout is rejected", two("reliability", "timeout 5s", "timeout 10s"),
       {{"effect.E",
         "applied A,B\n"
         "concern timeout narrow {value=5s} src A from capability:C\n"
         "result timeout narrow weaker A,B\n"
         "conflict timeout A,B: timeout 10s weakens enclosing timeout policy on effect E\n"
         "locations 1\n"}},
       {"error KIV_SEM_POLICY_NARROWING_VIOLATION @{policy B|timeout} [B] timeout 10s weakens enclosing timeout policy "
        "on effect E"}},
      {"weaker encryption", two("security", "encryption required", "encryption allowed"),
       {{"effect.E",
         "applied A,B\n"
         "concern encryption narrow {value=required} src A from capability:C\n"
         "result encryption narrow weaker A,B\n"
         "conflict encryption A,B: encryption allowed weakens enclosing encryption policy on effect E\n"
         "locations 1\n"}},
       {"error KIV_SEM_POLICY_WEAKENED_GUARANTEE @{encryption allowed} [B] encryption allowed weakens enclosing "
        "encryption policy on effect E"}},
      {"rate limits per other units", two("scalability", "rate_limit 100 per second", "rate_limit 10 per minute"),
       {{"effect.E",
         "applied A,B\n"
         "concern rate_limit narrow {value=10 per minute} src A,B from capability:C narrowed rate_limit\n"
         "result rate_limit narrow incomparable A,B\n"
         "locations 1\n"}},
       {"warning KIV_SEM_RATE_LIMIT_UNITS_INCOMPARABLE @{policy B|rate_limit} [B] rate_limit policy values cannot be "
        "safely compared across boundaries"}},
      {"retention is never compared", two("compliance", "retention 7 years", "retention 9 years"),
       {},
       {"warning KIV_SEM_RETENTION_COMPARISON_UNSAFE @{retention 9} [B] retention policy values cannot be safely "
        "compared across boundaries"}},
      {"timeouts in days", two("reliability", "timeout 2 days", "timeout 1 day"),
       {},
       {"warning KIV_SEM_INCOMPARABLE_POLICY_TARGETS @{timeout 1 day} [B] timeout policy values cannot be safely "
        "compared across boundaries"}},
      {"a huge duration is longer than a millisecond",
       two("reliability", "timeout 1ms", "timeout 9223372036854775807h"),
       {},
       {"error KIV_SEM_POLICY_NARROWING_VIOLATION @{timeout 92} [B] timeout 9223372036854775807h weakens enclosing "
        "timeout policy on effect E"}},
      {"a concern the table lacks", two("reliability", "sla gold", "sla silver"),
       {{"effect.E",
         "applied A,B\n"
         "concern sla conflict {value=gold} src A from capability:C\n"
         "result sla conflict conflict A,B\n"
         "conflict sla A,B: unsupported composition for sla on effect E\n"
         "locations 1\n"}},
       {"error KIV_SEM_INCOMPATIBLE_POLICY_COMBINATION @{sla silver} [B] unsupported composition for sla on effect E"}},
  });
}

// Attachments on one target compose in turn. A different value conflicts and the first one stays.
// The same value is redundant and adds its policy to the sources. A restated inherited concern
// stays marked inherited.
TEST(EffectivePolicies, ConflictsAndRedundancy) {
  // In the first case B's use comes first, yet A's retry stays, since attachments run in
  // policy-name order. In the third case D's 3s meets the 5s already in force from A and B, so its
  // conflict names all three.
  run({
      {"two retries differ: the first stays",
       model(policy("A", "reliability", {"retry {\n      attempts 3\n    }", "idempotency required"}) +
             policy("B", "reliability", {"retry {\n      attempts 5\n    }"}) +
             capability({"B governs effect E", "A governs effect E"})),
       {{"effect.E",
         "applied A,B\n"
         "concern idempotency narrow {value=required} src A\n"
         "concern retry target-local {attempts=3} src A\n"
         "result idempotency narrow applied A\n"
         "result retry target-local applied A\n"
         "result retry conflict conflict A,B\n"
         "conflict retry A,B: conflicting retry concerns on effect E\n"
         "locations 3\n"}},
       {"error KIV_SEM_DUPLICATE_EFFECTIVE_RETRY @{policy B|retry} [B] conflicting retry concerns on effect E"}},
      {"the same retry twice: both policies are its sources",
       model(policy("A", "reliability", {"retry {\n      attempts 3\n    }", "idempotency required"}) +
             policy("B", "reliability", {"retry {\n      attempts 3\n    }"}) +
             capability({"A governs effect E", "B governs effect E"},
                        "  when {\n    policy A exhausted then Failed\n    policy B exhausted then Failed\n"
                        "    otherwise then Done\n  }\n")),
       {{"effect.E",
         "applied A,B\n"
         "concern idempotency narrow {value=required} src A\n"
         "concern retry target-local {attempts=3} src A,B\n"
         "result idempotency narrow applied A\n"
         "result retry target-local applied A\n"
         "result retry target-local redundant A,B\n"
         "causation A exhausted Failed retry @{policy A exhausted}\n"
         "causation B exhausted Failed retry @{policy B exhausted}\n"
         "locations 3\n"}},
       {"warning KIV_SEM_REDUNDANT_POLICY @{policy B|retry} [B] policy concern is "
        "already effective at this boundary"}},
      {"timeouts 5s, 5s and 3s on one target conflict as 5s and 3s do",
       model(policy("A", "reliability", {"timeout 5s"}) + policy("B", "reliability", {"timeout 5s"}) +
             policy("D", "reliability", {"timeout 3s"}) +
             capability({"A governs effect E", "B governs effect E", "D governs effect E"})),
       {{"effect.E",
         "applied A,B,D\n"
         "concern timeout narrow {value=5s} src A,B\n"
         "result timeout narrow applied A\n"
         "result timeout narrow redundant A,B\n"
         "result timeout conflict conflict A,B,D\n"
         "conflict timeout A,B,D: conflicting timeout concerns on effect E\n"
         "locations 3\n"}},
       {"warning KIV_SEM_REDUNDANT_POLICY @{policy B|timeout} [B] policy concern is already effective at "
        "this boundary",
        "error KIV_SEM_DUPLICATE_EFFECTIVE_TIMEOUT @{timeout 3s} [D] conflicting timeout concerns on effect E"}},
      {"restating an inherited concern keeps it as inherited",
       model(policy("A", "reliability", {"timeout 5s"}) + policy("B", "reliability", {"timeout 5s"}) +
             capability({"A applies to capability", "B governs effect E"})),
       {{"effect.E",
         "applied A,B\n"
         "concern timeout narrow {value=5s} src A,B from capability:C\n"
         "result timeout narrow redundant A,B\n"
         "locations 1\n"},
        {"effect.F",
         "applied A\n"
         "concern timeout narrow {value=5s} src A from capability:C\n"
         "locations 0\n"}},
       {"warning KIV_SEM_REDUNDANT_POLICY @{policy B|timeout} [B] policy concern is already effective at "
        "this boundary"}},
      {"two different timeouts on the capability",
       model(policy("A", "reliability", {"timeout 5s"}) + policy("B", "reliability", {"timeout 3s"}) +
             capability({"A applies to capability", "B applies to capability"})),
       {{"capability.C",
         "applied A,B\n"
         "concern timeout narrow {value=5s} src A\n"
         "result timeout narrow applied A\n"
         "result timeout conflict conflict A,B\n"
         "conflict timeout A,B: conflicting timeout concerns on capability C\n"
         "locations 2\n"},
        {"effect.E",
         "applied A\n"
         "concern timeout narrow {value=5s} src A from capability:C\n"
         "locations 0\n"}},
       {"error KIV_SEM_DUPLICATE_EFFECTIVE_TIMEOUT @{timeout 3s} [B] conflicting timeout concerns on capability C"}},
      {"two different unknown concerns on one target",
       model(policy("A", "reliability", {"sla gold"}) + policy("B", "reliability", {"sla silver"}) +
             capability({"A governs effect E", "B governs effect E"})),
       {},
       {"error KIV_SEM_CONFLICTING_POLICY_CONCERN @{sla silver} [B] conflicting sla concerns on effect E"}},
  });
}

TEST(EffectivePolicies, RetryNeedsIdempotency) {
  // Guard gets the last concern of the list and R the first. With an idempotency word, Guard
  // carries it and R the retry. With none, both get the retry, so Guard puts a retry at the
  // capability as well.
  auto withIdempotency = [](std::string_view idempotency) {
    std::vector<std::string_view> concerns = {"retry {\n      attempts 2\n    }"};
    if (!idempotency.empty()) concerns.push_back(idempotency);
    return model(policy("Cap", "reliability", {"timeout 5s"}) + policy("Guard", "reliability", {concerns.back()}) +
                 policy("R", "reliability", {concerns.front()}) +
                 capability({"Cap applies to capability", "Guard applies to capability", "R governs effect E"}));
  };
  // A retry on effect E needs idempotency allowed or required in force there, here inherited from
  // Guard. Forbidden or absent gives an error without a position, named after the retry's policy,
  // for each envelope that holds a retry.
  run({
      {"inherited idempotency forbidden", withIdempotency("idempotency forbidden"),
       {},
       {"error KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY @- [R] retry requires idempotency allowed or required on effect E"}},
      {"no idempotency", withIdempotency(""),
       {},
       // Guard attaches a retry at the capability too, without idempotency.
       {"error KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY @- [Guard] retry requires idempotency allowed or required on "
        "capability C",
        "error KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY @- [R] retry requires idempotency allowed or required on effect E"}},
      {"idempotency allowed", withIdempotency("idempotency allowed"), {}, {}},
      {"idempotency required", withIdempotency("idempotency required"), {}, {}},
  });
}

// --- obligations and causation -------------------------------------------------------

TEST(EffectivePolicies, ObligationsPerSourcePolicy) {
  const compiled out = compile(model(
      policy("A", "availability", {"fallback Failed", "degradation allowed"}) +
      policy("B", "availability", {"degradation allowed"}) + capability({"A governs effect E", "B governs effect E"})));
  const ir::EffectivePolicyIR* e = envelope(out.result.IR, "effective_policy:C.effect.E");
  ASSERT_NE(e, nullptr);
  std::vector<std::string> rows;
  // One row per source policy of each concern, so the degradation concern with sources A and B
  // gives two rows.
  for (const auto& o : e->Obligations) {
    rows.push_back(o.SourcePolicy + " " + o.SourceConcern + " " + o.TargetKind + " " + o.TargetSymbol + " | " +
                   joined(o.CompilerObligations, "; ") + " | " + joined(o.RuntimeObligations, "; ") + " | " +
                   joined(o.ObservabilityObligations, "; ") + " | " + joined(o.VerificationObligations, "; "));
  }
  // Text common to every row here; only the verification column tells fallback from degradation.
  const std::string general =
      " | validate policy concern; validate effective policy composition | surface policy resolution without "
      "implicit outcomes | emit policy decision signal | ";
  // Rows come in order of policy, then concern: A's degradation, then A's fallback, then B's
  // degradation.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "A degradation effect E" + general + "test effective policy behavior",
                      "A fallback effect E" + general +
                          "test fallback path is explicit; test fallback does not silently select an outcome",
                      "B degradation effect E" + general + "test effective policy behavior",
                  }));
}

TEST(EffectivePolicies, ObligationTexts) {
  auto rowOf = [](std::string_view concern) {
    // A concern record built by hand with one source policy, so policyObligations must give
    // exactly one row. The lambda returns its four columns joined.
    ir::EffectiveConcernIR c;
    c.Name = std::string(concern);
    c.TargetKind = "effect";
    c.TargetSymbol = "E";
    c.SourcePolicies = {"P"};
    // concernIdOf maps the concern's name to the id that policyObligations takes alongside the
    // record.
    const auto rows = policyObligations(c, concernIdOf(concern));
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::string() : joined(rows[0].CompilerObligations, "; ") + " | " +
                                              joined(rows[0].RuntimeObligations, "; ") + " | " +
                                              joined(rows[0].ObservabilityObligations, "; ") + " | " +
                                              joined(rows[0].VerificationObligations, "; ");
  };
  EXPECT_EQ(rowOf("retry"),
            "validate retry target; validate attempts; validate idempotency compatibility; validate retry exhaustion "
            "causation if declared | retry declared retryable resolution paths; stop after configured attempts; "
            "surface final resolution | emit attempt count; emit retry exhaustion; correlate all attempts | test "
            "success after retry; test retry exhaustion; test non-retryable failure does not retry");
  EXPECT_EQ(rowOf("timeout"),
            "validate duration; validate timeout composition; validate timeout causation if declared | enforce "
            "timeout at target boundary; preserve explicit outcome behavior | emit timeout occurrence; emit elapsed "
            "duration; correlate timeout to target boundary | test successful execution within timeout; test "
            "timeout path; test timeout causation if declared");
  EXPECT_EQ(rowOf("authorization"),
            "validate attachment target; validate authorization concern; validate denial causation if declared | "
            "evaluate authorization before protected behavior progresses; surface denial as policy resolution | emit "
            "policy decision; emit actor/context correlation; avoid leaking sensitive data | test allowed path; test "
            "denied path; test denial causation if declared");
  EXPECT_EQ(rowOf("circuit_breaker"),
            "validate effect attachment; validate opening threshold; validate reset duration; validate open-state "
            "causation if declared | prevent repeated unhealthy dependency invocation; surface open state | emit "
            "circuit open signal; emit blocked attempts; emit reset timing | test circuit opens after threshold; test "
            "open circuit causation if declared; test reset timing is represented");
  // A record that lists no source policies gives no row.
  ir::EffectiveConcernIR none;
  none.Name = "audit";
  EXPECT_TRUE(policyObligations(none, concernId::Audit).empty());
}

TEST(EffectivePolicies, Causation) {
  // Loose holds only encryption, which the findings case names with the state denied.
  const std::string p =
      policy("P", "reliability", {"retry {\n      attempts 2\n    }", "idempotency required"}) +
      policy("T", "reliability", {"timeout 5s"}) + policy("Auth", "security", {"authorization required"}) +
      policy("Loose", "security", {"encryption required"});
  // Wraps branch lines in a when section of the capability.
  auto when = [](std::string_view branches) { return "  when {\n" + std::string(branches) + "  }\n"; };
  // A causation goes on one envelope only. For a retried effect it goes on E before F, even when
  // F's use comes first; for an inherited timeout, on the capability's envelope and not the
  // inheriting effect's. Branches sort by policy, state and outcome, and denied is reported as
  // denies. The last case gives one finding per faulty branch: a concern missing, a policy not
  // declared, a declared but unattached policy, and two states refused, the second named
  // unresolved.
  run({
      {"a retry on an effect: the effect's envelope",
       model(p + capability({"P governs effect E"}, when("    policy P exhausted then Failed\n"))),
       {{"effect.E",
         "applied P\n"
         "concern idempotency narrow {value=required} src P\n"
         "concern retry target-local {attempts=2} src P\n"
         "result idempotency narrow applied P\n"
         "result retry target-local applied P\n"
         "causation P exhausted Failed retry @{policy P exhausted}\n"
         "locations 2\n"},
        {"capability.C", "applied \nlocations 0\n"}},
       {}},
      {"a retry on two effects: the first of them",
       model(p + capability({"P governs effect F", "P governs effect E"}, when("    policy P exhausted then Failed\n"))),
       {{"effect.E",
         "applied P\n"
         "concern idempotency narrow {value=required} src P\n"
         "concern retry target-local {attempts=2} src P\n"
         "result idempotency narrow applied P\n"
         "result retry target-local applied P\n"
         "causation P exhausted Failed retry @{policy P exhausted}\n"
         "locations 2\n"},
        {"effect.F",
         "applied P\n"
         "concern idempotency narrow {value=required} src P\n"
         "concern retry target-local {attempts=2} src P\n"
         "result idempotency narrow applied P\n"
         "result retry target-local applied P\n"
         "locations 2\n"}},
       {}},
      {"an inherited timeout: the capability's envelope only",
       model(p + capability({"T applies to capability"}, when("    policy T times_out then Failed\n"))),
       {{"capability.C",
         "applied T\n"
         "concern timeout narrow {value=5s} src T\n"
         "result timeout narrow applied T\n"
         "causation T times_out Failed timeout @{policy T times_out}\n"
         "locations 1\n"},
        {"effect.E", "applied T\nconcern timeout narrow {value=5s} src T from capability:C\nlocations 0\n"}},
       {}},
      {"denied reads as denies; branches in policy, state and outcome order",
       model(p + capability({"Auth applies to capability", "T applies to capability"},
                            when("    T times_out then Failed\n    Auth denied then Failed\n"
                                 "    policy Auth denies then Done\n"))),
       {{"capability.C",
         "applied Auth,T\n"
         "concern authorization augment {value=required} src Auth\n"
         "concern timeout narrow {value=5s} src T\n"
         "result authorization augment applied Auth\n"
         "result timeout narrow applied T\n"
         "causation Auth denies Done authorization @{policy Auth denies}\n"
         "causation Auth denies Failed authorization @{Auth denied}\n"
         "locations 2\n"}},
       // "T times_out" without the word policy is no policy branch.
       {}},
      {"the four findings",
       model(p + capability({"Loose applies to capability", "P governs effect E"},
                            when("    Loose denied then Failed\n    policy Ghost fails then Failed\n"
                                 "    policy T times_out then Failed\n    policy P violated then Failed\n"
                                 "    policy P failed then Failed\n    otherwise then Done\n"))),
       {},
       {"error KIV_SEM_POLICY_CAUSATION_CONCERN_MISSING @{Loose denied} [Loose] policy Loose cannot produce state "
        "denied because no matching concern is present",
        "error KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN @{policy Ghost} [Ghost] policy causation references unknown "
        "policy",
        "error KIV_SEM_POLICY_CAUSATION_POLICY_UNATTACHED @{policy T times_out} [T] policy causation references a policy not "
        "attached to this capability",
        "error KIV_SEM_POLICY_CAUSATION_STATE_INVALID @{policy P violated} [violated] unknown policy causation state",
        "error KIV_SEM_POLICY_CAUSATION_STATE_INVALID @{policy P failed} [unresolved] unknown policy causation "
        "state"}},
  });
}

TEST(EffectivePolicies, CausationByAQualifiedName) {
  // The branch names the policy by its qualified name; the envelopes list it
  // by its declared name.
  const std::string text =
      "language kiv 1.1\ncontext billing {\n  actor User is human\n  shape Req {\n    id: Uuid\n  }\n" +
      std::string("  policy Strict {\n    security {\n      authorization required\n    }\n  }\n") +
      "  capability C {\n    intent Req from User\n    outcomes {\n      Refused\n      Done\n    }\n"
      "    policies {\n      billing.Strict applies to capability\n    }\n"
      "    when {\n      billing.Strict denied then Refused\n      policy billing.Strict denies then Done\n"
      "      otherwise then Done\n    }\n  }\n}\n";
  // Both branches give a causation, Done before Refused by outcome order, each positioned at its
  // own branch.
  run({{"qualified", text,
        {{"capability.C",
          "applied Strict\n"
          "concern authorization augment {value=required} src Strict\n"
          "result authorization augment applied Strict\n"
          "causation billing.Strict denies Done authorization @{policy billing.Strict}\n"
          "causation billing.Strict denies Refused authorization @{billing.Strict denied}\n"
          "locations 1\n"}},
        {}}});
}

TEST(EffectivePolicies, RepeatedTargetsShareOneContent) {
  // Outcome Failed and effect E each appear twice, and P's retry on E meets idempotency forbidden.
  const compiled out = compile(model(
      policy("P", "reliability", {"retry {\n      attempts 2\n    }", "idempotency forbidden"}) +
      "capability C {\n  intent Req from User\n  outcomes {\n    Failed\n    Failed\n  }\n  effect E\n  effect E\n"
      "  policies {\n    P governs effect E\n  }\n  when {\n    policy P exhausted then Failed\n  }\n}\n"));
  std::vector<const ir::EffectivePolicyIR*> effects;
  for (const auto& e : out.result.IR.EffectivePolicies) {
    if (e.ID == "effective_policy:C.effect.E") effects.push_back(&e);
  }
  ASSERT_EQ(effects.size(), 2u);
  // Both envelopes of E describe alike, causation included; the repeated target shares one derived
  // content.
  EXPECT_EQ(describe(*effects[0]), describe(*effects[1]));
  EXPECT_EQ(effects[0]->Causations.size(), 1u);
  // Each envelope reports its own findings.
  EXPECT_EQ(findings(out.result.Diagnostics),
            (std::vector<std::string>{
                "error KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY 0:0 [P] retry requires idempotency allowed or required on "
                "effect E",
                "error KIV_SEM_RETRY_REQUIRES_IDEMPOTENCY 0:0 [P] retry requires idempotency allowed or required on "
                "effect E"}));
}

// Past a handful of targets the repeated ones are found through a hash map;
// the envelopes must be the same as with few.
TEST(EffectivePolicies, ManyTargetsWithRepeats) {
  std::string outcomes, effects, branches;
  // Forty entries over thirty names: i % 30 makes names 0 to 9 appear twice. E7 and O3 are
  // therefore repeats, while O29 is not.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i % 30);
    outcomes += "    O" + n + "\n";
    effects += "  effect E" + n + "\n";
  }
  std::string decls;
  // Only thirty effects are declared; the repeated uses reuse them.
  for (int i = 0; i < 30; ++i) decls += "effect E" + std::to_string(i) + " is invocation\n";
  const compiled out = compile(model(
      decls + policy("P", "reliability", {"timeout 5s"}) + "capability C {\n  intent Req from User\n  outcomes {\n" +
      outcomes + "  }\n" + effects + "  policies {\n    P governs effect E7\n    P governs outcome O3\n  }\n}\n"));
  std::map<std::string, int> count;
  for (const auto& e : out.result.IR.EffectivePolicies) ++count[e.ID];
  // The capability, 40 effect uses and 40 outcomes (repeats included).
  EXPECT_EQ(out.result.IR.EffectivePolicies.size(), 81u);
  EXPECT_EQ(count["effective_policy:C.effect.E7"], 2);
  EXPECT_EQ(count["effective_policy:C.outcome.O3"], 2);
  EXPECT_EQ(count["effective_policy:C.outcome.O29"], 1);
  const ir::EffectivePolicyIR* e7 = envelope(out.result.IR, "effective_policy:C.effect.E7");
  ASSERT_NE(e7, nullptr);
  // Only E7 gets P, and E8 shows the attachment does not spread to other targets.
  EXPECT_EQ(e7->AppliedPolicies, (std::vector<std::string>{"P"}));
  const ir::EffectivePolicyIR* e8 = envelope(out.result.IR, "effective_policy:C.effect.E8");
  ASSERT_NE(e8, nullptr);
  EXPECT_TRUE(e8->AppliedPolicies.empty());
}

// --- composition piece by piece -----------------------------------------------------

// A concern declaration with one "value" parameter of the given words; the
// texts view into `storage`.
struct concernOf {
  // Declared before decl, so it is built first. The words are moved in and never resized, so the
  // views pushed into the parameter below stay valid.
  std::vector<std::string> storage;
  ast::ConcernDecl decl;
  concernOf(std::string_view name, std::vector<std::string> words) : storage(std::move(words)) {
    decl.Name = name;
    ast::ConcernParameter p;
    p.Name = "value";
    for (const auto& w : storage) p.Values.push_back(w);
    decl.Parameters.push_back(std::move(p));
  }
  // Copying is deleted because a copy's decl would still view the original's storage.
  concernOf(const concernOf&) = delete;
};

// Splits on whitespace, so "5000 ms" gives two words and "5000ms" one.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(CompareConcernStrength, Table) {
  struct row {
    const char* concern;
    const char* parent;
    const char* child;
    const char* expected;
  };
  // A bare number, or a changed percentile, spacing or comparison word, is incomparable. A leading
  // plus still parses, a zero rate is incomparable and 010 equals 10. Class words are
  // case-sensitive, and retention is equal for the same years and incomparable otherwise. Two hour
  // counts beyond 64 bits in milliseconds still compare exactly.
  for (const row& r : std::vector<row>{
           {"timeout", "5s", "3000ms", "stronger"},
           {"timeout", "5s", "5000 ms", "equal"},
           {"timeout", "5s", "10s", "weaker"},
           {"timeout", "2 days", "1 day", "incomparable"},
           {"timeout", "30", "5s", "incomparable"},
           {"timeout", "1ms", "9223372036854775807h", "weaker"},
           {"timeout", "9223372036854775807h", "9223372036854775807m", "stronger"},
           {"budget", "2 minutes", "119 seconds", "stronger"},
           {"budget", "1 hour", "60m", "equal"},
           {"latency", "p99 under 300ms", "p99 under 200ms", "stronger"},
           {"latency", "p99 under 1s", "p99 under 1000ms", "equal"},
           {"latency", "p99 under 200ms", "p95 under 100ms", "incomparable"},
           {"latency", "p99 under 200ms", "p99 under 100 ms", "incomparable"},
           {"latency", "p99 below 200ms", "p99 below 100ms", "incomparable"},
           {"rate_limit", "100 per second", "10 per second", "stronger"},
           {"rate_limit", "10 per second", "+100 per second", "weaker"},
           {"rate_limit", "100 per second", "10 per minute", "incomparable"},
           {"rate_limit", "100 per second", "0 per second", "incomparable"},
           {"concurrency", "20", "10", "stronger"},
           {"concurrency", "10", "20", "weaker"},
           {"concurrency", "10", "010", "equal"},
           {"concurrency", "10", "ten", "incomparable"},
           {"queue", "allowed", "forbidden", "stronger"},
           {"degradation", "forbidden", "allowed", "weaker"},
           {"sensitivity", "personal", "special_category", "stronger"},
           {"sensitivity", "sensitive", "none", "weaker"},
           {"classification", "internal", "public", "weaker"},
           {"classification", "internal", "Confidential", "incomparable"},
           {"idempotency", "allowed", "required", "stronger"},
           {"authentication", "required", "allowed", "weaker"},
           {"encryption", "forbidden", "allowed", "stronger"},
           {"masking", "required", "forbidden", "weaker"},
           {"minimization", "allowed", "required extra", "incomparable"},
           {"deletion", "required", "required", "equal"},
           {"retention", "7 years", "2 years", "incomparable"},
           {"retention", "7 years", "7 years", "equal"},
           {"confidence", "0.9", "0.8", "incomparable"},
           {"sla", "gold", "silver", "incomparable"},
       }) {
    const concernOf parent(r.concern, words(r.parent));
    const concernOf child(r.concern, words(r.child));
    // One-element arrays convert to the concernParameters spans that the function takes.
    const ast::ConcernDecl* p[] = {&parent.decl};
    const ast::ConcernDecl* c[] = {&child.decl};
    EXPECT_EQ(compareConcernStrength(concernIdOf(r.concern), p, c), r.expected)
        << r.concern << " " << r.parent << " / " << r.child;
  }
}

std::string decimal(durationMs v) {
  // Zero is handled first because the loop writes no digit for it. Otherwise the lowest digit is
  // taken and prepended until the value runs out.
  if (v == 0) return "0";
  std::string out;
  for (; v != 0; v /= 10) out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
  return out;
}

TEST(DurationMillis, Table) {
  struct row {
    const char* words;
    const char* millis;
  };
  // Number and unit may be joined or split, with an optional plus sign. Every rejected input gives
  // 0, so 0s reads the same as a rejection. Bare numbers, day units, extra words, a minus sign, an
  // upper-case unit and counts past the signed 64-bit maximum are rejected. That maximum in hours,
  // beyond 64 bits once in milliseconds, stays exact.
  for (const row& r : std::vector<row>{
           {"250ms", "250"},
           {"2 s", "2000"},
           {"3minutes", "180000"},
           {"+5 hours", "18000000"},
           {"10", "0"},
           {"1 d", "0"},
           {"2days", "0"},
           {"1 2 s", "0"},
           {"0s", "0"},
           {"-5 s", "0"},
           {"s", "0"},
           {"5 S", "0"},
           {"9223372036854775808ms", "0"},
           {"9223372036854775807ms", "9223372036854775807"},
           {"9223372036854775807h", "33204139332677192905200000"},
       }) {
    const std::vector<std::string> w = words(r.words);
    // Views into w, which lives through this iteration.
    const std::vector<ast::Text> views(w.begin(), w.end());
    EXPECT_EQ(decimal(durationMillis(views)), r.millis) << r.words;
  }
}

TEST(ConcernParameters, KeyAndText) {
  ast::ConcernDecl a;
  a.Name = "retry";
  // a and b list the same parameters in opposite order; c mixes parameters without values with a
  // two-word value.
  a.Parameters = {{"backoff", {"exponential"}, {}}, {"attempts", {"3"}, {}}};
  ast::ConcernDecl b;
  b.Name = "retry";
  b.Parameters = {{"attempts", {"3"}, {}}, {"backoff", {"exponential"}, {}}};
  ast::ConcernDecl c;
  c.Parameters = {{"empty", {}, {}}, {"value", {"a", "b"}, {}}, {"none", {}, {}}};
  const ast::ConcernDecl* pa[] = {&a};
  const ast::ConcernDecl* pb[] = {&b};
  const ast::ConcernDecl* pc[] = {&c};
  const ast::ConcernDecl* pac[] = {&a, &c};
  // The key sorts parameters by name, separates them with semicolons and joins each one's values
  // with commas. A parameter without values keeps its name and an empty value.
  EXPECT_EQ(parametersKey(pa), "attempts=3;backoff=exponential");
  EXPECT_TRUE(sameConcernParameters(pa, pb));  // the order of parameters does not count
  EXPECT_EQ(parametersKey(pc), "empty=;none=;value=a,b");
  // The text keeps declaration order and joins words with spaces. Texts of two declarations meet
  // with two spaces between them, as the pac line expects.
  EXPECT_EQ(parametersText(pa), "exponential 3");
  EXPECT_EQ(parametersText(pc), "a b");
  EXPECT_EQ(parametersText(pac), "exponential 3  a b");
  // The value parameter is sought across declarations: a has none, so c's two words come back.
  EXPECT_EQ(concernValueWords(pac).size(), 2u);
  // Lists are the same when their keys are: whatever the order of the
  // parameters, and also where separators inside words make keys meet.
  ast::ConcernDecl joinedWord;
  joinedWord.Parameters = {{"value", {"a,b"}, {}}};
  ast::ConcernDecl twoWords;
  twoWords.Parameters = {{"value", {"a", "b"}, {}}};
  ast::ConcernDecl otherOrder;
  otherOrder.Parameters = {{"value", {"b", "a"}, {}}};
  const ast::ConcernDecl* pj[] = {&joinedWord};
  const ast::ConcernDecl* pt[] = {&twoWords};
  const ast::ConcernDecl* po[] = {&otherOrder};
  // "a,b" as one word and a, b as two words give the same key and so compare the same. Swapping
  // values changes the key; swapping declarations does not.
  EXPECT_TRUE(sameConcernParameters(pj, pt));
  EXPECT_FALSE(sameConcernParameters(pt, po));
  EXPECT_FALSE(sameConcernParameters(pa, pc));
  const ast::ConcernDecl* pca[] = {&c, &a};
  EXPECT_TRUE(sameConcernParameters(pac, pca));
  EXPECT_TRUE(concernValueWords(pa).empty());
}

TEST(AppendUniqueMany, Table) {
  std::vector<std::string> items = {"b", "a"};
  const std::vector<std::string> more = {"a", "", "c"};
  // Starting from b and a: the empty name is skipped, a is already present, c is added, and then
  // the whole list is sorted.
  appendUniqueMany(items, more);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));
  // What the list held stays, empty names and repeats included.
  std::vector<std::string_view> held = {"x", "", "x"};
  const std::vector<std::string_view> add = {"", "a", "x"};
  appendUniqueMany(held, add);
  // Sorting puts the held empty name first; both held x stay, while the added x is skipped.
  EXPECT_EQ(held, (std::vector<std::string_view>{"", "a", "x", "x"}));
}

TEST(JoinedLess, ComparesTheConcatenation) {
  using key = std::vector<std::string_view>;
  // Keys compare by the concatenation of their parts, so ab+c and a+bc are equal and neither is
  // less.
  EXPECT_FALSE(joinedLess(key{"ab", "c"}, key{"a", "bc"}));
  EXPECT_FALSE(joinedLess(key{"a", "bc"}, key{"ab", "c"}));
  EXPECT_TRUE(joinedLess(key{"a", "b"}, key{"ab", "c"}));
  EXPECT_TRUE(joinedLess(key{"aeffect"}, key{"a", "z"}));
  EXPECT_TRUE(joinedLess(key{"ab", "effect"}, key{"a", "effect"}));  // "abeffect" < "aeffect"
  // Two empty parts join to an empty text, which is less than x.
  EXPECT_TRUE(joinedLess(key{"", ""}, key{"", "x"}));
  EXPECT_TRUE(joinedLess(key{"\x7f"}, key{"\x80"}));  // bytes compare unsigned
}

TEST(SortEnvelope, JoinedKeysStablyInShortAndLongLists) {
  // Each pass runs with and without thirty more obligations, so short and long lists must sort
  // alike.
  for (const size_t extra : {size_t{0}, size_t{30}}) {
    ir::EffectivePolicyIR e;
    // Keys "abc"+"effectE", "abd"+..., and ties that keep their order.
    e.Obligations = {{"a", "bd", "effect", "E", {"first"}, {}, {}, {}},
                     {"ab", "c", "effect", "E", {}, {}, {}, {}},
                     {"a", "bd", "effect", "E", {"second"}, {}, {}, {}}};
    for (size_t i = 0; i < extra; ++i) {
      // The extra names run from z30 down to z1, against the order the sort has to produce.
      e.Obligations.push_back({"z" + std::to_string(extra - i), "x", "effect", "E", {}, {}, {}, {}});
    }
    e.Causations = {{"P", "retry", "exhausted", "B", "", "", {}}, {"P", "retry", "exhausted", "A", "", "", {}},
                    {"O", "x", "times_out", "Z", "", "", {}}};
    e.SourceLocations = {{"f", 2, 1}, {"f", 1, 1}};
    sortEnvelope(e);
    ASSERT_EQ(e.Obligations.size(), 3 + extra);
    // Joined keys: ab+c gives abc, which sorts before a+bd, that is abd. The two a+bd rows tie and
    // keep their order.
    EXPECT_EQ(e.Obligations[0].SourcePolicy, "ab");
    EXPECT_EQ(e.Obligations[1].CompilerObligations, std::vector<std::string>{"first"});
    EXPECT_EQ(e.Obligations[2].CompilerObligations, std::vector<std::string>{"second"});
    for (size_t i = 4; i < e.Obligations.size(); ++i) {
      // Appending x mimics the joined key, where the concern x follows the policy. z10x sorts
      // before z1x, though z1 alone sorts before z10.
      EXPECT_LT(e.Obligations[i - 1].SourcePolicy + "x", e.Obligations[i].SourcePolicy + "x");
    }
    // Causations sort with policy O first, then P's two by outcome, A before B.
    EXPECT_EQ(e.Causations[0].Policy + e.Causations[1].Outcome + e.Causations[2].Outcome, "OAB");
    EXPECT_EQ(e.SourceLocations[0].Line, 2);  // never sorted
  }
}

// --- the IR of one capability --------------------------------------------------------

std::string readFile(const std::string& path) {
  // Reads the file as raw bytes; a missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EffectivePolicies, GoldenEnvelopesOfOneCapability) {
  // Golden files are looked up under KIV_SOURCE_DIR, or under the working directory when it is
  // unset.
  const char* dir = std::getenv("KIV_SOURCE_DIR");
  const std::string base = std::string(dir ? dir : ".") + "/tests/golden/ir/";
  const std::string text = readFile(base + "envelopes.kiv");
  // An empty input means the golden model was not found, which stops the test before comparing.
  ASSERT_FALSE(text.empty());
  const Result r = CompileSources({{"envelopes.kiv", text}});
  std::string actual;
  // One JSON line per envelope, in the IR's order.
  for (const auto& e : r.IR.EffectivePolicies) {
    json::Writer w(false);
    ir::writeEffectivePolicy(w, e);
    actual += w.str() + "\n";
  }
  const char* update = std::getenv("KIV_UPDATE_GOLDEN");
  // With KIV_UPDATE_GOLDEN=1 the expected file is written from the current output, and nothing is
  // compared.
  if (update && std::string(update) == "1") {
    std::ofstream(base + "envelopes.json", std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, readFile(base + "envelopes.json")) << "KIV_UPDATE_GOLDEN=1 rewrites it";
}

}  // namespace
}  // namespace kiv::compiler
