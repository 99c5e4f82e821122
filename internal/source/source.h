// Loading .kiv sources from file and directory arguments: every .kiv file
// that the arguments name or hold, once each, under its absolute path, in
// bytewise order of the paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/compiler/source_file.h"
#include "internal/platform/error.h"

namespace kiv::source {

// The sources of all arguments. Arguments that are empty or only white space
// are skipped; the first failure ends the load and is returned alone. A load
// that finds nothing fails with "no .kiv sources found".
platform::ErrorOr<std::vector<compiler::SourceFile>> LoadPaths(const std::vector<std::string>& paths);

// The sources of one argument, in the order found: a directory is walked
// (".git" and "node_modules" skipped, links inside it not followed; a start
// that is a link to a directory is walked as that directory); a file must
// have a .kiv name, else "<path> is not a .kiv file".
platform::ErrorOr<std::vector<compiler::SourceFile>> loadPath(const std::string& path);

// One file, read whole under its absolute, cleaned path. Only regular files
// are read.
platform::ErrorOr<compiler::SourceFile> readSource(const std::string& path);

// Whether the path's extension (from the last point of its last element) is
// exactly ".kiv"; a file named ".kiv" has one.
bool hasKivName(std::string_view path);

}  // namespace kiv::source
