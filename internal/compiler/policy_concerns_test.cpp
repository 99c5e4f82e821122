// The checks of policy concerns and their values, and of the confidence
// threshold: each fixture is one policy, compared finding for finding.
#include <gtest/gtest.h>

#include <string>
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

// The findings of one source as "CODE line:column [node] message" lines;
// every one must be an error unless it says otherwise.
std::vector<std::string> findings(const std::string& text) {
  // Collects every diagnostic from checking a single file named p.kiv, so expected positions read
  // as p.kiv line:column.
  std::vector<std::string> out;
  for (const diagnostic::View d : CheckSources({{"p.kiv", text}}).Diagnostics) {
    // Node is the name the finding is attached to: the concern, the parameter or the policy P.
    std::string line = std::string(d.Code) + " " + std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) +
                       " [" + std::string(d.Node) + "] " + std::string(d.Message);
    // Errors carry no prefix, so an expected line without one also asserts the severity.
    if (d.Severity != "error") line = std::string(d.Severity) + " " + line;
    out.push_back(std::move(line));
  }
  return out;
}

// A policy P whose body starts on line 3.
std::string policy(const std::string& body) { return "language kiv 1.1\npolicy P {\n" + body + "}\n"; }

// One concern line in a block of the family: the concern stands at 4:5.
std::string inFamily(const std::string& family, const std::string& concern) {
  return policy("  " + family + " {\n    " + concern + "\n  }\n");
}

// One fixture: a label printed on failure, the full source, and the exact list of expected
// findings.
struct Case {
  std::string name;
  std::string source;
  // Findings in their expected order; an empty list means no finding at all is allowed.
  std::vector<std::string> want;
};

void run(const std::vector<Case>& cases) {
  // Compares whole vectors, so a missing, extra or reordered finding fails the case. The label and
  // source are streamed to identify which case failed.
  for (const Case& c : cases) EXPECT_EQ(findings(c.source), c.want) << c.name << "\n" << c.source;
}

// Covers the (family, name) conflict key, unknown names and family placement.
TEST(PolicyConcerns, RepeatsUnknownAndWrongFamilies) {
  // Same retention under compliance and governance: no conflict. Timeout after the reliability
  // block: falls into reliability, conflicts at 6:3. Wrong-family concern: no value findings.
  // Unknown family custom: the policy gets a family finding at 2:1, and the concern is still
  // value-checked.
  run({
      {"every repetition cites the first",
       policy("  reliability {\n    timeout 30s\n    timeout 45s\n    timeout 60s\n  }\n"),
       {"KIV_SEM_POLICY_CONCERN_CONFLICT 5:5 [timeout] conflicting concern timeout; first declared at p.kiv:4:5",
        "KIV_SEM_POLICY_CONCERN_CONFLICT 6:5 [timeout] conflicting concern timeout; first declared at p.kiv:4:5"}},
      {"the same concern in two families",
       policy("  compliance {\n    retention 7 years\n  }\n  governance {\n    retention 7 years\n  }\n"),
       {}},
      {"a repetition still has its value checked",
       policy("  reliability {\n    timeout 30s\n    timeout soon\n  }\n"),
       {"KIV_SEM_POLICY_CONCERN_CONFLICT 5:5 [timeout] conflicting concern timeout; first declared at p.kiv:4:5",
        "KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:5 [timeout] timeout must be a positive duration"}},
      {"outside a block the concern takes the family named last",
       policy("  reliability {\n    timeout 30s\n  }\n  timeout 45s\n"),
       {"KIV_SEM_POLICY_CONCERN_CONFLICT 6:3 [timeout] conflicting concern timeout; first declared at p.kiv:4:5"}},
      {"an unknown concern: its parameters are not looked at", inFamily("reliability", "frobnicate { x 1 }"),
       {"KIV_SEM_POLICY_CONCERN_UNKNOWN 4:5 [frobnicate] unknown policy concern"}},
      {"a security concern under reliability: no value findings", inFamily("reliability", "authentication maybe"),
       {"KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 4:5 [authentication] concern used under wrong policy family"}},
      {"audit belongs to compliance and governance only", inFamily("data_protection", "audit required"),
       {"KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 4:5 [audit] concern used under wrong policy family"}},
      {"retention under data_protection", inFamily("data_protection", "retention 30 days"), {}},
      {"an unknown family makes no concern wrong", inFamily("custom", "authentication maybe"),
       {"KIV_SEM_POLICY_FAMILY_UNKNOWN 2:1 [P] unknown policy family custom",
        "KIV_SEM_POLICY_CONCERN_VALUE_INVALID 4:5 [authentication] authentication value must be valid"}},
  });
}

// Covers retry's required attempts, its optional backoff parameter, and the rule that a backoff
// concern needs some retry in the policy.
TEST(PolicyConcerns, RetryAndBackoff) {
  // Places retry at 4:5 and its parameter lines from 5:7 on.
  auto retryBlock = [](const std::string& lines) {
    return policy("  reliability {\n    retry {\n" + lines + "    }\n  }\n");
  };
  // Expected lists follow source position, not check order: the backoff missing-retry finding,
  // produced after the loop, still precedes the 5:5 conflict. Bad attempts and a bare backoff line
  // both print as VALUE_INVALID, each with its own message. "retry 3" puts its word under an
  // unsupported value parameter and leaves attempts missing.
  run({
      {"retry without parameters", inFamily("reliability", "retry"),
       {"KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 4:5 [retry] retry requires attempts"}},
      {"retry on one line", inFamily("reliability", "retry 3"),
       {"KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 4:5 [retry] retry requires attempts",
        "KIV_SEM_POLICY_CONCERN_UNSUPPORTED 4:5 [value] unsupported concern parameter"}},
      {"attempts 0", retryBlock("      attempts 0\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"attempts with two words", retryBlock("      attempts 3 4\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"attempts without a word", retryBlock("      attempts\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"attempts 3.0", retryBlock("      attempts 3.0\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"attempts and a strategy on one line", retryBlock("      attempts 3 backoff exponential\n"), {}},
      {"attempts -3", retryBlock("      attempts -3\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"attempts 03", retryBlock("      attempts 03\n"), {}},
      {"the largest attempts", retryBlock("      attempts 9223372036854775807\n"), {}},
      {"one more than the largest attempts", retryBlock("      attempts 9223372036854775808\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer"}},
      {"a backoff line without a word, checked whatever attempts found",
       retryBlock("      attempts 0\n      backoff\n"),
       {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 5:7 [attempts] retry attempts must be a positive integer",
        "KIV_SEM_POLICY_CONCERN_VALUE_INVALID 6:7 [backoff] backoff requires a strategy"}},
      {"a parameter retry does not take", retryBlock("      attempts 3\n      jitter full\n"),
       {"KIV_SEM_POLICY_CONCERN_UNSUPPORTED 6:7 [jitter] unsupported concern parameter"}},
      {"backoff without retry", inFamily("reliability", "backoff exponential"),
       {"KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 4:5 [backoff] backoff requires retry"}},
      {"only the first backoff is cited",
       policy("  reliability {\n    backoff exponential\n    backoff linear\n  }\n"),
       {"KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 4:5 [backoff] backoff requires retry",
        "KIV_SEM_POLICY_CONCERN_CONFLICT 5:5 [backoff] conflicting concern backoff; first declared at p.kiv:4:5"}},
      {"a retry in another family satisfies backoff",
       policy("  reliability {\n    backoff exponential\n  }\n  availability {\n    retry { attempts 3 }\n  }\n"),
       {"KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 7:5 [retry] concern used under wrong policy family"}},
      {"backoff with two words",
       policy("  reliability {\n    retry { attempts 3 }\n    backoff slow then fast\n  }\n"),
       {"KIV_SEM_POLICY_CONCERN_MALFORMED 5:5 [backoff] backoff requires a strategy"}},
  });
}

// Covers positive durations as timeout and budget see them, written as one word or two.
TEST(PolicyConcerns, Durations) {
  // The duration kind prints under the VALUE_INVALID code with this message.
  const std::string invalid = "KIV_SEM_POLICY_CONCERN_VALUE_INVALID 4:5 [timeout] timeout must be a positive duration";
  std::vector<Case> cases;
  // Every accepted unit, both attached to the number and as its own word.
  for (const std::string unit : {"d", "h", "m", "s", "ms", "day", "days", "hour", "hours", "minute", "minutes",
                                 "second", "seconds", "millisecond", "milliseconds"}) {
    cases.push_back({"one word " + unit, inFamily("reliability", "timeout 5" + unit), {}});
    cases.push_back({"two words " + unit, inFamily("reliability", "timeout 5 " + unit), {}});
  }
  // Leading zeros are accepted, and the largest accepted count appears with both unit forms.
  for (const std::string valid :
       {"30s", "30 s", "2 hours", "1day", "0030s", "007 s", "9223372036854775807s", "9223372036854775807 ms"}) {
    cases.push_back({valid, inFamily("reliability", "timeout " + valid), {}});
  }
  // Rejected forms: no unit, zero, an upper-case unit, a fraction, a sign, an unknown unit, a
  // trailing word, a word for the number, counts one past the bound or far beyond it, and an
  // underscore inside the digits.
  for (const std::string bad : {"30", "0s", "0 s", "30S", "1.5s", "-5 s", "-5s", "s", "30 fortnights",
                                "30 s later", "thirty seconds", "9223372036854775808s", "9223372036854775808 s",
                                "99999999999999999999999999ms", "-9223372036854775808 s", "30 S", "5_0s"}) {
    cases.push_back({bad, inFamily("reliability", "timeout " + bad), {invalid}});
  }
  // A bare timeout has no value, so valueWords is empty and the duration check fails.
  cases.push_back({"timeout without words", inFamily("reliability", "timeout"), {invalid}});
  // A block whose value parameter holds the duration is read like the one-line form.
  cases.push_back({"timeout as a block with value", policy("  reliability {\n    timeout {\n      value 30s\n    }\n  }\n"),
                   {}});
  // Without a value parameter, the duration check fails at the concern (4:5) and limit is rejected
  // as a parameter (5:7).
  cases.push_back({"timeout as a block without value",
                   policy("  reliability {\n    timeout {\n      limit 30s\n    }\n  }\n"),
                   {invalid, "KIV_SEM_POLICY_CONCERN_UNSUPPORTED 5:7 [limit] unsupported concern parameter"}});
  // budget shares the timeout check, so it also rejects 0ms.
  cases.push_back({"budget", inFamily("performance", "budget 2s"), {}});
  cases.push_back({"budget 0ms", inFamily("performance", "budget 0ms"),
                   {"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 4:5 [budget] budget must be a positive duration"}});
  run(cases);
}

// Covers the word forms of service targets, rate limits, counts, retention and the enumerated
// values.
TEST(PolicyConcerns, ValueForms) {
  // Builds one VALUE_INVALID finding at the concern's 4:5; the target, rate-limit and retention
  // kinds also print under this code.
  auto bad = [](const std::string& node, const std::string& message) {
    return std::vector<std::string>{"KIV_SEM_POLICY_CONCERN_VALUE_INVALID 4:5 [" + node + "] " + message};
  };
  const auto latency = bad("latency", "latency target must be valid");
  const auto throughput = bad("throughput", "throughput target must be valid");
  const auto rateLimit = bad("rate_limit", "rate_limit must be positive and use 'per <unit>'");
  const auto concurrency = bad("concurrency", "concurrency must be positive");
  const auto retention = bad("retention", "retention period must be valid");
  // Latency fails on "200 ms" only because that makes four words, and fails on zero. Throughput
  // and rate_limit accept any unit word after per. Enumerated values are case-sensitive. Fallback
  // takes any single word such as Declined. Backpressure reports a missing word as PARAM_REQUIRED
  // rather than MALFORMED.
  run({
      {"latency", inFamily("performance", "latency p99 under 200ms"), {}},
      {"latency with any first word", inFamily("performance", "latency anything under 2s"), {}},
      {"latency of a number alone", inFamily("performance", "latency p99 under 200"), latency},
      {"latency in four words", inFamily("performance", "latency p99 under 200 ms"), latency},
      {"latency below", inFamily("performance", "latency p99 below 200ms"), latency},
      {"latency with a sign", inFamily("performance", "latency < 200ms"), latency},
      {"latency of zero", inFamily("performance", "latency p50 under 0ms"), latency},
      {"throughput", inFamily("performance", "throughput above 100 per second"), {}},
      {"throughput per anything", inFamily("performance", "throughput above 100 per request"), {}},
      {"throughput of zero", inFamily("performance", "throughput above 0 per second"), throughput},
      {"throughput without per", inFamily("performance", "throughput above 100 second"), throughput},
      {"throughput below", inFamily("performance", "throughput below 100 per second"), throughput},
      {"rate_limit", inFamily("scalability", "rate_limit 100 per minute"), {}},
      {"rate_limit per request", inFamily("scalability", "rate_limit 100 per request"), {}},
      {"rate_limit without per", inFamily("scalability", "rate_limit 100 minute"), rateLimit},
      {"rate_limit negative", inFamily("scalability", "rate_limit -1 per minute"), rateLimit},
      {"rate_limit without a unit", inFamily("scalability", "rate_limit 100 per"), rateLimit},
      {"concurrency", inFamily("scalability", "concurrency 10"), {}},
      {"concurrency 0", inFamily("scalability", "concurrency 0"), concurrency},
      {"concurrency ten", inFamily("scalability", "concurrency ten"), concurrency},
      {"concurrency without a word", inFamily("scalability", "concurrency"), concurrency},
      {"retention", inFamily("compliance", "retention 7 years"), {}},
      {"retention in months", inFamily("governance", "retention 1 month"), {}},
      {"retention in weeks", inFamily("compliance", "retention 7 weeks"), retention},
      {"retention in words", inFamily("compliance", "retention seven years"), retention},
      {"retention in one word", inFamily("compliance", "retention 7years"), retention},
      {"queue", inFamily("scalability", "queue allowed"), {}},
      {"queue maybe", inFamily("scalability", "queue maybe"), bad("queue", "queue must be allowed or forbidden")},
      {"degradation", inFamily("availability", "degradation forbidden"), {}},
      {"degradation required", inFamily("availability", "degradation required"),
       bad("degradation", "degradation must be allowed or forbidden")},
      {"sensitivity", inFamily("data_protection", "sensitivity special_category"), {}},
      {"sensitivity secret", inFamily("data_protection", "sensitivity secret"),
       bad("sensitivity", "sensitivity value must be valid")},
      {"classification", inFamily("security", "classification restricted"), {}},
      {"classification with a capital", inFamily("security", "classification Confidential"),
       bad("classification", "classification value must be valid")},
      {"encryption yes", inFamily("security", "encryption yes"), bad("encryption", "encryption value must be valid")},
      {"encryption in two words", inFamily("security", "encryption required always"),
       bad("encryption", "encryption value must be valid")},
      {"dependency_tolerance", inFamily("availability", "dependency_tolerance allowed"), {}},
      {"deletion", inFamily("data_protection", "deletion Required"), bad("deletion", "deletion value must be valid")},
      {"fallback", inFamily("availability", "fallback Declined"), {}},
      {"fallback with two words", inFamily("availability", "fallback Declined Later"),
       {"KIV_SEM_POLICY_CONCERN_MALFORMED 4:5 [fallback] fallback requires an outcome name"}},
      {"backpressure", inFamily("scalability", "backpressure drop"), {}},
      {"backpressure without a word", inFamily("scalability", "backpressure"),
       {"KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 4:5 [backpressure] backpressure requires a strategy"}},
      {"compensation in several words", inFamily("reliability", "compensation refund the payment"), {}},
      {"compensation without a word", inFamily("reliability", "compensation"),
       {"KIV_SEM_POLICY_CONCERN_MALFORMED 4:5 [compensation] compensation requires a value"}},
  });
}

// Covers circuit_breaker's two required parameters and its own family rule.
TEST(PolicyConcerns, CircuitBreaker) {
  // The opens and resets kinds print as PARAM_REQUIRED, placed at the concern's span rather than
  // the parameter's.
  const std::string opens =
      "KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 5:5 [circuit_breaker] circuit_breaker requires opens after <positive "
      "integer> failures";
  const std::string resets =
      "KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 5:5 [circuit_breaker] circuit_breaker requires resets after <positive "
      "duration>";
  // The circuit_breaker stands at 5:5, in a block of the family.
  auto breaker = [](const std::string& family, const std::string& params) {
    return policy("  " + family + " {\n    # a breaker\n    circuit_breaker {\n" + params + "    }\n  }\n");
  };
  // "30 s" fails for resets, though timeout accepts it, since resets needs exactly two words. The
  // block decides: a breaker in reliability after availability is fine. A known other family gets
  // the general message; an unknown family or none gets the breaker's own. Without a block, the
  // line's words form a value parameter, so opens and resets count as missing.
  run({
      {"valid", breaker("reliability", "      opens after 5 failures resets after 30s\n"), {}},
      {"valid on two lines", breaker("reliability", "      opens after 5 failures\n      resets after 1m\n"), {}},
      {"resets after a number alone", breaker("reliability", "      opens after 5 failures resets after 2\n"),
       {resets}},
      {"resets in two words", breaker("reliability", "      opens after 5 failures resets after 30 s\n"), {resets}},
      {"opens after zero", breaker("reliability", "      opens after 0 failures resets after 30s\n"), {opens}},
      {"opens before", breaker("reliability", "      opens before 5 failures resets after 30s\n"), {opens}},
      {"opens without failures", breaker("reliability", "      opens after 5\n      resets after 1m\n"), {opens}},
      {"no parameters", breaker("reliability", ""), {opens, resets}},
      {"another parameter",
       breaker("reliability", "      opens after 5 failures resets after 30s\n      window 10s\n"),
       {"KIV_SEM_POLICY_CONCERN_UNSUPPORTED 7:7 [window] unsupported concern parameter"}},
      {"in the reliability block of a policy that names availability first",
       policy("  availability {\n    degradation allowed\n  }\n  reliability {\n    circuit_breaker {\n"
              "      opens after 5 failures resets after 30s\n    }\n  }\n"),
       {}},
      {"under another known family", breaker("availability", "      opens after 5 failures resets after 30s\n"),
       {"KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 5:5 [circuit_breaker] concern used under wrong policy family"}},
      {"under an unknown family", breaker("custom", "      opens after 5 failures resets after 30s\n"),
       {"KIV_SEM_POLICY_FAMILY_UNKNOWN 2:1 [P] unknown policy family custom",
        "KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 5:5 [circuit_breaker] circuit_breaker is valid only under reliability"}},
      {"in a policy without a family", policy("\n\n  circuit_breaker opens after 5 failures\n"),
       {"KIV_SEM_POLICY_FAMILY_REQUIRED 2:1 [P] policy must declare a family",
        "KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 5:3 [circuit_breaker] circuit_breaker requires opens after <positive "
        "integer> failures",
        "KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED 5:3 [circuit_breaker] circuit_breaker requires resets after <positive "
        "duration>",
        "KIV_SEM_POLICY_CONCERN_UNSUPPORTED 5:3 [value] unsupported concern parameter",
        "KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 5:3 [circuit_breaker] circuit_breaker is valid only under reliability"}},
  });
}

// Covers the policy-level threshold reading and the concern-level threshold parameter of
// confidence policies.
TEST(PolicyConcerns, ConfidenceThreshold) {
  // Writes the kind and the threshold shorthand, with the threshold line at 4:3.
  auto threshold = [](const std::string& words) { return policy("  kind confidence\n  threshold " + words + "\n"); };
  // One finding at the threshold's 4:3, with the written word as the node.
  auto at = [](const std::string& code, const std::string& node, const std::string& message) {
    return std::vector<std::string>{code + " 4:3 [" + node + "] " + message};
  };
  std::vector<Case> cases;
  // Only words the lexer gives can be written: no "+", and "-" only before
  // a digit; the reader's other forms are covered below.
  for (const std::string valid :
       {"0", "1", "0.75", "1.0", "0.000001", "0.0000001", "1E0", "0x1p0", "0x.8p0", "0.2_5", "-0", "000.5",
        "0.99999999999999999999", "0.00000000000000000000000000000000000000000000000000000000000000000000001"}) {
    cases.push_back({valid, threshold(valid), {}});
  }
  // Anything over 1, including the infinities in any case, is above the maximum rather than not
  // numeric.
  for (const std::string high : {"1.5", "Inf", "inf", "INFINITY", "1.0000001", "2", "0x1p1", "1e308", "0_5"}) {
    cases.push_back({high, threshold(high),
                     at("KIV_SEM_CONFIDENCE_THRESHOLD_ABOVE_MAX", high, "confidence threshold must be <= 1")});
  }
  // Negative values, however small, are below the minimum; -0 in the accepted list is not.
  for (const std::string low : {"-0.1", "-1", "-0.0000001", "-1e308"}) {
    cases.push_back({low, threshold(low),
                     at("KIV_SEM_CONFIDENCE_THRESHOLD_BELOW_MIN", low, "confidence threshold must be >= 0")});
  }
  // Not numeric: plain words, NaN, values too large for a double, hexadecimal without a p exponent
  // or with an empty one, a bare e, underscores not between digits, and repeated points.
  for (const std::string nan :
       {"high", "NaN", "nan", "1e400", "-1e400", "1..0", "0x1", "0x1p", "1e", "_1", "1_", "1__0", "Infinite", "0.5.5"}) {
    cases.push_back({nan, threshold(nan),
                     at("KIV_SEM_CONFIDENCE_THRESHOLD_NOT_NUMERIC", nan, "confidence threshold must be numeric")});
  }
  // Only the first word is the threshold.
  cases.push_back({"two words", threshold("0.5 2"),
                   {"KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 4:3 [confidence] confidence policy must declare threshold"}});
  // With no threshold at all, only the policy-level finding appears, at the policy's 2:1 with node
  // P. In the two-word case just before, the policy reads 0.5 and only the concern's one-word rule
  // fails.
  cases.push_back({"no threshold", policy("  kind confidence\n"),
                   {"KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 2:1 [P] confidence policy must declare threshold"}});
  // A threshold line without a word gives both findings: the policy's threshold is empty and the
  // concern's threshold parameter has no word.
  cases.push_back({"the shorthand without a word", policy("  kind confidence\n  threshold\n"),
                   {"KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 2:1 [P] confidence policy must declare threshold",
                    "KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 4:3 [confidence] confidence policy must declare threshold"}});
  // A confidence block holding the threshold satisfies both the policy and the concern check.
  cases.push_back({"a confidence block", policy("  confidence {\n    threshold 0.8\n  }\n"), {}});
  // A confidence concern with no threshold parameter leaves both the policy and the concern
  // without one, so both findings appear.
  cases.push_back({"a confidence concern without a threshold", policy("  confidence {\n    confidence\n  }\n"),
                   {"KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 2:1 [P] confidence policy must declare threshold",
                    "KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 4:5 [confidence] confidence policy must declare threshold"}});
  // Only a confidence policy has its threshold read.
  cases.push_back({"a confidence concern under reliability",
                   policy("  reliability {\n    confidence { threshold 7 }\n  }\n"),
                   {"KIV_SEM_POLICY_CONCERN_WRONG_FAMILY 4:5 [confidence] concern used under wrong policy family"}});
  run(cases);
}

// The threshold is written as the shortest number that reads back exactly.
TEST(PolicyConcerns, ThresholdInTheIR) {
  // Holds the threshold text and the JSON text expected after "threshold":, where an empty json
  // means the key must be absent.
  struct Written {
    std::string threshold;
    std::string json;  // empty: left out
  };
  // 0.0000001 is written 1e-7 while 0.000001 stays decimal. 0.10 and 0.1E1 lose their extra
  // digits. 0x.4p0 becomes 0.25. An out-of-range or non-numeric threshold leaves the key out.
  for (const Written& w : std::vector<Written>{{"1", "1"},
                                               {"1.0", "1"},
                                               {"0.000001", "0.000001"},
                                               {"0.0000001", "1e-7"},
                                               {"0.00000000000000000000000000001", "1e-29"},
                                               {"0.1E1", "1"},
                                               {"0.75", "0.75"},
                                               {"0.10", "0.1"},
                                               {"0x.4p0", "0.25"},
                                               {"1.5", ""},
                                               {"NaN", ""},
                                               {"high", ""}}) {
    // Compiles rather than only checks, so the threshold reaches the IR.
    const Result r = CompileSources({{"p.kiv", policy("  kind confidence\n  threshold " + w.threshold + "\n")}});
    const std::string json = ir::WriteJSON(r.IR, false);
    const size_t at = json.find("\"threshold\":");
    // A threshold that fails to read must leave no key at all.
    if (w.json.empty()) {
      EXPECT_EQ(at, std::string::npos) << w.threshold;
      continue;
    }
    // ASSERT ends the test here, so a missing key never leads to a substring taken from npos.
    ASSERT_NE(at, std::string::npos) << w.threshold;
    // The written number runs from just after the key up to the next comma or closing brace.
    const size_t start = at + std::string("\"threshold\":").size();
    EXPECT_EQ(json.substr(start, json.find_first_of(",}", start) - start), w.json) << w.threshold;
  }
}

// The threshold reader itself, with the forms no source word can take.
TEST(ConfidenceThreshold, Reading) {
  // Holds the text, the expected reading, and a value checked only when the reading is Valid.
  struct Case {
    std::string text;
    thresholdReading reading;
    double value;
  };
  // Lexer-impossible forms: leading plus, empty or padded text, a comma. Underflow reads as Valid
  // zero for either sign; -1e-300 stays below the minimum. Overflow past the largest double is not
  // numeric, while the infinities are out of range.
  for (const Case& c : std::vector<Case>{{"+0.5", thresholdReading::Valid, 0.5},
                                         {"1e-7", thresholdReading::Valid, 1e-7},
                                         {"1e-400", thresholdReading::Valid, 0},
                                         {"-1e-400", thresholdReading::Valid, 0},
                                         {"+Infinity", thresholdReading::AboveMax, 0},
                                         {"-Inf", thresholdReading::BelowMin, 0},
                                         {"-1e-300", thresholdReading::BelowMin, 0},
                                         {"1e309", thresholdReading::NotNumeric, 0},
                                         {"-nan", thresholdReading::NotNumeric, 0},
                                         {"+NaN", thresholdReading::NotNumeric, 0},
                                         {"", thresholdReading::NotNumeric, 0},
                                         {" 0.5", thresholdReading::NotNumeric, 0},
                                         {"0,5", thresholdReading::NotNumeric, 0}}) {
    const thresholdValue t = readConfidenceThreshold(c.text);
    EXPECT_EQ(t.Reading, c.reading) << c.text;
    // Doubles are compared exactly; -1e-400 passes against 0 because negative zero compares equal
    // to zero.
    if (c.reading == thresholdReading::Valid) {
      EXPECT_EQ(t.Value, c.value) << c.text;
    }
  }
}

TEST(PositiveDuration, Words) {
  // Calls positiveDuration directly with word lists, reaching forms such as a leading plus that no
  // source word can take.
  auto duration = [](std::vector<ast::Text> words) { return positiveDuration(words); };
  EXPECT_TRUE(duration({"30s"}));
  EXPECT_TRUE(duration({"250ms"}));
  EXPECT_TRUE(duration({"2days"}));
  EXPECT_TRUE(duration({"30", "s"}));
  // A leading plus is accepted.
  EXPECT_TRUE(duration({"+5", "minutes"}));
  EXPECT_TRUE(duration({"9223372036854775807milliseconds"}));
  // One past the largest accepted count fails, here with the long unit name.
  EXPECT_FALSE(duration({"9223372036854775808milliseconds"}));
  EXPECT_FALSE(duration({}));
  EXPECT_FALSE(duration({"30"}));
  // More than two words fail.
  EXPECT_FALSE(duration({"30", "s", "s"}));
  EXPECT_FALSE(duration({"0", "s"}));
  // An empty unit word is not a unit.
  EXPECT_FALSE(duration({"30", ""}));
  EXPECT_FALSE(duration({""}));
  EXPECT_FALSE(duration({"ms"}));
  // sec is not among the accepted units.
  EXPECT_FALSE(duration({"30sec"}));
}

}  // namespace
}  // namespace kiv::compiler
