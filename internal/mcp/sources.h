// The arguments of the four source tools and the compilation they ask for.
#pragma once

#include <string>
#include <vector>

#include "internal/compiler/compiler.h"
#include "internal/json/json.h"
#include "internal/platform/error.h"

namespace kiv::mcp {

// Arguments of kiv_validate, kiv_compile, kiv_ir and kiv_summary.
struct sourceToolArgs {
  std::string Source;
  std::string Filename;
  std::string Path;
  std::vector<std::string> Paths;
};

// Reads the arguments of a source tool. `raw` is null when the call had no
// "arguments" member; null arguments leave every member empty.
platform::ErrorOr<sourceToolArgs> decodeSourceToolArgs(const json::Value* raw);

// The sources the arguments name (source::Load).
platform::ErrorOr<std::vector<compiler::SourceFile>> LoadSources(const sourceToolArgs& args);

struct compiledSources {
  // The IR is built only when asked for; the diagnostics always are.
  compiler::Result Result;
  int64_t SourceCount = 0;
};

// Decodes the arguments, loads the sources and compiles them (or only checks
// them, the same findings, when no IR is wanted).
platform::ErrorOr<compiledSources> compileFromArgs(const json::Value* raw, bool buildIR = true);

}  // namespace kiv::mcp
