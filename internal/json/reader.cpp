#include "internal/json/reader.h"

#include <array>
#include <charconv>
#include <climits>
#include <new>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/json/invalid_utf8.h"
#include "internal/json/writer.h"
#include "internal/text/text.h"

namespace kiv::json {

namespace {

// "<Record>.<key>", or the key alone for a record without a name.
std::string fieldName(std::string_view record, std::string_view key) {
  std::string name;
  if (!record.empty()) {
    name.append(record);
    name.push_back('.');
  }
  name.append(key);
  return name;
}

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

// The kind of a number that does not fit its member, with its text.
std::string numberKind(const Value& v) {
  std::string kind = "number ";
  if (v.kind() == Value::Kind::OutOfRange) {
    kind += boundedDetail(v.numberText());
  } else if (v.is_number_unsigned()) {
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

// Valid JSON that nlohmann refuses, rewritten for it in a copy of equal
// length, so that every offset it names is one of the text as given:
// - an escaped surrogate that is not half of a pair becomes \ufffd, which
//   reads as U+FFFD, as a byte that is not UTF-8 does;
// - a number beyond the range of a double becomes 0e00..0 of its length,
//   and its text is kept with its place among the numbers of the text (the
//   parser reports numbers in document order) for the tree to hold.
// The same pass refuses a NUL byte, which nlohmann would take for the end
// of the input, and bounds the nesting when asked to.
struct outOfRangeNumber {
  size_t ordinal;  // how many numbers come before it
  std::string_view text;
};

struct readableText {
  std::string_view input;
  std::string rewritten;
  bool rewrote = false;
  std::vector<outOfRangeNumber> numbers;
  std::optional<std::string> error;

  std::string_view text() const { return rewrote ? std::string_view(rewritten) : input; }
};

bool digit(char c) { return c >= '0' && c <= '9'; }

bool numberByte(char c) { return digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// The value of four hexadecimal digits at `at`, or -1.
int hexAt(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    int d = -1;
    if (digit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    }
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

struct numberToken {
  size_t end;
  bool outOfRange;  // a number by JSON's grammar that no double holds
};

// The number that starts at `i` (a '-' or a digit), read by JSON's grammar
// as far as it goes; text that is no number is nlohmann's to refuse.
numberToken scanNumber(std::string_view s, size_t i) {
  const size_t n = s.size();
  size_t j = i;
  if (s[j] == '-') ++j;
  const size_t intStart = j;
  if (j < n && s[j] == '0') {
    ++j;
  } else if (j < n && digit(s[j])) {
    while (j < n && digit(s[j])) ++j;
  } else {
    return {j, false};
  }
  const size_t intEnd = j;
  size_t fracStart = j;
  size_t fracEnd = j;
  if (j < n && s[j] == '.') {
    fracStart = ++j;
    if (j >= n || !digit(s[j])) return {j, false};
    while (j < n && digit(s[j])) ++j;
    fracEnd = j;
  }
  int64_t exponent = 0;
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    ++j;
    bool negative = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
    if (j >= n || !digit(s[j])) return {j, false};
    constexpr int64_t kCap = int64_t{1} << 50;  // far beyond any double, and no overflow
    for (; j < n && digit(s[j]); ++j) {
      if (exponent < kCap) exponent = exponent * 10 + (s[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // The power of ten of the first significant digit.
  int64_t power = 0;
  if (s[intStart] != '0') {
    power = static_cast<int64_t>(intEnd - intStart) - 1 + exponent;
  } else {
    size_t k = fracStart;
    while (k < fracEnd && s[k] == '0') ++k;
    if (k == fracEnd) return {j, false};  // zero
    power = exponent - static_cast<int64_t>(k - fracStart + 1);
  }
  // Below 1e308 every number fits, from 1e309 none does (the largest double
  // is about 1.8e308); in between the conversion tells.
  if (power != 308) return {j, power > 308};
  double value = 0;
  const auto converted = std::from_chars(s.data() + i, s.data() + j, value);
  return {j, converted.ec == std::errc::result_out_of_range};
}

// What the pass looks for in each byte, outside strings and inside them.
enum byteClass : uint8_t { kPlain, kQuote, kBackslash, kOpen, kClose, kNumber, kNul };
struct byteClasses {
  std::array<uint8_t, 256> outside{};
  std::array<uint8_t, 256> inside{};
  constexpr byteClasses() {
    outside['"'] = inside['"'] = kQuote;
    inside['\\'] = kBackslash;
    outside['['] = outside['{'] = kOpen;
    outside[']'] = outside['}'] = kClose;
    outside['-'] = kNumber;
    for (int c = '0'; c <= '9'; ++c) outside[c] = kNumber;
    outside[0] = inside[0] = kNul;
  }
};
constexpr byteClasses kClasses;

readableText readable(std::string_view input, bool boundDepth) {
  readableText r;
  r.input = input;
  auto rewrite = [&](size_t at, std::string_view with) {
    if (!r.rewrote) {
      r.rewritten.assign(input);
      r.rewrote = true;
    }
    r.rewritten.replace(at, with.size(), with);
  };
  auto at = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
  const size_t n = input.size();
  size_t depth = 0;
  size_t ordinal = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (kClasses.outside[at(i)]) {
      case kPlain:
        break;
      case kNul:
        r.error = invalidAt(i, "unexpected NUL byte");
        return r;
      case kOpen:
        if (boundDepth && ++depth > kMaxDepth) {
          r.error = invalidAt(i, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
          return r;
        }
        break;
      case kClose:
        if (depth > 0) --depth;
        break;
      case kNumber: {
        const numberToken t = scanNumber(input, i);
        // After a byte of a number the text is invalid, and the zeros might
        // join that number into one that is valid: it is left as it is.
        if (t.outOfRange && (i == 0 || !numberByte(input[i - 1]))) {
          r.numbers.push_back({ordinal, input.substr(i, t.end - i)});
          std::string zero(t.end - i, '0');  // at least five bytes: 1e309
          zero[1] = 'e';
          rewrite(i, zero);
        }
        ++ordinal;
        i = t.end - 1;
        break;
      }
      case kQuote:
        // The string, to its closing quote.
        for (++i; i < n; ++i) {
          const uint8_t k = kClasses.inside[at(i)];
          if (k == kPlain) continue;
          if (k == kQuote) break;
          if (k == kNul) {
            r.error = invalidAt(i, "unexpected NUL byte");
            return r;
          }
          // A backslash: the byte after it is no quote, and a \u escape of
          // half a surrogate pair needs the other half.
          if (i + 1 < n && input[i + 1] == 'u') {
            const int unit = hexAt(input, i + 2);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              const int low = i + 7 < n && input[i + 6] == '\\' && input[i + 7] == 'u' ? hexAt(input, i + 8) : -1;
              if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;  // a pair: the last digit of its second half
                continue;
              }
              rewrite(i + 2, "fffd");
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
              rewrite(i + 2, "fffd");
            }
          }
          ++i;
        }
        break;
    }
  }
  return r;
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
  TreeBuilder(Value& root, const readableText& text) : root_(root), text_(text) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(nlohmann::json::number_integer_t n) { return number(Value(static_cast<int64_t>(n))); }
  bool number_unsigned(nlohmann::json::number_unsigned_t n) { return number(Value(static_cast<uint64_t>(n))); }
  bool number_float(nlohmann::json::number_float_t n, const nlohmann::json::string_t&) { return number(Value(n)); }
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
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // Both count the bytes read, the one that failed included.
    const auto* pe = dynamic_cast<const nlohmann::detail::parse_error*>(&e);
    const size_t read = pe != nullptr ? pe->byte : position;
    const size_t size = text_.input.size();
    const size_t offset = std::min(read > 0 ? read - 1 : 0, size);
    std::string what(describe(e.what()));
    if (text_.rewrote) lastReadAsGiven(what, std::min(offset + 1, size));
    error_ = invalidAt(offset, what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Container {
    bool object = false;
    std::string key;  // the name of the member being read
    std::vector<Member> members;
    std::vector<Value> items;
  };

  // Numbers come in document order: the one whose text no double holds is
  // known by its place.
  bool number(Value&& v) {
    const size_t ordinal = numbers_++;
    const std::vector<outOfRangeNumber>& outOfRange = text_.numbers;
    if (nextOutOfRange_ < outOfRange.size() && outOfRange[nextOutOfRange_].ordinal == ordinal) {
      return add(Value::outOfRange(outOfRange[nextOutOfRange_++].text));
    }
    return add(std::move(v));
  }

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

  // The text that nlohmann read back to the text as given, in the part of
  // its message that quotes it ("last read: '...'"), which ends at `end`:
  // the rewritten bytes are printable, so each stands for itself there.
  void lastReadAsGiven(std::string& what, size_t end) const {
    constexpr std::string_view head = "; last read: '";
    const size_t from = what.find(head);
    if (from == std::string::npos) return;
    const size_t start = from + head.size();
    size_t stop = what.rfind("'; expected ");
    if (stop == std::string::npos || stop < start) {
      if (what.back() != '\'' || what.size() == start) return;
      stop = what.size() - 1;
    }
    const std::string_view read = text_.rewritten;
    std::string quoted = what.substr(start, stop - start);
    size_t j = quoted.size();
    for (size_t p = end; j > 0 && p > 0; --p) {
      if (static_cast<unsigned char>(read[p - 1]) <= 0x1F) {  // quoted as <U+00XX>
        if (j < 8 || quoted[j - 8] != '<') return;
        j -= 8;
        continue;
      }
      if (quoted[j - 1] != read[p - 1]) return;  // not the text it quotes
      quoted[--j] = text_.input[p - 1];
    }
    if (j == 0) what.replace(start, stop - start, quoted);
  }

  Value& root_;
  const readableText& text_;
  size_t numbers_ = 0;         // numbers read so far
  size_t nextOutOfRange_ = 0;  // the first of text_.numbers not read yet
  std::vector<Container> open_;  // open containers, outermost first; kept for reuse
  size_t depth_ = 0;             // how many of them are open
  std::string error_;
};

}  // namespace

bool isJSONText(std::string_view input) {
  // nlohmann's accept() neither builds a tree nor recurses.
  const readableText r = readable(input, false);
  if (r.error) return false;
  const std::string_view text = r.text();
  return nlohmann::json::accept(text.data(), text.data() + text.size());
}

platform::ErrorOr<Value> parse(std::string_view input) {
  std::string fixed;
  if (!text::validUTF8(input)) {
    fixed = replaceInvalidUTF8(input);
    input = fixed;
  }
  // The nesting is bounded before the tree is built: code that walks a tree
  // recursively (copies, comparisons) must not exhaust the stack.
  const readableText readableInput = readable(input, true);
  if (readableInput.error) return platform::makeError(*readableInput.error);
  const std::string_view body = readableInput.text();
  // Running out of memory is not a property of the text: std::bad_alloc
  // goes on to the caller.
  Value root;
  TreeBuilder builder(root, readableInput);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(body.data(), body.data() + body.size(), &builder);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return platform::makeError(std::string("invalid JSON: ") + boundedDetail(describe(e.what())));
  }
  if (!ok) return platform::makeError(builder.error());
  return root;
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
  if (v.is_number() && (want == "integer" || want == "number")) kind = numberKind(v);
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
  if (v->is_number() && v->kind() != Value::Kind::OutOfRange) {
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
      if (parsed.ok() && parsed.value().is_string()) name = parsed.value().text();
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
