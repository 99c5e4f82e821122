#include "internal/json/reader.h"

#include <climits>
#include <new>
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

bool isJSONText(std::string_view text) {
  // nlohmann takes a NUL byte for the end of the input, so NUL is refused
  // first; its accept() neither builds a tree nor recurses.
  return text.find('\0') == std::string_view::npos &&
         nlohmann::json::accept(text.data(), text.data() + text.size());
}

platform::ErrorOr<Value> parse(std::string_view input) {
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
      return platform::makeError(invalidAt(i, "unexpected NUL byte"));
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
        return platform::makeError(invalidAt(i, "nesting deeper than " + std::to_string(kMaxDepth) + " levels"));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  // Running out of memory is not a property of the text: std::bad_alloc
  // goes on to the caller.
  Value root;
  TreeBuilder builder(root);
  builder.expectInput(input.size());
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &builder);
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
