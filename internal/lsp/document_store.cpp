/*
 * Keeps editor documents in a map keyed by URI behind a shared mutex. Writers take it exclusively;
 * readers share it and receive copies, so no caller holds a reference into the map.
 */
#include "internal/lsp/document_store.h"

#include <mutex>
#include <utility>

namespace kiv::lsp {

void DocumentStore::Open(const std::string& uri, int64_t version, std::string text) {
  std::unique_lock lock(mu_);
  documents_.insert_or_assign(uri, Document{uri, version, std::move(text)});
}

void DocumentStore::Change(const std::string& uri, int64_t version, std::string text) {
  // Open takes the lock itself; locking here as well would lock the same mutex twice.
  Open(uri, version, std::move(text));
}

void DocumentStore::Save(const std::string& uri, std::optional<std::string> text) {
  if (!text) return;
  std::unique_lock lock(mu_);
  int64_t version = 0;
  // Keeps the stored version; a URI that was not open gets version 0.
  if (auto it = documents_.find(uri); it != documents_.end()) version = it->second.Version;
  documents_.insert_or_assign(uri, Document{uri, version, std::move(*text)});
}

void DocumentStore::Close(const std::string& uri) {
  std::unique_lock lock(mu_);
  documents_.erase(uri);
}

std::optional<Document> DocumentStore::Get(const std::string& uri) const {
  std::shared_lock lock(mu_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) return std::nullopt;
  return it->second;
}

int64_t DocumentStore::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int64_t>(documents_.size());
}

std::vector<Document> DocumentStore::Snapshot() const {
  std::shared_lock lock(mu_);
  std::vector<Document> out;
  out.reserve(documents_.size());
  for (const auto& [uri, doc] : documents_) out.push_back(doc);
  return out;
}

}  // namespace kiv::lsp
