// Test support: the tree that nlohmann's own reader builds from a JSON text,
// converted to a json::Value, as the oracle of json::parse. Throws what
// nlohmann throws on text it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/json/value.h"

namespace kiv::test {

inline json::Value fromNlohmann(const nlohmann::ordered_json& j) {
  using kind = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case kind::boolean: return json::Value(j.get<bool>());
    case kind::number_integer: return json::Value(j.get<int64_t>());
    case kind::number_unsigned: return json::Value(j.get<uint64_t>());
    case kind::number_float: return json::Value(j.get<double>());
    case kind::string: return json::Value(j.get<std::string>());
    case kind::array: {
      json::Value out = json::Value::array();
      for (const auto& e : j) out.push_back(fromNlohmann(e));
      return out;
    }
    case kind::object: {
      json::Value out = json::Value::object();
      for (const auto& [k, e] : j.items()) out.add(k, fromNlohmann(e));
      return out;
    }
    default: return json::Value();
  }
}

inline json::Value nlohmannReading(std::string_view text) {
  return fromNlohmann(nlohmann::ordered_json::parse(text.begin(), text.end()));
}

}  // namespace kiv::test
