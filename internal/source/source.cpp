#include "internal/source/source.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "internal/platform/fs.h"
#include "internal/text/text.h"

namespace kiv::source {

namespace {

bool isSkippedDirName(std::string_view name) { return name == ".git" || name == "node_modules"; }

}  // namespace

bool hasKivName(std::string_view path) { return platform::extension(path) == ".kiv"; }

platform::ErrorOr<compiler::SourceFile> readSource(const std::string& path) {
  platform::ErrorOr<compiler::SourceFile> result;
  auto abs = platform::absPath(path);
  if (!abs.ok()) {
    result.error = abs.error;
    return result;
  }
  auto content = platform::readFile(abs.value);
  if (!content.ok()) {
    result.error = content.error;
    return result;
  }
  result.value.Path = std::move(abs.value);
  result.value.Text = std::move(content.value);
  return result;
}

platform::ErrorOr<std::vector<compiler::SourceFile>> loadPath(const std::string& path) {
  platform::ErrorOr<std::vector<compiler::SourceFile>> result;
  auto status = platform::statPath(path);
  if (!status.ok()) {
    result.error = status.error;
    return result;
  }

  if (!status.value.isDir) {
    if (!hasKivName(path)) {
      result.error = platform::makeError(path + " is not a .kiv file");
      return result;
    }
    auto file = readSource(path);
    if (!file.ok()) {
      result.error = file.error;
      return result;
    }
    result.value.push_back(std::move(file.value));
    return result;
  }

  // The walk visits a starting link as one entry; a link to a directory that
  // the user named is walked through "<link>/." so that it is entered, while
  // links met below it are still not followed.
  std::string start = path;
  bool startIsLink = false;
  auto linkStatus = platform::lstatPath(path);
  if (linkStatus.ok() && linkStatus.value.isSymlink) {
    if (isSkippedDirName(platform::baseName(platform::cleanPath(path)))) return result;
    startIsLink = true;
    start = path + "/.";
  }

  std::optional<platform::Error> failure;
  bool atStart = true;
  platform::walk(start, [&](const platform::WalkEntry& entry) {
    bool isStart = atStart;
    atStart = false;
    if (entry.error) {
      failure = entry.error;
      return platform::WalkAction::Stop;
    }
    if (entry.isDir) {
      if (!(isStart && startIsLink) && isSkippedDirName(entry.name)) return platform::WalkAction::SkipDir;
      return platform::WalkAction::Continue;
    }
    if (!hasKivName(entry.path)) return platform::WalkAction::Continue;
    auto file = readSource(entry.path);
    if (!file.ok()) {
      failure = file.error;
      return platform::WalkAction::Stop;
    }
    result.value.push_back(std::move(file.value));
    return platform::WalkAction::Continue;
  });
  if (failure) {
    result.value.clear();
    result.error = failure;
  }
  return result;
}

platform::ErrorOr<std::vector<compiler::SourceFile>> LoadPaths(const std::vector<std::string>& paths) {
  platform::ErrorOr<std::vector<compiler::SourceFile>> result;
  std::unordered_set<std::string> seen;
  for (const auto& path : paths) {
    if (text::trimSpace(path).empty()) continue;
    auto loaded = loadPath(path);
    if (!loaded.ok()) {
      result.value.clear();
      result.error = loaded.error;
      return result;
    }
    for (auto& file : loaded.value) {
      if (!seen.insert(file.Path).second) continue;
      result.value.push_back(std::move(file));
    }
  }
  // std::string compares its bytes as unsigned char: bytewise order.
  std::stable_sort(result.value.begin(), result.value.end(),
                   [](const compiler::SourceFile& a, const compiler::SourceFile& b) { return a.Path < b.Path; });
  if (result.value.empty()) result.error = platform::makeError("no .kiv sources found");
  return result;
}

}  // namespace kiv::source
