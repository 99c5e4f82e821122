/*
 * Turns one tool request into source files: either its inline text, or the files named by its
 * paths through LoadPaths. Exactly one of the two kinds must be given.
 */
#include "internal/source/load.h"

#include "internal/source/source.h"
#include "internal/text/text.h"

namespace kiv::source {

platform::ErrorOr<std::vector<compiler::SourceFile>> Load(const Request& request) {
  // Blank Source counts as absent, so a request with blank Source and a path loads the path.
  const bool hasSource = !text::trimSpace(request.Source).empty();
  // A non-empty Paths counts even if every entry in it is blank; LoadPaths then skips those
  // entries and fails with "no .kiv sources found".
  const bool hasPaths = !text::trimSpace(request.Path).empty() || !request.Paths.empty();
  if (hasSource && hasPaths) return platform::makeError("provide either source or path/paths, not both");
  if (hasSource) {
    std::vector<compiler::SourceFile> files(1);
    files[0].Path = request.Filename.empty() ? std::string(kInlineFilename) : request.Filename;
    // The text is kept as given, not trimmed.
    files[0].Text = request.Source;
    return files;
  }
  if (hasPaths) {
    std::vector<std::string> paths = request.Paths;
    // Path is not trimmed here; if it is blank, LoadPaths skips it.
    if (!request.Path.empty()) paths.push_back(request.Path);
    return LoadPaths(paths);
  }
  return platform::makeError("provide source, path, or paths");
}

}  // namespace kiv::source
