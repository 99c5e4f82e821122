#include "internal/diagnostic/diagnostic.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/text/text.h"

namespace kiv::diagnostic {

void Bag::Add(std::string_view severity, std::string_view code, std::string_view message, const Span& span,
              std::string_view node) {
  items.push_back(Diagnostic{std::string(code), std::string(severity), std::string(message), span,
                             std::string(node)});
}

void Bag::Error(std::string_view code, std::string_view message, const Span& span, std::string_view node) {
  Add("error", code, message, span, node);
}

void Bag::Warning(std::string_view code, std::string_view message, const Span& span, std::string_view node) {
  Add("warning", code, message, span, node);
}

bool lessInOrder(const Diagnostic& a, const Diagnostic& b) {
  if (a.Span.File != b.Span.File) return a.Span.File < b.Span.File;
  if (a.Span.Line != b.Span.Line) return a.Span.Line < b.Span.Line;
  if (a.Span.Column != b.Span.Column) return a.Span.Column < b.Span.Column;
  return a.Code < b.Code;
}

void sortDiagnostics(List& list) { std::stable_sort(list.begin(), list.end(), lessInOrder); }

List Bag::Items() const {
  List copy = items;
  sortDiagnostics(copy);
  return copy;
}

std::string humanLine(const Diagnostic& d) {
  std::string location = d.Span.File.str();
  if (d.Span.Line > 0) location = fmt::format("{}:{}:{}", d.Span.File, d.Span.Line, d.Span.Column);
  if (location.empty()) location.push_back('-');  // not = "-": GCC 12 -O3 false -Wrestrict
  std::string line;
  text::appendControlEscapes(line, location);
  line += ' ';
  text::appendControlEscapes(line, d.Severity);
  line += ' ';
  text::appendControlEscapes(line, d.Code);
  line += ": ";
  text::appendControlEscapes(line, d.Message);
  if (!d.Node.empty()) {
    line += " (";
    text::appendControlEscapes(line, d.Node);
    line += ')';
  }
  line += '\n';
  return line;
}

void WriteHuman(std::ostream& out, const List& list) {
  for (const auto& d : list) {
    std::string line = humanLine(d);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

void writeSpan(json::Writer& w, const Span& s) {
  w.beginObject();
  if (!s.File.empty()) w.member("file", s.File);
  if (s.Line != 0) w.member("line", s.Line);
  if (s.Column != 0) w.member("column", s.Column);
  w.endObject();
}

void writeDiagnostic(json::Writer& w, const Diagnostic& d) {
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
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& d : list) writeDiagnostic(w, d);
  w.endArray();
}

void readSpan(const json::Value& v, Span& out, json::ObjectReader& parent) {
  json::ObjectReader r(v, "Span");
  std::string file;
  r.read("file", file);
  out.File = std::move(file);
  r.read("line", out.Line);
  r.read("column", out.Column);
  if (r.error()) parent.fail(*r.error());
}

platform::ErrorOr<Diagnostic> readDiagnostic(const json::Value& v) {
  platform::ErrorOr<Diagnostic> result;
  json::ObjectReader r(v, "Diagnostic");
  r.read("code", result.value.Code);
  r.read("severity", result.value.Severity);
  r.read("message", result.value.Message);
  if (const json::Value* span = r.object("span")) readSpan(*span, result.value.Span, r);
  r.read("node", result.value.Node);
  result.error = r.error();
  return result;
}

}  // namespace kiv::diagnostic
