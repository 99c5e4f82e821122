/*
 * Collects compiler diagnostics compactly and renders them as text lines or JSON. A Bag appends
 * records whose file, code, severity and message are interned into TextTables and whose node texts
 * are appended to one shared string. Items copies and Take moves that store into a List::Data,
 * sorts it, and hands it to a List as shared read-only data. Each View is rebuilt from ids on
 * demand, and the free functions order, format and serialise those views.
 */
#include "internal/diagnostic/diagnostic.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <ostream>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/json/writer.h"
#include "internal/text/text.h"

namespace kiv::diagnostic {

namespace {

// Texts named once and referred to by a dense id. The texts live in a deque
// of strings, so the views the map is keyed by stay valid as it grows.
class TextTable {
 public:
  TextTable() = default;
  // A copy views its own store; moving keeps the deque's strings in place.
  TextTable(const TextTable& other) : store_(other.store_) { reindex(); }
  // Copy assignment rebuilds views and keys like the copy constructor; self-assignment is skipped.
  TextTable& operator=(const TextTable& other) {
    if (this != &other) {
      store_ = other.store_;
      reindex();
    }
    return *this;
  }
  // A moved deque keeps its elements in place, so the moved views and keys still point at the new
  // owner's strings.
  TextTable(TextTable&&) noexcept = default;
  TextTable& operator=(TextTable&&) noexcept = default;

  // A known text returns its existing id; otherwise it gets a fresh one.
  uint32_t intern(std::string_view s) {
    const auto it = ids_.find(s);
    if (it != ids_.end()) return it->second;
    return append(s);
  }
  // A new id even when the text is known already.
  uint32_t append(std::string_view s) {
    // Ids are dense: the next id is the current count.
    const auto id = static_cast<uint32_t>(views_.size());
    store_.emplace_back(s);
    views_.push_back(store_.back());
    // try_emplace keeps the first id for a repeated text, so intern and find return the earliest
    // id while later ones stay reachable by index.
    ids_.try_emplace(views_.back(), id);
    return id;
  }
  std::optional<uint32_t> find(std::string_view s) const {
    const auto it = ids_.find(s);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  void set(uint32_t id, std::string_view s) {
    while (views_.size() <= id) append({});
    store_[id] = std::string(s);
    views_[id] = store_[id];
    ids_.try_emplace(views_[id], id);
  }
  // Out-of-range ids read as the empty text rather than failing.
  std::string_view operator[](uint32_t id) const { return id < views_.size() ? views_[id] : std::string_view(); }
  size_t size() const { return views_.size(); }

  // Rank of every id in bytewise order of its text; equal texts share a rank.
  std::vector<uint32_t> ranks() const {
    std::vector<uint32_t> order(views_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return views_[a] < views_[b]; });
    // Example: texts b, a, b sort to ids 1, 0, 2 and get ranks 1, 0, 1; rank only rises when a
    // text differs from the one before it.
    std::vector<uint32_t> rank(views_.size());
    uint32_t r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && views_[order[i]] != views_[order[i - 1]]) ++r;
      rank[order[i]] = r;
    }
    return rank;
  }

 private:
  // Points the views and keys at this object's own strings; after a copy they would otherwise
  // refer to the source's store.
  void reindex() {
    views_.clear();
    ids_.clear();
    views_.reserve(store_.size());
    for (const std::string& s : store_) views_.push_back(s);
    for (size_t i = 0; i < views_.size(); ++i) ids_.try_emplace(views_[i], static_cast<uint32_t>(i));
  }

  // Owns the texts; views_ is indexed by id and ids_ maps a text to its first id.
  std::deque<std::string> store_;
  std::vector<std::string_view> views_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// One diagnostic in fixed-width fields: ids into the Data tables plus an offset and length into
// the node buffer; Code and Severity ids are held in 16 and 8 bits.
struct Record {
  uint32_t File = 0;
  uint32_t Line = 0;
  uint32_t Column = 0;
  uint32_t Message = 0;
  uint64_t NodeOffset = 0;
  uint32_t NodeLength = 0;
  uint16_t Code = 0;
  uint8_t Severity = 0;
};

// Saturates a signed position into uint32, e.g. -3 becomes 0 and 5000000000 becomes 4294967295.
uint32_t clampPosition(int64_t v) {
  if (v <= 0) return 0;
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

// The records and the tables their ids refer to. A Bag fills one; a List
// shares one, sorted, read-only.
struct List::Data {
  std::vector<Record> records;
  TextTable files;  // id 0 is the empty file
  TextTable codes;
  TextTable severities;
  TextTable messages;
  // Node texts laid end to end; each record points at its slice by offset and length.
  std::string nodes;

  // Reserves file id 0 for the empty path, so interning an empty file name yields 0.
  Data() { files.append({}); }

  // The view points into this Data's tables and node buffer, so it is valid only while this Data
  // lives.
  View view(const Record& r) const {
    return View(codes[r.Code], severities[r.Severity], messages[r.Message],
                SpanView{files[r.File], static_cast<int64_t>(r.Line), static_cast<int64_t>(r.Column)},
                std::string_view(nodes.data() + r.NodeOffset, r.NodeLength));
  }

  void add(std::string_view severity, std::string_view code, std::string_view message, Pos pos,
           std::string_view node) {
    Record r;
    r.File = pos.File;
    r.Line = pos.Line;
    r.Column = pos.Column;
    r.Code = static_cast<uint16_t>(codes.intern(code));
    r.Severity = static_cast<uint8_t>(severities.intern(severity));
    r.Message = messages.intern(message);
    // The offset is taken before appending, so it marks where this node's text begins.
    r.NodeOffset = nodes.size();
    // Node texts longer than uint32 can count are cut to that length when stored.
    r.NodeLength = static_cast<uint32_t>(std::min<size_t>(node.size(), std::numeric_limits<uint32_t>::max()));
    nodes.append(node.data(), r.NodeLength);
    records.push_back(r);
  }

  // Stable sort into diagnostic order. The keys are ranks computed once per
  // distinct file and code, so comparing two records never touches a text.
  void sort() {
    const std::vector<uint32_t> fileRank = files.ranks();
    const std::vector<uint32_t> codeRank = codes.ranks();
    struct Key {
      uint64_t major;  // file rank, line
      uint64_t minor;  // column, code rank
      uint32_t index;
    };
    auto keyOf = [&](const Record& r, uint32_t i) {
      // A file id past the rank table sorts as rank 0.
      const uint32_t file = r.File < fileRank.size() ? fileRank[r.File] : 0;
      return Key{(uint64_t{file} << 32) | r.Line, (uint64_t{r.Column} << 32) | codeRank[r.Code], i};
    };
    auto less = [](const Key& a, const Key& b) {
      if (a.major != b.major) return a.major < b.major;
      if (a.minor != b.minor) return a.minor < b.minor;
      return a.index < b.index;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    // Adjacent keys are compared while they are built, so an already-ordered list returns without
    // being copied.
    bool sorted = true;
    for (size_t i = 0; i < records.size(); ++i) {
      keys.push_back(keyOf(records[i], static_cast<uint32_t>(i)));
      if (i > 0 && less(keys[i], keys[i - 1])) sorted = false;
    }
    if (sorted) return;
    std::sort(keys.begin(), keys.end(), less);
    std::vector<Record> out;
    out.reserve(records.size());
    // Records are rebuilt in key order from their original indices.
    for (const Key& k : keys) out.push_back(records[k.index]);
    records = std::move(out);
  }
};

// A Store is exactly a List::Data, so Items and Take can slice it to the base.
struct Bag::Store : List::Data {};

// --- List --------------------------------------------------------------------

List::List(std::initializer_list<Diagnostic> items) {
  auto d = std::make_shared<Data>();
  for (const auto& item : items) {
    const Pos pos{d->files.intern(item.Span.File), clampPosition(item.Span.Line), clampPosition(item.Span.Column)};
    d->add(item.Severity, item.Code, item.Message, pos, item.Node);
  }
  // A list built from no items keeps d_ null, which size() reads as 0.
  if (!d->records.empty()) d_ = std::move(d);
}

List List::fromDiagnostics(const std::vector<Diagnostic>& items) {
  auto d = std::make_shared<Data>();
  for (const auto& item : items) {
    const Pos pos{d->files.intern(item.Span.File), clampPosition(item.Span.Line), clampPosition(item.Span.Column)};
    d->add(item.Severity, item.Code, item.Message, pos, item.Node);
  }
  // An empty input gives a List with no data instead of an empty shared table.
  if (d->records.empty()) return List();
  return List(std::shared_ptr<const Data>(std::move(d)));
}

size_t List::size() const { return d_ ? d_->records.size() : 0; }

// No null or bounds check: i must be below size().
View List::operator[](size_t i) const { return d_->view(d_->records[i]); }

size_t List::errorCount() const {
  if (!d_) return 0;
  // Severity is compared by id; if "error" was never interned, no record can be an error.
  const std::optional<uint32_t> error = d_->severities.find("error");
  if (!error) return 0;
  return static_cast<size_t>(std::count_if(d_->records.begin(), d_->records.end(),
                                           [&](const Record& r) { return r.Severity == *error; }));
}

std::vector<Diagnostic> List::owned() const {
  std::vector<Diagnostic> out;
  out.reserve(size());
  for (const View v : *this) out.push_back(v.owned());
  return out;
}

// --- Bag ---------------------------------------------------------------------

Bag::Bag() : s_(std::make_unique<Store>()) {}
Bag::~Bag() = default;
Bag::Bag(Bag&&) noexcept = default;
Bag& Bag::operator=(Bag&&) noexcept = default;

// append gives a new id on every call, even for a path already known, unlike Add, which interns.
uint32_t Bag::addFile(std::string_view path) { return s_->files.append(path); }
void Bag::setFile(uint32_t id, std::string_view path) { s_->files.set(id, path); }
std::string_view Bag::fileName(uint32_t id) const { return s_->files[id]; }

void Bag::Add(std::string_view severity, std::string_view code, std::string_view message, const Span& span,
              std::string_view node) {
  // Span files are interned and positions clamped here; the Pos overloads below store pos.File as
  // given, so it must be an id from this bag's file table.
  const Pos pos{s_->files.intern(span.File), clampPosition(span.Line), clampPosition(span.Column)};
  s_->add(severity, code, message, pos, node);
}

void Bag::Error(std::string_view code, std::string_view message, const Span& span, std::string_view node) {
  Add("error", code, message, span, node);
}

void Bag::Warning(std::string_view code, std::string_view message, const Span& span, std::string_view node) {
  Add("warning", code, message, span, node);
}

void Bag::Error(std::string_view code, std::string_view message, Pos pos, std::string_view node) {
  s_->add("error", code, message, pos, node);
}

void Bag::Warning(std::string_view code, std::string_view message, Pos pos, std::string_view node) {
  s_->add("warning", code, message, pos, node);
}

void Bag::Report(Kind kind, Pos pos, std::string_view node, std::initializer_list<std::string_view> args) {
  const KindInfo& info = infoOf(kind);
  // With no arguments the kind's fixed message is stored as is; otherwise messageOf builds the
  // text from the kind and arguments.
  if (args.size() == 0) {
    s_->add(levelWord(info.Severity), info.Code, info.Message, pos, node);
  } else {
    s_->add(levelWord(info.Severity), info.Code, messageOf(kind, args), pos, node);
  }
}

void Bag::ReportMessage(Kind kind, Pos pos, std::string_view node, std::string_view message) {
  const KindInfo& info = infoOf(kind);
  // The caller's text replaces the kind's message, but the kind still supplies code and severity.
  s_->add(levelWord(info.Severity), info.Code, message, pos, node);
}

size_t Bag::size() const { return s_->records.size(); }

List Bag::Items() const {
  if (s_->records.empty()) return List();
  // The copy constructor reindexes the tables, so the List owns independent data and the bag stays
  // unsorted and can keep taking reports.
  auto copy = std::make_shared<List::Data>(static_cast<const List::Data&>(*s_));
  copy->sort();
  return List(std::shared_ptr<const List::Data>(std::move(copy)));
}

List Bag::Take() {
  if (s_->records.empty()) return List();
  // Records and all tables move out, so codes, severities and messages restart empty in the new
  // store.
  auto taken = std::make_shared<List::Data>(std::move(static_cast<List::Data&>(*s_)));
  // The file table stays with the bag, so ids handed out remain valid.
  s_ = std::make_unique<Store>();
  // A copy, not a move: the taken data needs its own file table for its views, while the new store
  // keeps the same ids.
  static_cast<List::Data&>(*s_).files = taken->files;
  taken->sort();
  return List(std::shared_ptr<const List::Data>(std::move(taken)));
}

// --- order and text ------------------------------------------------------------

bool lessInOrder(const View& a, const View& b) {
  // File names compare bytewise, then line, column and code, the same order sort() builds from
  // ranks.
  if (a.Span.File != b.Span.File) return a.Span.File < b.Span.File;
  if (a.Span.Line != b.Span.Line) return a.Span.Line < b.Span.Line;
  if (a.Span.Column != b.Span.Column) return a.Span.Column < b.Span.Column;
  return a.Code < b.Code;
}

std::string humanLine(const View& d) {
  std::string line;
  // A positive line gives file:line:column; with no line only the file is printed, and with
  // neither a dash.
  if (d.Span.Line > 0) {
    // Every field goes through control escaping, so a newline inside a text cannot split the
    // one-line-per-diagnostic output.
    text::appendControlEscapes(line, d.Span.File);
    fmt::format_to(std::back_inserter(line), ":{}:{}", d.Span.Line, d.Span.Column);
  } else if (!d.Span.File.empty()) {
    text::appendControlEscapes(line, d.Span.File);
  } else {
    line.push_back('-');
  }
  line.push_back(' ');
  text::appendControlEscapes(line, d.Severity);
  line.push_back(' ');
  text::appendControlEscapes(line, d.Code);
  line += ": ";
  text::appendControlEscapes(line, d.Message);
  if (!d.Node.empty()) {
    line += " (";
    text::appendControlEscapes(line, d.Node);
    line.push_back(')');
  }
  line.push_back('\n');
  return line;
}

void WriteHuman(std::ostream& out, const List& list) {
  // Lines are gathered into blocks so a long list costs few writes.
  std::string block;
  for (const View d : list) {
    block += humanLine(d);
    // Flushed once a block reaches 65536 bytes; the remainder is written after the loop.
    if (block.size() >= (size_t{1} << 16)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  if (!block.empty()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void writeSpan(json::Writer& w, const SpanView& s) {
  w.beginObject();
  // Empty or zero fields are omitted, so a span with none of them serialises as an empty object.
  if (!s.File.empty()) w.member("file", s.File);
  if (s.Line != 0) w.member("line", s.Line);
  if (s.Column != 0) w.member("column", s.Column);
  w.endObject();
}

void writeDiagnostic(json::Writer& w, const View& d) {
  w.beginObject();
  w.member("code", d.Code);
  w.member("severity", d.Severity);
  w.member("message", d.Message);
  w.key("span");
  writeSpan(w, d.Span);
  if (!d.Node.empty()) w.member("node", d.Node);
  w.endObject();
}

void writeList(json::Writer& w, const List& list) {
  // An empty list serialises as null, not an empty array.
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const View d : list) writeDiagnostic(w, d);
  w.endArray();
}

}  // namespace kiv::diagnostic
