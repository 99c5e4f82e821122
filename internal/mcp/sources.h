// The arguments of the four source tools and the compilation they ask for.
#pragma once

#include <string>
#include <vector>

#include "internal/compiler/compiler.h"
#include "internal/json/value.h"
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

// Decodes the arguments and loads the sources they name.
platform::ErrorOr<std::vector<compiler::SourceFile>> loadFromArgs(const json::Value* raw);

// How a source tool compiles: only the checks (the same findings), the IR
// held whole, or the IR written element by element as it is built.
enum class irUse { None, Held, Streamed };

struct compiledSources {
  // The IR when it is held; the diagnostics always.
  compiler::Result Result;
  // When the IR is streamed: writes it, valid only while the tool writes
  // its value.
  const compiler::WriteIRDocument* WriteIR = nullptr;
  int64_t SourceCount = 0;
};

}  // namespace kiv::mcp
