// Protocol records of the language server and their JSON forms.
//
// Incoming parameter records are read from an already parsed JSON value
// (the "params" member of the message) by the rules of the JSON layer: keys
// matched exactly first, then ignoring case; unknown keys ignored; null or
// missing members left empty; a value of the wrong type reported as an error
// after the other members were filled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/json/value.h"
#include "internal/platform/error.h"

namespace kiv::json {
class Writer;
}

namespace kiv::lsp {

struct Position {
  int64_t Line = 0;
  int64_t Character = 0;
};

struct Range {
  Position Start;
  Position End;
};

struct Location {
  std::string URI;
  lsp::Range Range;
};

struct WorkspaceFolder {
  std::string URI;
  std::string Name;
};

struct initializeParams {
  std::string RootURI;
  std::vector<WorkspaceFolder> WorkspaceFolders;
};

struct textDocumentIdentifier {
  std::string URI;
};

struct textDocumentItem {
  std::string URI;
  std::string LanguageID;
  int64_t Version = 0;
  std::string Text;
};

struct versionedTextDocumentIdentifier {
  std::string URI;
  int64_t Version = 0;
};

struct textDocumentContentChangeEvent {
  std::string Text;
};

struct didOpenTextDocumentParams {
  textDocumentItem TextDocument;
};

struct didChangeTextDocumentParams {
  versionedTextDocumentIdentifier TextDocument;
  std::vector<textDocumentContentChangeEvent> ContentChanges;
};

struct didSaveTextDocumentParams {
  textDocumentIdentifier TextDocument;
  std::optional<std::string> Text;  // absent or null: no text
};

struct didCloseTextDocumentParams {
  textDocumentIdentifier TextDocument;
};

// A position in a document: what hover and completion read, and what the
// other requests at a position read first.
struct textDocumentPositionParams {
  textDocumentIdentifier TextDocument;
  lsp::Position Position;
};

struct definitionParams : textDocumentPositionParams {};

struct referenceContext {
  bool IncludeDeclaration = false;
};

struct referenceParams : textDocumentPositionParams {
  referenceContext Context;
};

struct documentSymbolParams {
  textDocumentIdentifier TextDocument;
};

struct workspaceSymbolParams {
  std::string Query;
};

struct inspectSymbolParams : textDocumentPositionParams {};

// Reading parameters (the method table's typed handlers call these): null
// reads as an empty record; the error, if any, is the first type error.
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, initializeParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, didOpenTextDocumentParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, didChangeTextDocumentParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, didSaveTextDocumentParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, didCloseTextDocumentParams& out);
// Errors name the record definitionParams: hover and completion send what a
// definition request sends.
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, textDocumentPositionParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, definitionParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, referenceParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, documentSymbolParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, workspaceSymbolParams& out);
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, inspectSymbolParams& out);

// JSON forms of the shared records.
void writePosition(json::Writer& w, const Position& p);
void writeRange(json::Writer& w, const Range& r);
void writeLocation(json::Writer& w, const Location& l);

// A protocol line or character (0-based) as a source line or column
// (1-based); nothing for a value outside what a source position can be, so
// callers treat it as on no symbol without overflowing.
std::optional<int64_t> sourceCoordinate(int64_t protocolValue);

}  // namespace kiv::lsp
