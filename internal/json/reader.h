// Reading JSON: a SAX parser drives a builder of the tree (value.h) in one
// pass (no exception leaves this layer but std::bad_alloc); declared records
// are filled through ObjectReader: a key matches its member exactly first,
// then ignoring case; unknown keys are ignored; null or missing leaves
// the member empty; a value of the wrong type records an error while the
// other members are still filled; raw members keep their JSON text.
//
// Error texts:
//   parse:        "invalid JSON at offset <n>: <what is wrong>"
//                 "invalid JSON at offset <n>: nesting deeper than 1000 levels"
//   ObjectReader: "cannot read <kind> into field \"<Record>.<key>\" of type <type>"
//                 "cannot read <kind> into <Record> of type object"
// where <kind> is the JSON value's kind ("string", "number", "boolean",
// "array", "object"; a number that does not fit an integer member, or one
// beyond the range of a double in any member, is given with its text,
// "number 1.5", "number 1e400") and <type> the member's type ("text",
// "integer", "number", "boolean", "list of text", "object", "array").
// An element of a text list that is not a string reads as "" and records the
// error with the list's field name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/value.h"
#include "internal/platform/error.h"

namespace kiv::json {

// Deepest nesting of arrays and objects that parse accepts.
inline constexpr size_t kMaxDepth = 1000;

// Parses JSON text, in time linear in its length. Malformed text yields an
// error whose message describes the problem and its byte offset. Duplicate
// keys: the last one wins (in the first one's place). A byte that is not
// valid UTF-8 reads as U+FFFD, and so does an escaped surrogate that is not
// half of a pair. A number beyond the range of a double is held as written
// (Value::outOfRange). Nesting deeper than kMaxDepth is an error.
// Running out of memory throws std::bad_alloc, as everywhere.
platform::ErrorOr<Value> parse(std::string_view text);

// Whether `text` is one JSON value (surrounding whitespace allowed, a byte
// order mark at the very start too; lone surrogate escapes and numbers
// beyond a double as parse takes them), checked without building a tree and
// without recursion, so any depth is fine. A NUL byte anywhere fails.
bool isJSONText(std::string_view text);

// The member `key` of an object: the member of exactly that name, else the
// first whose name equals it ignoring case, in document order; nullptr when
// there is none or the value is no object.
const Value* findMember(const Value& object, std::string_view key);
Value* findMember(Value& object, std::string_view key);

// Reads the members of one JSON object into a record.
//
//   ObjectReader r(v, "Metadata");
//   r.read("name", m.Name);
//   if (auto* sub = r.object("compiler")) { ObjectReader c(*sub, ...); ... }
//   if (r.error()) ...
//
// A value that is not an object records a type error, except null, which
// reads as an object without members. The reader points into `v`, which
// must outlive it. A null list member resets the list (to empty / absent);
// a null scalar member leaves it as it was.
class ObjectReader {
 public:
  ObjectReader(const Value& v, std::string_view recordName);

  // The member's value: exact key first, else the first key equal ignoring
  // case; nullptr when missing.
  const Value* find(std::string_view key) const;

  void read(std::string_view key, std::string& out);
  void read(std::string_view key, int64_t& out);
  void read(std::string_view key, int& out);
  void read(std::string_view key, bool& out);
  void read(std::string_view key, double& out);
  void read(std::string_view key, std::vector<std::string>& out);
  void read(std::string_view key, std::optional<std::vector<std::string>>& out);
  // A nested object (nullptr when missing or null; a non-object records a
  // type error and yields nullptr).
  const Value* object(std::string_view key);
  // A nested array (nullptr when missing or null; a non-array records an error).
  const Value* array(std::string_view key);

  // Record a type error found by the caller while reading a nested value.
  void fail(platform::Error e);
  // The first type error, if any.
  [[nodiscard]] const std::optional<platform::Error>& error() const { return error_; }

 private:
  void typeError(std::string_view key, const Value& v, std::string_view want);

  const Value* obj_ = nullptr;
  std::string record_;
  std::optional<platform::Error> error_;
};

// The JSON text of the member `key` of the object text `objectText` (which
// parsed without error), chosen as ObjectReader::find chooses a member, with
// numbers and string escapes exactly as written. Used to echo request ids
// byte for byte. Linear in the text's length.
std::optional<std::string_view> rawMemberText(std::string_view objectText, std::string_view key);

}  // namespace kiv::json
