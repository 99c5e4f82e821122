/*
 * Turns a source tool's "arguments" into loaded sources. decodeSourceToolArgs reads the members,
 * LoadSources copies them into a source::Request for source::Load, and loadFromArgs chains the
 * two, returning the first error.
 */
#include "internal/mcp/sources.h"

#include "internal/json/reader.h"
#include "internal/source/load.h"

namespace kiv::mcp {

platform::ErrorOr<sourceToolArgs> decodeSourceToolArgs(const json::Value* raw) {
  sourceToolArgs out;
  // Absent or null arguments are no error: every member stays empty, and source::Load decides what
  // that request means.
  if (raw == nullptr || raw->is_null()) return out;
  json::ObjectReader r(*raw, "sourceToolArgs");
  r.read("source", out.Source);
  r.read("filename", out.Filename);
  r.read("path", out.Path);
  r.read("paths", out.Paths);
  // Reading stops at the first member the reader rejects, and its error replaces the result.
  if (r.error()) return *r.error();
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

platform::ErrorOr<std::vector<compiler::SourceFile>> loadFromArgs(const json::Value* raw) {
  platform::ErrorOr<sourceToolArgs> args = decodeSourceToolArgs(raw);
  if (!args.ok()) return args.error();
  return LoadSources(args.value());
}

}  // namespace kiv::mcp
