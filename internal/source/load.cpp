#include "internal/source/load.h"

#include "internal/source/source.h"
#include "internal/text/text.h"

namespace kiv::source {

platform::ErrorOr<std::vector<compiler::SourceFile>> Load(const Request& request) {
  platform::ErrorOr<std::vector<compiler::SourceFile>> out;
  const bool hasSource = !text::trimSpace(request.Source).empty();
  const bool hasPaths = !text::trimSpace(request.Path).empty() || !request.Paths.empty();
  if (hasSource && hasPaths) {
    out.error = platform::makeError("provide either source or path/paths, not both");
    return out;
  }
  if (hasSource) {
    compiler::SourceFile file;
    file.Path = request.Filename.empty() ? std::string(kInlineFilename) : request.Filename;
    file.Text = request.Source;
    out.value.push_back(std::move(file));
    return out;
  }
  if (hasPaths) {
    std::vector<std::string> paths = request.Paths;
    if (!request.Path.empty()) paths.push_back(request.Path);
    return LoadPaths(paths);
  }
  out.error = platform::makeError("provide source, path, or paths");
  return out;
}

}  // namespace kiv::source
