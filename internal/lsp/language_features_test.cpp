// Completion and hover on one document's text, and the two requests through
// the protocol.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/value.h"
#include "internal/json/writer.h"
#include "internal/lsp/language_features.h"
#include "internal/lsp/server_testing.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;

// Collects the labels of the text's completions, checking on the way that every item has kind 7,
// the fixed detail and no documentation.
std::vector<std::string> labels(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& item : completionsForText(text)) {
    EXPECT_EQ(item.Kind, 7);
    EXPECT_EQ(item.Detail, "KIV built-in type");
    EXPECT_EQ(item.Documentation, "");
    out.push_back(item.Label);
  }
  return out;
}

// Version 1.1 gives nine built-in types plus "List<T>". Version 1.0 gives one fewer, lacking
// "Integer", and its version line is still found after a comment line.
TEST(LanguageFeatures, Completions) {
  const std::vector<std::string> all = labels("language kiv 1.1\n");
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.back(), "List<T>");
  EXPECT_NE(std::find(all.begin(), all.end(), "Integer"), all.end());
  EXPECT_EQ(labels(""), all);  // no version: the latest
  const std::vector<std::string> old = labels("# old\nlanguage kiv 1.0\nshape A { }\n");
  EXPECT_EQ(old.size(), 9u);
  EXPECT_EQ(std::find(old.begin(), old.end(), "Integer"), old.end());
  EXPECT_EQ(old.back(), "List<T>");
}

TEST(LanguageFeatures, WordAt) {
  struct Case {
    std::string text;
    int64_t line, character;
    std::string want;
  };
  // Offset 21 is on the closing brace with a space before it, so no word touches it. The empty
  // line after the last feed of "a\n" gives "" rather than failing.
  for (const Case& c : std::vector<Case>{
           {"shape A { n: Integer }", 0, 13, "Integer"},
           {"shape A { n: Integer }", 0, 20, "Integer"},  // just after the last letter
           {"shape A { n: Integer }", 0, 21, ""},
           {"shape A { n: Integer }", 0, 22, ""},         // the line's end
           {"shape A { n: Integer }", 0, 23, ""},         // past it
           {"shape A { n: Integer }", 0, -1, ""},
           {"shape A { n: Integer }", 1, 0, ""},
           {"shape A { n: Integer }", -1, 0, ""},
           {"a\nmeasure_2x\r\nb", 1, 10, "measure_2x"},  // a carriage return ends no word
           {"a\nmeasure\r\n", 1, 8, ""},
           {"a\n\nb", 1, 0, ""},
           {"a\n", 1, 0, ""},
           // Bytes, not code points: "é" is two bytes, so character 6 lands one byte early.
           {"é enum", 0, 6, "enum"},
           {"é enum", 0, 3, "enum"},
           {"é enum", 0, 2, ""},
           {"x", 0, INT64_MAX, ""},
           {"x", INT64_MAX, 0, ""},
       }) {
    EXPECT_EQ(wordAt(c.text, {c.line, c.character}), c.want) << c.text << " " << c.line << ":" << c.character;
  }
}

TEST(LanguageFeatures, Hover) {
  struct Case {
    std::string text;
    std::string word;
    std::string want;  // "" for none
  };
  const std::string old = "language kiv 1.0\n";
  // Version 1.0 text swaps the table text for the requirement message, while empty text gets the
  // same answers as version 1.1.
  for (const Case& c : std::vector<Case>{
           {old, "Integer", "**Integer**\n\nInteger requires KIV language 1.1 or later; this source declares KIV language 1.0."},
           {old, "enum", "**enum**\n\nenum requires KIV language 1.1 or later; this source declares KIV language 1.0."},
           {"language kiv 1.1\n", "Integer", "**Integer**\n\nSigned integral built-in type, distinct from Number. Since KIV 1.1."},
           {"", "measure", "**measure**\n\nDeclares a lightweight unit for measured Integer or Number values. Since KIV 1.1."},
           {"", "enum", "**enum**\n\nMarks a shape as a closed set of alternatives. Since KIV 1.1."},
           {"", "integer", ""},
           {"", "Number", ""},
           {"", "", ""},
       }) {
    const auto h = hoverForText(c.text, c.word);
    if (c.want.empty()) {
      EXPECT_FALSE(h) << c.word;
    } else {
      ASSERT_TRUE(h) << c.word;
      EXPECT_EQ(h->Contents.Kind, "markdown");
      EXPECT_EQ(h->Contents.Value, c.want);
    }
  }
}

// Builds one framed JSON-RPC request. An empty params leaves the "params" member out, which
// request 6 uses to send a hover with no parameters.
std::string request(int id, const std::string& method, const std::string& params) {
  return frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"" +
               (params.empty() ? "" : ",\"params\":" + params) + "}");
}

// Requests 1 and 2 reach the server before didOpen and get an empty list and null. After it,
// hovers and completions use the opened text.
TEST(LanguageFeatures, ThroughTheProtocol) {
  Harness h;
  const std::string uri = "file:///nonexistent-kiv/a.kiv";
  // The raw string holds backslash-n escapes, which JSON decoding turns into real line feeds in
  // the opened document.
  const std::string text = R"(language kiv 1.0\nshape Größe { n: Integer }\n)";
  auto at = [&](const std::string& u, int line, int character) {
    return R"({"textDocument":{"uri":")" + u + R"("},"position":{"line":)" + std::to_string(line) +
           R"(,"character":)" + std::to_string(character) + "}}";
  };
  h.run(request(1, "textDocument/completion", at(uri, 0, 0)) + request(2, "textDocument/hover", at(uri, 1, 20)) +
        frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
              R"(","version":1,"text":")" + text + R"("}}})") +
        // "Integer" starts at code point 17, byte 19.
        request(3, "textDocument/hover", at(uri, 1, 19)) + request(4, "textDocument/hover", at(uri, 1, 17)) +
        request(5, "textDocument/completion", at(uri, 99, 99)) + request(6, "textDocument/hover", "") +
        request(7, "textDocument/hover", at("untitled:x", 0, 0)));
  // Responses are told from notifications by their "id" member.
  std::vector<json::Value> msgs;  // the responses, without the notifications
  for (auto& m : h.messages()) {
    if (m.contains("id")) msgs.push_back(m);
  }
  ASSERT_EQ(msgs.size(), 7u);
  EXPECT_EQ(json::dump(msgs[0]), R"({"jsonrpc":"2.0","id":1,"result":[]})");
  EXPECT_EQ(json::dump(msgs[1]), R"({"jsonrpc":"2.0","id":2,"result":null})");
  EXPECT_EQ(json::dump(msgs[2]["result"]),
            R"({"contents":{"kind":"markdown","value":"**Integer**\n\nInteger requires KIV language 1.1 or later; this source declares KIV language 1.0."}})");
  // Byte 17 is the colon after "n"; scanning back gives the word "n", which has no hover.
  EXPECT_TRUE(msgs[3]["result"].is_null());
  ASSERT_EQ(msgs[4]["result"].size(), 9u);
  EXPECT_EQ(json::dump(msgs[4]["result"][0]), R"({"label":"Text","kind":7,"detail":"KIV built-in type"})");
  // Request 6 carries no params and gets an error object with no result; -32602 is the JSON-RPC
  // invalid-params code.
  EXPECT_EQ(msgs[5]["error"]["code"], -32602);
  EXPECT_FALSE(msgs[5].contains("result"));
  // A URI that is not a file URI gets a null hover.
  EXPECT_TRUE(msgs[6]["result"].is_null());
}

}  // namespace
}  // namespace kiv::lsp
