/*
 * Resolves file and directory arguments into SourceFile records. loadPath handles one argument,
 * either a single file or a directory walk, and readSource reads each file under its absolute
 * path. LoadPaths merges the arguments, drops repeated absolute paths and sorts the result. The
 * first error from any step ends the whole load, and files gathered so far are discarded.
 */
#include "internal/source/source.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "internal/platform/fs.h"
#include "internal/text/text.h"

namespace kiv::source {

namespace {

// An exact, case-sensitive match, so a directory named ".git.kiv" is still walked.
bool isSkippedDirName(std::string_view name) { return name == ".git" || name == "node_modules"; }

}  // namespace

// The comparison is exact: "model.KIV" and "model.kiv.bak" fail.
bool hasKivName(std::string_view path) { return platform::extension(path) == ".kiv"; }

// The path is made absolute before reading, so Path is the form LoadPaths deduplicates and sorts
// on. Errors from readFile, such as the "not a regular file" the tests expect, pass through
// unchanged.
platform::ErrorOr<compiler::SourceFile> readSource(const std::string& path) {
  auto abs = platform::absPath(path);
  if (!abs.ok()) return abs.error();
  auto content = platform::readFile(abs.value());
  if (!content.ok()) return content.error();
  compiler::SourceFile file;
  file.Path = std::move(abs).value();
  file.Text = std::move(content).value();
  return file;
}

platform::ErrorOr<std::vector<compiler::SourceFile>> loadPath(const std::string& path) {
  // A missing argument fails here with the stat error. A link to a file or device is judged by its
  // target, not as a directory.
  auto status = platform::statPath(path);
  if (!status.ok()) return status.error();

  std::vector<compiler::SourceFile> files;
  if (!status.value().isDir) {
    // The check uses the argument's own name, so "notes.txt" is refused whatever it holds.
    if (!hasKivName(path)) return platform::makeError(path + " is not a .kiv file");
    auto file = readSource(path);
    if (!file.ok()) return file.error();
    files.push_back(std::move(file).value());
    return files;
  }

  // The walk visits a starting link as one entry; a link to a directory that
  // the user named is walked through "<link>/." so that it is entered, while
  // links met below it are still not followed.
  std::string start = path;
  bool startIsLink = false;
  auto linkStatus = platform::lstatPath(path);
  // An lstat failure is ignored, and the start is walked as given.
  if (linkStatus.ok() && linkStatus.value().isSymlink) {
    // The cleaned base name also matches arguments like "x/.git/". The empty result only becomes
    // an error in LoadPaths if nothing else is found.
    if (isSkippedDirName(platform::baseName(platform::cleanPath(path)))) return files;
    startIsLink = true;
    start = path + "/.";
  }

  // The walk callback can only return an action, so the first error is kept here and returned once
  // the walk ends.
  std::optional<platform::Error> failure;
  bool atStart = true;
  platform::walk(start, [&](const platform::WalkEntry& entry) {
    // The first entry the walk reports is the start itself.
    bool isStart = atStart;
    atStart = false;
    if (entry.error) {
      failure = entry.error;
      return platform::WalkAction::Stop;
    }
    if (entry.isDir) {
      // A start named ".git" or "node_modules" that is not a link is skipped as well, so naming
      // one directly loads nothing. A link start's name was already checked above.
      if (!(isStart && startIsLink) && isSkippedDirName(entry.name)) return platform::WalkAction::SkipDir;
      return platform::WalkAction::Continue;
    }
    // Non-directory entries, links included, are filtered by name alone. A link named x.kiv is
    // read through readSource, which gets its target's text.
    if (!hasKivName(entry.path)) return platform::WalkAction::Continue;
    auto file = readSource(entry.path);
    if (!file.ok()) {
      failure = file.error();
      return platform::WalkAction::Stop;
    }
    files.push_back(std::move(file).value());
    return platform::WalkAction::Continue;
  });
  // Files already read are dropped along with the error.
  if (failure) return *failure;
  return files;
}

platform::ErrorOr<std::vector<compiler::SourceFile>> LoadPaths(const std::vector<std::string>& paths) {
  std::vector<compiler::SourceFile> files;
  std::unordered_set<std::string> seen;
  for (const auto& path : paths) {
    // Only blank arguments are skipped; " a.kiv" is passed on untrimmed and fails its stat.
    if (text::trimSpace(path).empty()) continue;
    auto loaded = loadPath(path);
    if (!loaded.ok()) return loaded.error();
    for (auto& file : loaded.value()) {
      // The first copy of each absolute path is kept, so "./dir/src/z.kiv" after a walk of "dir"
      // adds nothing.
      if (!seen.insert(file.Path).second) continue;
      files.push_back(std::move(file));
    }
  }
  // std::string compares its bytes as unsigned char: bytewise order.
  std::stable_sort(files.begin(), files.end(),
                   [](const compiler::SourceFile& a, const compiler::SourceFile& b) { return a.Path < b.Path; });
  // Checked after every argument, so blank-only arguments, empty directories and skipped
  // directories all end here.
  if (files.empty()) return platform::makeError("no .kiv sources found");
  return files;
}

}  // namespace kiv::source
