/*
 * Builds a SemanticSummary from a ProgramIR and writes it as JSON through json::Writer. FromIR
 * first indexes the declared position of every symbol by its kind, context and name. For each
 * capability, effect, policy, measure and shape it takes the context from the declaration's
 * identifier, or else from the first symbol of that name, and looks up the location under that
 * context, falling back to the symbol recorded without one. Capabilities also copy their intents,
 * outcomes and lifecycle into model-wide lists. The write functions emit keys in a fixed order and
 * leave out empty optional strings and lists.
 */
#include "internal/summary/summary.h"

#include <limits>
#include <tuple>
#include <utility>

#include "internal/json/writer.h"

namespace kiv::summary {

namespace {

// Key of a (kind, context, name) triple: the parts joined by zero bytes.
std::string locationKey(std::string_view kind, std::string_view context, std::string_view name) {
  std::string key;
  // Two extra bytes hold the separators. Because a zero byte splits the parts, ("ab","c") and
  // ("a","bc") give different keys as long as no part holds a zero byte itself.
  key.reserve(kind.size() + context.size() + name.size() + 2);
  key.append(kind);
  key.push_back('\0');
  key.append(context);
  key.push_back('\0');
  key.append(name);
  return key;
}

// Only a span with no file and no positive line or column counts as empty; a file alone, such as
// "x.kiv", is already a usable location.
bool isEmptySpan(const Span& s) { return s.File.empty() && s.Line <= 0 && s.Column <= 0; }

using locationIndex = std::map<std::string, Span>;

// A later symbol with the same kind, context and name overwrites an earlier one. Absent symbols
// give an empty index, so every lookup then ends in an empty Span.
locationIndex symbolLocations(const std::optional<std::vector<ir::SymbolIR>>& symbols) {
  locationIndex index;
  if (!symbols) return index;
  for (const auto& s : *symbols) index[locationKey(s.Kind, s.Context, s.Name)] = parseDeclared(s.Declared);
  return index;
}

// Name -> context of the first symbol of the kind with a non-empty context.
std::map<std::string, std::string> symbolContexts(const std::optional<std::vector<ir::SymbolIR>>& symbols,
                                                  std::string_view kind) {
  std::map<std::string, std::string> contexts;
  if (!symbols) return contexts;
  for (const auto& s : *symbols) {
    if (s.Kind != kind) continue;
    // operator[] inserts an empty context on first sight, so a symbol with an empty context keeps
    // the slot open for the next symbol of that name instead of claiming it; a name whose symbols
    // all lack a context maps to an empty string.
    auto& entry = contexts[s.Name];
    if (entry.empty()) entry = s.Context;
  }
  return contexts;
}

// The exact key is tried first, but only if it carries a real position; otherwise the symbol
// recorded without a context. For kind capability, name Pay and context b, the first key is
// capability, b and Pay joined by zero bytes. The fallback is returned even when its span is
// empty, and no match at all gives a default Span.
Span location(const locationIndex& index, std::string_view kind, std::string_view name, std::string_view context) {
  auto it = index.find(locationKey(kind, context, name));
  if (it != index.end() && !isEmptySpan(it->second)) return it->second;
  it = index.find(locationKey(kind, "", name));
  if (it != index.end()) return it->second;
  return Span{};
}

// A declaration lies in the context its own identifier names; an identifier
// that does not fit its name falls back to the first symbol of that kind and
// name.
std::string declarationContext(std::string_view id, std::string_view kind, const std::string& name,
                               const std::map<std::string, std::string>& byName) {
  std::string context = contextFromID(id, kind, name);
  if (!context.empty()) return context;
  auto it = byName.find(name);
  return it == byName.end() ? std::string() : it->second;
}

// Binds one kind to its name-to-context map and the shared index, so FromIR builds one per kind
// and calls it once per declaration. index is held by reference and must outlive the Lookup.
struct Lookup {
  const locationIndex& index;
  std::map<std::string, std::string> byName;
  std::string_view kind;

  std::pair<std::string, Span> operator()(std::string_view id, const std::string& name) const {
    std::string context = declarationContext(id, kind, name, byName);
    Span where = location(index, kind, name, context);
    return {std::move(context), std::move(where)};
  }
};

// Copies the lifecycle field by field; its ID is not carried over.
LifecycleSummary summarizeLifecycle(const ir::LifecycleIR& l) {
  LifecycleSummary out;
  out.Name = l.Name;
  out.OwnerCapability = l.OwnerCapability;
  out.Initial = l.Initial;
  out.Terminal = l.Terminal;
  for (const auto& s : l.Steps) out.Steps.push_back(LifecycleStepSummary{s.Name, s.Kind, s.IsTerminal});
  for (const auto& t : l.Transitions) {
    out.Transitions.push_back(
        LifecycleTransitionSummary{t.From, t.To, t.TriggerKind, t.TriggerName, t.SourceCapability});
  }
  out.ParticipatingCapabilities = l.ParticipatingCapabilities;
  return out;
}

std::vector<ContextSummary> summarizeContexts(const ir::ProgramIR& p, const locationIndex& index) {
  std::vector<ContextSummary> out;
  for (const auto& c : p.Contexts) {
    // The default context is dropped only when other contexts exist and it declares nothing; when
    // it is the only context, it stays even with no declarations.
    if (c.Name == "default" && p.Contexts.size() >= 2 && c.Declarations.empty()) continue;
    // A context is looked up as a symbol whose context is its own name, for billing the key
    // context, billing, billing, then as one with an empty context.
    out.push_back(ContextSummary{c.Name, c.Parent, c.Children, c.Dependencies, location(index, "context", c.Name, c.Name)});
  }
  return out;
}

// ---------------------------------------------------------------------------
// JSON

void writeStrings(json::Writer& w, const std::vector<std::string>& list) {
  w.beginArray();
  for (const auto& s : list) w.string(s);
  w.endArray();
}

// Empty strings are left out of the JSON rather than written as empty values; keys that must
// appear use w.member directly.
void memberIf(json::Writer& w, std::string_view key, const std::string& value) {
  if (!value.empty()) w.member(key, value);
}

void stringsIf(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  w.key(key);
  writeStrings(w, list);
}

// The key is written even for an empty Span, which the tests expect as {}.
void writeLocation(json::Writer& w, const Span& s) {
  w.key("location");
  diagnostic::writeSpan(w, s);
}

void writeIntent(json::Writer& w, const IntentSummary& i) {
  w.beginObject();
  memberIf(w, "name", i.Name);
  memberIf(w, "capability", i.Capability);
  memberIf(w, "inputShape", i.InputShape);
  memberIf(w, "actor", i.Actor);
  w.endObject();
}

void writeOutcome(json::Writer& w, const OutcomeSummary& o) {
  w.beginObject();
  w.member("name", o.Name);
  memberIf(w, "capability", o.Capability);
  memberIf(w, "classification", o.Classification);
  w.endObject();
}

void writeNamed(json::Writer& w, const NamedSummary& n) {
  w.beginObject();
  w.member("name", n.Name);
  memberIf(w, "kind", n.Kind);
  memberIf(w, "type", n.Type);
  writeLocation(w, n.Location);
  w.endObject();
}

// Each bound is optional on its own, so a constraints object with no bound set comes out as {}.
void writeConstraints(json::Writer& w, const ir::NumericConstraintsIR& c) {
  w.beginObject();
  memberIf(w, "min", c.Min);
  memberIf(w, "max", c.Max);
  memberIf(w, "default", c.Default);
  w.endObject();
}

void writeShape(json::Writer& w, const ShapeSummary& s) {
  w.beginObject();
  w.member("name", s.Name);
  w.member("kind", s.Kind);
  if (!s.Fields.empty()) {
    w.key("fields");
    w.beginArray();
    for (const auto& f : s.Fields) {
      w.beginObject();
      w.member("name", f.Name);
      w.member("type", f.Type);
      // required is written whether true or false, unlike isTerminal, which only appears when
      // true.
      w.member("required", f.Required);
      if (f.Constraints) {
        w.key("constraints");
        writeConstraints(w, *f.Constraints);
      }
      w.endObject();
    }
    w.endArray();
  }
  if (!s.Alternatives.empty()) {
    w.key("alternatives");
    w.beginArray();
    for (const auto& a : s.Alternatives) {
      w.beginObject();
      w.member("name", a.Name);
      memberIf(w, "payloadType", a.PayloadType);
      w.endObject();
    }
    w.endArray();
  }
  writeLocation(w, s.Location);
  w.endObject();
}

void writeLifecycle(json::Writer& w, const LifecycleSummary& l) {
  w.beginObject();
  memberIf(w, "name", l.Name);
  memberIf(w, "ownerCapability", l.OwnerCapability);
  memberIf(w, "initial", l.Initial);
  stringsIf(w, "terminal", l.Terminal);
  if (!l.Steps.empty()) {
    w.key("steps");
    w.beginArray();
    for (const auto& s : l.Steps) {
      w.beginObject();
      w.member("name", s.Name);
      memberIf(w, "kind", s.Kind);
      if (s.IsTerminal) w.member("isTerminal", true);
      w.endObject();
    }
    w.endArray();
  }
  if (!l.Transitions.empty()) {
    w.key("transitions");
    w.beginArray();
    for (const auto& t : l.Transitions) {
      w.beginObject();
      w.member("from", t.From);
      w.member("to", t.To);
      memberIf(w, "triggerKind", t.TriggerKind);
      memberIf(w, "triggerName", t.TriggerName);
      memberIf(w, "sourceCapability", t.SourceCapability);
      w.endObject();
    }
    w.endArray();
  }
  stringsIf(w, "participatingCapabilities", l.ParticipatingCapabilities);
  w.endObject();
}

void writeCapability(json::Writer& w, const CapabilitySummary& c) {
  w.beginObject();
  // Key order follows the order of these calls, and the tests compare the output byte for byte.
  memberIf(w, "id", c.ID);
  w.member("name", c.Name);
  memberIf(w, "context", c.Context);
  writeLocation(w, c.Location);
  if (!c.Intents.empty()) {
    w.key("intents");
    w.beginArray();
    for (const auto& i : c.Intents) writeIntent(w, i);
    w.endArray();
  }
  stringsIf(w, "outcomes", c.Outcomes);
  if (!c.Effects.empty()) {
    w.key("effects");
    w.beginArray();
    for (const auto& e : c.Effects) {
      w.beginObject();
      w.member("effect", e.Effect);
      memberIf(w, "after", e.After);
      w.endObject();
    }
    w.endArray();
  }
  if (!c.Policies.empty()) {
    w.key("policies");
    w.beginArray();
    for (const auto& p : c.Policies) {
      w.beginObject();
      w.member("policy", p.Policy);
      memberIf(w, "targetKind", p.TargetKind);
      memberIf(w, "targetName", p.TargetName);
      w.endObject();
    }
    w.endArray();
  }
  if (c.Lifecycle) {
    w.key("lifecycle");
    writeLifecycle(w, *c.Lifecycle);
  }
  w.endObject();
}

// Writes the key and the array even for an empty list, giving []; a caller that wants the key gone
// must check emptiness first, as writeSummary does for measures and shapes.
template <class T, class F>
void writeList(json::Writer& w, std::string_view key, const std::vector<T>& list, F writeOne) {
  w.key(key);
  w.beginArray();
  for (const auto& item : list) writeOne(w, item);
  w.endArray();
}

}  // namespace

// Accepts decimal digits only: empty text, any other character including a sign, and overflow all
// give 0, which is also the value of "0", so 0 means no position.
int64_t parsePositiveInt(std::string_view text) {
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    // A number too large for 64 bits is no position either.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

Span parseDeclared(std::string_view declared) {
  Span span;
  if (declared.empty()) return span;
  size_t column = declared.rfind(':');
  // When the last colon is at index 0, column - 1 would wrap around, so no line separator is
  // searched for and ":1" stays whole as a file name.
  size_t line = (column == std::string_view::npos || column == 0) ? std::string_view::npos
                                                                   : declared.rfind(':', column - 1);
  // With fewer than two colons the whole text is the file and line and column stay 0, as with
  // "x.kiv:7".
  if (column == std::string_view::npos || line == std::string_view::npos) {
    span.File = std::string(declared);
    return span;
  }
  span.File = std::string(declared.substr(0, line));
  span.Line = parsePositiveInt(declared.substr(line + 1, column - line - 1));
  span.Column = parsePositiveInt(declared.substr(column + 1));
  return span;
}

std::string contextFromID(std::string_view id, std::string_view kind, std::string_view name) {
  // The kind prefix is optional: "b.Pay" and "capability:b.Pay" give the same context.
  std::string prefix = std::string(kind) + ":";
  if (id.substr(0, prefix.size()) == prefix) id.remove_prefix(prefix.size());
  if (id == name) return "default";
  // The length test needs at least one character before the dot, so ".Pay" gives no context. The
  // name may contain dots itself, so "a.b.c" with name "b.c" gives "a".
  if (id.size() > name.size() + 1 && id.substr(id.size() - name.size()) == name &&
      id[id.size() - name.size() - 1] == '.') {
    return std::string(id.substr(0, id.size() - name.size() - 1));
  }
  return {};
}

DiagnosticSummary SummarizeDiagnostics(const diagnostic::List& diagnostics) {
  DiagnosticSummary s;
  s.DiagnosticCount = static_cast<int64_t>(diagnostics.size());
  for (const auto& d : diagnostics) {
    // Severity must match exactly; "Error" or an empty severity counts as info. Each diagnostic
    // adds to exactly one counter, so the three counts add up to DiagnosticCount.
    if (d.Severity == "error") {
      ++s.ErrorCount;
    } else if (d.Severity == "warning") {
      ++s.WarningCount;
    } else {
      ++s.InfoCount;
    }
  }
  return s;
}

SemanticSummary FromIR(const ir::ProgramIR& p) {
  SemanticSummary out;
  // Built once and shared by every Lookup below.
  const locationIndex index = symbolLocations(p.Symbols);

  out.Contexts = summarizeContexts(p, index);

  if (p.Capabilities) {
    // Each kind gets its own Lookup, so a name shared by a capability and an effect does not mix
    // their contexts.
    Lookup lookup{index, symbolContexts(p.Symbols, "capability"), "capability"};
    for (const auto& c : *p.Capabilities) {
      CapabilitySummary cs;
      cs.ID = c.ID;
      cs.Name = c.Name;
      std::tie(cs.Context, cs.Location) = lookup(c.ID, c.Name);
      if (c.Intents) {
        for (const auto& i : *c.Intents) {
          // The per-capability copy leaves Capability empty so the nested JSON omits it; the
          // model-wide list keeps it.
          cs.Intents.push_back(IntentSummary{i.Name, "", i.InputShape, i.Actor});
          out.Intents.push_back(IntentSummary{i.Name, i.Capability, i.InputShape, i.Actor});
        }
      }
      if (c.Outcomes) {
        for (const auto& o : *c.Outcomes) {
          cs.Outcomes.push_back(o.Name);
          out.Outcomes.push_back(OutcomeSummary{o.Name, o.Capability, o.Classification});
        }
      }
      for (const auto& e : c.Effects) cs.Effects.push_back(EffectUseSummary{e.Effect, e.After});
      for (const auto& u : c.Policies) cs.Policies.push_back(PolicyUseSummary{u.Policy, u.TargetKind, u.TargetName});
      if (c.Lifecycle) {
        cs.Lifecycle = summarizeLifecycle(*c.Lifecycle);
        // The copy into the model-wide list must happen before cs is moved below.
        out.Lifecycles.push_back(*cs.Lifecycle);
      }
      out.Capabilities.push_back(std::move(cs));
    }
  }

  if (p.Effects) {
    Lookup lookup{index, symbolContexts(p.Symbols, "effect"), "effect"};
    // Only the location is kept; the context the Lookup resolves is discarded, and Kind stays
    // empty, so "kind" is omitted.
    for (const auto& e : *p.Effects) out.Effects.push_back(NamedSummary{e.Name, "", e.Type, lookup(e.ID, e.Name).second});
  }
  if (p.Policies) {
    Lookup lookup{index, symbolContexts(p.Symbols, "policy"), "policy"};
    for (const auto& pol : *p.Policies) {
      // The policy family goes into Type and is written under the key "type".
      out.Policies.push_back(NamedSummary{pol.Name, pol.Kind, pol.Family, lookup(pol.ID, pol.Name).second});
    }
  }
  {
    // Measures are a plain vector rather than optional, so this block has no presence test; the
    // braces only scope lookup.
    Lookup lookup{index, symbolContexts(p.Symbols, "measure"), "measure"};
    for (const auto& m : p.Measures) out.Measures.push_back(NamedSummary{m.Name, "measure", "", lookup(m.ID, m.Name).second});
  }
  if (p.Shapes) {
    Lookup lookup{index, symbolContexts(p.Symbols, "shape"), "shape"};
    for (const auto& s : *p.Shapes) {
      ShapeSummary ss;
      ss.Name = s.Name;
      ss.Kind = s.Kind;
      for (const auto& f : s.Fields) ss.Fields.push_back(FieldSummary{f.Name, f.Type, f.Required, f.Constraints});
      for (const auto& a : s.Alternatives) ss.Alternatives.push_back(EnumAlternativeSummary{a.Name, a.PayloadType});
      ss.Location = lookup(s.ID, s.Name).second;
      out.Shapes.push_back(std::move(ss));
    }
  }

  out.DiagnosticsSummary = SummarizeDiagnostics(p.Diagnostics);
  return out;
}

void writeDiagnosticSummary(json::Writer& w, const DiagnosticSummary& d) {
  w.beginObject();
  w.member("diagnosticCount", d.DiagnosticCount);
  w.member("errorCount", d.ErrorCount);
  w.member("warningCount", d.WarningCount);
  w.member("infoCount", d.InfoCount);
  w.endObject();
}

// Contexts, capabilities, intents, outcomes, effects, policies and lifecycles are written even
// when empty, as []; measures and shapes only when they have entries.
void writeSummary(json::Writer& w, const SemanticSummary& s) {
  w.beginObject();
  writeList(w, "contexts", s.Contexts, [](json::Writer& out, const ContextSummary& c) {
    out.beginObject();
    out.member("name", c.Name);
    memberIf(out, "parent", c.Parent);
    stringsIf(out, "children", c.Children);
    stringsIf(out, "dependencies", c.Dependencies);
    writeLocation(out, c.Location);
    out.endObject();
  });
  writeList(w, "capabilities", s.Capabilities, writeCapability);
  writeList(w, "intents", s.Intents, writeIntent);
  writeList(w, "outcomes", s.Outcomes, writeOutcome);
  writeList(w, "effects", s.Effects, writeNamed);
  writeList(w, "policies", s.Policies, writeNamed);
  if (!s.Measures.empty()) writeList(w, "measures", s.Measures, writeNamed);
  if (!s.Shapes.empty()) writeList(w, "shapes", s.Shapes, writeShape);
  writeList(w, "lifecycles", s.Lifecycles, writeLifecycle);
  w.key("diagnosticsSummary");
  writeDiagnosticSummary(w, s.DiagnosticsSummary);
  w.endObject();
}

}  // namespace kiv::summary
