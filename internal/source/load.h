// The choice between source text passed inline and files named by path, for
// the MCP tool server's source tools.
#pragma once

#include <string>
#include <vector>

#include "internal/compiler/source_file.h"
#include "internal/platform/error.h"

namespace kiv::source {

// What a tool call asks to compile.
struct Request {
  std::string Source;
  std::string Filename;
  std::string Path;
  std::vector<std::string> Paths;
};

// The name inline source text is reported under when no filename is given.
inline constexpr const char* kInlineFilename = "inline.kiv";

// Inline text (Source not blank) becomes one SourceFile named Filename, or
// "inline.kiv" when Filename is empty; Path and Paths are loaded with
// LoadPaths (Paths in order, then Path). Both kinds at once fail with
// "provide either source or path/paths, not both"; neither with
// "provide source, path, or paths".
platform::ErrorOr<std::vector<compiler::SourceFile>> Load(const Request& request);

}  // namespace kiv::source
