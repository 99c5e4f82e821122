/*
 * Builds the toolchain's version record from JSON and serves it to the rest of the program. Load
 * goes through loadWith, which parses the built-in embeddedJSON; only an empty built-in text would
 * lead to a search for version.json upward from the working directory and then the program's
 * directory. parse reads each section through a nested ObjectReader and then insists on the
 * language, compiler and MCP fields. Current caches one load result per process in a MetadataCell,
 * the accessors read from it and give empty values when loading failed, and writeMetadata turns a
 * record back into JSON.
 */
#include "internal/version/version.h"

#include <fmt/format.h>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/platform/fs.h"
#include "internal/text/text.h"

namespace kiv::version {

// Non-empty, so Load always parses this text; it must pass parse's required-field checks, or every
// accessor returns empty values.
const std::string_view embeddedJSON =
    R"({"language":{"name":"kiv","version":"1.1"},)"
    R"("compiler":{"name":"kiv","version":"1.1.0","supports":["1.0","1.1"]},)"
    R"("mcp":{"name":"kiv-mcp","version":"0.1.0"},)"
    R"("vscode":{"name":"kiv-vscode-extension","version":"1.1.0","supports":["1.0","1.1"],"compiler":"1.1.0"}})";

namespace {

platform::ErrorOr<Metadata> failure(std::string message) { return platform::makeError(std::move(message)); }

// An absent key leaves out untouched, so missing required fields surface as empty strings that
// parse reports; an error in the nested reader is handed to the parent so that parse sees it
// through r.error().
void readComponent(json::ObjectReader& parent, std::string_view key, ComponentMetadata& out) {
  const json::Value* v = parent.object(key);
  if (v == nullptr) return;
  json::ObjectReader r(*v, "Metadata." + std::string(key));
  r.read("name", out.Name);
  r.read("version", out.Version);
  if (r.error()) parent.fail(*r.error());
}

// Same pattern as readComponent, adding the supports list.
void readCompiler(json::ObjectReader& parent, CompilerMetadata& out) {
  const json::Value* v = parent.object("compiler");
  if (v == nullptr) return;
  json::ObjectReader r(*v, "Metadata.compiler");
  r.read("name", out.Name);
  r.read("version", out.Version);
  r.read("supports", out.Supports);
  if (r.error()) parent.fail(*r.error());
}

// Same pattern again, with the supports list and the compiler string.
void readVSCode(json::ObjectReader& parent, VSCodeMetadata& out) {
  const json::Value* v = parent.object("vscode");
  if (v == nullptr) return;
  json::ObjectReader r(*v, "Metadata.vscode");
  r.read("name", out.Name);
  r.read("version", out.Version);
  r.read("supports", out.Supports);
  r.read("compiler", out.Compiler);
  if (r.error()) parent.fail(*r.error());
}

// An empty list is written as null, as an absent one.
void writeList(json::Writer& w, const std::vector<std::string>& list) {
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& s : list) w.string(s);
  w.endArray();
}

void writeComponent(json::Writer& w, const ComponentMetadata& c) {
  w.beginObject();
  w.member("name", c.Name);
  w.member("version", c.Version);
  w.endObject();
}

// Function-local static, built on first call with Load as its loader; the language makes that
// construction thread-safe, and MetadataCell makes the load itself run once.
MetadataCell& currentCell() {
  static MetadataCell cell(Load);
  return cell;
}

}  // namespace

// Two stages: JSON syntax and field-type errors come from the readers, then required fields are
// checked in order, so only the first missing section is reported. The vscode section is optional;
// an empty compiler supports list counts as missing.
platform::ErrorOr<Metadata> parse(std::string_view payload, std::string_view sourceName) {
  platform::ErrorOr<json::Value> doc = json::parse(payload);
  if (!doc.ok()) return failure(fmt::format("{} is not valid version metadata: {}", sourceName, doc.error().message));
  Metadata m;
  json::ObjectReader r(doc.value(), "Metadata");
  readComponent(r, "language", m.Language);
  readCompiler(r, m.Compiler);
  readComponent(r, "mcp", m.MCP);
  readVSCode(r, m.VSCode);
  if (r.error()) return failure(fmt::format("{} is not valid version metadata: {}", sourceName, r.error()->message));
  if (m.Language.Name.empty() || m.Language.Version.empty()) {
    return failure(fmt::format("{} is missing language metadata", sourceName));
  }
  if (m.Compiler.Name.empty() || m.Compiler.Version.empty() || m.Compiler.Supports.empty()) {
    return failure(fmt::format("{} is missing compiler metadata", sourceName));
  }
  if (m.MCP.Name.empty() || m.MCP.Version.empty()) {
    return failure(fmt::format("{} is missing MCP metadata", sourceName));
  }
  return m;
}

std::optional<std::string> findUp(const std::string& root, std::string_view name) {
  platform::ErrorOr<std::string> abs = platform::absPath(root);
  // If the root cannot be made absolute, nothing is searched.
  if (!abs.ok()) return std::nullopt;
  std::string dir = std::move(abs).value();
  for (;;) {
    std::string candidate = platform::joinPath(dir, name);
    platform::ErrorOr<platform::FileStatus> st = platform::statPath(candidate);
    // Only a regular file will do: a directory, FIFO or device of that name
    // is passed over like a path that cannot be examined.
    if (st.ok() && st.value().isRegular) return candidate;
    std::string parent = platform::dirName(dir);
    // The walk ends once dirName no longer changes the path, as at the file-system root.
    if (parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

platform::ErrorOr<std::string> findFileFrom(const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    // The first root that yields a file wins, so a version.json above the working directory
    // shadows one beside the program.
    if (std::optional<std::string> found = findUp(root, "version.json")) return std::move(*found);
  }
  return platform::makeError("version.json not found");
}

platform::ErrorOr<std::string> FindFile() {
  std::vector<std::string> roots;
  // A root the platform cannot supply is skipped; with neither, the search reports not found.
  if (std::optional<std::string> wd = platform::workingDirectory()) roots.push_back(std::move(*wd));
  if (std::optional<std::string> exe = platform::executablePath()) roots.push_back(platform::dirName(*exe));
  return findFileFrom(roots);
}

platform::ErrorOr<Metadata> LoadFile(const std::string& path) {
  platform::ErrorOr<std::string> data = platform::readFile(path);
  // A read error is returned as it is, without the source name that parse puts into its own
  // messages.
  if (!data.ok()) return data.error();
  return parse(data.value(), path);
}

platform::ErrorOr<Metadata> loadWith(std::string_view embedded) {
  if (!embedded.empty()) return parse(embedded, "embedded version metadata");
  platform::ErrorOr<std::string> path = FindFile();
  if (!path.ok()) return path.error();
  return LoadFile(path.value());
}

platform::ErrorOr<Metadata> Load() { return loadWith(embeddedJSON); }

platform::ErrorOr<Metadata> MetadataCell::get() {
  // The stored result includes a failure, so a failed load is not retried; if the loader throws,
  // std::call_once leaves the flag unset and a later get() runs it again.
  std::call_once(once_, [this] { stored_.emplace(loader_()); });
  return *stored_;
}

platform::ErrorOr<Metadata> Current() { return currentCell().get(); }

std::string summaryOf(const platform::ErrorOr<Metadata>& loaded) {
  if (!loaded.ok()) {
    // The same three lines as on success, with every value replaced by "unknown".
    return "KIV Compiler unknown\nSupported language versions: unknown\nLatest language version: unknown";
  }
  const Metadata& m = loaded.value();
  return fmt::format("KIV Compiler {}\nSupported language versions: {}\nLatest language version: {}",
                     m.Compiler.Version, text::join(m.Compiler.Supports, ", "), m.Language.Version);
}

std::string Summary() { return summaryOf(Current()); }

std::string LanguageName() {
  // Each accessor calls Current() and so copies the whole cached record to read one field.
  platform::ErrorOr<Metadata> m = Current();
  return m.ok() ? m.value().Language.Name : std::string();
}

std::string LatestLanguageVersion() {
  platform::ErrorOr<Metadata> m = Current();
  return m.ok() ? m.value().Language.Version : std::string();
}

std::string CompilerVersion() {
  platform::ErrorOr<Metadata> m = Current();
  return m.ok() ? m.value().Compiler.Version : std::string();
}

std::vector<std::string> SupportedLanguageVersions() {
  platform::ErrorOr<Metadata> m = Current();
  return m.ok() ? m.value().Compiler.Supports : std::vector<std::string>();
}

// Keys go out in the fixed order language, compiler, mcp, vscode; empty supports lists are written
// as null through writeList.
void writeMetadata(json::Writer& w, const Metadata& m) {
  w.beginObject();
  w.key("language");
  writeComponent(w, m.Language);
  w.key("compiler");
  w.beginObject();
  w.member("name", m.Compiler.Name);
  w.member("version", m.Compiler.Version);
  w.key("supports");
  writeList(w, m.Compiler.Supports);
  w.endObject();
  w.key("mcp");
  writeComponent(w, m.MCP);
  w.key("vscode");
  w.beginObject();
  w.member("name", m.VSCode.Name);
  w.member("version", m.VSCode.Version);
  w.key("supports");
  writeList(w, m.VSCode.Supports);
  w.member("compiler", m.VSCode.Compiler);
  w.endObject();
  w.endObject();
}

}  // namespace kiv::version
