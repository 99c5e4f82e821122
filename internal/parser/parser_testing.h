// Helpers shared by the parser's tests: lex and parse a text, and write
// diagnostics and spans in one compact line each so tables stay readable.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

namespace kiv::parser::testing {

inline const char* kFile = "t.kiv";

// "L:C CODE message [node]", with "warning " in front of a warning and a line
// feed in the node written as \n.
inline std::string describe(const diagnostic::View& d) {
  std::string node;
  for (char c : d.Node) node += c == '\n' ? std::string("\\n") : std::string(1, c);
  std::string out = d.Severity == "warning" ? "warning " : "";
  out += std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) + " " + std::string(d.Code) + " " +
         std::string(d.Message);
  if (!node.empty()) out += " [" + node + "]";
  return out;
}

inline std::vector<std::string> describeAll(const diagnostic::List& list, bool keepVersionWarning = false) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    if (!keepVersionWarning && d.Code == "KIV_VERSION_DECL_MISSING") continue;
    out.push_back(describe(d));
  }
  return out;
}

inline std::string pos(const ast::Span& s) { return std::to_string(s.Line) + ":" + std::to_string(s.Column); }

// Lexes and parses a copy of `source` that the program keeps in a text arena
// of its own, so the tree's views stay valid however the caller's text was
// made.
inline ParseResult parseText(std::string_view source) {
  auto keep = std::make_shared<ast::TextArena>();
  const std::string_view text = keep->add(std::string(source));
  lexer::LexResult lexed = lexer::Lex(kFile, text);
  ParseResult r = Parse(lexed.Tokens);
  r.Program.Arenas.push_back(std::move(keep));
  return r;
}

// One row of a table: a source, the diagnostics it draws (the missing
// language warning left out) and a check of the tree.
struct Case {
  const char* name;
  std::string source;
  std::vector<std::string> diagnostics;
  std::function<void(const ast::Program&)> check;
};

inline void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = parseText(c.source);
    EXPECT_THAT(describeAll(r.Diagnostics), ::testing::ElementsAreArray(c.diagnostics));
    if (c.check) c.check(r.Program);
  }
}

}  // namespace kiv::parser::testing
