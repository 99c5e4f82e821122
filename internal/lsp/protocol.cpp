#include "internal/lsp/protocol.h"

#include <limits>
#include <utility>

namespace kiv::lsp {

namespace {

using json::ObjectReader;
using json::Value;
using platform::Error;

// Fills a nested record through `fill` and hands its first error to `parent`.
template <class Fill>
void readNested(ObjectReader& parent, std::string_view key, std::string_view recordName, Fill fill) {
  const Value* v = parent.object(key);
  if (v == nullptr) return;
  ObjectReader r(*v, recordName);
  fill(r);
  if (r.error()) parent.fail(*r.error());
}

void readIdentifier(ObjectReader& r, textDocumentIdentifier& out) { r.read("uri", out.URI); }

void readPosition(ObjectReader& parent, std::string_view key, Position& out) {
  readNested(parent, key, "Position", [&](ObjectReader& r) {
    r.read("line", out.Line);
    r.read("character", out.Character);
  });
}

// The common frame of every decodeParams: absent params do not decode (the
// JSON layer's error for empty text), null is an empty record.
template <class Fill>
std::optional<Error> decodeWith(const Value* params, std::string_view recordName, Fill fill) {
  if (params == nullptr) {
    auto parsed = json::parse("");
    if (parsed.error) return parsed.error;
    return platform::makeError("unexpected end of JSON input");
  }
  ObjectReader r(*params, recordName);
  if (r.error()) return r.error();
  fill(r);
  return r.error();
}

}  // namespace

platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body) {
  platform::ErrorOr<rpcMessage> out;
  auto parsed = json::parse(body);
  if (!parsed.ok()) {
    out.error = parsed.error;
    return out;
  }
  ObjectReader r(parsed.value, "rpcMessage");
  if (r.error()) {
    out.error = r.error();
    return out;
  }
  r.read("jsonrpc", out.value.JSONRPC);
  // The identifier is echoed as written (a number keeps its digits).
  if (r.find("id") != nullptr) out.value.ID = std::string(json::rawMemberText(body, "id").value_or("null"));
  r.read("method", out.value.Method);
  if (const Value* p = r.find("params")) out.value.Params = *p;
  if (r.error()) out.error = r.error();
  return out;
}

std::optional<Error> decodeParams(const Value* params, initializeParams& out) {
  return decodeWith(params, "initializeParams", [&](ObjectReader& r) {
    r.read("rootUri", out.RootURI);
    if (const Value* list = r.array("workspaceFolders")) {
      for (const Value& item : *list) {
        WorkspaceFolder folder;
        ObjectReader f(item, "WorkspaceFolder");
        f.read("uri", folder.URI);
        f.read("name", folder.Name);
        if (f.error()) r.fail(*f.error());
        out.WorkspaceFolders.push_back(std::move(folder));
      }
    }
  });
}

std::optional<Error> decodeParams(const Value* params, didOpenTextDocumentParams& out) {
  return decodeWith(params, "didOpenTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentItem", [&](ObjectReader& d) {
      d.read("uri", out.TextDocument.URI);
      d.read("languageId", out.TextDocument.LanguageID);
      d.read("version", out.TextDocument.Version);
      d.read("text", out.TextDocument.Text);
    });
  });
}

std::optional<Error> decodeParams(const Value* params, didChangeTextDocumentParams& out) {
  return decodeWith(params, "didChangeTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "versionedTextDocumentIdentifier", [&](ObjectReader& d) {
      d.read("uri", out.TextDocument.URI);
      d.read("version", out.TextDocument.Version);
    });
    if (const Value* list = r.array("contentChanges")) {
      for (const Value& item : *list) {
        textDocumentContentChangeEvent change;
        ObjectReader c(item, "textDocumentContentChangeEvent");
        c.read("text", change.Text);
        if (c.error()) r.fail(*c.error());
        out.ContentChanges.push_back(std::move(change));
      }
    }
  });
}

std::optional<Error> decodeParams(const Value* params, didSaveTextDocumentParams& out) {
  return decodeWith(params, "didSaveTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
    const Value* text = r.find("text");
    if (text != nullptr && !text->is_null()) {
      std::string s;
      r.read("text", s);
      if (text->is_string()) out.Text = std::move(s);
    }
  });
}

std::optional<Error> decodeParams(const Value* params, didCloseTextDocumentParams& out) {
  return decodeWith(params, "didCloseTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
  });
}

std::optional<Error> decodeParams(const Value* params, definitionParams& out) {
  return decodeWith(params, "definitionParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
    readPosition(r, "position", out.Position);
  });
}

std::optional<Error> decodeParams(const Value* params, referenceParams& out) {
  return decodeWith(params, "referenceParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
    readPosition(r, "position", out.Position);
    readNested(r, "context", "referenceContext",
               [&](ObjectReader& c) { c.read("includeDeclaration", out.Context.IncludeDeclaration); });
  });
}

std::optional<Error> decodeParams(const Value* params, documentSymbolParams& out) {
  return decodeWith(params, "documentSymbolParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
  });
}

std::optional<Error> decodeParams(const Value* params, workspaceSymbolParams& out) {
  return decodeWith(params, "workspaceSymbolParams", [&](ObjectReader& r) { r.read("query", out.Query); });
}

std::optional<Error> decodeParams(const Value* params, inspectSymbolParams& out) {
  return decodeWith(params, "inspectSymbolParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
    readPosition(r, "position", out.Position);
  });
}

void writePosition(json::Writer& w, const Position& p) {
  w.beginObject();
  w.member("line", p.Line);
  w.member("character", p.Character);
  w.endObject();
}

void writeRange(json::Writer& w, const Range& r) {
  w.beginObject();
  w.key("start");
  writePosition(w, r.Start);
  w.key("end");
  writePosition(w, r.End);
  w.endObject();
}

void writeLocation(json::Writer& w, const Location& l) {
  w.beginObject();
  w.member("uri", l.URI);
  w.key("range");
  writeRange(w, l.Range);
  w.endObject();
}

std::optional<int64_t> sourceCoordinate(int64_t protocolValue) {
  // Source lines and columns are far below this bound; anything above is on
  // no symbol, and the +1 below can never overflow.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (protocolValue < 0 || protocolValue >= kLimit) return std::nullopt;
  return protocolValue + 1;
}

}  // namespace kiv::lsp
