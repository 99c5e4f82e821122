// Deterministic generator of KIV model text for benchmarks: contexts with
// data declarations, policies and capabilities (sections, observations,
// when-branches and lifecycles), with comments and some non-ASCII names. The
// models compile without an error or a warning, as a team's model would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv::bench {

// A small deterministic random source (splitmix64); the same seed gives the
// same text on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform-enough in [0, n); n must be > 0.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // True with the given percentage.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  uint64_t state_;
};

// Writes one model text. Each declaration kind has its own method so the
// generator can grow with the language: add a method and call it from
// context(). Names are numbered from one counter, so texts made by one
// generator (for example the files of one model) never clash.
class ModelGenerator {
 public:
  explicit ModelGenerator(uint32_t seed);

  // Appends whole contexts to `out` until it holds at least `targetBytes`.
  void fill(std::string& out, size_t targetBytes);

  // One file header ("language kiv 1.1" and a comment).
  void fileHeader(std::string& out);
  // One braced context with a random mix of declarations.
  void context(std::string& out);

  void measure(std::string& out);
  void recordShape(std::string& out);
  void enumShape(std::string& out);
  void actor(std::string& out);
  void event(std::string& out);
  void effect(std::string& out);
  // The policies of one context, each written for the targets it is
  // attached to: a guard over whole capabilities, resilience policies over
  // effects, and now and then a confidence, a privacy and an audit policy.
  void policies(std::string& out);
  void capability(std::string& out);
  // A small capability with one outcome caused by `always`.
  void lookup(std::string& out);

 private:
  // A policy of the current context and the when-branch states its
  // concerns can produce ("denies", "open", "times_out", ...).
  struct PolicyInfo {
    std::string name;
    std::vector<std::string> states;
  };
  // A capability of the current context that a later lifecycle may wait on.
  struct CapabilityInfo {
    std::string name;
    std::string emits;  // the event it emits
  };
  // What the lifecycle of a capability may refer to.
  struct Owner {
    std::string name;
    std::string decider;  // a role of its actors block or an actor
    std::string emits;    // the event it emits
  };
  // Names declared in the current context, used by later references.
  struct Scope {
    std::string context;
    std::vector<std::string> shapes;
    std::vector<std::string> actors;
    std::vector<std::string> events;
    std::vector<std::string> effects;
    std::vector<CapabilityInfo> capabilities;
    std::vector<std::string> measures;
    std::vector<std::string> imported;   // qualified shapes of the contexts depended on
    std::string publicShape;             // a shape other contexts may name
    PolicyInfo guard;                    // applies to capabilities
    std::vector<PolicyInfo> resilience;  // governs effects: retry, idempotency, timeout
    PolicyInfo confidence;               // empty name when the context has none
    PolicyInfo privacy;                  // governs outcomes and events
    PolicyInfo audit;                    // applies to lifecycles
  };
  struct ContextInfo {
    std::string name;
    std::string shape;  // one shape of it, for references from dependents
  };

  std::string fresh(const char* stem);
  std::string fieldType();
  void line(std::string& out, const std::string& text);
  void open(std::string& out, const std::string& text);
  void close(std::string& out);
  void comment(std::string& out);
  void field(std::string& out);
  void guardPolicy(std::string& out);
  void resiliencePolicy(std::string& out);
  void confidencePolicy(std::string& out);
  void privacyPolicy(std::string& out);
  void auditPolicy(std::string& out);
  void lifecycle(std::string& out, const Owner& owner);

  Rng rng_;
  uint64_t counter_ = 0;
  int indent_ = 0;
  Scope scope_;
  std::vector<ContextInfo> contexts_;
};

// A model of at least `targetBytes` bytes (one file's text).
std::string generateModel(size_t targetBytes, uint32_t seed = 1);

// A model of about `targetBytes` bytes in total, split over `fileCount`
// files: (relative path, text) pairs such as ("model/part_0001.kiv", ...).
std::vector<std::pair<std::string, std::string>> generateModelFiles(size_t targetBytes, size_t fileCount,
                                                                    uint32_t seed = 1);

}  // namespace kiv::bench
