// Protocol records of the language server and their JSON forms.
//
// Incoming parameter records are decoded from an already parsed JSON value
// (the "params" member of the message) by the rules of the JSON layer: keys
// matched exactly first, then ignoring case; unknown keys ignored; null or
// missing members left empty; a value of the wrong type reported as an error
// after the other members were filled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/json/json.h"
#include "internal/platform/error.h"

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

struct rpcError {
  int64_t Code = 0;
  std::string Message;
};

inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;

// One incoming message. `ID` is the raw JSON text of the "id" member when
// the member is present (also "null"); `Params` is the parsed "params" value
// when the member is present (also null).
struct rpcMessage {
  std::string JSONRPC;
  std::optional<std::string> ID;
  std::string Method;
  std::optional<json::Value> Params;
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

struct definitionParams {
  textDocumentIdentifier TextDocument;
  lsp::Position Position;
};

struct referenceContext {
  bool IncludeDeclaration = false;
};

struct referenceParams {
  textDocumentIdentifier TextDocument;
  lsp::Position Position;
  referenceContext Context;
};

struct documentSymbolParams {
  textDocumentIdentifier TextDocument;
};

struct workspaceSymbolParams {
  std::string Query;
};

struct inspectSymbolParams {
  textDocumentIdentifier TextDocument;
  lsp::Position Position;
};

// Decoding a whole message body. Fails when the body is not JSON or a member
// has the wrong type; a body that is not an object (a batch) fails too.
platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body);

// Decoding parameters. `params` is null when the message had no "params"
// member: that counts as empty text, which does not decode. A JSON null
// decodes as an empty record. The error, if any, is the first type error.
std::optional<platform::Error> decodeParams(const json::Value* params, initializeParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, didOpenTextDocumentParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, didChangeTextDocumentParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, didSaveTextDocumentParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, didCloseTextDocumentParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, definitionParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, referenceParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, documentSymbolParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, workspaceSymbolParams& out);
std::optional<platform::Error> decodeParams(const json::Value* params, inspectSymbolParams& out);

// JSON forms of the shared records.
void writePosition(json::Writer& w, const Position& p);
void writeRange(json::Writer& w, const Range& r);
void writeLocation(json::Writer& w, const Location& l);

// A protocol line or character (0-based) as a source line or column
// (1-based); nothing for a value outside what a source position can be, so
// callers treat it as on no symbol without overflowing.
std::optional<int64_t> sourceCoordinate(int64_t protocolValue);

}  // namespace kiv::lsp
