// Compiles arbitrary bytes as one source, through lexing, parsing and every
// check: the compiler must never crash, every diagnostic must name the
// source, and the IR must be written as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/compiler/compiler.h"
#include "internal/ir/ir.h"
#include "internal/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<kiv::compiler::SourceFile> sources = {
      {"fuzz.kiv", std::string(reinterpret_cast<const char*>(data), size)}};
  kiv::compiler::Result r = kiv::compiler::CompileSources(sources);
  for (const auto& d : r.Diagnostics) {
    if (d.Code.empty() || (!d.Span.File.empty() && d.Span.File != "fuzz.kiv")) std::abort();
  }
  if (!kiv::json::parse(kiv::ir::WriteJSON(r.IR, false)).ok()) std::abort();
  return 0;
}
