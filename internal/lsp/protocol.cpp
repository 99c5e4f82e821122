/*
 * Reads the typed parameter records of incoming messages from parsed JSON, and writes the shared
 * position, range and location records back out. Each readParams opens an ObjectReader on the
 * params value through readWith and fills the record member by member. Nested objects go through
 * readNested, which hands a nested reader's error up to its parent, so the top-level reader ends
 * up holding the record's error. A missing nested object leaves its fields at their defaults.
 * sourceCoordinate turns 0-based protocol coordinates into the 1-based ones the source side counts
 * in.
 */
#include "internal/lsp/protocol.h"

#include <limits>
#include <utility>

#include "internal/json/reader.h"
#include "internal/json/writer.h"

namespace kiv::lsp {

namespace {

using json::ObjectReader;
using json::Value;
using platform::Error;

// Fills a nested record through `fill` and hands its first error to `parent`.
template <class Fill>
void readNested(ObjectReader& parent, std::string_view key, std::string_view recordName, Fill fill) {
  // When the parent gives no object for the key, the nested record keeps its defaults and no error
  // is added.
  const Value* v = parent.object(key);
  if (v == nullptr) return;
  ObjectReader r(*v, recordName);
  fill(r);
  // The nested reader's error is copied to the parent because readWith returns only the top-level
  // reader's error.
  if (r.error()) parent.fail(*r.error());
}

void readIdentifier(ObjectReader& r, textDocumentIdentifier& out) { r.read("uri", out.URI); }

void readPosition(ObjectReader& parent, std::string_view key, Position& out) {
  readNested(parent, key, "Position", [&](ObjectReader& r) {
    r.read("line", out.Line);
    r.read("character", out.Character);
  });
}

void readTextDocumentPosition(ObjectReader& r, textDocumentPositionParams& out) {
  readNested(r, "textDocument", "textDocumentIdentifier", [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
  readPosition(r, "position", out.Position);
}

// The common frame of every readParams: the record's reader, its first error.
template <class Fill>
[[nodiscard]] std::optional<Error> readWith(const Value& params, std::string_view recordName, Fill fill) {
  ObjectReader r(params, recordName);
  // If the reader already reports an error when it is opened, nothing is filled and that error is
  // returned.
  if (r.error()) return r.error();
  fill(r);
  return r.error();
}

}  // namespace

std::optional<Error> readParams(const Value& params, initializeParams& out) {
  return readWith(params, "initializeParams", [&](ObjectReader& r) {
    r.read("rootUri", out.RootURI);
    // Each folder is appended even when one of its members had the wrong type, holding whatever
    // was read; the folder's error goes to the outer reader.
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

std::optional<Error> readParams(const Value& params, didOpenTextDocumentParams& out) {
  return readWith(params, "didOpenTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentItem", [&](ObjectReader& d) {
      d.read("uri", out.TextDocument.URI);
      d.read("languageId", out.TextDocument.LanguageID);
      d.read("version", out.TextDocument.Version);
      d.read("text", out.TextDocument.Text);
    });
  });
}

std::optional<Error> readParams(const Value& params, didChangeTextDocumentParams& out) {
  return readWith(params, "didChangeTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "versionedTextDocumentIdentifier", [&](ObjectReader& d) {
      d.read("uri", out.TextDocument.URI);
      d.read("version", out.TextDocument.Version);
    });
    if (const Value* list = r.array("contentChanges")) {
      // Change events follow the same rule as folders: each is kept with what was read, and its
      // error is passed to the outer reader.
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

std::optional<Error> readParams(const Value& params, didSaveTextDocumentParams& out) {
  return readWith(params, "didSaveTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
    // Text is read only when present and not null, so absent and null both leave Text empty. A
    // value that is not a string still goes through read, which records the type error, but it is
    // not stored.
    const Value* text = r.find("text");
    if (text != nullptr && !text->is_null()) {
      std::string s;
      r.read("text", s);
      if (text->is_string()) out.Text = std::move(s);
    }
  });
}

std::optional<Error> readParams(const Value& params, didCloseTextDocumentParams& out) {
  return readWith(params, "didCloseTextDocumentParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
  });
}

std::optional<Error> readParams(const Value& params, textDocumentPositionParams& out) {
  return readWith(params, "definitionParams", [&](ObjectReader& r) { readTextDocumentPosition(r, out); });
}

std::optional<Error> readParams(const Value& params, definitionParams& out) {
  return readWith(params, "definitionParams", [&](ObjectReader& r) { readTextDocumentPosition(r, out); });
}

std::optional<Error> readParams(const Value& params, referenceParams& out) {
  return readWith(params, "referenceParams", [&](ObjectReader& r) {
    readTextDocumentPosition(r, out);
    readNested(r, "context", "referenceContext",
               [&](ObjectReader& c) { c.read("includeDeclaration", out.Context.IncludeDeclaration); });
  });
}

std::optional<Error> readParams(const Value& params, documentSymbolParams& out) {
  return readWith(params, "documentSymbolParams", [&](ObjectReader& r) {
    readNested(r, "textDocument", "textDocumentIdentifier",
               [&](ObjectReader& d) { readIdentifier(d, out.TextDocument); });
  });
}

std::optional<Error> readParams(const Value& params, workspaceSymbolParams& out) {
  return readWith(params, "workspaceSymbolParams", [&](ObjectReader& r) { r.read("query", out.Query); });
}

std::optional<Error> readParams(const Value& params, inspectSymbolParams& out) {
  return readWith(params, "inspectSymbolParams", [&](ObjectReader& r) { readTextDocumentPosition(r, out); });
}

// Writes the coordinates as stored, which are 0-based on the protocol side.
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
