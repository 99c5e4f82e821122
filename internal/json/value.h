// The tree that JSON text is read into: null, boolean, integer (signed or
// unsigned 64 bits), floating-point number, number beyond the range of a
// double (kept as written), string, array, object (members in document
// order). A value is 16 bytes; strings, numbers out of range, arrays and
// objects live behind one pointer each, so an empty array or object
// allocates nothing.
//
// Destroying a value never allocates, however large or deep it is: the
// members and elements are freed in place (depth first, the depth being
// bounded by the reader's nesting limit). A tree half built when memory ran
// out is therefore freed safely while std::bad_alloc goes on to the caller.
//
// The reading interface follows the usual JSON library names (is_object(),
// get<T>(), operator[], contains(), value(key, default), items()); a member
// or element that is not there reads as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv::json {

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  enum class Kind : uint8_t { Null, Boolean, Integer, Unsigned, Float, OutOfRange, String, Array, Object };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Boolean) { u_.b = b; }
  Value(int i) noexcept : kind_(Kind::Integer) { u_.i = i; }
  Value(long i) noexcept : kind_(Kind::Integer) { u_.i = i; }
  Value(long long i) noexcept : kind_(Kind::Integer) { u_.i = i; }
  Value(unsigned u) noexcept : kind_(Kind::Unsigned) { u_.u = u; }
  Value(unsigned long u) noexcept : kind_(Kind::Unsigned) { u_.u = u; }
  Value(unsigned long long u) noexcept : kind_(Kind::Unsigned) { u_.u = u; }
  Value(double d) noexcept : kind_(Kind::Float) { u_.d = d; }
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::vector<Value> items);
  Value(std::vector<Member> members);

  // A number beyond the range of a double, as written ("1e400"); it reads as
  // an infinity of its sign, and two such numbers are equal when written
  // alike.
  static Value outOfRange(std::string_view text);

  // Empty containers.
  static Value array() { return Value(std::vector<Value>()); }
  static Value object() { return Value(std::vector<Member>()); }

  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(other.kind_), u_(other.u_) { other.kind_ = Kind::Null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_boolean() const { return kind_ == Kind::Boolean; }
  bool is_number() const {
    return kind_ == Kind::Integer || kind_ == Kind::Unsigned || kind_ == Kind::Float || kind_ == Kind::OutOfRange;
  }
  // Signed or unsigned integers alike.
  bool is_number_integer() const { return kind_ == Kind::Integer || kind_ == Kind::Unsigned; }
  bool is_number_unsigned() const { return kind_ == Kind::Unsigned; }
  bool is_number_float() const { return kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // The scalar of that type: numbers convert between their kinds, a text is
  // the string, a value of another kind reads as the type's zero.
  template <class T>
  T get() const {
    if constexpr (std::is_same_v<T, std::string>) {
      return kind_ == Kind::String ? *u_.s : std::string();
    } else if constexpr (std::is_same_v<T, bool>) {
      return kind_ == Kind::Boolean && u_.b;
    } else {
      static_assert(std::is_arithmetic_v<T>, "get<T> reads text, booleans and numbers");
      switch (kind_) {
        case Kind::Integer: return static_cast<T>(u_.i);
        case Kind::Unsigned: return static_cast<T>(u_.u);
        case Kind::Float: return static_cast<T>(u_.d);
        case Kind::OutOfRange:
          if constexpr (std::is_floating_point_v<T>) {
            return numberText().front() == '-' ? -std::numeric_limits<T>::infinity()
                                               : std::numeric_limits<T>::infinity();
          }
          return T{};
        default: return T{};
      }
    }
  }
  // The text of a string value ("" for any other kind).
  const std::string& text() const;
  // The text of a number beyond the range of a double ("" for any other kind).
  const std::string& numberText() const;
  // The elements of an array (none for any other kind).
  const std::vector<Value>& elements() const;
  // The members of an object in document order (none for any other kind).
  const std::vector<Member>& items() const;

  // Elements of an array; members of an object; 0 for null; 1 for a scalar.
  size_t size() const;
  bool empty() const { return size() == 0; }
  // Iterates the elements of an array (nothing for other kinds).
  std::vector<Value>::const_iterator begin() const { return elements().begin(); }
  std::vector<Value>::const_iterator end() const { return elements().end(); }

  // The member of that exact name (the last of repeated names), or null.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  const Value& operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }
  // The element at that index, or null.
  const Value& operator[](size_t index) const;
  const Value& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
  bool contains(std::string_view key) const;
  // The text of a string member, else the fallback.
  std::string value(std::string_view key, std::string_view fallback) const;

  // Building: appends an element to an array or a member to an object (the
  // name is not looked for first).
  void push_back(Value v);
  void add(std::string key, Value v);

  // Deep equality; numbers compare by value whatever their kind.
  friend bool operator==(const Value& a, const Value& b);
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Value, const T&>)
  friend bool operator==(const Value& a, const T& b) {
    return a == Value(b);
  }

 private:
  void release() noexcept;

  Kind kind_ = Kind::Null;
  union Payload {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    std::string* s;  // a string, or the text of a number out of range
    std::vector<Value>* a;
    std::vector<Member>* o;
  } u_{};
};

static_assert(sizeof(Value) == 16);

// The JSON kind of a value as error messages name it: "null", "string",
// "number", "boolean", "array" or "object".
std::string_view kindName(const Value& v);

// Compact JSON text, for test failure messages.
std::ostream& operator<<(std::ostream& out, const Value& v);

}  // namespace kiv::json
