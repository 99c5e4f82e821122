// Type texts and their IR: splitting generic types, resolving a type text to
// its TypeIR, and the field, payload and enumeration-case records.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/compiler/compiler.h"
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

void compiler::validateTypeNamespace() {
  // The last measure of each qualified name is the one a shape collides with.
  std::unordered_map<uint64_t, const ast::MeasureDecl*, pairHash> measures;
  for (const auto& m : program.Measures) measures[qualifiedKey(contextOf(m.Meta.ContextName), m.Name)] = &m;
  if (measures.empty()) return;
  for (const auto& s : program.Shapes) {
    const auto it = measures.find(qualifiedKey(contextOf(s.Meta.ContextName), s.Name));
    if (it == measures.end()) continue;
    error("KIV_SEM_DUPLICATE_TYPE",
          fmt::format("type name is already used by measure declared at {}", positionText(it->second->Span)), s.Span,
          s.Name);
  }
}

void compiler::validateVersionedType(std::string_view type, diagnostic::Pos span) {
  const genericType g = splitGenericType(type);
  if (type == "Integer" || (g.Generic && g.Outer == "Integer")) requireFeature(featureInteger, span, type);
  if (g.Generic && (g.Outer == "Integer" || g.Outer == "Number")) {
    requireFeature(featureMeasuredNumericTypes, span, type);
  }
}

void compiler::validateType(std::string_view type, CtxId ctx, diagnostic::Pos span) {
  // List<T> descends into T; a loop keeps deep nesting off the stack.
  std::string_view text = type;
  while (true) {
    validateVersionedType(text, span);
    if (text.empty() || isBuiltinType(text)) return;
    const genericType g = splitGenericType(text);
    if (g.Generic) {
      if (g.Outer == "List") {
        text = g.Inner;
        continue;
      }
      if (g.Outer == "Integer" || g.Outer == "Number") {
        resolve(SymbolKind::Measure, g.Inner, ctx, span, true);
        return;
      }
      error("KIV_SEM_TYPE_GENERIC_UNSUPPORTED",
            "only List<T>, Integer<Measure>, and Number<Measure> are valid generic types", span, text);
      return;
    }
    resolve(SymbolKind::Shape, text, ctx, span, !isDefault(declContext(ctx)));
    return;
  }
}

void compiler::validateFields(const std::vector<ast::Field>& fields, CtxId ctx) {
  for (const auto& f : fields) validateType(f.Type, ctx, f.Span);
}

void compiler::validatePayload(const ast::Payload& payload, CtxId ctx) {
  if (!payload.NamedType.empty()) validateType(payload.NamedType, ctx, diagnostic::Pos{});
  validateFields(payload.Fields, ctx);
}

void compiler::markTypeUses(std::string_view type, CtxId ctx) {
  std::string_view text = type;
  while (true) {
    const genericType g = splitGenericType(text);
    if (g.Generic) {
      if (g.Outer != "List") return;
      text = g.Inner;
      continue;
    }
    if (text.empty() || isBuiltinType(text)) return;
    resolve(SymbolKind::Shape, text, ctx, diagnostic::Pos{}, false);
    return;
  }
}

ir::TypeIR compiler::typeIR(std::string_view type, CtxId ctx) {
  // Collections nest; build the chain of element types in a loop.
  ir::TypeIR root;
  ir::TypeIR* cur = &root;
  std::string_view text = type;
  while (true) {
    const genericType g = splitGenericType(text);
    if (g.Generic) {
      if (g.Outer == "List") {
        cur->Kind = "collection";
        cur->Name = "List";
        cur->Element = ir::TypeIR{};
        cur = &*cur->Element;
        text = g.Inner;
        continue;
      }
      if (g.Outer == "Integer" || g.Outer == "Number") {
        cur->Kind = "measured_numeric";
        cur->Numeric = std::string(g.Outer);
        cur->Measure = std::string(g.Inner);
      } else {
        cur->Kind = "invalid";
        cur->Name = std::string(text);
      }
      break;
    }
    if (isBuiltinType(text)) {
      cur->Kind = "built_in";
      cur->Name = std::string(text);
      break;
    }
    const resolveResult r = resolve(SymbolKind::Shape, text, ctx, diagnostic::Pos{}, false);
    if (!r.Found || r.Symbol == nullptr) {
      cur->Kind = "unresolved";
      cur->Name = std::string(text);
      break;
    }
    const auto it = firstShapes.find(pairKey(r.Symbol->Context, r.Symbol->Name));
    const bool isEnum = it != firstShapes.end() && it->second->Kind == "enum";
    cur->Kind = isEnum ? "enum_shape" : "record_shape";
    cur->Name = fqn(*r.Symbol);
    break;
  }
  return root;
}

std::vector<ir::FieldIR> compiler::fieldsIR(const std::vector<ast::Field>& fields, CtxId ctx) {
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
  std::stable_sort(out.begin(), out.end(), [](const ir::FieldIR& a, const ir::FieldIR& b) { return a.Name < b.Name; });
  return out;
}

ir::PayloadIR compiler::payloadIR(const ast::Payload& payload, CtxId ctx) {
  ir::PayloadIR out;
  out.NamedType = std::string(payload.NamedType);
  if (!payload.NamedType.empty()) out.TypeRef = typeIR(payload.NamedType, ctx);
  out.Fields = fieldsIR(payload.Fields, ctx);
  return out;
}

std::vector<ir::EnumAlternativeIR> compiler::enumAlternativesIR(const ast::ShapeDecl& shape) {
  std::vector<ir::EnumAlternativeIR> out;
  out.reserve(shape.Alternatives.size());
  const CtxId ctx = contextOf(shape.Meta.ContextName);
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
