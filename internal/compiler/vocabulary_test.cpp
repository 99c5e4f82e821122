/*
 * Pins down the compiler's fixed vocabulary: the builtin type table with the version that
 * introduced each type, the feature-to-version table, policy families, observation types, and the
 * concern table with each concern's allowed families, composition word and enum id. Each lookup is
 * checked to be exact and case-sensitive, so wrong case, trailing spaces, plurals, other
 * separators and the empty string are all rejected. Table sizes are asserted against the expected
 * lists, which turns each positive list into an exhaustive one: a table entry added without
 * updating these tests fails.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "internal/compiler/language_contract.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {
namespace {

// Evaluated at compile time, so isBuiltinType must be usable in a constant expression; the second
// assertion shows that case matters even here.
static_assert(isBuiltinType("Integer"));
static_assert(!isBuiltinType("integer"));

// The order of builtinTypeSpecs is part of the contract: each index must hold the given name and
// version, with Integer last at 1.1 and the other eight at 1.0.
TEST(Vocabulary, BuiltinTypesInOrder) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Text", "1.0"},     {"Boolean", "1.0"}, {"Number", "1.0"}, {"Date", "1.0"},    {"DateTime", "1.0"},
      {"Uuid", "1.0"},     {"Email", "1.0"},   {"Money", "1.0"},  {"Integer", "1.1"},
  };
  // ASSERT rather than EXPECT, so the indexed loop never reads past the end of a shorter table.
  ASSERT_EQ(builtinTypeSpecs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(builtinTypeSpecs[i].name, want[i].first);
    EXPECT_EQ(builtinTypeSpecs[i].introduced, want[i].second);
  }
}

// Only exact spellings match: lowercase, all-caps, a trailing space, a differently cased DateTime
// and a non-builtin name like Order are all false.
TEST(Vocabulary, IsBuiltinTypeIsExactAndCaseSensitive) {
  const struct {
    const char* name;
    bool want;
  } cases[] = {
      {"Integer", true}, {"integer", false}, {"Text", true},      {"TEXT", false}, {"Money", true},
      {"", false},       {"Text ", false},   {"DateTime", true},  {"Datetime", false},
      {"Order", false},  {"Uuid", true},     {"UUID", false},
  };
  // Streaming the name makes a failing case identify itself in the test output.
  for (const auto& c : cases) EXPECT_EQ(isBuiltinType(c.name), c.want) << c.name;
}

TEST(Vocabulary, FeatureTable) {
  const char* features[] = {"Integer",   "measure declarations", "measured numeric types",
                            "numeric field constraints", "enum shapes", "typed enum cases"};
  // Every listed feature, including the type name Integer, maps to 1.1; unknown names, the
  // lowercase spelling and the singular "enum shape" give the empty string rather than an error.
  for (const char* f : features) EXPECT_EQ(featureIntroduced(f), "1.1") << f;
  EXPECT_EQ(featureIntroduced(""), "");
  EXPECT_EQ(featureIntroduced("integer"), "");
  EXPECT_EQ(featureIntroduced("enum shape"), "");
}

TEST(Vocabulary, FamiliesAndObservationTypes) {
  for (const char* f : {"reliability", "availability", "scalability", "performance", "security", "compliance",
                        "governance", "data_protection", "confidence"}) {
    EXPECT_TRUE(isPolicyFamily(f)) << f;
  }
  // Nine names accepted and nine entries means no other family exists.
  EXPECT_EQ(policyFamilies.size(), 9u);
  // Wrong case and a hyphen instead of an underscore are refused, as are a concern name and an
  // observation type.
  for (const char* f : {"", "Reliability", "data-protection", "retry", "count"}) EXPECT_FALSE(isPolicyFamily(f)) << f;

  for (const char* t : {"count", "duration", "violations", "failures", "transitions"}) {
    EXPECT_TRUE(isObservationType(t)) << t;
  }
  EXPECT_EQ(observationTypes.size(), 5u);
  for (const char* t : {"", "Count", "latency", "failure"}) EXPECT_FALSE(isObservationType(t)) << t;
}

TEST(Vocabulary, ConcernTable) {
  const struct {
    const char* concern;
    std::set<std::string> families;
    const char* composition;
  } want[] = {
      {"retry", {"reliability"}, "target-local"},
      {"backoff", {"reliability"}, "target-local"},
      {"timeout", {"reliability"}, "narrow"},
      {"idempotency", {"reliability"}, "narrow"},
      {"compensation", {"reliability"}, "target-local"},
      {"circuit_breaker", {"reliability"}, "target-local"},
      {"degradation", {"availability"}, "narrow"},
      {"fallback", {"availability"}, "target-local"},
      {"dependency_tolerance", {"availability"}, "augment"},
      {"concurrency", {"scalability"}, "narrow"},
      {"rate_limit", {"scalability"}, "narrow"},
      {"queue", {"scalability"}, "narrow"},
      {"backpressure", {"scalability"}, "target-local"},
      {"latency", {"performance"}, "narrow"},
      {"throughput", {"performance"}, "target-local"},
      {"budget", {"performance"}, "narrow"},
      {"authentication", {"security"}, "narrow"},
      {"authorization", {"security"}, "augment"},
      {"classification", {"security"}, "narrow"},
      {"encryption", {"security"}, "narrow"},
      {"audit", {"compliance", "governance"}, "augment"},
      {"retention", {"compliance", "governance", "data_protection"}, "narrow"},
      {"approval", {"compliance", "governance"}, "augment"},
      {"evidence", {"compliance", "governance"}, "augment"},
      {"sensitivity", {"data_protection"}, "narrow"},
      {"masking", {"data_protection"}, "narrow"},
      {"minimization", {"data_protection"}, "narrow"},
      {"deletion", {"data_protection"}, "narrow"},
      {"confidence", {"confidence"}, "narrow"},
  };
  // The count check makes the name-by-name loop cover the whole table.
  ASSERT_EQ(concernSpecs.size(), std::size(want));
  for (const auto& w : want) {
    const concernSpec* spec = findConcernSpec(w.concern);
    // ASSERT stops this case before spec is dereferenced as null.
    ASSERT_NE(spec, nullptr) << w.concern;
    const auto allowed = spec->allowedFamilies();
    // Compared as sets, so the order allowedFamilies returns does not matter.
    EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()), w.families) << w.concern;
    EXPECT_EQ(spec->composition, w.composition) << w.concern;
    for (const auto& family : policyFamilies) {
      // allowsFamily is checked against every family so it agrees with allowedFamilies, e.g.
      // retention allows compliance, governance and data_protection and refuses the other six.
      EXPECT_EQ(spec->allowsFamily(family), w.families.count(std::string(family)) == 1)
          << w.concern << " under " << family;
    }
  }
}

TEST(Vocabulary, ConcernIds) {
  const std::pair<const char*, concernId> want[] = {
      {"retry", concernId::Retry},
      {"backoff", concernId::Backoff},
      {"timeout", concernId::Timeout},
      {"idempotency", concernId::Idempotency},
      {"compensation", concernId::Compensation},
      {"circuit_breaker", concernId::CircuitBreaker},
      {"degradation", concernId::Degradation},
      {"fallback", concernId::Fallback},
      {"dependency_tolerance", concernId::DependencyTolerance},
      {"concurrency", concernId::Concurrency},
      {"rate_limit", concernId::RateLimit},
      {"queue", concernId::Queue},
      {"backpressure", concernId::Backpressure},
      {"latency", concernId::Latency},
      {"throughput", concernId::Throughput},
      {"budget", concernId::Budget},
      {"authentication", concernId::Authentication},
      {"authorization", concernId::Authorization},
      {"classification", concernId::Classification},
      {"encryption", concernId::Encryption},
      {"audit", concernId::Audit},
      {"retention", concernId::Retention},
      {"approval", concernId::Approval},
      {"evidence", concernId::Evidence},
      {"sensitivity", concernId::Sensitivity},
      {"masking", concernId::Masking},
      {"minimization", concernId::Minimization},
      {"deletion", concernId::Deletion},
      {"confidence", concernId::Confidence},
  };
  ASSERT_EQ(std::size(want), concernSpecs.size());
  // Name-to-id and id-to-spec lookups must round-trip: the spec found from concernIdOf(name)
  // carries the same name.
  for (const auto& [name, id] : want) {
    EXPECT_EQ(concernIdOf(name), id) << name;
    ASSERT_NE(concernSpecOf(id), nullptr) << name;
    EXPECT_EQ(concernSpecOf(id)->name, name);
  }
  // Anything not in the table, including a capitalised real concern, maps to concernId::Other,
  // which has no spec.
  for (const char* c : {"", "Retry", "sla"}) EXPECT_EQ(concernIdOf(c), concernId::Other) << c;
  EXPECT_EQ(concernSpecOf(concernId::Other), nullptr);
}

TEST(Vocabulary, UnknownConcern) {
  // Unknown names yield null rather than a near match, so the plural "retries" does not find
  // retry.
  for (const char* c : {"", "Retry", "retries", "sla"}) {
    EXPECT_EQ(findConcernSpec(c), nullptr) << c;
  }
}

}  // namespace
}  // namespace kiv::compiler
