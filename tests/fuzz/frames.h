// Serves arbitrary bytes through the JSON-RPC transport in one framing: the
// endpoint must end (at the end of input or at a broken frame) without a
// crash, every answer must be one well-formed message of compact JSON, and
// memory stays bounded by the input: an announced length allocates nothing
// until its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/jsonrpc/endpoint.h"

namespace kiv::fuzz {

struct echoParams {
  std::string Text;
};

[[nodiscard]] inline std::optional<platform::Error> readParams(const json::Value& v, echoParams& out) {
  json::ObjectReader r(v, "echoParams");
  r.read("text", out.Text);
  return r.error();
}

// The bodies of the written messages, in order; aborts on a malformed one.
inline std::vector<std::string> writtenBodies(const std::string& out, jsonrpc::Framing framing) {
  std::vector<std::string> bodies;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = 0;
    if (framing == jsonrpc::Framing::Lines) {
      end = out.find('\n', at);
      if (end == std::string::npos) std::abort();
      bodies.push_back(out.substr(at, end - at));
      at = end + 1;
      continue;
    }
    const std::string prefix = "Content-Length: ";
    if (out.compare(at, prefix.size(), prefix) != 0) std::abort();
    end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) std::abort();
    const size_t n = std::stoul(out.substr(at + prefix.size(), end - at - prefix.size()));
    bodies.push_back(out.substr(end + 4, n));
    at = end + 4 + n;
  }
  return bodies;
}

// JSON text with the sign of each negative zero left out: the writer writes
// the double -0.0 as -0, which reads back as the integer 0.
inline std::string withoutNegativeZeros(std::string_view json) {
  auto numberByte = [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  };
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < json.size()) {
        out.push_back(json[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    inString = c == '"';
    const bool negativeZero = c == '-' && i + 1 < json.size() && json[i + 1] == '0' &&
                              (i + 2 == json.size() || !numberByte(json[i + 2]));
    if (!negativeZero) out.push_back(c);
  }
  return out;
}

// The body is the writer's compact form of its value, except that the id is
// echoed exactly as the request wrote it (an id of 100 digits does not
// survive a round trip through a double, nor an escape in a string id a
// round trip through its text, and neither must be changed), and that a
// negative zero reads back unsigned.
inline bool isCompactAnswer(const std::string& body, const json::Value& value) {
  std::string expected = json::dump(value);
  if (expected == body) return true;
  const json::Value* id = json::findMember(value, "id");
  auto rawId = json::rawMemberText(body, "id");
  if (id == nullptr || !rawId) return false;
  const std::string dumpedId = "\"id\":" + json::dump(*id);
  const size_t at = expected.find(dumpedId);
  if (at == std::string::npos) return false;
  expected.replace(at, dumpedId.size(), "\"id\":" + std::string(*rawId));
  return expected == body || withoutNegativeZeros(expected) == withoutNegativeZeros(body);
}

inline int serveBytes(const uint8_t* data, size_t size, jsonrpc::Framing framing) {
  jsonrpc::MethodTable methods;
  methods.on("raw", [](const json::Value* params) {
    return jsonrpc::Reply{params != nullptr ? json::dump(*params) : std::string("null"), std::nullopt};
  });
  methods.on<echoParams>("echo", [](echoParams& p) { return jsonrpc::Reply{json::quoted(p.Text), std::nullopt}; });
  methods.on("nothing", [](const json::Value*) { return jsonrpc::Reply{}; });
  jsonrpc::Endpoint endpoint(
      methods, jsonrpc::Endpoint::Options{.Framing = framing, .NullResult = framing == jsonrpc::Framing::Headers});
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  platform::ByteReader reader(in);
  std::ostringstream out;
  auto failure = endpoint.Serve(reader, out);
  if (failure && failure->message.empty()) std::abort();
  for (const std::string& body : writtenBodies(out.str(), framing)) {
    auto parsed = json::parse(body);
    if (!parsed.ok() || !parsed.value().is_object()) std::abort();
    if (!parsed.value().contains("jsonrpc") || !parsed.value().contains("id")) std::abort();
    if (!isCompactAnswer(body, parsed.value())) std::abort();
  }
  return 0;
}

}  // namespace kiv::fuzz
