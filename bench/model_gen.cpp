/*
 * Generates synthetic .kiv model text from a seeded pseudo-random stream, so a given seed always
 * yields the same text. ModelGenerator appends indented lines to a caller's string. context()
 * resets the per-context scope, then emits a measure, shapes, an actor, events, effects, a policy
 * and capabilities, and each of these records its names in the scope so that later declarations
 * can refer to them. Finished contexts are kept across calls, so a later context, even in a later
 * file, can depend on an earlier one's first public shape. generateModel fills one string up to a
 * byte target; generateModelFiles splits a target across numbered files drawn from one generator.
 */
#include "bench/model_gen.h"

#include <algorithm>

namespace kiv::bench {

namespace {

const std::vector<std::string> kBuiltinTypes = {"Text", "Boolean", "Number", "Date",  "DateTime",
                                                "Uuid", "Email",   "Money",  "Integer"};
const std::vector<std::string> kFieldStems = {"id",    "amount", "name",  "createdAt", "status", "total",
                                              "größe", "Ωmega",  "email", "count",     "note",   "owner_ref"};
const std::vector<std::string> kActorKinds = {"human", "system", "service", "team"};
const std::vector<std::string> kEffectKinds = {"external", "internal", "database", "message"};
const std::vector<std::string> kFamilies = {"reliability", "availability", "scalability", "performance",
                                            "security",    "compliance",   "governance",  "data_protection"};
const std::vector<std::string> kComments = {
    "# Generated model text for benchmarks.",
    "// Declarations below belong to the enclosing context.",
    "# Größe und Ωmega: non-ASCII letters in comments, too — “quoted”, (parens), commas; all fine.",
    "// TODO: review the limits with the team @ops",
    "#",
};
const std::vector<std::string> kTrailingComments = {"  # required by the ledger", "  // see the runbook",
                                                    "  # größer als null"};

}  // namespace

// Each call moves the state by a fixed increment and returns a mixed copy made with xor-shifts and
// multiplies. The state itself only ever advances by that increment, so the whole sequence depends
// on the seed alone. Unsigned overflow wraps, which is well defined.
uint64_t Rng::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

ModelGenerator::ModelGenerator(uint32_t seed) : rng_(seed) {}

// The counter is shared by every kind of name and is never reset, not even between files. The
// first name is stem plus "1", and no two generated names repeat a number: "Order3" is never
// followed by "Status3".
std::string ModelGenerator::fresh(const char* stem) { return std::string(stem) + std::to_string(++counter_); }

// Two spaces per indent level. An empty text inside a block therefore still writes the indent
// before the newline.
void ModelGenerator::line(std::string& out, const std::string& text) {
  out.append(static_cast<size_t>(indent_) * 2, ' ');
  out += text;
  out += '\n';
}

void ModelGenerator::comment(std::string& out) { line(out, rng_.pick(kComments)); }

// The branches are tried in order and the first that passes wins. Branches whose scope list is
// empty are skipped, so a context's first shape only gets builtins or the nested list.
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
    // Both bounds are drawn even when neither is printed, so the random stream advances the same
    // way. The default is built from min, never from max. For example, min 3 and a draw of 50 give
    // "default 53", or "default 53.5" for Number, which lies within 3..100+.
    const size_t min = rng_.below(10);
    const size_t max = 100 + rng_.below(100000);
    if (rng_.chance(20)) text += " min " + std::to_string(min);
    if (rng_.chance(20)) text += " max " + std::to_string(max);
    if (rng_.chance(10)) text += " default " + std::to_string(min + rng_.below(90)) + (type == "Number" ? ".5" : "");
  }
  if (rng_.chance(10)) text += rng_.pick(kTrailingComments);
  line(out, text);
}

// Both public entry points write this header before filling, so every file opens with the language
// line.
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
  std::string name = fresh(rng_.chance(10) ? "Größe" : "Order");
  // A shape can only be private once a public one exists. The first shape of a context is
  // therefore always public and becomes publicShape, which is what later contexts import.
  const bool isPrivate = !scope_.publicShape.empty() && rng_.chance(10);
  if (!isPrivate && scope_.publicShape.empty()) scope_.publicShape = name;
  line(out, std::string(isPrivate ? "private " : "") + "shape " + name + " {");
  ++indent_;
  size_t fields = 2 + rng_.below(6);
  for (size_t i = 0; i < fields; ++i) field(out);
  --indent_;
  line(out, "}");
  scope_.shapes.push_back(name);
}

void ModelGenerator::enumShape(std::string& out) {
  std::string name = fresh("Status");
  // The shape's own name is pushed only after its body, so the "Paid is" variant can refer only to
  // earlier shapes and never to itself.
  if (rng_.chance(50)) {
    line(out, "shape " + name + " enum { Open Closed Cancelled }");
  } else {
    line(out, "shape " + name + " enum {");
    ++indent_;
    line(out, "Pending");
    if (!scope_.shapes.empty()) line(out, "Paid is " + rng_.pick(scope_.shapes));
    line(out, "Ωmega is List<Text>");
    --indent_;
    line(out, "}");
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
  // Either an alias of an existing shape or an inline body of two fields.
  if (!scope_.shapes.empty() && rng_.chance(40)) {
    line(out, "event " + name + " is " + rng_.pick(scope_.shapes));
  } else {
    line(out, "event " + name + " is {");
    ++indent_;
    field(out);
    field(out);
    --indent_;
    line(out, "}");
  }
  scope_.events.push_back(name);
}

void ModelGenerator::effect(std::string& out) {
  std::string name = fresh("Charge");
  if (rng_.chance(70)) {
    line(out, "effect " + name + " is " + rng_.pick(kEffectKinds));
  } else {
    line(out, "effect " + name + " {");
    ++indent_;
    line(out, "kind " + rng_.pick(kEffectKinds));
    --indent_;
    line(out, "}");
  }
  scope_.effects.push_back(name);
}

void ModelGenerator::policy(std::string& out) {
  std::string name = fresh("Resilient");
  line(out, "policy " + name + " {");
  ++indent_;
  // One or two families. The two picks are independent, so the same family can appear twice.
  size_t families = 1 + rng_.below(2);
  for (size_t f = 0; f < families; ++f) {
    const std::string& family = rng_.pick(kFamilies);
    line(out, family + " {");
    ++indent_;
    line(out, "retry { attempts " + std::to_string(1 + rng_.below(5)) + " backoff exponential }");
    line(out, "circuit_breaker {");
    ++indent_;
    line(out, "opens after " + std::to_string(3 + rng_.below(5)) + " failures");
    line(out, "resets after 30s");
    --indent_;
    line(out, "}");
    line(out, "timeout " + std::to_string(100 + rng_.below(900)) + "ms");
    line(out, "latency < 200ms");
    if (rng_.chance(30)) line(out, "audit");
    --indent_;
    line(out, "}");
  }
  if (rng_.chance(40)) {
    line(out, "confidence {");
    ++indent_;
    line(out, "threshold 0.9" + std::to_string(rng_.below(10)));
    --indent_;
    line(out, "}");
  }
  if (rng_.chance(30)) line(out, "kind guarantee");
  if (rng_.chance(30)) {
    line(out, "family " + rng_.pick(kFamilies));
    line(out, "audit required");
    line(out, "retention 7 years");
  }
  if (rng_.chance(20)) line(out, "threshold 0.8");
  --indent_;
  line(out, "}");
  scope_.policies.push_back(name);
}

void ModelGenerator::lifecycle(std::string& out) {
  const bool supervised = rng_.chance(30);
  // Only the supervised form is named. The anonymous form takes no fresh number.
  line(out, supervised ? "supervises lifecycle " + fresh("Onboarding") + " {" : std::string("lifecycle {"));
  ++indent_;
  const std::string s1 = fresh("Draft"), s2 = fresh("Review"), s3 = fresh("Done");
  if (supervised) line(out, "identity orderId");
  line(out, "begin " + s1);
  line(out, "step " + s1 + " {");
  ++indent_;
  line(out, "kind manual");
  if (!scope_.events.empty()) line(out, "waits for event " + rng_.pick(scope_.events));
  line(out, "deadline 30 minutes causing outcome Expired");
  line(out, "recovery " + s1);
  --indent_;
  line(out, "}");
  line(out, "step " + s2 + " requires decision from Manager");
  line(out, "end " + s3);
  // scope_.capabilities excludes the enclosing capability, which is pushed only when capability()
  // returns. The first capability of a context therefore never gets this waiting branch.
  if (!scope_.capabilities.empty() && rng_.chance(50)) {
    const std::string& source = rng_.pick(scope_.capabilities);
    const std::string s4 = fresh("Hold"), s5 = fresh("Gone");
    const std::string signal = scope_.events.empty() ? std::string("Resumed") : rng_.pick(scope_.events);
    line(out, "step " + s4 + " waits for event " + signal + " from " + source + " requires decision from Manager {");
    ++indent_;
    line(out, "kind waiting");
    line(out, "waits for outcome Approved from " + source);
    line(out, "deadline 2 days causing outcome Expired");
    --indent_;
    line(out, "}");
    line(out, "end step " + s5);
    line(out, "move " + s2 + " to " + s4 + " on outcome Rejected");
    line(out, "move " + s4 + " to " + s5 + " on outcome Approved from " + source);
    if (!supervised) line(out, "contributors { " + source + " }");
  }
  const std::string trigger = scope_.events.empty() ? std::string("Started") : rng_.pick(scope_.events);
  line(out, "move " + s1 + " to " + s2 + " on event " + trigger);
  line(out, "move " + s2 + " to " + s3);
  // The extra indent sets the "on outcome" and "from" lines under the move they continue.
  ++indent_;
  line(out, "on outcome Approved");
  if (!scope_.capabilities.empty()) line(out, "from " + rng_.pick(scope_.capabilities));
  --indent_;
  if (supervised && !scope_.capabilities.empty()) {
    line(out, "contributors { " + rng_.pick(scope_.capabilities) + " " + rng_.pick(scope_.capabilities) + " }");
  }
  // Closes the indent opened for the lifecycle body.
  --indent_;
  line(out, "}");
}

void ModelGenerator::capability(std::string& out) {
  const std::string name = fresh("PlaceOrder");
  line(out, "capability " + name + " {");
  ++indent_;
  const std::string input = scope_.shapes.empty() ? std::string("Text") : rng_.pick(scope_.shapes);
  const std::string actorName = scope_.actors.empty() ? std::string("Customer") : rng_.pick(scope_.actors);
  if (rng_.chance(50)) {
    line(out, "intent " + input + " from " + actorName);
  } else {
    line(out, "intents {");
    ++indent_;
    line(out, "place with " + input + " from " + actorName);
    line(out, "amend with " + input + " from " + actorName);
    --indent_;
    line(out, "}");
  }
  line(out, "actors { buyer: " + actorName + " }");
  line(out, "outcomes {");
  ++indent_;
  line(out, "Approved is " + input);
  line(out, "Rejected is { reason: Text }");
  line(out, "Expired");
  --indent_;
  line(out, "}");
  line(out, "rules {");
  ++indent_;
  line(out, "limit: amount < " + std::to_string(1000 + rng_.below(9000)));
  line(out, "route: amount > 100 => manual_review");
  // The window condition sits one level deeper, and both that level and the rules block are closed
  // before the brace.
  line(out, "window:");
  ++indent_;
  line(out, "age < 30d and status is open");
  --indent_;
  --indent_;
  line(out, "}");
  if (rng_.chance(30)) line(out, "outcome Pending is { since: DateTime }");
  if (rng_.chance(30)) line(out, "rule positive: amount > 0");
  // Drawn once, so the policy line, the observe line and the lifecycle call at the end all agree
  // on whether a lifecycle follows.
  const bool withLifecycle = rng_.chance(60);
  const bool effectsBlock = rng_.chance(40);
  if (effectsBlock) {
    line(out, "effects {");
    ++indent_;
  }
  std::string previous;
  // Within context() two effects always precede a capability, so n is 1 or 2 and previous ends
  // non-empty. Picks may repeat, and "after" is left out when they do: picks Charge5 then Charge6
  // give "Charge5" and "Charge6 after Charge5", while picks Charge5 then Charge5 give two bare
  // lines.
  for (size_t i = 0, n = std::min<size_t>(scope_.effects.size(), 1 + rng_.below(3)); i < n; ++i) {
    const std::string& e = rng_.pick(scope_.effects);
    line(out, std::string(effectsBlock ? "" : "effect ") + e +
                  (previous.empty() || previous == e ? std::string() : " after " + previous));
    previous = e;
  }
  if (effectsBlock) {
    --indent_;
    line(out, "}");
  }
  if (!scope_.events.empty()) line(out, "events { emits " + rng_.pick(scope_.events) + " }");
  if (!scope_.policies.empty()) {
    const std::string& p = rng_.pick(scope_.policies);
    line(out, "policies {");
    ++indent_;
    line(out, p + " applies to capability");
    if (!previous.empty()) line(out, p + " governs " + previous);
    line(out, p + " governs outcome Approved");
    if (withLifecycle) line(out, p + " applies to lifecycle");
    --indent_;
    line(out, "}");
  }
  line(out, "observe {");
  ++indent_;
  line(out, "outcome Approved count");
  line(out, "capability duration as latency");
  if (!previous.empty()) line(out, "effect " + previous + " count failures");
  if (!scope_.events.empty() && rng_.chance(50)) line(out, "event " + rng_.pick(scope_.events) + " count");
  if (withLifecycle) line(out, "lifecycle transitions");
  --indent_;
  line(out, "}");
  line(out, "when {");
  ++indent_;
  if (!previous.empty()) line(out, previous + " failed then Rejected");
  if (!scope_.policies.empty() && rng_.chance(40)) {
    // context() emits exactly one policy before its capabilities, so back() names that policy.
    line(out, "policy " + scope_.policies.back() + " fails then Rejected");
    line(out, "otherwise then Approved");
  } else {
    line(out, "always Approved");
  }
  --indent_;
  line(out, "}");
  if (withLifecycle) lifecycle(out);
  --indent_;
  line(out, "}");
  scope_.capabilities.push_back(name);
}

void ModelGenerator::context(std::string& out) {
  // Resets every list, so names from other contexts are reachable only through the dependency line
  // below. counter_ and contexts_ survive the reset.
  scope_ = Scope{};
  scope_.context = fresh(rng_.chance(10) ? "Ωmega" : "Sales");
  line(out, "context " + scope_.context + " {");
  ++indent_;
  std::string dependency;
  // Dependencies point only to contexts already finished, so a context never depends on itself or
  // on a later one. dep.shape is always set, because each context's first shape is a public record
  // shape.
  if (!contexts_.empty() && rng_.chance(50)) {
    const ContextInfo& dep = contexts_[rng_.below(contexts_.size())];
    line(out, "depends on " + dep.name);
    dependency = dep.name + "." + dep.shape;
    scope_.imported.push_back(dependency);
  }
  comment(out);
  measure(out);
  const size_t shapes = 1 + rng_.below(4);
  for (size_t i = 0; i < shapes; ++i) {
    // i > 0 keeps the first shape a record shape, which is what sets publicShape.
    if (i > 0 && rng_.chance(25)) {
      enumShape(out);
    } else {
      recordShape(out);
    }
    if (rng_.chance(30)) comment(out);
  }
  // Without this field, the dependency line would import a shape that nothing uses.
  if (!dependency.empty()) {
    // The dependency is used by at least one field.
    line(out, "shape " + fresh("Link") + " {");
    ++indent_;
    line(out, "target: " + dependency + " required");
    --indent_;
    line(out, "}");
  }
  actor(out);
  event(out);
  if (rng_.chance(50)) event(out);
  effect(out);
  effect(out);
  line(out, "");
  policy(out);
  comment(out);
  const size_t capabilities = 1 + rng_.below(3);
  for (size_t i = 0; i < capabilities; ++i) {
    capability(out);
    line(out, "");
  }
  // The nested context holds only private declarations and adds nothing to the scope lists.
  if (rng_.chance(20)) {
    // Named <context>.<sub> by the enclosing braces.
    line(out, "context " + fresh("Sub") + " {");
    ++indent_;
    line(out, "private measure " + fresh("Ratio"));
    line(out, "private effect " + fresh("Audit") + " is " + rng_.pick(kEffectKinds));
    --indent_;
    line(out, "}");
  }
  --indent_;
  line(out, "}");
  line(out, "");
  // Recorded only after the body, so the context's own dependency choice above could not select
  // it.
  contexts_.push_back(ContextInfo{scope_.context, scope_.publicShape});
}

// The size is checked before each context, so the text overshoots the target by up to one whole
// context. When the header alone reaches the target, no context is written, for example with a
// target of 0.
void ModelGenerator::fill(std::string& out, size_t targetBytes) {
  while (out.size() < targetBytes) context(out);
}

std::string generateModel(size_t targetBytes, uint32_t seed) {
  ModelGenerator gen(seed);
  std::string out;
  // The 8192 bytes of slack make room for the overshoot that fill allows past the target.
  out.reserve(targetBytes + 8192);
  gen.fileHeader(out);
  gen.fill(out, targetBytes);
  return out;
}

std::vector<std::pair<std::string, std::string>> generateModelFiles(size_t targetBytes, size_t fileCount,
                                                                    uint32_t seed) {
  std::vector<std::pair<std::string, std::string>> files;
  // Returning early avoids dividing by zero below.
  if (fileCount == 0) return files;
  ModelGenerator gen(seed);
  // Integer division drops the remainder: 1000 bytes over 3 files gives 333 per file, and each
  // file then overshoots on its own. A single generator serves all files, so names stay unique
  // across them.
  const size_t perFile = targetBytes / fileCount;
  for (size_t i = 0; i < fileCount; ++i) {
    std::string text;
    gen.fileHeader(text);
    gen.fill(text, perFile);
    std::string number = std::to_string(i + 1);
    // Padded to four digits so file names sort in order: 7 becomes "0007". Numbers of five or more
    // digits are kept whole.
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    files.emplace_back("model/part_" + number + ".kiv", std::move(text));
  }
  return files;
}

}  // namespace kiv::bench
