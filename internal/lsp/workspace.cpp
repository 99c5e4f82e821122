/*
 * Implements WorkspaceHost's operations and the conversions between URIs and file paths. Setters
 * take the shared_mutex exclusively and getters take it shared, each for a single operation.
 * Health builds one snapshot from several separate reads, so its fields can come from slightly
 * different moments.
 */
#include "internal/lsp/workspace.h"

#include <mutex>
#include <utility>

#include "internal/platform/fs.h"
#include "internal/platform/uri.h"

namespace kiv::lsp {

void WorkspaceHost::SetWorkspaceFolders(std::vector<WorkspaceFolder> folders) {
  std::unique_lock lock(mu_);
  folders_ = std::move(folders);
}

std::vector<WorkspaceFolder> WorkspaceHost::WorkspaceFolders() const {
  std::shared_lock lock(mu_);
  return folders_;
}

int64_t WorkspaceHost::WorkspaceCount() const {
  std::shared_lock lock(mu_);
  return static_cast<int64_t>(folders_.size());
}

void WorkspaceHost::MarkInitialized() {
  std::unique_lock lock(mu_);
  lifecycle_ = kLifecycleInitialized;
}

void WorkspaceHost::MarkShutdown() {
  std::unique_lock lock(mu_);
  lifecycle_ = kLifecycleShutdown;
}

LifecycleState WorkspaceHost::Lifecycle() const {
  std::shared_lock lock(mu_);
  return lifecycle_;
}

void WorkspaceHost::SetValidationResult(const ValidationResult& result) {
  // The text is made before the lock is taken.
  std::optional<std::string> stamp;
  if (result.LastValidationTimestamp) stamp = platform::formatRFC3339(*result.LastValidationTimestamp);
  std::unique_lock lock(mu_);
  diagnosticsCount_ = result.DiagnosticsCount;
  // The count is always replaced, but a result without a time keeps the previous timestamp text.
  if (stamp) lastValidationTimestamp_ = std::move(*stamp);
}

lsp::Health WorkspaceHost::Health() const {
  lsp::Health h;
  // Lifecycle and WorkspaceCount take the lock themselves, so they are called outside the locked
  // block below rather than inside it.
  h.Lifecycle = Lifecycle();
  {
    std::shared_lock lock(mu_);
    h.DiagnosticsCount = diagnosticsCount_;
    h.LastValidationTimestamp = lastValidationTimestamp_;
  }
  h.WorkspaceCount = WorkspaceCount();
  h.OpenDocumentCount = documents_.Count();
  // Every state except shutdown counts as running, including "created" before initialize.
  h.Running = h.Lifecycle != kLifecycleShutdown;
  return h;
}

std::optional<std::string> fileURIToPath(const std::string& uri) {
  auto parsed = platform::parseURI(uri);
  if (!parsed.ok()) return std::nullopt;
  if (parsed.value().Scheme != "file" || parsed.value().Path.empty()) return std::nullopt;
  return std::move(parsed.value().Path);
}

std::optional<std::string> sourcePathForURI(const std::string& uri) {
  auto path = fileURIToPath(uri);
  if (!path) return std::nullopt;
  auto abs = platform::absPath(*path);
  // If absPath fails, a cleaned but possibly relative path is still returned.
  if (!abs.ok()) return platform::cleanPath(*path);
  return std::move(abs).value();
}

std::string pathToFileURI(const std::string& path) { return platform::fileURIFromPath(path); }

}  // namespace kiv::lsp
