// The kiv command line: dispatch on the command word, the commands with
// their text and JSON outputs, the JSON envelope and exit statuses
// (0 accepted, 1 errors or failures, 2 usage errors).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"
#include "internal/platform/error.h"
#include "internal/version/version.h"

namespace kiv::json {
class Writer;
}

namespace kiv::cli {

// The program: runs one command and returns its status. `args` are the
// process arguments after the program name; `out` and `err` are standard
// output and error, both flushed before it returns. Output that could not be
// written to `out` makes the status 1 after one line on `err` naming the
// failure; running out of memory is reported as guardMemory says.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs `command`; when memory runs out, flushes `out`, writes "out of memory"
// on `err` and gives status 1 (instead of an abort that says nothing and
// loses the output).
int guardMemory(const std::function<int()>& command, std::ostream& out, std::ostream& err);

int runVersion(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runValidate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCompile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runIR(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSummary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runExplainDiagnostics(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

void usage(std::ostream& err);

// Loads the paths and compiles them; the IR is built only when asked for.
struct compiled {
  std::string languageVersion;
  diagnostic::List diagnostics;
  std::optional<ir::ProgramIR> ir;
  int64_t sources = 0;
  std::optional<platform::Error> error;
};
compiled compilePaths(const std::vector<std::string>& paths, bool buildIR);

// The diagnostics of explain-diagnostics: one .json file of diagnostics, or
// the compilation of the paths. An absent list is nullopt.
struct obtainedDiagnostics {
  std::optional<std::vector<diagnostic::Diagnostic>> diagnostics;
  int64_t sources = 0;
  std::optional<platform::Error> error;
};
obtainedDiagnostics diagnosticsFromArgs(const std::vector<std::string>& paths);

// The version object: "compilerVersion", "latestLanguageVersion", "summary",
// "supportedLanguageVersions", "version" (the whole metadata).
void writeVersionObject(json::Writer& w, const version::Metadata& m);

// Writes one JSON document, indented, and a line feed.
void writeJSON(std::ostream& out, const json::Writer& w);

// A stream buffer over a file descriptor that remembers why a write failed.
class FileDescriptorBuffer : public std::streambuf {
 public:
  explicit FileDescriptorBuffer(int fd);
  ~FileDescriptorBuffer() override;
  FileDescriptorBuffer(const FileDescriptorBuffer&) = delete;
  FileDescriptorBuffer& operator=(const FileDescriptorBuffer&) = delete;

  // The errno of the first failed write; 0 while every write succeeded.
  int failure() const { return failure_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool flushBuffer();
  bool writeAll(const char* data, size_t size);

  int fd_;
  int failure_ = 0;
  std::vector<char> buffer_;
};

// An output stream over a file descriptor (standard output or error).
class FileDescriptorStream : public std::ostream {
 public:
  explicit FileDescriptorStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }
  int failure() const { return buf_.failure(); }

 private:
  FileDescriptorBuffer buf_;
};

}  // namespace kiv::cli
