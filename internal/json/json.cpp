#include "internal/json/json.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/text/text.h"

namespace kiv::json {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Bytes that cannot be copied into a string literal as they are: control
// characters, the quotation mark, the backslash, the three HTML characters
// and every non-ASCII byte (checked for validity and for U+2028/U+2029).
struct SpecialTable {
  bool special[256];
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
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// The text with each byte that is not valid UTF-8 replaced by U+FFFD.
std::string replaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    text::Decoded d = text::decodeRune(s, i);
    if (d.width == 1 && d.rune == text::kReplacement) {
      out.append(s.data() + run, i - run);
      out.append("\xEF\xBF\xBD", 3);
      ++i;
      run = i;
      continue;
    }
    i += static_cast<size_t>(d.width);
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

// Appends a string literal from valid JSON text, escaping the characters
// that the writer always escapes (<, >, &, U+2028, U+2029) and keeping every
// other character and escape sequence as written.
void appendLiteral(std::string& out, std::string_view literal) {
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
    i += skip - 1;
    run = i + 1;
  }
  out.append(literal.data() + run, literal.size() - run);
}

std::string fieldName(std::string_view record, std::string_view key) {
  std::string name;
  if (!record.empty()) {
    name.append(record);
    name.push_back('.');
  }
  name.append(key);
  return name;
}

// The kind of a number that does not fit an integer member, with its text.
std::string numberKind(const Value& v) {
  std::string kind = "number ";
  if (v.is_number_unsigned()) {
    kind += std::to_string(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    kind += std::to_string(v.get<int64_t>());
  } else {
    kind += formatNumber(v.get<double>());
  }
  return kind;
}

// Reads an integer in [lo, hi]; false when the value is no such integer.
bool integerIn(const Value& v, int64_t lo, int64_t hi, int64_t& out) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) return false;
    out = i;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < n) {
    unsigned char c = bytes[i];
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
  if (!std::isfinite(v)) {
    out.append("null", 4);
    return;
  }
  // The shortest digits that read back, from the scientific form
  // "[-]d[.ddd]e[+-]xx", then laid out in the notation the magnitude asks for.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    size_t n = sci.size();
    // A one-digit exponent is written without a leading zero: 1e-07 -> 1e-7.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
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
  size_t e = sci.find('e');
  char digits[32];
  size_t nd = 0;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits[nd++] = sci[i];
  }
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  if (exp < 0) {
    out.append("0.", 2);
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits, nd);
    return;
  }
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
  if (sink_ == nullptr || out_.empty()) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

void Writer::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (indented_) newline(stack_.size());
}

void Writer::open(char c) {
  beforeValue();
  out_.push_back(c);
  stack_.push_back(Level{true, c == '{'});
}

void Writer::close(char c) {
  afterKey_ = false;
  if (stack_.empty()) return;
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && indented_) newline(stack_.size());
  out_.push_back(c);
  constexpr size_t kChunk = size_t{1} << 16;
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

void Writer::scalarText(std::string_view t) {
  beforeValue();
  out_.append(t);
}

void Writer::integer(int64_t v) {
  beforeValue();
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
  std::string fixed;
  if (!text::validUTF8(jsonText)) {
    fixed = replaceInvalidUTF8(jsonText);
    jsonText = fixed;
  }
  // The check parses without building a tree and without recursion, so any
  // depth is fine here; the re-emission below is iterative too. nlohmann
  // takes a NUL byte for the end of the input, so NUL is refused first.
  if (jsonText.find('\0') != std::string_view::npos ||
      !nlohmann::json::accept(jsonText.data(), jsonText.data() + jsonText.size())) {
    null();
    return;
  }
  // nlohmann accepts a byte order mark at the very start; it is no token.
  if (jsonText.substr(0, 3) == "\xEF\xBB\xBF") jsonText.remove_prefix(3);
  const size_t n = jsonText.size();
  size_t i = 0;
  while (i < n) {
    char c = jsonText[i];
    switch (c) {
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
    if (object) {
      const Member& m = f.container->items()[f.next];
      key(m.first);
      current = &m.second;
    } else {
      current = &f.container->elements()[f.next];
    }
    ++f.next;
  }
}

std::string dump(const Value& v, bool indented) {
  Writer w(indented);
  w.value(v);
  return w.take();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

constexpr size_t kMaxMessageDetail = 160;

// Shortens a detail text to a bounded length at a code point boundary.
std::string boundedDetail(std::string_view s) {
  if (s.size() <= kMaxMessageDetail) return std::string(s);
  size_t cut = kMaxMessageDetail;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string out(s.substr(0, cut));
  out += "...";
  return out;
}

// The part of a nlohmann message after its "[json.exception...] parse
// error at line L, column C: " prefix.
std::string_view describe(std::string_view what) {
  size_t bracket = what.find("] ");
  if (bracket != std::string_view::npos && !what.empty() && what[0] == '[') what.remove_prefix(bracket + 2);
  if (what.substr(0, 11) == "parse error") {
    size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return what;
}

std::string invalidAt(size_t offset, std::string_view detail) {
  return "invalid JSON at offset " + std::to_string(offset) + ": " + boundedDetail(detail);
}

// Whether two members of the list share a name, in time linear in its
// length: an open-addressing table of member positions keyed by the names'
// hashes.
bool hasRepeatedKey(const std::vector<Member>& members) {
  const size_t n = members.size();
  if (n < 2) return false;
  if (n <= 8) {
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (members[i].first == members[j].first) return true;
      }
    }
    return false;
  }
  size_t slots = 16;
  while (slots < 2 * n) slots <<= 1;
  std::vector<size_t> table(slots, 0);  // a member's position + 1; 0 is free
  const std::hash<std::string_view> hash;
  for (size_t i = 0; i < n; ++i) {
    const std::string& key = members[i].first;
    for (size_t at = hash(key) & (slots - 1);; at = (at + 1) & (slots - 1)) {
      if (table[at] == 0) {
        table[at] = i + 1;
        break;
      }
      if (members[table[at] - 1].first == key) return true;
    }
  }
  return false;
}

// Builds the tree from the parser's events in one pass. Each open container
// collects its elements in a list of its own and becomes a value when it
// closes: an array takes the list over, an object takes its members in one
// go (the staging list stays, for the next object at that depth), without
// looking for an earlier member of the same name (that search made reading
// an object quadratic). Repeated names are merged once per object: the last
// value wins, in the first one's place. If memory runs out, what was built
// so far is freed without allocating (see value.h).
class TreeBuilder {
 public:
  explicit TreeBuilder(Value& root) : root_(root) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(nlohmann::json::number_integer_t n) { return add(Value(static_cast<int64_t>(n))); }
  bool number_unsigned(nlohmann::json::number_unsigned_t n) { return add(Value(static_cast<uint64_t>(n))); }
  bool number_float(nlohmann::json::number_float_t n, const nlohmann::json::string_t&) { return add(Value(n)); }
  bool string(nlohmann::json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(nlohmann::json::binary_t&) { return add(Value()); }  // never in JSON text
  bool key(nlohmann::json::string_t& k) {
    open_[depth_ - 1].key = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return add(close()); }
  bool end_array() { return add(close()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (const auto* pe = dynamic_cast<const nlohmann::detail::parse_error*>(&e)) {
      size_t offset = pe->byte > 0 ? pe->byte - 1 : 0;
      error_ = invalidAt(std::min(offset, inputSize_), describe(pe->what()));
    } else {
      error_ = "invalid JSON: " + boundedDetail(describe(e.what()));
    }
    return false;
  }

  void expectInput(size_t size) { inputSize_ = size; }
  const std::string& error() const { return error_; }

 private:
  struct Container {
    bool object = false;
    std::string key;  // the name of the member being read
    std::vector<Member> members;
    std::vector<Value> items;
  };

  bool add(Value&& v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return true;
    }
    Container& c = open_[depth_ - 1];
    if (c.object) {
      c.members.emplace_back(std::move(c.key), std::move(v));
    } else {
      c.items.push_back(std::move(v));
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == open_.size()) open_.emplace_back();
    Container& c = open_[depth_++];
    c.object = object;
    c.members.clear();
    c.items.clear();
    return true;
  }

  Value close() {
    Container& c = open_[--depth_];
    if (!c.object) {
      // The list itself becomes the array: a long one is never held twice.
      std::vector<Value> items;
      items.swap(c.items);
      return Value(std::move(items));
    }
    std::vector<Member> members;
    if (!hasRepeatedKey(c.members)) {
      members.swap(c.members);
      return Value(std::move(members));
    }
    members.reserve(c.members.size());
    std::unordered_map<std::string_view, size_t> at;
    for (auto& [k, item] : c.members) {
      auto found = at.find(k);
      if (found != at.end()) {
        members[found->second].second = std::move(item);
        continue;
      }
      members.emplace_back(std::move(k), std::move(item));
      at.emplace(members.back().first, members.size() - 1);
    }
    return Value(std::move(members));
  }

  Value& root_;
  std::vector<Container> open_;  // open containers, outermost first; kept for reuse
  size_t depth_ = 0;             // how many of them are open
  std::string error_;
  size_t inputSize_ = 0;
};

}  // namespace

platform::ErrorOr<Value> parse(std::string_view input) {
  platform::ErrorOr<Value> result;
  std::string fixed;
  if (!text::validUTF8(input)) {
    fixed = replaceInvalidUTF8(input);
    input = fixed;
  }
  // Bound the nesting before building the tree: code that walks a tree
  // recursively (copies, comparisons) must not exhaust the stack.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\0') {
      // nlohmann would take it for the end of the input.
      result.error = platform::makeError(invalidAt(i, "unexpected NUL byte"));
      return result;
    }
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        result.error = platform::makeError(
            invalidAt(i, "nesting deeper than " + std::to_string(kMaxDepth) + " levels"));
        return result;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  // Running out of memory is not a property of the text: std::bad_alloc
  // goes on to the caller.
  TreeBuilder builder(result.value);
  builder.expectInput(input.size());
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &builder);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    result.error = platform::makeError(std::string("invalid JSON: ") + boundedDetail(describe(e.what())));
  }
  if (!ok && !result.error) result.error = platform::makeError(builder.error());
  if (result.error) result.value = Value();
  return result;
}

ObjectReader::ObjectReader(const Value& v, std::string_view recordName) : record_(recordName) {
  if (v.is_object()) {
    obj_ = &v;
  } else if (!v.is_null()) {
    std::string message = "cannot read ";
    message += kindName(v);
    message += " into ";
    message += record_.empty() ? std::string("record") : record_;
    message += " of type object";
    error_ = platform::makeError(std::move(message));
  }
}

const Value* findMember(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Value* folded = nullptr;
  for (const auto& [k, v] : object.items()) {
    if (k == key) return &v;
    if (folded == nullptr && text::equalFold(k, key)) folded = &v;
  }
  return folded;
}

Value* findMember(Value& object, std::string_view key) {
  return const_cast<Value*>(findMember(std::as_const(object), key));
}

const Value* ObjectReader::find(std::string_view key) const {
  return obj_ == nullptr ? nullptr : findMember(*obj_, key);
}

void ObjectReader::typeError(std::string_view key, const Value& v, std::string_view want) {
  if (error_) return;
  std::string kind(kindName(v));
  if (v.is_number() && want == "integer") kind = numberKind(v);
  std::string message = "cannot read " + kind + " into field " + text::quote(fieldName(record_, key)) +
                        " of type " + std::string(want);
  error_ = platform::makeError(std::move(message));
}

void ObjectReader::fail(platform::Error e) {
  if (!error_) error_ = std::move(e);
}

void ObjectReader::read(std::string_view key, std::string& out) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_string()) {
    out = v->text();
  } else {
    typeError(key, *v, "text");
  }
}

void ObjectReader::read(std::string_view key, int64_t& out) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return;
  int64_t i = 0;
  if (integerIn(*v, INT64_MIN, INT64_MAX, i)) {
    out = i;
  } else {
    typeError(key, *v, "integer");
  }
}

void ObjectReader::read(std::string_view key, int& out) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return;
  int64_t i = 0;
  if (integerIn(*v, INT_MIN, INT_MAX, i)) {
    out = static_cast<int>(i);
  } else {
    typeError(key, *v, "integer");
  }
}

void ObjectReader::read(std::string_view key, bool& out) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_boolean()) {
    out = v->get<bool>();
  } else {
    typeError(key, *v, "boolean");
  }
}

void ObjectReader::read(std::string_view key, double& out) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_number()) {
    out = v->get<double>();
  } else {
    typeError(key, *v, "number");
  }
}

void ObjectReader::read(std::string_view key, std::vector<std::string>& out) {
  const Value* v = find(key);
  if (v == nullptr) return;
  if (v->is_null()) {
    out.clear();
    return;
  }
  if (!v->is_array()) {
    typeError(key, *v, "list of text");
    return;
  }
  out.clear();
  out.reserve(v->size());
  for (const auto& element : *v) {
    if (element.is_string()) {
      out.push_back(element.text());
    } else {
      out.emplace_back();
      if (!element.is_null()) typeError(key, element, "text");
    }
  }
}

void ObjectReader::read(std::string_view key, std::optional<std::vector<std::string>>& out) {
  const Value* v = find(key);
  if (v == nullptr) return;
  if (v->is_null()) {
    out.reset();
    return;
  }
  if (!v->is_array()) {
    typeError(key, *v, "list of text");
    return;
  }
  std::vector<std::string> list;
  read(key, list);
  out = std::move(list);
}

void ObjectReader::readRaw(std::string_view key, std::optional<std::string>& out) {
  const Value* v = find(key);
  if (v == nullptr) return;
  out = dump(*v);
}

const Value* ObjectReader::object(std::string_view key) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) {
    typeError(key, *v, "object");
    return nullptr;
  }
  return v;
}

const Value* ObjectReader::array(std::string_view key) {
  const Value* v = find(key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_array()) {
    typeError(key, *v, "array");
    return nullptr;
  }
  return v;
}

static bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The JSON text of the member `key` of the object `body` (already parsed
// without error), chosen as ObjectReader::find chooses it: the last member
// named exactly `key`, else the first name equal to it ignoring case (its
// last occurrence). Keeps numbers and string escapes exactly as written.
// The scan is iterative and linear in the body's length.
std::optional<std::string_view> rawMemberText(std::string_view body, std::string_view key) {
  const size_t n = body.size();
  size_t i = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  auto skipSpace = [&] {
    while (i < n && jsonSpace(body[i])) ++i;
  };
  auto skipString = [&] {  // at the opening quote
    size_t k = i + 1;
    while (k < n && body[k] != '"') k += body[k] == '\\' ? 2 : 1;
    i = std::min(k + 1, n);
  };
  skipSpace();
  if (i >= n || body[i] != '{') return std::nullopt;
  ++i;
  std::vector<std::pair<std::optional<std::string>, std::string_view>> members;
  for (;;) {
    skipSpace();
    if (i >= n || body[i] != '"') break;
    const size_t keyStart = i;
    skipString();
    const std::string_view literal = body.substr(keyStart, i - keyStart);
    std::optional<std::string> name;
    // Only short names can equal `key`; longer ones are never decoded.
    if (literal.size() <= 8 * key.size() + 2) {
      auto parsed = parse(literal);
      if (parsed.ok() && parsed.value.is_string()) name = parsed.value.text();
    }
    skipSpace();
    if (i < n && body[i] == ':') ++i;
    skipSpace();
    const size_t valueStart = i;
    size_t depth = 0;
    while (i < n) {
      const char c = body[i];
      if (c == '"') {
        skipString();
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        if (--depth == 0) {
          ++i;
          break;
        }
      } else if (depth == 0 && (c == ',' || jsonSpace(c))) {
        break;
      }
      ++i;
    }
    members.emplace_back(std::move(name), body.substr(valueStart, i - valueStart));
    skipSpace();
    if (i < n && body[i] == ',') ++i;
  }
  std::optional<std::string_view> exact;
  for (const auto& [name, value] : members) {
    if (name && *name == key) exact = value;
  }
  if (exact) return exact;
  for (const auto& [name, value] : members) {
    if (!name || !text::equalFold(*name, key)) continue;
    std::optional<std::string_view> last;
    for (const auto& [other, otherValue] : members) {
      if (other && *other == *name) last = otherValue;
    }
    return last;
  }
  return std::nullopt;
}


}  // namespace kiv::json
