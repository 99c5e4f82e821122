/*
 * Writes pseudo-random model text for benchmarks, decided only by the seed and the target size.
 * ModelGenerator appends whole contexts until the output reaches the target. Within a context,
 * each declaration is recorded in scope_ after it is written, so later declarations refer only to
 * names already declared. contexts_ keeps finished contexts so that a later one can depend on
 * them. indent_ is shared by line, open and close, so each open must be paired with exactly one
 * close.
 */
#include "tests/support/model_gen.h"

#include <algorithm>

namespace kiv::bench {

namespace {

// The types a field falls back to when it draws neither an imported type nor a shape of its
// context.
const std::vector<std::string> kBuiltinTypes = {"Text", "Boolean", "Number", "Date",  "DateTime",
                                                "Uuid", "Email",   "Money",  "Integer"};
// Stems are joined to a number drawn by rng_.below(50), so field names are not guaranteed to be
// unique within a shape.
const std::vector<std::string> kFieldStems = {"id",    "amount", "name",  "createdAt", "status", "total",
                                              "größe", "Ωmega",  "email", "count",     "note",   "owner_ref"};
const std::vector<std::string> kActorKinds = {"human", "system", "agent", "scheduled_process"};
const std::vector<std::string> kEffectKinds = {"invocation", "persistence", "notification", "tool"};
// The families a guard policy draws from. Data protection and governance are
// left to the privacy and audit policies, and reliability holds only an
// overall timeout here: the effects' own resilience policies narrow it.
const std::vector<std::string> kGuardFamilies = {"security",    "compliance",   "performance",
                                                 "scalability", "availability", "reliability"};
const std::vector<std::string> kClassifications = {"internal", "confidential", "restricted"};
const std::vector<std::string> kSensitivities = {"personal", "sensitive", "special_category"};
const std::vector<std::string> kBackoffs = {"exponential", "linear", "constant"};
// Comment lines include a bare "#" and non-ASCII punctuation and letters.
const std::vector<std::string> kComments = {
    "# Generated model text for benchmarks.",
    "// Declarations below belong to the enclosing context.",
    "# Größe und Ωmega: non-ASCII letters in comments, too — “quoted”, (parens), commas; all fine.",
    "// TODO: review the limits with the team @ops",
    "#",
};
// Each begins with two spaces because it is appended to a field's text on the same line.
const std::vector<std::string> kTrailingComments = {"  # required by the ledger", "  // see the runbook",
                                                    "  # größer als null"};

}  // namespace

// Adds a fixed constant to state_ and then mixes the sum with shifts and multiplications, so a
// given seed always yields the same sequence.
uint64_t Rng::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

ModelGenerator::ModelGenerator(uint32_t seed) : rng_(seed) {}

// counter_ is shared by every stem and is incremented before use, so no two generated names repeat
// a number: the first call fresh("Sales") gives "Sales1", and a following fresh("Latency") gives
// "Latency2".
std::string ModelGenerator::fresh(const char* stem) { return std::string(stem) + std::to_string(++counter_); }

// Indents two spaces per level, even for an empty text, so a blank line written at level 1 is two
// spaces and a newline.
void ModelGenerator::line(std::string& out, const std::string& text) {
  out.append(static_cast<size_t>(indent_) * 2, ' ');
  out += text;
  out += '\n';
}

// The header is written at the current level, and everything after it one level deeper.
void ModelGenerator::open(std::string& out, const std::string& text) {
  line(out, text);
  ++indent_;
}

// Steps back out before writing, so the closing brace lines up with the line that open wrote.
void ModelGenerator::close(std::string& out) {
  --indent_;
  line(out, "}");
}

void ModelGenerator::comment(std::string& out) { line(out, rng_.pick(kComments)); }

// The checks run in a fixed order (imported type, list of a shape, shape, nested list, built-in),
// and each returns at once. Only shapes already declared in this context can be drawn.
std::string ModelGenerator::fieldType() {
  if (!scope_.imported.empty() && rng_.chance(10)) return rng_.pick(scope_.imported);
  if (!scope_.shapes.empty() && rng_.chance(15)) return "List<" + rng_.pick(scope_.shapes) + ">";
  if (!scope_.shapes.empty() && rng_.chance(10)) return rng_.pick(scope_.shapes);
  if (rng_.chance(3)) return "List<List<Text>>";
  return rng_.pick(kBuiltinTypes);
}

void ModelGenerator::field(std::string& out) {
  const std::string type = fieldType();
  std::string text = rng_.pick(kFieldStems) + std::to_string(rng_.below(50)) + ": " + type;
  if (rng_.chance(40)) text += " required";
  // Numeric fields may carry a valid range and a default inside it.
  if (type == "Integer" || type == "Number") {
    // min is below 10 and max is at least 100, so min + rng_.below(90) stays below 99. A default
    // therefore lies inside both bounds even when both are written. With min 3 and a draw of 40, a
    // Number gets "default 43.5".
    const size_t min = rng_.below(10);
    const size_t max = 100 + rng_.below(100000);
    if (rng_.chance(20)) text += " min " + std::to_string(min);
    if (rng_.chance(20)) text += " max " + std::to_string(max);
    if (rng_.chance(10)) text += " default " + std::to_string(min + rng_.below(90)) + (type == "Number" ? ".5" : "");
  }
  if (rng_.chance(10)) text += rng_.pick(kTrailingComments);
  line(out, text);
}

void ModelGenerator::fileHeader(std::string& out) {
  line(out, "# KIV model generated for benchmarks");
  line(out, "language kiv 1.1");
  line(out, "");
}

void ModelGenerator::measure(std::string& out) {
  std::string name = fresh("Latency");
  scope_.measures.push_back(name);
  line(out, "measure " + name);
}

void ModelGenerator::recordShape(std::string& out) {
  // A record shape may be private only once the context has a public one. The first record shape
  // is therefore always public and becomes publicShape, the shape that depending contexts import.
  std::string name = fresh(rng_.chance(10) ? "Größe" : "Order");
  const bool isPrivate = !scope_.publicShape.empty() && rng_.chance(10);
  if (!isPrivate && scope_.publicShape.empty()) scope_.publicShape = name;
  open(out, std::string(isPrivate ? "private " : "") + "shape " + name + " {");
  size_t fields = 2 + rng_.below(6);
  for (size_t i = 0; i < fields; ++i) field(out);
  close(out);
  // The shape is recorded only after its fields are written, so none of its own fields can name
  // it.
  scope_.shapes.push_back(name);
}

void ModelGenerator::enumShape(std::string& out) {
  std::string name = fresh("Status");
  if (rng_.chance(50)) {
    line(out, "shape " + name + " enum { Open Closed Cancelled }");
  } else {
    open(out, "shape " + name + " enum {");
    line(out, "Pending");
    // A variant can carry an earlier shape, but only when the context already has one.
    if (!scope_.shapes.empty()) line(out, "Paid is " + rng_.pick(scope_.shapes));
    line(out, "Ωmega is List<Text>");
    close(out);
  }
  scope_.shapes.push_back(name);
}

void ModelGenerator::actor(std::string& out) {
  std::string name = fresh("Customer");
  line(out, "actor " + name + " is " + rng_.pick(kActorKinds));
  scope_.actors.push_back(name);
}

void ModelGenerator::event(std::string& out) {
  std::string name = fresh("OrderPlaced");
  if (!scope_.shapes.empty() && rng_.chance(40)) {
    line(out, "event " + name + " is " + rng_.pick(scope_.shapes));
  } else {
    open(out, "event " + name + " is {");
    field(out);
    field(out);
    close(out);
  }
  scope_.events.push_back(name);
}

void ModelGenerator::effect(std::string& out) {
  std::string name = fresh("Charge");
  if (rng_.chance(70)) {
    line(out, "effect " + name + " is " + rng_.pick(kEffectKinds));
  } else {
    open(out, "effect " + name + " {");
    line(out, "kind " + rng_.pick(kEffectKinds));
    close(out);
  }
  scope_.effects.push_back(name);
}

// A guard applies to whole capabilities: its concerns are in force at every
// target of the capability, so none of them is restated by the policies
// attached to those targets (only the timeout, which they narrow).
void ModelGenerator::guardPolicy(std::string& out) {
  // states collects the policy states this guard can produce; capability() turns them into when
  // branches.
  PolicyInfo p{fresh("Guarded"), {}};
  std::vector<std::string> families{rng_.pick(kGuardFamilies)};
  if (rng_.chance(50)) {
    const std::string& second = rng_.pick(kGuardFamilies);
    // The second family is dropped when it repeats the first, so families holds one or two
    // distinct names.
    if (second != families.front()) families.push_back(second);
  }
  // One family may be named once and its concerns listed without a block.
  const bool flat = families.size() == 1 && rng_.chance(30);
  open(out, "policy " + p.name + " {");
  if (flat) line(out, "family " + families.front());
  for (const std::string& family : families) {
    if (!flat) open(out, family + " {");
    if (family == "security") {
      line(out, "authentication required");
      line(out, "authorization required");
      p.states.push_back("denies");
      if (rng_.chance(50)) line(out, "encryption required");
      line(out, "classification " + rng_.pick(kClassifications));
    } else if (family == "compliance") {
      line(out, "audit required");
      if (rng_.chance(50)) line(out, "approval required");
      if (rng_.chance(50)) line(out, "evidence required");
    } else if (family == "performance") {
      line(out, "latency p99 under " + std::to_string(100 + rng_.below(900)) + "ms");
      if (rng_.chance(50)) line(out, "budget " + std::to_string(2 + rng_.below(8)) + "s");
      if (rng_.chance(40)) line(out, "throughput above " + std::to_string(10 + rng_.below(500)) + " per second");
    } else if (family == "scalability") {
      line(out, "rate_limit " + std::to_string(50 + rng_.below(950)) + " per second");
      line(out, "concurrency " + std::to_string(1 + rng_.below(64)));
      if (rng_.chance(30)) line(out, "queue allowed");
    } else if (family == "availability") {
      line(out, "degradation allowed");
      p.states.push_back("degraded");
      if (rng_.chance(50)) line(out, "dependency_tolerance required");
      if (rng_.chance(40)) {
        line(out, "fallback Rejected");
        p.states.push_back("fallback_used");
      }
    } else {  // reliability: longer than any effect's timeout
      // 5 to 29 seconds, above the 100 to 999 ms timeout that resilience policies write.
      line(out, "timeout " + std::to_string(5 + rng_.below(25)) + "s");
      p.states.push_back("times_out");
    }
    if (!flat) close(out);
  }
  if (rng_.chance(30)) line(out, "# reviewed with the platform team");
  close(out);
  // policies() runs once per context, so each context has exactly one guard.
  scope_.guard = std::move(p);
}

// Resilience governs effects only: retries backed by idempotency, a circuit
// breaker and a timeout below the guard's.
void ModelGenerator::resiliencePolicy(std::string& out) {
  // Every resilience policy can be exhausted or time out; "open" is added only when a circuit
  // breaker is written.
  PolicyInfo p{fresh("Resilient"), {"exhausted", "times_out"}};
  open(out, "policy " + p.name + " {");
  open(out, "reliability {");
  const std::string attempts = std::to_string(1 + rng_.below(5));
  // The same retry settings are written in three spellings: inline, as a block, or with backoff
  // outside the retry.
  switch (rng_.below(3)) {
    case 0:
      line(out, "retry { attempts " + attempts + " backoff " + rng_.pick(kBackoffs) + " }");
      break;
    case 1:
      open(out, "retry {");
      line(out, "attempts " + attempts);
      line(out, "backoff " + rng_.pick(kBackoffs));
      close(out);
      break;
    default:
      line(out, "retry { attempts " + attempts + " }");
      line(out, "backoff " + rng_.pick(kBackoffs));
      break;
  }
  line(out, std::string("idempotency ") + (rng_.chance(70) ? "required" : "allowed"));
  if (rng_.chance(60)) {
    open(out, "circuit_breaker {");
    line(out, "opens after " + std::to_string(3 + rng_.below(5)) + " failures");
    line(out, "resets after 30s");
    close(out);
    p.states.push_back("open");
  }
  line(out, "timeout " + std::to_string(100 + rng_.below(900)) + "ms");
  close(out);
  close(out);
  scope_.resilience.push_back(std::move(p));
}

void ModelGenerator::confidencePolicy(std::string& out) {
  PolicyInfo p{fresh("Confident"), {"fails"}};
  open(out, "policy " + p.name + " {");
  switch (rng_.below(3)) {
    case 0:
      open(out, "confidence {");
      // Appending one digit to "0.9" gives a threshold from 0.90 to 0.99.
      line(out, "threshold 0.9" + std::to_string(rng_.below(10)));
      close(out);
      break;
    case 1:
      line(out, "kind confidence");
      line(out, "threshold 0.8");
      break;
    default:
      line(out, "family confidence");
      line(out, "threshold 0.7" + std::to_string(rng_.below(10)));
      break;
  }
  close(out);
  scope_.confidence = std::move(p);
}

void ModelGenerator::privacyPolicy(std::string& out) {
  PolicyInfo p{fresh("Private"), {}};
  open(out, "policy " + p.name + " {");
  open(out, "data_protection {");
  line(out, "sensitivity " + rng_.pick(kSensitivities));
  line(out, "masking required");
  if (rng_.chance(50)) line(out, "minimization required");
  if (rng_.chance(40))
    line(out, "retention " + std::to_string(1 + rng_.below(10)) + (rng_.chance(50) ? " years" : " months"));
  close(out);
  close(out);
  scope_.privacy = std::move(p);
}

void ModelGenerator::auditPolicy(std::string& out) {
  PolicyInfo p{fresh("Audited"), {}};
  open(out, "policy " + p.name + " {");
  if (rng_.chance(50)) {
    line(out, "family governance");
    line(out, "audit required");
    line(out, "retention 7 years");
  } else {
    open(out, "governance {");
    line(out, "audit required");
    line(out, "evidence required");
    close(out);
  }
  close(out);
  scope_.audit = std::move(p);
}

// A guard and at least one resilience policy are always written. capability() relies on this when
// it indexes scope_.resilience with no emptiness check.
void ModelGenerator::policies(std::string& out) {
  guardPolicy(out);
  resiliencePolicy(out);
  if (rng_.chance(30)) resiliencePolicy(out);
  if (rng_.chance(40)) confidencePolicy(out);
  if (rng_.chance(50)) privacyPolicy(out);
  if (rng_.chance(40)) auditPolicy(out);
}

// owner supplies the event the first step waits for, the capability that emits it, and who takes
// the decision in the second step.
void ModelGenerator::lifecycle(std::string& out, const Owner& owner) {
  const bool supervised = rng_.chance(30);
  open(out, supervised ? "supervises lifecycle " + fresh("Onboarding") + " {" : std::string("lifecycle {"));
  const std::string s1 = fresh("Draft"), s2 = fresh("Review"), s3 = fresh("Done");
  if (supervised) line(out, "identity orderId");
  // Earlier capabilities of the context contribute: the lifecycle waits on
  // them, moves on their outcomes and turns to them for recovery.
  std::vector<const CapabilityInfo*> sources;
  // Only capabilities that emit an event are in scope_.capabilities, so every source has an event
  // to wait on.
  if (!scope_.capabilities.empty() && rng_.chance(50)) {
    const size_t first = rng_.below(scope_.capabilities.size());
    sources.push_back(&scope_.capabilities[first]);
    if (scope_.capabilities.size() > 1 && rng_.chance(40)) {
      // The offset 1 + k is taken modulo the size, so the second source always differs from the
      // first. With 4 capabilities and first = 2, k values 0, 1 and 2 pick indices 3, 0 and 1.
      sources.push_back(
          &scope_.capabilities[(first + 1 + rng_.below(scope_.capabilities.size() - 1)) % scope_.capabilities.size()]);
    }
  }
  // The contributors line is written either before "begin" or just before the closing brace.
  const bool contributorsFirst = rng_.chance(50);
  auto contributors = [&] {
    if (sources.empty()) return;
    std::string text = "contributors {";
    for (const CapabilityInfo* c : sources) text += " " + c->name;
    line(out, text + " }");
  };
  if (contributorsFirst) contributors();
  line(out, "begin " + s1);
  open(out, "step " + s1 + " {");
  line(out, "kind waiting");
  // A supervised lifecycle names the source of every wait.
  line(out, "waits for event " + owner.emits + (supervised || rng_.chance(30) ? " from " + owner.name : ""));
  line(out, "deadline 30 minutes causing outcome Expired");
  close(out);
  line(out, "step " + s2 + " requires decision from " + owner.decider);
  line(out, "end " + s3);
  // With contributors, a waiting step on the first source is inserted between Review and Done,
  // with moves into it and out of it, and a recovery through the same source.
  if (!sources.empty()) {
    const CapabilityInfo& source = *sources.front();
    const std::string s4 = fresh("Hold"), s5 = fresh("Gone");
    open(out, "step " + s4 + " waits for event " + source.emits + " from " + source.name + " {");
    line(out, "kind waiting");
    line(out, "waits for outcome Approved from " + source.name);
    line(out, "deadline 2 days causing outcome Expired");
    line(out, "recovery " + source.name);
    close(out);
    line(out, "end step " + s5);
    line(out, "move " + s2 + " to " + s4 + " on outcome Rejected");
    line(out, "move " + s4 + " to " + s5 + " on outcome Approved from " + source.name);
    if (sources.size() > 1) line(out, "move " + s4 + " to " + s5 + " on outcome Rejected from " + sources[1]->name);
    line(out, "move " + s4 + " to " + s3 + " on outcome Expired");
  }
  line(out, "move " + s1 + " to " + s2 + " on event " + owner.emits);
  line(out, "move " + s1 + " to " + s3 + " on outcome Expired");
  line(out, "move " + s2 + " to " + s3);
  // The "on" and optional "from" lines continue the move above them, so they are written one level
  // deeper.
  ++indent_;
  line(out, "on outcome Approved");
  if (rng_.chance(50)) line(out, "from " + owner.name);
  --indent_;
  if (!contributorsFirst) contributors();
  close(out);
}

void ModelGenerator::capability(std::string& out) {
  const std::string name = fresh("PlaceOrder");
  open(out, "capability " + name + " {");
  const std::string input = scope_.shapes.empty() ? std::string("Text") : rng_.pick(scope_.shapes);
  const std::string actorName = scope_.actors.empty() ? std::string("Customer") : rng_.pick(scope_.actors);
  if (rng_.chance(50)) {
    line(out, "intent " + input + " from " + actorName);
  } else {
    open(out, "intents {");
    line(out, "place with " + input + " from " + actorName);
    line(out, "amend with " + input + " from " + actorName);
    close(out);
  }
  // Decisions of the lifecycle come from a role or straight from an actor.
  std::string decider = "buyer";
  // With two or more actors, an approver role is declared. The decider is then either that role's
  // name or the approving actor itself.
  if (scope_.actors.size() > 1 && rng_.chance(50)) {
    const std::string& approver = scope_.actors[rng_.below(scope_.actors.size())];
    open(out, "actors {");
    line(out, "buyer: " + actorName);
    line(out, "approver: " + approver);
    close(out);
    decider = rng_.chance(50) ? std::string("approver") : approver;
  } else {
    line(out, "actors { buyer: " + actorName + " }");
  }

  const bool withLifecycle = rng_.chance(60);
  const bool pending = rng_.chance(30);
  const bool positive = rng_.chance(30);

  // The effects it uses, each once, ordered one after the other.
  std::vector<std::string> used;
  // At most one to three draws, capped by the number of effects. A repeated draw is skipped, so
  // used can end up shorter than the number of draws.
  for (size_t i = 0, n = std::min<size_t>(scope_.effects.size(), 1 + rng_.below(3)); i < n; ++i) {
    std::string e = rng_.pick(scope_.effects);
    if (std::find(used.begin(), used.end(), e) == used.end()) used.push_back(std::move(e));
  }
  const std::string previous = used.empty() ? std::string() : used.back();
  const std::string emitted = scope_.events.empty() ? std::string() : rng_.pick(scope_.events);

  // Policies: the guard over the whole capability, a resilience policy over
  // the last effect (and maybe others), the context's confidence, privacy
  // and audit policies where it has them.
  std::vector<std::string> uses;
  // Each entry pairs a policy with one of its states, from which a when branch is built.
  std::vector<std::pair<const PolicyInfo*, std::string>> causes;  // policy state, outcome
  const bool guarded = rng_.chance(85);
  if (guarded) {
    uses.push_back(scope_.guard.name + " applies to capability");
    for (const std::string& state : scope_.guard.states) causes.emplace_back(&scope_.guard, state);
  }
  // The last effect is always governed by some resilience policy; each earlier effect is governed
  // only on a coin flip.
  for (size_t i = 0; i < used.size(); ++i) {
    if (i + 1 != used.size() && !rng_.chance(50)) continue;
    const PolicyInfo& r = scope_.resilience[rng_.below(scope_.resilience.size())];
    uses.push_back(r.name + (rng_.chance(50) ? " governs " : " governs effect ") + used[i]);
    for (const std::string& state : r.states) causes.emplace_back(&r, state);
  }
  if (!scope_.confidence.name.empty() && rng_.chance(70)) {
    uses.push_back(scope_.confidence.name + " applies to capability");
    causes.emplace_back(&scope_.confidence, "fails");
  }
  if (!scope_.privacy.name.empty() && rng_.chance(70)) {
    uses.push_back(scope_.privacy.name + " governs outcome Approved");
    if (!emitted.empty() && rng_.chance(30)) uses.push_back(scope_.privacy.name + " governs event " + emitted);
  }
  if (!scope_.audit.name.empty()) {
    if (withLifecycle) {
      uses.push_back(scope_.audit.name + " applies to lifecycle");
    } else if (rng_.chance(50)) {
      uses.push_back(scope_.audit.name + " governs outcome Rejected");
    }
  }

  // Every outcome has a cause: Expired a lifecycle deadline or a timeout,
  // the others a branch of the when block.
  std::vector<std::string> branches;
  if (!previous.empty()) branches.push_back(previous + " failed then Rejected");
  if (positive) branches.push_back("positive violated then Rejected");
  if (pending) branches.push_back("window violated then Pending");
  // Expired is declared when the lifecycle deadline can cause it, or when a chosen branch turns a
  // timeout into Expired.
  bool expired = withLifecycle;
  if (!causes.empty()) {
    // One or two causes are drawn. A branch already present is skipped, so fewer may be added.
    for (size_t k = 0, n = 1 + rng_.below(2); k < n; ++k) {
      const auto& [policy, state] = causes[rng_.below(causes.size())];
      const std::string branch =
          "policy " + policy->name + " " + state + " then " + (state == "times_out" ? "Expired" : "Rejected");
      if (std::find(branches.begin(), branches.end(), branch) != branches.end()) continue;
      branches.push_back(branch);
      if (state == "times_out") expired = true;
    }
  }
  // The catch-all branch always comes last, after every conditional one.
  branches.push_back("otherwise then Approved");

  open(out, "outcomes {");
  line(out, "Approved is " + input);
  line(out, "Rejected is { reason: Text }");
  if (expired) line(out, "Expired");
  close(out);
  open(out, "rules {");
  line(out, "limit: amount < " + std::to_string(1000 + rng_.below(9000)));
  line(out, "route: amount > 100 => manual_review");
  line(out, "window:");
  // The rule body continues on the next line, one level deeper.
  ++indent_;
  line(out, "age < 30d and status is open");
  --indent_;
  close(out);
  if (pending) line(out, "outcome Pending is { since: DateTime }");
  if (positive) line(out, "rule positive: amount > 0");
  const bool effectsBlock = rng_.chance(40);
  if (effectsBlock) open(out, "effects {");
  for (size_t i = 0; i < used.size(); ++i) {
    // Outside an effects block each line starts with "effect". Every effect after the first is
    // ordered after the one before it.
    line(out,
         std::string(effectsBlock ? "" : "effect ") + used[i] + (i == 0 ? std::string() : " after " + used[i - 1]));
  }
  if (effectsBlock) close(out);
  if (!emitted.empty()) line(out, "events { emits " + emitted + " }");
  if (!uses.empty()) {
    open(out, "policies {");
    for (const std::string& u : uses) line(out, u);
    close(out);
  }
  open(out, "observe {");
  line(out, "outcome Approved count");
  line(out, "capability duration as latency");
  if (!previous.empty()) line(out, "effect " + previous + " count failures");
  if (!scope_.events.empty() && rng_.chance(50)) line(out, "event " + rng_.pick(scope_.events) + " count");
  if (withLifecycle) line(out, "lifecycle transitions");
  close(out);
  open(out, "when {");
  for (const std::string& b : branches) line(out, b);
  close(out);
  // A lifecycle is written only when the capability emits an event, because its first step waits
  // for that event.
  if (withLifecycle && !emitted.empty()) lifecycle(out, Owner{name, decider, emitted});
  close(out);
  // Only capabilities with an event are kept, and only they can become lifecycle contributors
  // later in this context.
  if (!emitted.empty()) scope_.capabilities.push_back(CapabilityInfo{name, emitted});
}

// A minimal capability with a single outcome. It is not recorded in scope_, so no lifecycle refers
// to it.
void ModelGenerator::lookup(std::string& out) {
  const std::string name = fresh("FindOrder");
  const std::string input = scope_.shapes.empty() ? std::string("Text") : rng_.pick(scope_.shapes);
  const std::string actorName = scope_.actors.empty() ? std::string("Customer") : rng_.pick(scope_.actors);
  open(out, "capability " + name + " {");
  line(out, "intent " + input + " from " + actorName);
  open(out, "outcomes {");
  line(out, "Found is " + input);
  close(out);
  open(out, "observe {");
  line(out, "outcome Found count");
  close(out);
  open(out, "when {");
  line(out, "always Found");
  close(out);
  close(out);
}

void ModelGenerator::context(std::string& out) {
  // Resetting scope_ keeps shapes, actors, effects and policies of earlier contexts out of reach.
  // The only exception is the imported dependency shape.
  scope_ = Scope{};
  scope_.context = fresh(rng_.chance(10) ? "Ωmega" : "Sales");
  open(out, "context " + scope_.context + " {");
  std::string dependency;
  if (!contexts_.empty() && rng_.chance(50)) {
    const ContextInfo& dep = contexts_[rng_.below(contexts_.size())];
    line(out, "depends on " + dep.name);
    // The reference joins the earlier context's name and its public shape with a dot, such as
    // "Sales3.Order4".
    dependency = dep.name + "." + dep.shape;
    scope_.imported.push_back(dependency);
  }
  comment(out);
  measure(out);
  const size_t shapes = 1 + rng_.below(4);
  for (size_t i = 0; i < shapes; ++i) {
    if (i > 0 && rng_.chance(25)) {
      enumShape(out);
    } else {
      recordShape(out);
    }
    if (rng_.chance(30)) comment(out);
  }
  // A Link shape with a required field of the imported type ensures the dependency is referenced
  // at least once.
  if (!dependency.empty()) {
    // The dependency is used by at least one field.
    open(out, "shape " + fresh("Link") + " {");
    line(out, "target: " + dependency + " required");
    close(out);
  }
  // Actors, events and effects are written before policies and capabilities, which draw from them.
  actor(out);
  if (rng_.chance(30)) actor(out);
  event(out);
  if (rng_.chance(50)) event(out);
  effect(out);
  effect(out);
  line(out, "");
  policies(out);
  comment(out);
  const size_t capabilities = 1 + rng_.below(3);
  for (size_t i = 0; i < capabilities; ++i) {
    capability(out);
    line(out, "");
  }
  if (rng_.chance(15)) {
    lookup(out);
    line(out, "");
  }
  if (rng_.chance(20)) {
    // Named <context>.<sub> by the enclosing braces.
    open(out, "context " + fresh("Sub") + " {");
    line(out, "private measure " + fresh("Ratio"));
    line(out, "private effect " + fresh("Audit") + " is " + rng_.pick(kEffectKinds));
    close(out);
  }
  close(out);
  line(out, "");
  // The context becomes available to later contexts only after it is closed.
  contexts_.push_back(ContextInfo{scope_.context, scope_.publicShape});
}

// Only whole contexts are appended, so the output can pass targetBytes by up to one context.
// Nothing is added once out already reaches the target.
void ModelGenerator::fill(std::string& out, size_t targetBytes) {
  while (out.size() < targetBytes) context(out);
}

std::string generateModel(size_t targetBytes, uint32_t seed) {
  ModelGenerator gen(seed);
  std::string out;
  // The extra reserve leaves room for the last context that passes the target.
  out.reserve(targetBytes + 8192);
  gen.fileHeader(out);
  gen.fill(out, targetBytes);
  return out;
}

std::vector<std::pair<std::string, std::string>> generateModelFiles(size_t targetBytes, size_t fileCount,
                                                                    uint32_t seed) {
  std::vector<std::pair<std::string, std::string>> files;
  if (fileCount == 0) return files;
  // One generator serves every file. counter_ keeps names unique across files, and contexts_ lets
  // a later file's contexts depend on those of earlier files.
  ModelGenerator gen(seed);
  // Integer division splits the target: 1000 bytes over 3 files gives 333 bytes each. A share
  // smaller than the header leaves a file with the header only.
  const size_t perFile = targetBytes / fileCount;
  for (size_t i = 0; i < fileCount; ++i) {
    std::string text;
    gen.fileHeader(text);
    gen.fill(text, perFile);
    std::string number = std::to_string(i + 1);
    // File numbers are zero-padded to four digits, so 7 becomes "0007"; longer numbers are kept as
    // they are.
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    files.emplace_back("model/part_" + number + ".kiv", std::move(text));
  }
  return files;
}

}  // namespace kiv::bench
