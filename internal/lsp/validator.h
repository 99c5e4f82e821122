// Workspace validation: gathers every source of the workspace, compiles them
// together, publishes the diagnostics per document URI and the validation
// status. See validator.cpp for the thread design.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/compiler/source_file.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/lsp/diagnostics.h"
#include "internal/lsp/logger.h"
#include "internal/lsp/workspace.h"
#include "internal/platform/error.h"
#include "internal/platform/timer.h"

namespace kiv::lsp {

inline constexpr std::chrono::milliseconds validationDebounce{500};

struct WorkspaceSourceSet {
  std::vector<compiler::SourceFile> Sources;
  // Absolute path of each source -> the URI its diagnostics are published under.
  std::map<std::string, std::string> PathToURI;
};

// Every ".kiv" regular file under the workspace folders (skipping ".git" and
// "node_modules"), with each open document whose URI is a "file" URI in
// place of the file at its path, or added whatever its folder or extension.
WorkspaceSourceSet WorkspaceSources(const WorkspaceHost& host);

class WorkspaceValidator {
 public:
  // The compilation step: sources in, diagnostics out. CheckSources by default.
  using CompileFunction = std::function<diagnostic::List(const std::vector<compiler::SourceFile>&)>;
  // How a follow-up validation is started beside the caller; platform::startTask by default.
  using StartFunction = std::function<std::optional<platform::Error>(std::function<void()>)>;

  WorkspaceValidator(WorkspaceHost& host, const DiagnosticPublisher& publisher, Logger& logger,
                     CompileFunction compile = {},
                     std::chrono::milliseconds debounce = validationDebounce, StartFunction start = {});
  // Stops the timer and waits for running and follow-up validations. Must not
  // be called while another thread may still call Validate or ValidateSoon.
  ~WorkspaceValidator();

  WorkspaceValidator(const WorkspaceValidator&) = delete;
  WorkspaceValidator& operator=(const WorkspaceValidator&) = delete;

  // (Re)arms the debounce timer; on firing it calls Validate on the timer's thread.
  void ValidateSoon();
  // Runs one validation on the calling thread, or, while one runs, marks one
  // more as pending; the running one then starts exactly one follow-up.
  // Returns why a validation run on this thread failed, if one did
  // (platform::kOutOfMemory, or the exception's text; it is logged too).
  [[nodiscard]] std::optional<platform::Error> Validate();

  // Blocks until no validation runs, none is pending on the timer and no
  // follow-up task is alive (for tests and benchmarks).
  void WaitIdle();

  // One validation, without the one-at-a-time protocol (used by Validate).
  ValidationResult runValidation();

 private:
  [[nodiscard]] std::optional<platform::Error> runWhileClaimed();
  [[nodiscard]] std::optional<platform::Error> runGuarded();
  void taskDone();

  WorkspaceHost& host_;
  const DiagnosticPublisher& publisher_;
  Logger& logger_;
  CompileFunction compile_;
  std::chrono::milliseconds debounce_;
  StartFunction start_;

  std::mutex mu_;  // running_, pending_, tasks_
  std::condition_variable idle_;
  bool running_ = false;  // a thread holds the claim to validate
  bool pending_ = false;
  int64_t tasks_ = 0;  // follow-up tasks started and not yet finished

  // Published by the last run, only URIs with diagnostics. Touched only
  // inside runValidation, which the running_ flag keeps to one at a time.
  std::map<std::string, std::vector<LSPDiagnostic>> diagnostics_;

  std::unique_ptr<platform::OneShotTimer> timer_;  // the debounce timer, made once
};

}  // namespace kiv::lsp
