// The semantic compiler: turns source texts into one checked program and its
// IR. Nothing is shared between compilations, so they may run on several
// threads at once.
//
// A compilation parses and merges the sources, builds their symbol table
// (symbols.h), runs every check (checker.h), and builds the IR only when a
// caller wants it (ir_builder.h). Those headers are the package's own; this
// one is what other packages use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/source_file.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"

namespace kiv::json {
class Writer;
}

namespace kiv::compiler {

// The merged syntax tree views into the sources it was parsed from, which
// must outlive it.
struct ProgramResult {
  ast::Program Program;
  diagnostic::List Diagnostics;
};

struct Result {
  ir::ProgramIR IR;
  diagnostic::List Diagnostics;
};

// The outcome of checking without building the IR: the compilation's
// language version and every finding, the same as CompileSources gives.
struct CheckResult {
  std::string LanguageVersion;
  diagnostic::List Diagnostics;
};

Result CompileSources(const std::vector<SourceFile>& sources);
CheckResult CheckSources(const std::vector<SourceFile>& sources);
// Checks the sources, then calls `use` with the findings and a function that
// writes the IR document CompileSources would give, building each element as
// it is written so the document is never held whole. The function is valid
// only during the call; `use`'s result is returned.
using WriteIRDocument = std::function<void(json::Writer&)>;
int CompileStreamed(const std::vector<SourceFile>& sources,
                    const std::function<int(const CheckResult&, const WriteIRDocument&)>& use);
ProgramResult ParseSources(const std::vector<SourceFile>& sources);
// Lexes, parses and merges the sources into `program`, reporting into `bag`
// (whose file table gets the sorted paths as ids 1..n, as `program.Files`).
void parseSourcesInto(const std::vector<SourceFile>& sources, ast::Program& program, diagnostic::Bag& bag);
void mergeProgram(ast::Program& destination, ast::Program&& source);
bool HasErrors(const diagnostic::List& diagnostics);

}  // namespace kiv::compiler
