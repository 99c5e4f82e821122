// Writes a generated KIV model to disk:
//   kiv_bench_gen_main --bytes N [--seed S] [--files K] (--out-dir DIR | --out-file FILE)
// With --out-dir the model is split over K files (default 1) below DIR; with
// --out-file it is written as one file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/model_gen.h"

namespace {

int usage() {
  std::cerr << "usage: kiv_bench_gen_main --bytes N [--seed S] [--files K] (--out-dir DIR | --out-file FILE)\n";
  return 2;
}

// Succeeds only when strtoull consumes the whole text, so an empty value or one like "12x" returns
// false and leaves out unchanged.
bool parseCount(const char* text, uint64_t& out) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') return false;
  out = v;
  return true;
}

// Creates any missing parent directories first and ignores an error from that, since a directory
// that could not be made makes the open fail anyway; an existing file is truncated, and the result
// is false if either the open or the write fails.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t bytes = 0, seed = 1, files = 1;
  std::string outDir, outFile;
  // Every flag takes a value, so a flag in last position returns usage, and i moves past the value
  // it read.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--bytes") {
      if (!parseCount(value, bytes)) return usage();
    } else if (arg == "--seed") {
      if (!parseCount(value, seed)) return usage();
    } else if (arg == "--files") {
      if (!parseCount(value, files) || files == 0) return usage();
    } else if (arg == "--out-dir") {
      outDir = value;
    } else if (arg == "--out-file") {
      outFile = value;
    } else {
      return usage();
    }
  }
  // Exactly one of --out-dir and --out-file must be given: equal emptiness means both or neither
  // was set; a byte count of zero is refused too.
  if (bytes == 0 || outDir.empty() == outFile.empty()) return usage();

  // The single-file form ignores --files.
  if (!outFile.empty()) {
    std::string text = kiv::bench::generateModel(bytes, static_cast<uint32_t>(seed));
    if (!writeFile(outFile, text)) {
      std::cerr << "cannot write " << outFile << "\n";
      return 1;
    }
    std::cout << outFile << ": " << text.size() << " bytes\n";
    return 0;
  }
  size_t total = 0;
  // Each generated path is joined below outDir, and the first failed write ends the run with 1,
  // leaving the files already written in place.
  for (const auto& [path, text] :
       kiv::bench::generateModelFiles(bytes, static_cast<size_t>(files), static_cast<uint32_t>(seed))) {
    std::filesystem::path full = std::filesystem::path(outDir) / path;
    if (!writeFile(full, text)) {
      std::cerr << "cannot write " << full.string() << "\n";
      return 1;
    }
    total += text.size();
  }
  // The reported total sums the texts actually generated, which can differ from --bytes.
  std::cout << outDir << ": " << files << " files, " << total << " bytes\n";
  return 0;
}
