#include "internal/mcp/sources.h"

#include "internal/source/load.h"

namespace kiv::mcp {

platform::ErrorOr<sourceToolArgs> decodeSourceToolArgs(const json::Value* raw) {
  platform::ErrorOr<sourceToolArgs> out;
  if (raw == nullptr || raw->is_null()) return out;
  json::ObjectReader r(*raw, "sourceToolArgs");
  r.read("source", out.value.Source);
  r.read("filename", out.value.Filename);
  r.read("path", out.value.Path);
  r.read("paths", out.value.Paths);
  if (r.error()) {
    out.error = r.error();
    out.value = {};
  }
  return out;
}

platform::ErrorOr<std::vector<compiler::SourceFile>> LoadSources(const sourceToolArgs& args) {
  source::Request request;
  request.Source = args.Source;
  request.Filename = args.Filename;
  request.Path = args.Path;
  request.Paths = args.Paths;
  return source::Load(request);
}

platform::ErrorOr<compiledSources> compileFromArgs(const json::Value* raw, bool buildIR) {
  platform::ErrorOr<compiledSources> out;
  platform::ErrorOr<sourceToolArgs> args = decodeSourceToolArgs(raw);
  if (!args.ok()) {
    out.error = args.error;
    return out;
  }
  platform::ErrorOr<std::vector<compiler::SourceFile>> files = LoadSources(args.value);
  if (!files.ok()) {
    out.error = files.error;
    return out;
  }
  if (buildIR) {
    out.value.Result = compiler::CompileSources(files.value);
  } else {
    out.value.Result.Diagnostics = compiler::CheckSources(files.value).Diagnostics;
  }
  out.value.SourceCount = static_cast<int64_t>(files.value.size());
  return out;
}

}  // namespace kiv::mcp
