/*
 * Turns values into JSON text. appendQuoted and appendNumber produce escaped strings and shortest
 * round-trip numbers. Writer buffers its output in out_ and keeps a stack of open containers, each
 * flagged with whether it has had an element yet, plus a pending-key flag; from these, beforeValue
 * alone decides where commas, newlines and indentation go. Writer::raw validates foreign JSON text
 * and replays its tokens through the same begin, end and key calls, while Writer::value walks a
 * Value tree with an explicit frame stack, so neither path recurses. With a sink, text is passed
 * on in chunks after containers close.
 */
#include "internal/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

#include "internal/json/invalid_utf8.h"
#include "internal/json/reader.h"
#include "internal/json/value.h"
#include "internal/text/text.h"

namespace kiv::json {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Bytes that cannot be copied into a string literal as they are: control
// characters, the quotation mark, the backslash, the three HTML characters
// and every non-ASCII byte (checked for validity and for U+2028/U+2029).
struct SpecialTable {
  bool special[256];
  // The table is filled at compile time and indexed by byte value; true sends that byte to the
  // slow path of appendQuoted.
  constexpr SpecialTable() : special() {
    for (int c = 0; c < 256; ++c) {
      special[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
    }
  }
};
constexpr SpecialTable kSpecial;

// Writes the escape of one special ASCII byte.
void appendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    case '\b': out.append("\\b", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '\t': out.append("\\t", 2); return;
    default: {
      char buf[6] = {'\\', 'u', '0', '0', kLowerHex[c >> 4], kLowerHex[c & 0xF]};
      out.append(buf, 6);
    }
  }
}

// Whether s[i..] starts the UTF-8 encoding of U+2028 or U+2029.
inline bool isLineOrParagraphSeparator(std::string_view s, size_t i) {
  // i + 2 < size keeps the three-byte read inside the text near its end. Both separators share the
  // prefix E2 80 and differ only in the last byte, A8 or A9.
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// Appends a string literal from valid JSON text, escaping the characters
// that the writer always escapes (<, >, &, U+2028, U+2029) and keeping every
// other character and escape sequence as written.
void appendLiteral(std::string& out, std::string_view literal) {
  // run marks the start of the bytes not yet copied, so each unchanged stretch is appended in one
  // call when an escape is met or at the end. Backslash escapes pass through untouched because
  // only <, >, & and the separator bytes are matched.
  size_t run = 0;
  for (size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    const char* esc = nullptr;
    size_t skip = 1;
    if (c == '<') {
      esc = "\\u003c";
    } else if (c == '>') {
      esc = "\\u003e";
    } else if (c == '&') {
      esc = "\\u0026";
    } else if (isLineOrParagraphSeparator(literal, i)) {
      esc = static_cast<unsigned char>(literal[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      skip = 3;
    }
    if (esc == nullptr) continue;
    out.append(literal.data() + run, i - run);
    out.append(esc, 6);
    // Together with the loop's ++i, this steps over every byte of a separator; run then starts
    // just past it.
    i += skip - 1;
    run = i + 1;
  }
  out.append(literal.data() + run, literal.size() - run);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  // Reserves enough for the common case where nothing is escaped: the bytes plus two quotes.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < n) {
    unsigned char c = bytes[i];
    // Ordinary bytes only advance i; they are copied later in bulk as part of the run.
    if (!kSpecial.special[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s.data() + run, i - run);
      appendAsciiEscape(out, c);
      run = ++i;
      continue;
    }
    // A non-ASCII byte is decoded as a rune, and a valid sequence is kept as written by advancing
    // past its full width.
    text::Decoded d = text::decodeRune(s, i);
    if (d.width == 1 && d.rune == text::kReplacement) {
      out.append(s.data() + run, i - run);
      out.append("\\ufffd", 6);
      run = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(s.data() + run, i - run);
      out.append(d.rune == 0x2028 ? "\\u2028" : "\\u2029", 6);
      // Both separators take three bytes in UTF-8.
      i += 3;
      run = i;
      continue;
    }
    i += static_cast<size_t>(d.width);
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

std::string quoted(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

void appendNumber(std::string& out, double v) {
  // NaN and the infinities have no JSON form, so they are written as null.
  if (!std::isfinite(v)) {
    out.append("null", 4);
    return;
  }
  // The shortest digits that read back, from the scientific form
  // "[-]d[.ddd]e[+-]xx", then laid out in the notation the magnitude asks for.
  char buf[64];
  // Scientific to_chars with no precision gives the shortest digits that read back: 123.456 gives
  // "1.23456e+02" and 1e-7 gives "1e-07". 64 bytes exceeds any double's length.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  double a = std::fabs(v);
  // Zero is excluded here so that 0 and -0 take the plain path. Only magnitudes below 1e-6, or
  // from 1e21 up, keep the exponent form.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    size_t n = sci.size();
    // A one-digit exponent is written without a leading zero: 1e-07 -> 1e-7.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      // Drops the leading zero of a negative one-digit exponent, so "1.5e-09" becomes "1.5e-9".
      // Positive exponents reaching this point are at least 21 and have no leading zero.
      buf[n - 2] = buf[n - 1];
      --n;
    }
    out.append(buf, n);
    return;
  }
  if (sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // Collects the significant digits without the point: "1.23456e+02" gives 123456, with nd equal
  // to 6.
  size_t e = sci.find('e');
  char digits[32];
  size_t nd = 0;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits[nd++] = sci[i];
  }
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is parsed as part of the exponent.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // A negative exponent puts -exp-1 zeros after "0." and before the digits: "1.23e-04" gives "0."
  // + "000" + "123", that is 0.000123.
  if (exp < 0) {
    out.append("0.", 2);
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits, nd);
    return;
  }
  // exp + 1 digits lie before the point. For 1e20, exp is 20, so the single digit 1 is padded with
  // 20 zeros. For 123.456, exp 2 gives three integer digits, and the remaining three follow the
  // point.
  auto intDigits = static_cast<size_t>(exp) + 1;
  if (nd <= intDigits) {
    out.append(digits, nd);
    out.append(intDigits - nd, '0');
    return;
  }
  out.append(digits, intDigits);
  out.push_back('.');
  out.append(digits + intDigits, nd - intDigits);
}

std::string formatNumber(double v) {
  std::string out;
  appendNumber(out, v);
  return out;
}

Writer::Writer(bool indented) : indented_(indented) {}

Writer::Writer(std::ostream& sink, bool indented) : indented_(indented), sink_(&sink) {}

void Writer::flush() {
  // Without a sink, everything stays in out_ for str() or take().
  if (sink_ == nullptr || out_.empty()) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

// Indentation is two spaces per open container.
void Writer::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::beforeValue() {
  // Right after a key, the comma and newline were already placed before that key, so the value
  // follows directly.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A top-level value needs no separator.
  if (stack_.empty()) return;
  Level& level = stack_.back();
  // The first element of a container gets no comma; every later one does.
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (indented_) newline(stack_.size());
}

void Writer::open(char c) {
  beforeValue();
  out_.push_back(c);
  // The new level starts empty so its first element gets no comma. The object flag tells raw()
  // whether a string inside is a key.
  stack_.push_back(Level{true, c == '{'});
}

void Writer::close(char c) {
  afterKey_ = false;
  // A close with no open container writes nothing.
  if (stack_.empty()) return;
  bool empty = stack_.back().empty;
  stack_.pop_back();
  // Only a container that had elements puts its closing bracket on a new line at the parent's
  // depth, so empty ones print as {} and [].
  if (!empty && indented_) newline(stack_.size());
  out_.push_back(c);
  constexpr size_t kChunk = size_t{1} << 16;
  // Output is flushed only at closes and only past 64 KiB, so a small document reaches the sink in
  // one piece through flush().
  if (sink_ != nullptr && out_.size() >= kChunk) flush();
}

void Writer::beginObject() { open('{'); }
void Writer::endObject() { close('}'); }
void Writer::beginArray() { open('['); }
void Writer::endArray() { close(']'); }

void Writer::key(std::string_view k) {
  beforeValue();
  appendQuoted(out_, k);
  if (indented_) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  afterKey_ = true;
}

void Writer::rawKey(std::string_view literal) {
  beforeValue();
  // The literal already carries its quotes and escapes from valid JSON text, so only
  // appendLiteral's extra escapes are added.
  appendLiteral(out_, literal);
  if (indented_) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
}

void Writer::rawString(std::string_view literal) {
  beforeValue();
  appendLiteral(out_, literal);
}

// Used for number text kept as written and for scalar tokens in raw(); the text is appended
// unchanged.
void Writer::scalarText(std::string_view t) {
  beforeValue();
  out_.append(t);
}

void Writer::integer(int64_t v) {
  beforeValue();
  // 24 bytes hold the at most 20 characters of any int64 or uint64.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

void Writer::unsignedInteger(uint64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

void Writer::number(double v) {
  beforeValue();
  appendNumber(out_, v);
}

void Writer::boolean(bool v) {
  beforeValue();
  if (v) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
}

void Writer::null() {
  beforeValue();
  out_.append("null", 4);
}

void Writer::compactValue(std::string_view text) {
  beforeValue();
  out_.append(text);
}

void Writer::raw(std::string_view jsonText) {
  // fixed owns the repaired text that jsonText then points into, so it must live until the
  // function ends.
  std::string fixed;
  if (!text::validUTF8(jsonText)) {
    fixed = replaceInvalidUTF8(jsonText);
    jsonText = fixed;
  }
  // The check takes any depth; the re-emission below is iterative too.
  if (!isJSONText(jsonText)) {
    // Invalid text still fills the slot with null, so a pending key or array position stays well
    // formed.
    null();
    return;
  }
  // A byte order mark at the very start is accepted but is no token.
  if (jsonText.substr(0, 3) == "\xEF\xBB\xBF") jsonText.remove_prefix(3);
  const size_t n = jsonText.size();
  size_t i = 0;
  while (i < n) {
    char c = jsonText[i];
    switch (c) {
      // White space and separators are dropped here; the writer's own calls put the commas, colons
      // and layout back.
      case ' ': case '\t': case '\n': case '\r': case ',': case ':':
        ++i;
        break;
      case '{': beginObject(); ++i; break;
      case '}': endObject(); ++i; break;
      case '[': beginArray(); ++i; break;
      case ']': endArray(); ++i; break;
      case '"': {
        size_t k = i + 1;
        while (k < n && jsonText[k] != '"') k += jsonText[k] == '\\' ? 2 : 1;
        std::string_view literal = jsonText.substr(i, k + 1 - i);
        // Inside an object with no key pending, the string is a key; anywhere else it is a value.
        if (!stack_.empty() && stack_.back().object && !afterKey_) {
          rawKey(literal);
        } else {
          rawString(literal);
        }
        i = k + 1;
        break;
      }
      default: {
        size_t k = i;
        while (k < n && std::strchr(" \t\n\r,:]}", jsonText[k]) == nullptr) ++k;
        if (k == i) ++k;  // never stall, whatever the text
        scalarText(jsonText.substr(i, k - i));
        i = k;
      }
    }
  }
}

// Children are visited through frames, each holding a container and the index of its next child. A
// container is opened when first reached and closed once next equals its size.
void Writer::value(const Value& root) {
  // Iterative, so that the depth of a tree costs no stack.
  struct Frame {
    const Value* container;
    size_t next;
  };
  std::vector<Frame> frames;
  const Value* current = &root;
  while (true) {
    if (current != nullptr) {
      switch (current->kind()) {
        case Value::Kind::Object:
          beginObject();
          frames.push_back(Frame{current, 0});
          break;
        case Value::Kind::Array:
          beginArray();
          frames.push_back(Frame{current, 0});
          break;
        case Value::Kind::String: string(current->text()); break;
        case Value::Kind::Boolean: boolean(current->get<bool>()); break;
        case Value::Kind::Integer: integer(current->get<int64_t>()); break;
        case Value::Kind::Unsigned: unsignedInteger(current->get<uint64_t>()); break;
        case Value::Kind::Float: number(current->get<double>()); break;
        case Value::Kind::OutOfRange: scalarText(current->numberText()); break;
        case Value::Kind::Null: null(); break;
      }
      current = nullptr;
    }
    if (frames.empty()) return;
    Frame& f = frames.back();
    const bool object = f.container->is_object();
    if (f.next == f.container->size()) {
      if (object) {
        endObject();
      } else {
        endArray();
      }
      frames.pop_back();
      continue;
    }
    // An object member writes its key first, so the child value lands after it.
    if (object) {
      const Member& m = f.container->items()[f.next];
      key(m.first);
      current = &m.second;
    } else {
      current = &f.container->elements()[f.next];
    }
    // The index is advanced before the child is handled, because a container child pushes a frame
    // and may move the vector that f refers into.
    ++f.next;
  }
}

// A fresh Writer without a sink, so take() returns the whole text.
std::string dump(const Value& v, bool indented) {
  Writer w(indented);
  w.value(v);
  return w.take();
}

}  // namespace kiv::json
