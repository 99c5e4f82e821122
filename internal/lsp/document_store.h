// The open documents of the editor, by URI, under one reader/writer lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kiv::lsp {

struct Document {
  std::string URI;  // exactly as the editor sent it
  int64_t Version = 0;
  std::string Text;
};

class DocumentStore {
 public:
  DocumentStore() = default;
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

  // Stores the document, replacing any stored under the URI.
  void Open(const std::string& uri, int64_t version, std::string text);
  // The same as Open: the whole text is replaced; an unknown URI is added.
  void Change(const std::string& uri, int64_t version, std::string text);
  // Without a text nothing happens; with one, the text replaces the stored
  // one and the version stays (0 for a URI that was not open).
  void Save(const std::string& uri, std::optional<std::string> text);
  // Removes the document; an unknown URI is no error.
  void Close(const std::string& uri);

  std::optional<Document> Get(const std::string& uri) const;
  int64_t Count() const;
  // A copy of every document, in no fixed order.
  std::vector<Document> Snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Document> documents_;
};

}  // namespace kiv::lsp
