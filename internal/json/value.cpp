/*
 * Implements the JSON value tree. Scalars sit inline in a tagged union, while strings,
 * out-of-range number text, arrays and objects are owned through heap pointers: the copy
 * constructor deep-copies them and release() frees them by kind. An empty array or object keeps a
 * null pointer, so the accessors fall back to shared static empties. A missing member, an index
 * past the end or a value of the wrong kind therefore reads as a reference to those empties rather
 * than failing. Equality compares numbers by value across their kinds through sameNumber before
 * any kind check.
 */
#include "internal/json/value.h"

#include "internal/json/writer.h"

namespace kiv::json {

namespace {

// These empties have static storage and are returned by reference from lookups that find nothing,
// so callers may keep the reference.
const Value kNull;
const std::string kNoText;
const std::vector<Value> kNoElements;
const std::vector<Member> kNoMembers;

// An out-of-range number equals only another out-of-range number with the same text. A float on
// either side compares as double, so Integer 2 equals Float 2.0. Otherwise both sides go through
// uint64_t.
bool sameNumber(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  if (a.kind() == Kind::OutOfRange || b.kind() == Kind::OutOfRange) {
    return a.kind() == b.kind() && a.numberText() == b.numberText();
  }
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
  // When both sides have the same signedness, reading them as uint64_t wraps them the same way, so
  // comparing the raw 64 bits is exact.
  if (a.is_number_unsigned() == b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
  // One signed, one unsigned: equal only when the signed one is not negative.
  const Value& s = a.is_number_unsigned() ? b : a;
  const Value& u = a.is_number_unsigned() ? a : b;
  // The sign check is needed because Integer -1 reads as uint64_t 18446744073709551615 and would
  // otherwise equal Unsigned 18446744073709551615.
  return s.get<int64_t>() >= 0 && s.get<uint64_t>() == u.get<uint64_t>();
}

}  // namespace

Value::Value(std::string s) : kind_(Kind::String) { u_.s = new std::string(std::move(s)); }

Value Value::outOfRange(std::string_view text) {
  Value v;
  v.u_.s = new std::string(text);
  v.kind_ = Kind::OutOfRange;
  return v;
}

Value::Value(std::vector<Value> items) : kind_(Kind::Array) {
  // An empty vector stores nullptr, so Value::array() allocates nothing; elements(), size() and
  // push_back all treat a null pointer as no elements.
  u_.a = items.empty() ? nullptr : new std::vector<Value>(std::move(items));
}

Value::Value(std::vector<Member> members) : kind_(Kind::Object) {
  u_.o = members.empty() ? nullptr : new std::vector<Member>(std::move(members));
}

// u_ is first copied bitwise, which is already right for the inline scalars. The switch then
// replaces each borrowed pointer with a deep copy of its own, so the two values never share
// storage.
Value::Value(const Value& other) : kind_(other.kind_), u_(other.u_) {
  switch (kind_) {
    case Kind::String:
    case Kind::OutOfRange: u_.s = new std::string(*other.u_.s); break;
    case Kind::Array: u_.a = other.u_.a == nullptr ? nullptr : new std::vector<Value>(*other.u_.a); break;
    case Kind::Object: u_.o = other.u_.o == nullptr ? nullptr : new std::vector<Member>(*other.u_.o); break;
    default: break;
  }
}

Value& Value::operator=(const Value& other) {
  // The assignment copies into a temporary and moves it in, so a bad_alloc thrown by the copy
  // leaves this value unchanged.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // This value's own storage is freed before it takes the other's pointer. The source is reset
    // to Null so its destructor frees nothing; its leftover union bits are never read because
    // kind_ gates every access.
    release();
    kind_ = other.kind_;
    u_ = other.u_;
    other.kind_ = Kind::Null;
  }
  return *this;
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
    case Kind::OutOfRange: delete u_.s; break;
    case Kind::Array: delete u_.a; break;
    case Kind::Object: delete u_.o; break;
    default: break;
  }
  kind_ = Kind::Null;
}

const std::string& Value::text() const { return kind_ == Kind::String ? *u_.s : kNoText; }

const std::string& Value::numberText() const { return kind_ == Kind::OutOfRange ? *u_.s : kNoText; }

const std::vector<Value>& Value::elements() const {
  return kind_ == Kind::Array && u_.a != nullptr ? *u_.a : kNoElements;
}

const std::vector<Member>& Value::items() const {
  return kind_ == Kind::Object && u_.o != nullptr ? *u_.o : kNoMembers;
}

size_t Value::size() const {
  switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Array: return elements().size();
    case Kind::Object: return items().size();
    default: return 1;
  }
}

const Value& Value::operator[](std::string_view key) const {
  // A linear scan in member order that stops at the first member whose name matches. A non-object
  // scans the empty kNoMembers and yields kNull.
  for (const auto& [name, v] : items()) {
    if (name == key) return v;
  }
  return kNull;
}

const Value& Value::operator[](size_t index) const {
  const std::vector<Value>& e = elements();
  return index < e.size() ? e[index] : kNull;
}

bool Value::contains(std::string_view key) const {
  for (const auto& m : items()) {
    if (m.first == key) return true;
  }
  return false;
}

std::string Value::value(std::string_view key, std::string_view fallback) const {
  const Value& v = (*this)[key];
  return v.is_string() ? v.text() : std::string(fallback);
}

void Value::push_back(Value v) {
  // A null value becomes an empty array on the first push, so building can start from Value(). Any
  // other non-array kind ignores the call.
  if (kind_ == Kind::Null) {
    kind_ = Kind::Array;
    u_.a = nullptr;
  }
  if (kind_ != Kind::Array) return;
  if (u_.a == nullptr) u_.a = new std::vector<Value>();
  u_.a->push_back(std::move(v));
}

void Value::add(std::string key, Value v) {
  if (kind_ == Kind::Null) {
    kind_ = Kind::Object;
    u_.o = nullptr;
  }
  if (kind_ != Kind::Object) return;
  if (u_.o == nullptr) u_.o = new std::vector<Member>();
  u_.o->emplace_back(std::move(key), std::move(v));
}

bool operator==(const Value& a, const Value& b) {
  // Numbers are checked before kinds, so Integer, Unsigned and Float values holding the same
  // number compare equal.
  if (a.is_number() && b.is_number()) return sameNumber(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Boolean: return a.get<bool>() == b.get<bool>();
    case Value::Kind::String: return a.text() == b.text();
    case Value::Kind::Array: return a.elements() == b.elements();
    case Value::Kind::Object: return a.items() == b.items();
    default: return false;
  }
}

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String: return "string";
    case Value::Kind::Boolean: return "boolean";
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Float:
    case Value::Kind::OutOfRange: return "number";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
    default: return "null";
  }
}

std::ostream& operator<<(std::ostream& out, const Value& v) { return out << dump(v); }

}  // namespace kiv::json
