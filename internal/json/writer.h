// Writing JSON by the toolchain's rules: a streaming Writer in compact or
// indented form (two spaces per level, ": " after keys, [] and {} for empty
// containers); strings escaped with \u003c \u003e \u0026 \u2028 \u2029,
// control characters, and each invalid UTF-8 byte as \ufffd; integers in
// decimal; doubles as the shortest text that reads back, plain from 1e-6 up
// to below 1e21, else exponent form (1e-7, 1e+21). Record members are
// written in the order the caller writes them; omission rules belong to the
// caller.
//
// Code that only writes JSON needs nothing else of the package; reading is
// in reader.h, the value tree in value.h.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::json {

class Value;

class Writer {
 public:
  explicit Writer(bool indented = false);
  // Streams the text to `sink` in chunks as it grows, so a large document is
  // never held whole; call flush() after the last value. str() and take()
  // then hold only what was not yet passed on.
  Writer(std::ostream& sink, bool indented);
  void flush();

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);

  void string(std::string_view s);
  void integer(int64_t v);
  void unsignedInteger(uint64_t v);
  void number(double v);
  void boolean(bool v);
  void null();
  // A complete JSON value given as text (for example a request id kept raw);
  // white space is redone in the writer's form, numbers and string contents
  // are kept as written (only <, >, &, U+2028 and U+2029 get escaped, and
  // invalid UTF-8 bytes become U+FFFD). Invalid text is written as null.
  void raw(std::string_view jsonText);
  // A generic value tree; object members in the tree's order, a number
  // beyond the range of a double as written.
  void value(const Value& v);
  // A value that a compact Writer produced (such as a handler's result),
  // appended as it is: neither checked nor re-spaced. Compact writers only;
  // text from elsewhere goes through raw.
  void compactValue(std::string_view text);

  // Convenience for members: key + value.
  void member(std::string_view k, std::string_view s) { key(k); string(s); }
  void member(std::string_view k, const char* s) { key(k); string(s); }
  void member(std::string_view k, int64_t v) { key(k); integer(v); }
  void member(std::string_view k, int v) { key(k); integer(v); }
  void member(std::string_view k, bool v) { key(k); boolean(v); }
  void member(std::string_view k, uint64_t v) { key(k); unsignedInteger(v); }
  void member(std::string_view k, double v) { key(k); number(v); }
  void member(std::string_view k, const std::string& s) { key(k); string(s); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  bool indented() const { return indented_; }

 private:
  void beforeValue();
  void open(char c);
  void close(char c);
  void newline(size_t depth);
  void scalarText(std::string_view text);
  void rawString(std::string_view literal);
  void rawKey(std::string_view literal);

  std::string out_;
  bool indented_;
  std::ostream* sink_ = nullptr;
  struct Level {
    bool empty = true;
    bool object = false;
  };
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

// Appends a JSON string literal (with quotes) to `out`.
void appendQuoted(std::string& out, std::string_view s);
std::string quoted(std::string_view s);
// Exact-match overloads so that an unqualified call never picks std::quoted.
inline std::string quoted(const std::string& s) { return quoted(std::string_view(s)); }
inline std::string quoted(const char* s) { return quoted(std::string_view(s)); }
// Shortest round-trip text of a double by the rules above (NaN and the
// infinities, which JSON cannot hold, as null).
std::string formatNumber(double v);
void appendNumber(std::string& out, double v);

// Writes a whole value with the writer's rules, compact or indented.
std::string dump(const Value& v, bool indented = false);

}  // namespace kiv::json
