// Workspace validation and its threads.
//
// Thread design
// - The reading thread handles one message at a time. Open, save and close
//   call Validate() on it directly; an edit calls ValidateSoon().
// - Debounce: one OneShotTimer, made with the validator, owns one worker
//   thread for its whole life. ValidateSoon() only moves the timer's deadline
//   to now + 500 ms under the timer's own lock; it takes no other lock and
//   never waits for a callback. When the deadline passes, the worker calls
//   Validate() on its own thread.
// - One validation at a time: Validate() claims `running_` under `mu_`, or,
//   when a run is under way, sets `pending_` and returns at once. The run
//   itself (walk, compile, publish, log) happens with no validator lock held,
//   and its result goes to the host before the claim is given up or passed
//   on, so an older result never overwrites a newer one. At its end, under
//   `mu_`: without `pending_` the claim is released; with it, `pending_` is
//   cleared and exactly one follow-up task is started on a new thread
//   (counted in `tasks_` within the same critical section), which takes the
//   claim over and validates again. When no thread can be started, the
//   follow-up runs on the thread that ran the validation before it.
// - A validation that throws (running out of memory while compiling) is
//   logged as "validation failed" and ends like any other: no thread dies of
//   it and the claim is always released or passed on.
// - Locks are never nested: `mu_`, the timer's lock, the host's and the
//   store's locks, the logger's lock and the server's output lock are each
//   taken alone and released before any other is taken. In particular no
//   lock is held while the timer is armed, while a run compiles, or while a
//   notification is written, so stopping or re-arming the timer can never
//   wait for a callback that waits for `mu_`.
// - The destructor (tests only; the program ends with _Exit) first destroys
//   the timer, which joins its worker after any running callback returns,
//   then waits under `mu_` until every follow-up task has finished.
#include "internal/lsp/validator.h"

#include <new>
#include <set>
#include <thread>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/platform/fs.h"
#include "internal/platform/task.h"

namespace kiv::lsp {

namespace {

std::string absoluteClean(const std::string& path) {
  auto abs = platform::absPath(path);
  if (abs.ok()) return std::move(abs).value();
  return platform::cleanPath(path);
}

bool skippedDirectoryName(const std::string& name) { return name == ".git" || name == "node_modules"; }

diagnostic::List compileWithCompiler(const std::vector<compiler::SourceFile>& sources) {
  return compiler::CheckSources(sources).Diagnostics;
}

}  // namespace

WorkspaceSourceSet WorkspaceSources(const WorkspaceHost& host) {
  std::map<std::string, compiler::SourceFile> byPath;
  std::map<std::string, std::string> pathToURI;
  for (const auto& folder : host.WorkspaceFolders()) {
    auto root = fileURIToPath(folder.URI);
    if (!root) continue;
    platform::walk(*root, [&](const platform::WalkEntry& e) {
      if (e.isDir || e.error) {
        return skippedDirectoryName(e.name) ? platform::WalkAction::SkipDir : platform::WalkAction::Continue;
      }
      if (platform::extension(e.path) != ".kiv") return platform::WalkAction::Continue;
      // Only regular files (after following links) are sources; a FIFO,
      // device or directory link named *.kiv is skipped, never opened.
      auto status = platform::statPath(e.path);
      if (!status.ok() || !status.value().isRegular) return platform::WalkAction::Continue;
      auto text = platform::readFile(e.path);
      if (!text.ok()) return platform::WalkAction::Continue;
      std::string path = absoluteClean(e.path);
      pathToURI.insert_or_assign(path, pathToFileURI(path));
      byPath.insert_or_assign(path, compiler::SourceFile{path, std::move(text).value()});
      return platform::WalkAction::Continue;
    });
  }
  for (auto& doc : host.Documents().Snapshot()) {
    auto p = fileURIToPath(doc.URI);
    if (!p) continue;
    std::string path = absoluteClean(*p);
    pathToURI.insert_or_assign(path, doc.URI);
    byPath.insert_or_assign(path, compiler::SourceFile{path, std::move(doc.Text)});
  }
  WorkspaceSourceSet out;
  out.Sources.reserve(byPath.size());
  for (auto& [path, source] : byPath) out.Sources.push_back(std::move(source));
  out.PathToURI = std::move(pathToURI);
  return out;
}

WorkspaceValidator::WorkspaceValidator(WorkspaceHost& host, const DiagnosticPublisher& publisher, Logger& logger,
                                       CompileFunction compile, std::chrono::milliseconds debounce,
                                       StartFunction start)
    : host_(host),
      publisher_(publisher),
      logger_(logger),
      compile_(compile ? std::move(compile) : CompileFunction(compileWithCompiler)),
      debounce_(debounce),
      start_(start ? std::move(start) : StartFunction(platform::startTask)) {
  // A run that fails on the timer's thread has logged why; there is no
  // request to answer with the error.
  timer_ = std::make_unique<platform::OneShotTimer>([this] { (void)Validate(); });
}

WorkspaceValidator::~WorkspaceValidator() {
  timer_.reset();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return tasks_ == 0 && !running_; });
}

void WorkspaceValidator::ValidateSoon() { timer_->Arm(debounce_); }

std::optional<platform::Error> WorkspaceValidator::Validate() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) {
      pending_ = true;
      return std::nullopt;
    }
    running_ = true;
  }
  return runWhileClaimed();
}

std::optional<platform::Error> WorkspaceValidator::runWhileClaimed() {
  std::optional<platform::Error> failure;
  for (;;) {
    if (auto failed = runGuarded()) failure = std::move(failed);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!pending_) {
        running_ = false;
        idle_.notify_all();
        return failure;
      }
      pending_ = false;
      ++tasks_;
    }
    std::optional<platform::Error> notStarted = start_([this] {
      // As on the timer's thread: a failure is logged, and nobody waits for it.
      (void)runWhileClaimed();
      taskDone();
    });
    if (!notStarted) return failure;
    logger_.Event("validation thread failed", {{"error", notStarted->message}});
    taskDone();
  }
}

std::optional<platform::Error> WorkspaceValidator::runGuarded() {
  std::optional<platform::Error> failure;
  try {
    host_.SetValidationResult(runValidation());
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    failure = platform::makeError(platform::kOutOfMemory);
  } catch (const std::exception& e) {
    failure = platform::makeError(e.what());
  }
  logger_.Event("validation failed", {{"error", failure->message}});
  return failure;
}

void WorkspaceValidator::taskDone() {
  // Notified under the lock: once the destructor sees the count reach zero,
  // this thread no longer touches the validator.
  std::lock_guard<std::mutex> lock(mu_);
  --tasks_;
  idle_.notify_all();
}

void WorkspaceValidator::WaitIdle() {
  for (;;) {
    // The timer first: once it is neither armed nor firing, only a running
    // validation or a follow-up task can still be at work, and both are
    // visible under mu_.
    if (!timer_->Busy()) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!running_ && !pending_ && tasks_ == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ValidationResult WorkspaceValidator::runValidation() {
  logger_.Event("validating workspace", {{"openDocumentCount", host_.Documents().Count()},
                                         {"workspaceCount", host_.WorkspaceCount()}});
  WorkspaceSourceSet set = WorkspaceSources(host_);
  const diagnostic::List all = compile_(set.Sources);
  auto grouped = DiagnosticsByURI(all, set.PathToURI);

  std::set<std::string> known;
  for (const auto& [path, uri] : set.PathToURI) known.insert(uri);
  for (const auto& [uri, list] : diagnostics_) known.insert(uri);
  static const std::vector<LSPDiagnostic> none;
  // A notification that cannot be written is dropped here, unlogged: the
  // output stays failed, and the next response the server writes ends
  // serving with the error.
  for (const auto& uri : known) {
    auto it = grouped.find(uri);
    (void)publisher_.Publish(uri, it == grouped.end() ? none : it->second);
  }
  diagnostics_ = std::move(grouped);

  ValidationResult result;
  result.DiagnosticsCount = static_cast<int64_t>(all.size());
  result.LastValidationTimestamp = platform::nowUTC();
  logger_.Event("validation completed", {{"diagnosticsCount", result.DiagnosticsCount},
                                         {"sourceCount", static_cast<int64_t>(set.Sources.size())}});
  (void)publisher_.PublishValidationStatus(result);  // dropped as above
  return result;
}

}  // namespace kiv::lsp
