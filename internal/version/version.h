// Version metadata of the language and the toolchain, built into every
// program and loaded once per process.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/error.h"

namespace kiv::json {
class Writer;
}

namespace kiv::version {

struct ComponentMetadata {
  std::string Name;
  std::string Version;
};

struct CompilerMetadata {
  std::string Name;
  std::string Version;
  std::vector<std::string> Supports;
};

struct VSCodeMetadata {
  std::string Name;
  std::string Version;
  std::vector<std::string> Supports;
  std::string Compiler;
};

struct Metadata {
  ComponentMetadata Language;
  CompilerMetadata Compiler;
  ComponentMetadata MCP;
  VSCodeMetadata VSCode;
};

platform::ErrorOr<Metadata> Current();
platform::ErrorOr<Metadata> Load();
platform::ErrorOr<Metadata> LoadFile(const std::string& path);
platform::ErrorOr<std::string> FindFile();
platform::ErrorOr<Metadata> parse(std::string_view payload, std::string_view sourceName);
std::string Summary();

std::string LanguageName();
std::string LatestLanguageVersion();
std::string CompilerVersion();
std::vector<std::string> SupportedLanguageVersions();

// JSON form of the whole record ("language", "compiler", "mcp", "vscode").
void writeMetadata(json::Writer& w, const Metadata& m);

// The metadata built into every program: compact JSON.
extern const std::string_view embeddedJSON;

// Load with a given built-in text: parsed when not empty, otherwise the
// version.json search (FindFile, then LoadFile). Load() is loadWith(embeddedJSON).
platform::ErrorOr<Metadata> loadWith(std::string_view embedded);

// Walks up from `root` (made absolute and clean) to the file-system root and
// answers the first `root/.../name` that is a regular file (after following
// links); directories, FIFOs, devices and unreadable paths are passed over.
std::optional<std::string> findUp(const std::string& root, std::string_view name);
// findUp("version.json") from each root in turn; FindFile() uses the working
// directory and then the program's own directory.
platform::ErrorOr<std::string> findFileFrom(const std::vector<std::string>& roots);

// The three-line summary of a load result ("unknown" in each place on failure).
std::string summaryOf(const platform::ErrorOr<Metadata>& loaded);

// A value loaded once: the first get() runs the loader (other threads asking
// at the same time wait for it), and every get() returns a copy of the stored
// result, a failure included. Current() keeps one of these for the process.
class MetadataCell {
 public:
  explicit MetadataCell(std::function<platform::ErrorOr<Metadata>()> loader) : loader_(std::move(loader)) {}
  MetadataCell(const MetadataCell&) = delete;
  MetadataCell& operator=(const MetadataCell&) = delete;

  platform::ErrorOr<Metadata> get();

 private:
  std::function<platform::ErrorOr<Metadata>()> loader_;
  std::once_flag once_;
  std::optional<platform::ErrorOr<Metadata>> stored_;  // set once, by the loader's result
};

}  // namespace kiv::version
