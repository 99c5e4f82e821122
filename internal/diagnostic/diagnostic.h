// Diagnostics: the finding record, its position, the collector with its one
// order, the JSON form and the human-readable line.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/json/json.h"
#include "internal/platform/error.h"

namespace kiv::diagnostic {

// The file of a position. Every token and record of one source carries the
// same path, so the text is shared rather than copied into each of them: a
// copy costs a reference count, never an allocation. Reads like a
// const std::string.
class FileName {
 public:
  FileName() = default;
  FileName(std::string text)  // NOLINT: implicit, a file name is its text
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  FileName(std::string_view text) : FileName(std::string(text)) {}  // NOLINT
  FileName(const char* text) : FileName(std::string(text)) {}       // NOLINT

  const std::string& str() const { return text_ ? *text_ : emptyText(); }
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return !text_; }
  size_t size() const { return str().size(); }

  friend bool operator==(const FileName& a, const FileName& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend std::strong_ordering operator<=>(const FileName& a, const FileName& b) {
    if (a.text_ == b.text_) return std::strong_ordering::equal;
    return a.str().compare(b.str()) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& out, const FileName& f) { return out << f.str(); }
  friend std::string operator+(const FileName& a, std::string_view b) { return a.str() + std::string(b); }
  friend std::string operator+(std::string_view a, const FileName& b) { return std::string(a) + b.str(); }

 private:
  static const std::string& emptyText() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

struct Span {
  FileName File;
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

// Absent list (no diagnostics) is written as JSON null; see writeList.
using List = std::vector<Diagnostic>;

// Append-only collector owned by one lexer run, parse or compilation.
class Bag {
 public:
  void Add(std::string_view severity, std::string_view code, std::string_view message, const Span& span,
           std::string_view node);
  void Error(std::string_view code, std::string_view message, const Span& span, std::string_view node = {});
  void Warning(std::string_view code, std::string_view message, const Span& span, std::string_view node = {});
  // A copy of every item in diagnostic order; empty means absent.
  List Items() const;
  size_t size() const { return items.size(); }

 private:
  std::vector<Diagnostic> items;
};

// Stable sort into diagnostic order: file (bytewise), line, column, code.
void sortDiagnostics(List& list);
bool lessInOrder(const Diagnostic& a, const Diagnostic& b);

// One human-readable line per diagnostic, in the order given. Control
// characters of the message and the node are written as escapes so one
// diagnostic is always one line.
void WriteHuman(std::ostream& out, const List& list);
std::string humanLine(const Diagnostic& d);

// JSON form.
void writeSpan(json::Writer& w, const Span& s);
void writeDiagnostic(json::Writer& w, const Diagnostic& d);
// An empty list is written as null (absent), as Items() hands it on.
void writeList(json::Writer& w, const List& list);

// Reading back (keys matched exactly, then ignoring case).
void readSpan(const json::Value& v, Span& out, json::ObjectReader& parent);
platform::ErrorOr<Diagnostic> readDiagnostic(const json::Value& v);

}  // namespace kiv::diagnostic

template <>
struct fmt::formatter<kiv::diagnostic::FileName> : fmt::formatter<std::string_view> {
  auto format(const kiv::diagnostic::FileName& f, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(f.str(), ctx);
  }
};
