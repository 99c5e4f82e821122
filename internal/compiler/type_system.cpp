// Type texts, their checks and their IR: splitting generic types, the checks
// of field, payload and enumeration-case types, the numeric constraints of
// fields compared as exact numbers, the shape/measure namespace, and the
// TypeIR, field, payload and enumeration-case records.
//
// A type text nests only through List<...> (the parser bounds the depth), so
// every walk here descends the List levels in a loop, splitting each level
// once, and then acts on the innermost text alone: no List level can need a
// feature, a lookup or a finding.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/language_contract.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {

genericType splitGenericType(std::string_view type) {
  const size_t i = type.find('<');
  if (i != std::string_view::npos && i > 0 && type.back() == '>') {
    return {type.substr(0, i), type.substr(i + 1, type.size() - i - 2), true};
  }
  return {type, {}, false};
}

std::string_view numericBase(std::string_view type) {
  const genericType g = splitGenericType(type);
  const std::string_view word = g.Generic ? g.Outer : type;
  return word == "Integer" || word == "Number" ? word : std::string_view();
}

namespace {

// What one level of a type text is.
enum class typeForm : uint8_t {
  Empty,
  BuiltIn,      // one of the nine built-in names
  Collection,   // List<T>
  Measured,     // Integer<M> or Number<M>
  Unsupported,  // any other generic text
  Name,         // a plain name: a shape, or nothing
};

struct typeLevel {
  std::string_view Text;  // the whole text of this level
  typeForm Form = typeForm::Empty;
  std::string_view Outer, Inner;  // of a generic text
};

typeLevel classifyType(std::string_view text) {
  typeLevel level;
  level.Text = text;
  if (text.empty()) return level;
  if (isBuiltinType(text)) {
    level.Form = typeForm::BuiltIn;
    return level;
  }
  const genericType g = splitGenericType(text);
  if (!g.Generic) {
    level.Form = typeForm::Name;
    return level;
  }
  level.Outer = g.Outer;
  level.Inner = g.Inner;
  if (g.Outer == "List") {
    level.Form = typeForm::Collection;
  } else if (g.Outer == "Integer" || g.Outer == "Number") {
    level.Form = typeForm::Measured;
  } else {
    level.Form = typeForm::Unsupported;
  }
  return level;
}

// The innermost level of a type text below its List<> wrappers, and how many
// wrappers there are.
struct innermostType {
  typeLevel Leaf;
  size_t Lists = 0;
};

innermostType innermost(std::string_view type) {
  innermostType out;
  out.Leaf = classifyType(type);
  while (out.Leaf.Form == typeForm::Collection) {
    out.Leaf = classifyType(out.Leaf.Inner);
    ++out.Lists;
  }
  return out;
}

// The versioned features one level of a type text needs, in their order.
void requireTypeFeatures(Checker& c, const typeLevel& level, diagnostic::Pos span) {
  const bool measured = level.Form == typeForm::Measured;
  if (level.Text == "Integer" || (measured && level.Outer == "Integer")) {
    c.requireFeature(featureInteger, span, level.Text);
  }
  if (measured) c.requireFeature(featureMeasuredNumericTypes, span, level.Text);
}

// How a plain name that is no reachable shape is treated.
enum class nameRule : uint8_t {
  FieldOrPayload,  // the resolution's finding, outside the context "default" only
  EnumPayload,     // one "unknown enum payload type", in every context
};

void checkTypeText(Checker& c, std::string_view type, CtxId ctx, diagnostic::Pos span, nameRule rule) {
  const typeLevel leaf = innermost(type).Leaf;
  c.validateVersionedType(leaf.Text, span);
  switch (leaf.Form) {
    case typeForm::Empty:
    case typeForm::BuiltIn:
    case typeForm::Collection:
      return;
    case typeForm::Measured:
      c.requireInContext(SymbolKind::Measure, leaf.Inner, ctx, span);
      return;
    case typeForm::Unsupported:
      c.report(diagnostic::Kind::SemTypeGenericUnsupported, span, leaf.Text);
      return;
    case typeForm::Name:
      if (rule == nameRule::EnumPayload) {
        if (!c.resolve(SymbolKind::Shape, leaf.Text, ctx, span, false).Found) {
          c.report(diagnostic::Kind::SemUnknownType, span, leaf.Text);
        }
      } else {
        c.resolve(SymbolKind::Shape, leaf.Text, ctx, span, !c.t.isDefault(c.t.declContext(ctx)));
      }
      return;
  }
}

}  // namespace

void Checker::validateTypeNamespace() {
  // The last measure of each qualified name is the one a shape collides
  // with. Qualified names are compared by their folded ids; a name whose
  // parts occur nowhere else (a declaration indexing left out) by its text.
  std::unordered_map<uint64_t, const ast::MeasureDecl*, pairHash> measures;
  std::unordered_map<std::string, const ast::MeasureDecl*> unfolded;
  auto folded = [&](ast::ContextRef ref, std::string_view name, std::string& text) {
    const CtxId ctx = t.contextOf(ref);
    const auto [c, n] = t.foldQualified(ctx, name);
    if (c != kNoCtx && n != kNoName) return std::optional<uint64_t>(pairKey(c, n));
    text = t.symbolIdentity(ctx, name);
    return std::optional<uint64_t>();
  };
  std::string text;
  for (const auto& m : t.program.Measures) {
    if (const auto key = folded(m.Meta.ContextName, m.Name, text)) {
      measures[*key] = &m;
    } else {
      unfolded[text] = &m;
    }
  }
  if (measures.empty() && unfolded.empty()) return;
  for (const auto& s : t.program.Shapes) {
    const ast::MeasureDecl* measure = nullptr;
    if (const auto key = folded(s.Meta.ContextName, s.Name, text)) {
      const auto it = measures.find(*key);
      if (it != measures.end()) measure = it->second;
    } else {
      const auto it = unfolded.find(text);
      if (it != unfolded.end()) measure = it->second;
    }
    if (measure == nullptr) continue;
    report(diagnostic::Kind::SemDuplicateType, s.Span, s.Name, {t.positionText(measure->Span)});
  }
}

void Checker::validateVersionedType(std::string_view type, diagnostic::Pos span) {
  requireTypeFeatures(*this, classifyType(type), span);
}

void Checker::validateType(std::string_view type, CtxId ctx, diagnostic::Pos span) {
  checkTypeText(*this, type, ctx, span, nameRule::FieldOrPayload);
}

void Checker::validateEnumPayloadType(std::string_view type, CtxId ctx, diagnostic::Pos span) {
  checkTypeText(*this, type, ctx, span, nameRule::EnumPayload);
}

void Checker::validateFields(const std::vector<ast::Field>& fields, CtxId ctx) {
  for (const auto& f : fields) {
    validateType(f.Type, ctx, f.Span);
    validateNumericConstraints(f);
  }
}

void Checker::validatePayload(const ast::Payload& payload, CtxId ctx) {
  if (!payload.NamedType.empty()) validateType(payload.NamedType, ctx, diagnostic::Pos{});
  validateFields(payload.Fields, ctx);
}

void Checker::validateEnumAlternatives(const ast::ShapeDecl& shape) {
  const CtxId ctx = t.contextOf(shape.Meta.ContextName);
  // The first case of each name, which every repetition cites.
  std::unordered_map<std::string_view, diagnostic::Pos> first;
  first.reserve(shape.Alternatives.size());
  for (const auto& a : shape.Alternatives) {
    const auto [it, fresh] = first.try_emplace(a.Name, a.Span);
    if (!fresh) {
      report(diagnostic::Kind::SemEnumAlternativeDuplicate, a.Span, a.Name, {t.positionText(it->second)});
    }
    if (a.PayloadType.empty()) continue;
    requireFeature(featureTypedEnumCases, a.Span, a.Name);
    validateEnumPayloadType(a.PayloadType, ctx, a.Span);
  }
}

void Checker::validateNumericConstraints(const ast::Field& field) {
  const ast::NumericConstraints& c = field.Constraints;
  if (c.Min.empty() && c.Max.empty() && c.Default.empty()) return;
  requireFeature(featureNumericFieldConstraints, field.Span, field.Name);
  const std::string_view base = numericBase(field.Type);
  if (base.empty()) {
    report(diagnostic::Kind::SemNumericConstraintType, field.Span, field.Type);
    return;
  }
  const constraintValue min = constraintNumber(c.Min, c.MinSpan, base, "min", field.Name);
  const constraintValue max = constraintNumber(c.Max, c.MaxSpan, base, "max", field.Name);
  const constraintValue def = constraintNumber(c.Default, c.DefaultSpan, base, "default", field.Name);
  if (min.Valid && max.Valid && min.Value > max.Value) {
    report(diagnostic::Kind::SemNumericRangeInvalid, c.MaxSpan, field.Name);
  }
  if (!def.Valid) return;
  if (min.Valid && def.Value < min.Value) {
    report(diagnostic::Kind::SemNumericDefaultOutOfRange, c.DefaultSpan, field.Name, {"below", "minimum"});
  }
  if (max.Valid && def.Value > max.Value) {
    report(diagnostic::Kind::SemNumericDefaultOutOfRange, c.DefaultSpan, field.Name, {"above", "maximum"});
  }
}

constraintValue Checker::constraintNumber(std::string_view text, diagnostic::Pos span, std::string_view base,
                                           std::string_view word, std::string_view field) {
  constraintValue out;
  if (text.empty()) return out;
  // The reader refuses exponents beyond its limit; below it, a value keeps
  // its digits and exponent, and the integer test and the comparisons below
  // cost no more for a large exponent than for a small one.
  platform::ErrorOr<platform::Rational> read = platform::readRational(text);
  if (!read.ok()) {
    report(diagnostic::Kind::SemNumericConstraintInvalid, span, field, {word});
    return out;
  }
  if (base == "Integer" && !read.value().isInteger()) {
    if (word == "default") {
      report(diagnostic::Kind::SemIntegerDefaultFractional, span, field);
    } else {
      report(diagnostic::Kind::SemIntegerConstraintFractional, span, field, {word});
    }
    return out;
  }
  out.Value = std::move(read).value();
  out.Valid = true;
  return out;
}

void Checker::markTypeUses(std::string_view type, CtxId ctx) {
  const typeLevel leaf = innermost(type).Leaf;
  if (leaf.Form == typeForm::Name) resolve(SymbolKind::Shape, leaf.Text, ctx, diagnostic::Pos{}, false);
}

ir::TypeIR IRBuilder::typeIR(std::string_view type, CtxId ctx) const {
  const innermostType inner = innermost(type);
  ir::TypeIR root;
  ir::TypeIR* cur = &root;
  for (size_t i = 0; i < inner.Lists; ++i) {
    cur->Kind = "collection";
    cur->Name = "List";
    cur->Element = ir::TypeIR{};
    cur = &*cur->Element;
  }
  const typeLevel& leaf = inner.Leaf;
  switch (leaf.Form) {
    case typeForm::Measured:
      cur->Kind = "measured_numeric";
      cur->Numeric = std::string(leaf.Outer);
      cur->Measure = std::string(leaf.Inner);
      return root;
    case typeForm::Unsupported:
      cur->Kind = "invalid";
      cur->Name = std::string(leaf.Text);
      return root;
    case typeForm::BuiltIn:
      cur->Kind = "built_in";
      cur->Name = std::string(leaf.Text);
      return root;
    case typeForm::Empty:
    case typeForm::Collection:
    case typeForm::Name:
      break;
  }
  const resolution r = t.find(SymbolKind::Shape, leaf.Text, ctx);
  if (!r.Found) {
    cur->Kind = "unresolved";
    cur->Name = std::string(leaf.Text);
    return root;
  }
  const ast::ShapeDecl* first = t.firstShapeOf(*r.Symbol);
  const bool isEnum = first != nullptr && first->KindId == ast::ShapeKind::Enum;
  cur->Kind = isEnum ? "enum_shape" : "record_shape";
  cur->Name = t.fqn(*r.Symbol);
  return root;
}

std::vector<ir::FieldIR> IRBuilder::fieldsIR(const std::vector<ast::Field>& fields, CtxId ctx) const {
  std::vector<ir::FieldIR> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    ir::FieldIR field;
    field.Name = std::string(f.Name);
    field.Type = std::string(f.Type);
    field.TypeRef = typeIR(f.Type, ctx);
    field.Required = f.Required;
    const auto& c = f.Constraints;
    if (!c.Min.empty() || !c.Max.empty() || !c.Default.empty()) {
      field.Constraints = ir::NumericConstraintsIR{std::string(c.Min), std::string(c.Max), std::string(c.Default)};
    }
    out.push_back(std::move(field));
  }
  sortFields(out);
  return out;
}

ir::PayloadIR IRBuilder::payloadIR(const ast::Payload& payload, CtxId ctx) const {
  ir::PayloadIR out;
  out.NamedType = std::string(payload.NamedType);
  if (!payload.NamedType.empty()) out.TypeRef = typeIR(payload.NamedType, ctx);
  out.Fields = fieldsIR(payload.Fields, ctx);
  return out;
}

std::vector<ir::EnumAlternativeIR> IRBuilder::enumAlternativesIR(const ast::ShapeDecl& shape) const {
  std::vector<ir::EnumAlternativeIR> out;
  out.reserve(shape.Alternatives.size());
  const CtxId ctx = t.contextOf(shape.Meta.ContextName);
  for (const auto& a : shape.Alternatives) {
    ir::EnumAlternativeIR alt;
    alt.Name = std::string(a.Name);
    alt.PayloadType = std::string(a.PayloadType);
    if (!a.PayloadType.empty()) alt.Payload = typeIR(a.PayloadType, ctx);
    out.push_back(std::move(alt));
  }
  return out;
}

}  // namespace kiv::compiler
