// The workspace host: folders, lifecycle state, the document store and the
// outcome of the last validation, each operation under the host's own
// reader/writer lock (never two locks at once). Also the conversions between
// document URIs and file paths.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/lsp/document_store.h"
#include "internal/lsp/protocol.h"
#include "internal/platform/clock.h"

namespace kiv::lsp {

using LifecycleState = std::string;
inline const LifecycleState kLifecycleCreated = "created";
inline const LifecycleState kLifecycleInitialized = "initialized";
inline const LifecycleState kLifecycleShutdown = "shutdown";

struct ValidationResult {
  int64_t DiagnosticsCount = 0;
  std::optional<platform::TimePoint> LastValidationTimestamp;  // absent: the zero time
};

struct Health {
  bool Running = false;
  LifecycleState Lifecycle;
  int64_t WorkspaceCount = 0;
  int64_t OpenDocumentCount = 0;
  int64_t DiagnosticsCount = 0;
  std::string LastValidationTimestamp;
};

class WorkspaceHost {
 public:
  WorkspaceHost() = default;
  WorkspaceHost(const WorkspaceHost&) = delete;
  WorkspaceHost& operator=(const WorkspaceHost&) = delete;

  DocumentStore& Documents() { return documents_; }
  const DocumentStore& Documents() const { return documents_; }

  void SetWorkspaceFolders(std::vector<WorkspaceFolder> folders);
  std::vector<WorkspaceFolder> WorkspaceFolders() const;
  int64_t WorkspaceCount() const;

  void MarkInitialized();
  void MarkShutdown();
  LifecycleState Lifecycle() const;

  void SetValidationResult(const ValidationResult& result);
  lsp::Health Health() const;

 private:
  mutable std::shared_mutex mu_;
  DocumentStore documents_;
  std::vector<WorkspaceFolder> folders_;
  LifecycleState lifecycle_ = kLifecycleCreated;
  int64_t diagnosticsCount_ = 0;
  std::string lastValidationTimestamp_;
};

// The decoded path of a "file" URI (scheme in any letter case, host
// ignored); nothing for another scheme, an empty path or a text that does
// not parse as a URI.
std::optional<std::string> fileURIToPath(const std::string& uri);
// fileURIToPath made absolute and clean against the working directory.
std::optional<std::string> sourcePathForURI(const std::string& uri);
// The "file" URI of an absolute path.
std::string pathToFileURI(const std::string& path);

}  // namespace kiv::lsp
