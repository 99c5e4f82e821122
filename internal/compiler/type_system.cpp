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
    return {std::string(type.substr(0, i)), std::string(type.substr(i + 1, type.size() - i - 2)), true};
  }
  return {std::string(type), {}, false};
}

void compiler::validateTypeNamespace() {
  // The last measure of each qualified name is the one a shape collides with.
  std::map<std::string, const ast::MeasureDecl*> measures;
  for (const auto& m : program.Measures) measures[symbolIdentity(m.Meta.ContextName, m.Name)] = &m;
  if (measures.empty()) return;
  for (const auto& s : program.Shapes) {
    const auto it = measures.find(symbolIdentity(s.Meta.ContextName, s.Name));
    if (it == measures.end()) continue;
    const diagnostic::Span& at = it->second->Span;
    diags->Error("KIV_SEM_DUPLICATE_TYPE",
                 fmt::format("type name is already used by measure declared at {}:{}:{}", at.File, at.Line, at.Column),
                 s.Span, s.Name);
  }
}

void compiler::validateVersionedType(const std::string& type, const diagnostic::Span& span) {
  const genericType g = splitGenericType(type);
  if (type == "Integer" || (g.Generic && g.Outer == "Integer")) requireFeature(std::string(featureInteger), span, type);
  if (g.Generic && (g.Outer == "Integer" || g.Outer == "Number")) {
    requireFeature(std::string(featureMeasuredNumericTypes), span, type);
  }
}

void compiler::validateType(const std::string& type, const std::string& context, const diagnostic::Span& span) {
  // List<T> descends into T; a loop keeps deep nesting off the stack.
  std::string text = type;
  while (true) {
    validateVersionedType(text, span);
    if (text.empty() || isBuiltinType(text)) return;
    genericType g = splitGenericType(text);
    if (g.Generic) {
      if (g.Outer == "List") {
        text = std::move(g.Inner);
        continue;
      }
      if (g.Outer == "Integer" || g.Outer == "Number") {
        resolve("measure", g.Inner, context, span, true);
        return;
      }
      diags->Error("KIV_SEM_TYPE_GENERIC_UNSUPPORTED",
                   "only List<T>, Integer<Measure>, and Number<Measure> are valid generic types", span, text);
      return;
    }
    resolve("shape", text, context, span, declContext(context) != "default");
    return;
  }
}

void compiler::validateFields(const std::vector<ast::Field>& fields, const std::string& context) {
  for (const auto& f : fields) validateType(f.Type, context, f.Span);
}

void compiler::validatePayload(const ast::Payload& payload, const std::string& context) {
  if (!payload.NamedType.empty()) validateType(payload.NamedType, context, diagnostic::Span{});
  validateFields(payload.Fields, context);
}

ir::TypeIR compiler::typeIR(const std::string& type, const std::string& context) {
  // Collections nest; build the chain of element types in a loop.
  ir::TypeIR root;
  ir::TypeIR* cur = &root;
  std::string text = type;
  while (true) {
    genericType g = splitGenericType(text);
    if (g.Generic) {
      if (g.Outer == "List") {
        cur->Kind = "collection";
        cur->Name = "List";
        cur->Element = ir::TypeIR{};
        cur = &*cur->Element;
        text = std::move(g.Inner);
        continue;
      }
      if (g.Outer == "Integer" || g.Outer == "Number") {
        cur->Kind = "measured_numeric";
        cur->Numeric = g.Outer;
        cur->Measure = g.Inner;
      } else {
        cur->Kind = "invalid";
        cur->Name = text;
      }
      break;
    }
    if (isBuiltinType(text)) {
      cur->Kind = "built_in";
      cur->Name = text;
      break;
    }
    const resolveResult r = resolve("shape", text, context, diagnostic::Span{}, false);
    if (!r.Found || r.Symbol == nullptr) {
      cur->Kind = "unresolved";
      cur->Name = text;
      break;
    }
    const auto it = firstShapes.find({declContext(r.Symbol->Context), r.Symbol->Name});
    const bool isEnum = it != firstShapes.end() && it->second->Kind == "enum";
    cur->Kind = isEnum ? "enum_shape" : "record_shape";
    cur->Name = symbolIdentity(r.Symbol->Context, r.Symbol->Name);
    break;
  }
  return root;
}

std::vector<ir::FieldIR> compiler::fieldsIR(const std::vector<ast::Field>& fields, const std::string& context) {
  std::vector<ir::FieldIR> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    ir::FieldIR field;
    field.Name = f.Name;
    field.Type = f.Type;
    field.TypeRef = typeIR(f.Type, context);
    field.Required = f.Required;
    const auto& c = f.Constraints;
    if (!c.Min.empty() || !c.Max.empty() || !c.Default.empty()) {
      field.Constraints = ir::NumericConstraintsIR{c.Min, c.Max, c.Default};
    }
    out.push_back(std::move(field));
  }
  std::stable_sort(out.begin(), out.end(), [](const ir::FieldIR& a, const ir::FieldIR& b) { return a.Name < b.Name; });
  return out;
}

ir::PayloadIR compiler::payloadIR(const ast::Payload& payload, const std::string& context) {
  ir::PayloadIR out;
  out.NamedType = payload.NamedType;
  if (!payload.NamedType.empty()) out.TypeRef = typeIR(payload.NamedType, context);
  out.Fields = fieldsIR(payload.Fields, context);
  return out;
}

std::vector<ir::EnumAlternativeIR> compiler::enumAlternativesIR(const ast::ShapeDecl& shape) {
  std::vector<ir::EnumAlternativeIR> out;
  out.reserve(shape.Alternatives.size());
  for (const auto& a : shape.Alternatives) {
    ir::EnumAlternativeIR alt;
    alt.Name = a.Name;
    alt.PayloadType = a.PayloadType;
    if (!a.PayloadType.empty()) alt.Payload = typeIR(a.PayloadType, shape.Meta.ContextName);
    out.push_back(std::move(alt));
  }
  return out;
}

}  // namespace kiv::compiler
