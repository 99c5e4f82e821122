// Diagnostics: the finding record, its position, the collector with its one
// order, the JSON form and the human-readable line. Reading diagnostics back
// from JSON is in read.h.
//
// Two forms of a finding exist. `Diagnostic` owns its texts; it is what is
// read back from JSON and what tests spell out. Inside a compilation the
// `Bag` keeps each finding as a small fixed-size record (a code id, a
// message id, a position of ids and the node's bytes in one text arena), and
// hands the sorted result on as a `List`: an immutable, shared value whose
// elements are views into it. Copying a List copies a pointer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/kinds.h"

namespace kiv::json {
class Writer;
}

namespace kiv::diagnostic {

// A source position that owns its file text.
struct Span {
  std::string File;
  int64_t Line = 0;
  int64_t Column = 0;

  bool operator==(const Span&) const = default;
};

struct Diagnostic {
  std::string Code;
  std::string Severity;  // "error" or "warning"
  std::string Message;
  diagnostic::Span Span;
  std::string Node;

  bool operator==(const Diagnostic&) const = default;
};

// A compact source position: the file as an id of the bag's (or the
// program's) file table, 0 for no file; line and column 0 when absent.
struct Pos {
  uint32_t File = 0;
  uint32_t Line = 0;
  uint32_t Column = 0;

  bool operator==(const Pos&) const = default;
};

// A position whose texts view into a List (or a Diagnostic).
struct SpanView {
  std::string_view File;
  int64_t Line = 0;
  int64_t Column = 0;

  diagnostic::Span owned() const { return diagnostic::Span{std::string(File), Line, Column}; }
};

// One element of a List, or a view of a Diagnostic; valid while the List (or
// the Diagnostic) lives.
struct View {
  std::string_view Code;
  std::string_view Severity;
  std::string_view Message;
  SpanView Span;
  std::string_view Node;

  View() = default;
  View(std::string_view code, std::string_view severity, std::string_view message, SpanView span,
       std::string_view node)
      : Code(code), Severity(severity), Message(message), Span(span), Node(node) {}
  View(const Diagnostic& d)  // NOLINT: a Diagnostic reads as a view of itself
      : Code(d.Code), Severity(d.Severity), Message(d.Message), Span{d.Span.File, d.Span.Line, d.Span.Column},
        Node(d.Node) {}

  Diagnostic owned() const {
    return Diagnostic{std::string(Code), std::string(Severity), std::string(Message), Span.owned(), std::string(Node)};
  }
  bool isError() const { return Severity == "error"; }
  friend bool operator==(const View& a, const View& b) {
    return a.Code == b.Code && a.Severity == b.Severity && a.Message == b.Message && a.Span.File == b.Span.File &&
           a.Span.Line == b.Span.Line && a.Span.Column == b.Span.Column && a.Node == b.Node;
  }
};

class Bag;

// The diagnostics of one stage in diagnostic order: immutable and shared. A
// default List is absent (written as JSON null); a Bag with no items yields
// one.
class List {
 public:
  List() = default;
  // A list of the given diagnostics in the order given (not sorted). Both
  // are test support: the stages hand lists on only through a Bag.
  List(std::initializer_list<Diagnostic> items);
  static List fromDiagnostics(const std::vector<Diagnostic>& items);

  size_t size() const;
  bool empty() const { return size() == 0; }
  View operator[](size_t i) const;
  size_t errorCount() const;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = View;
    iterator() = default;
    iterator(const List* list, size_t i) : list_(list), i_(i) {}
    View operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++i_;
      return t;
    }
    difference_type operator-(const iterator& o) const {
      return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
    }
    iterator operator+(difference_type n) const { return iterator(list_, i_ + static_cast<size_t>(n)); }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const List* list_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

  // Every element as an owned Diagnostic.
  std::vector<Diagnostic> owned() const;

  struct Data;

 private:
  friend class Bag;
  explicit List(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

// Append-only collector owned by one lexer run, parse or compilation. Files
// are named once in its file table; positions refer to them by id.
class Bag {
 public:
  Bag();
  ~Bag();
  Bag(Bag&&) noexcept;
  Bag& operator=(Bag&&) noexcept;
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;

  // The id under which positions name the file `path` (a new id each call;
  // ids count from 1). `setFile` names a given id.
  uint32_t addFile(std::string_view path);
  void setFile(uint32_t id, std::string_view path);
  std::string_view fileName(uint32_t id) const;

  // A finding of a registered kind: its code, level and message filled with
  // `args` (kinds.h).
  void Report(Kind kind, Pos pos, std::string_view node = {}, std::initializer_list<std::string_view> args = {});
  // The same with the message filled already (messageOf).
  void ReportMessage(Kind kind, Pos pos, std::string_view node, std::string_view message);

  // Findings spelled out by code and message, for tests.
  void Add(std::string_view severity, std::string_view code, std::string_view message, const Span& span,
           std::string_view node);
  void Error(std::string_view code, std::string_view message, const Span& span, std::string_view node = {});
  void Warning(std::string_view code, std::string_view message, const Span& span, std::string_view node = {});
  // The same at a compact position.
  void Error(std::string_view code, std::string_view message, Pos pos, std::string_view node = {});
  void Warning(std::string_view code, std::string_view message, Pos pos, std::string_view node = {});

  // A copy of every item in diagnostic order; absent when there is none.
  List Items() const;
  // The same without the copy: the bag is left empty (its file table stays).
  List Take();
  size_t size() const;

 private:
  struct Store;
  std::unique_ptr<Store> s_;
};

// Diagnostic order: file (bytewise), line, column, code. Items and Take sort
// by the same keys, as ranks; this form is test support, to check them.
bool lessInOrder(const View& a, const View& b);

// One human-readable line per diagnostic, in the order given. Control
// characters of every part are written as escapes so one diagnostic is
// always one line.
void WriteHuman(std::ostream& out, const List& list);
std::string humanLine(const View& d);

// JSON form.
void writeSpan(json::Writer& w, const SpanView& s);
inline void writeSpan(json::Writer& w, const Span& s) { writeSpan(w, SpanView{s.File, s.Line, s.Column}); }
void writeDiagnostic(json::Writer& w, const View& d);
// An absent list is written as null.
void writeList(json::Writer& w, const List& list);

}  // namespace kiv::diagnostic
