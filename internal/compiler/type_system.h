// Built-in types of the language, and how a type text is split.
#pragma once

#include <array>
#include <string_view>

namespace kiv::compiler {

// One built-in type and the language version that introduced it.
struct builtinTypeSpec {
  std::string_view name;
  std::string_view introduced;
};

// The nine built-in types, in their listing order.
inline constexpr std::array<builtinTypeSpec, 9> builtinTypeSpecs{{
    {"Text", "1.0"},
    {"Boolean", "1.0"},
    {"Number", "1.0"},
    {"Date", "1.0"},
    {"DateTime", "1.0"},
    {"Uuid", "1.0"},
    {"Email", "1.0"},
    {"Money", "1.0"},
    {"Integer", "1.1"},
}};

// Whether `name` is exactly (case-sensitively) a built-in type's name,
// whatever the language version.
constexpr bool isBuiltinType(std::string_view name) {
  for (const auto& spec : builtinTypeSpecs) {
    if (spec.name == name) return true;
  }
  return false;
}

// A type text split at its first "<" when it ends with ">" (and the "<" is
// not its first character): List<List<Text>> gives List and List<Text>.
struct genericType {
  std::string_view Outer;
  std::string_view Inner;
  bool Generic = false;
};
genericType splitGenericType(std::string_view type);
// "Integer" or "Number" for Integer, Number, Integer<M> and Number<M>; empty
// for every other type text (List<Integer> included).
std::string_view numericBase(std::string_view type);

}  // namespace kiv::compiler
