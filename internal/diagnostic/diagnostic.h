// Diagnostics: the finding record, its position, the collector with its one
// order, the JSON form and the human-readable line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/json.h"
#include "internal/platform/error.h"

namespace kiv::diagnostic {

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
