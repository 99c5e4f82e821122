/*
 * Implements the kiv commands. run wraps dispatch in an out-of-memory guard, picks a command by
 * its first word, and afterwards checks that standard output took every byte. Each command parses
 * its own arguments, loads and checks or compiles the sources through compilePaths, and writes
 * either human text or one JSON envelope whose first six members come from beginEnvelope. Exit
 * status is 0 when no diagnostic is an error, 1 for error diagnostics or failures, and 2 for usage
 * errors. FileDescriptorBuffer is the buffered output beneath the main program's streams; it keeps
 * the errno of the first failed write so writeFailure can report the real reason.
 */
#include "cmd/kiv/commands.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <type_traits>
#include <new>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/ir/ir.h"
#include "internal/json/writer.h"
#include "internal/platform/fs.h"
#include "internal/source/source.h"
#include "internal/summary/explanation.h"
#include "internal/summary/summary.h"
#include "internal/text/text.h"

namespace kiv::cli {

namespace {

// One usage line per command, printed alone on a usage error with status 2.
constexpr const char* kVersionUsage = "usage: kiv version [--json]";
constexpr const char* kValidateUsage = "usage: kiv validate <paths...> [--json]";
constexpr const char* kCompileUsage = "usage: kiv compile <paths...> [--json]";
constexpr const char* kIRUsage = "usage: kiv ir <paths...> [--json|--format json]";
constexpr const char* kSummaryUsage = "usage: kiv summary <paths...> [--json]";
constexpr const char* kExplainUsage = "usage: kiv explain-diagnostics <paths...|json-file> [--json]";

// ok is set only by the parsers, and only when at least one path was given; a parser that stops
// early leaves it false.
struct pathArgs {
  bool json = false;
  std::vector<std::string> paths;
  bool ok = false;
};

// Every "--json" selects JSON mode; every other argument is a path.
pathArgs parsePathArgs(const std::vector<std::string>& args) {
  pathArgs out;
  for (const auto& a : args) {
    if (a == "--json") {
      out.json = true;
    } else {
      out.paths.push_back(a);
    }
  }
  // Without a path the command is a usage error, so "kiv validate --json" gives status 2.
  out.ok = !out.paths.empty();
  return out;
}

// As parsePathArgs, and "--format json" is accepted (and changes nothing).
pathArgs parseIRCommandArgs(const std::vector<std::string>& args) {
  pathArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--json") {
      out.json = true;
    } else if (a == "--format") {
      // "--format" must be followed by "json"; anything else, or a missing value, returns with ok
      // still false, so the command reports usage.
      if (i + 1 >= args.size() || args[i + 1] != "json") return out;
      ++i;
    } else {
      out.paths.push_back(a);
    }
  }
  out.ok = !out.paths.empty();
  return out;
}

// Every argument must be "--json".
std::optional<bool> parseOnlyJSON(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a != "--json") return std::nullopt;
  }
  // No arguments means text mode; any number of "--json" means JSON mode, so "version --json
  // --json" still gives true.
  return !args.empty();
}

int usageError(std::ostream& err, const char* line) {
  err << line << '\n';
  return 2;
}

int failure(std::ostream& err, const platform::Error& e) {
  err << e.message << '\n';
  return 1;
}

// Diagnostics come as a compiled List or as records read back from a file;
// both read as ranges of views.
template <class Range>
int64_t countSeverity(const Range& list, std::string_view severity) {
  int64_t n = 0;
  // Severity is compared as text, so callers count only the exact words "error" and "warning".
  for (const diagnostic::View d : list) n += d.Severity == severity ? 1 : 0;
  return n;
}

template <class Range>
bool hasDiagnosticErrors(const Range& list) {
  return countSeverity(list, "error") > 0;
}

template <class Range>
int exitForDiagnostics(const Range& list) {
  return hasDiagnosticErrors(list) ? 1 : 0;
}

// Opens the envelope and writes its first six members; the caller adds the
// command's own member and closes the object. A null list is written as
// null (an absent list); the compiler hands an absent list on as an empty one.
template <class Range>
void beginEnvelope(json::Writer& w, const Range* diagnostics, int64_t sources) {
  // Only a compiled List turns empty into null. A vector read from a diagnostics file keeps an
  // empty array, so a file holding [] is written back as [] rather than null.
  if (diagnostics != nullptr && diagnostics->empty() && std::is_same_v<Range, diagnostic::List>) diagnostics = nullptr;
  w.beginObject();
  // ok is true when no list was given or when no entry has severity "error"; warnings alone leave
  // it true.
  w.member("ok", diagnostics == nullptr || !hasDiagnosticErrors(*diagnostics));
  w.key("diagnostics");
  if (diagnostics == nullptr) {
    w.null();
  } else {
    w.beginArray();
    for (const diagnostic::View d : *diagnostics) diagnostic::writeDiagnostic(w, d);
    w.endArray();
  }
  w.member("diagnosticCount", static_cast<int64_t>(diagnostics ? diagnostics->size() : 0));
  w.member("errorCount", diagnostics ? countSeverity(*diagnostics, "error") : 0);
  w.member("warningCount", diagnostics ? countSeverity(*diagnostics, "warning") : 0);
  w.member("sourceCount", sources);
}

// The stream's own reason for a failed write, when it knows one.
std::string writeFailure(std::ostream& out) {
  int err = 0;
  // Only the program's own FileDescriptorBuffer knows the errno; any other stream, such as a
  // string stream, falls back to EIO.
  if (auto* buf = dynamic_cast<FileDescriptorBuffer*>(out.rdbuf())) err = buf->failure();
  if (err == 0) err = EIO;
  return platform::fileError("write", "/dev/stdout", err).message;
}

int dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    usage(err);
    return 2;
  }
  const std::string& command = args[0];
  // The command word is dropped so each command sees only its own arguments.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "version" || command == "--version") return runVersion(rest, out, err);
  // "check" is a second name for validate.
  if (command == "validate" || command == "check") return runValidate(rest, out, err);
  if (command == "compile") return runCompile(rest, out, err);
  if (command == "ir") return runIR(rest, out, err);
  if (command == "summary") return runSummary(rest, out, err);
  if (command == "explain-diagnostics") return runExplainDiagnostics(rest, out, err);
  usage(err);
  return 2;
}

}  // namespace

void usage(std::ostream& err) {
  err << "usage:\n"
         "  kiv version [--json]\n"
         "  kiv validate <paths...> [--json]\n"
         "  kiv check <paths...> [--json]\n"
         "  kiv compile <paths...> [--json]\n"
         "  kiv ir <paths...> [--json|--format json]\n"
         "  kiv summary <paths...> [--json]\n"
         "  kiv explain-diagnostics <paths...|json-file> [--json]\n";
}

int guardMemory(const std::function<int()>& command, std::ostream& out, std::ostream& err) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    // What was written so far still goes out; the reason follows on its own line.
    out.flush();
    // Only bad_alloc is caught here; any other exception leaves the function.
    err << platform::kOutOfMemory << '\n';
    err.flush();
    return 1;
  }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return guardMemory(
      [&] {
        int status = dispatch(args, out, err);
        // Flushing before testing the stream brings out failures still held in the buffer. A
        // stream left bad by any earlier write also replaces the command's own status with 1.
        out.flush();
        if (!out) {
          err << writeFailure(out) << '\n';
          status = 1;
        }
        err.flush();
        return status;
      },
      out, err);
}

compiled compilePaths(const std::vector<std::string>& paths, bool buildIR) {
  compiled out;
  // A failure to load any path ends here with the error and no compilation; callers report it with
  // status 1.
  auto loaded = source::LoadPaths(paths);
  if (!loaded.ok()) {
    out.error = loaded.error();
    return out;
  }
  out.sources = static_cast<int64_t>(loaded.value().size());
  // Only the full compile builds the IR, and its language version is read from the IR's version
  // record; a check reports the version it resolved itself.
  if (buildIR) {
    compiler::Result r = compiler::CompileSources(loaded.value());
    out.languageVersion = r.IR.Version.Language;
    out.diagnostics = std::move(r.Diagnostics);
    out.ir = std::move(r.IR);
  } else {
    compiler::CheckResult r = compiler::CheckSources(loaded.value());
    out.languageVersion = std::move(r.LanguageVersion);
    out.diagnostics = std::move(r.Diagnostics);
  }
  return out;
}

obtainedDiagnostics diagnosticsFromArgs(const std::vector<std::string>& paths) {
  obtainedDiagnostics out;
  // A single argument ending in .json is read as a diagnostics file instead of as source. Two
  // .json paths, or one among others, are compiled as sources.
  if (paths.size() == 1 && platform::extension(paths[0]) == ".json") {
    auto bytes = platform::readFile(paths[0]);
    if (!bytes.ok()) {
      out.error = bytes.error();
      return out;
    }
    auto decoded = summary::decodeDiagnostics(bytes.value());
    if (!decoded.ok()) {
      out.error = decoded.error();
      return out;
    }
    out.diagnostics = std::move(decoded).value();
    return out;
  }
  auto c = compilePaths(paths, false);
  if (c.error) {
    out.error = c.error;
    return out;
  }
  // A compile with no diagnostics leaves the list absent, so the JSON envelope writes null.
  // sources stays 0 on the file branch.
  if (!c.diagnostics.empty()) out.diagnostics = c.diagnostics.owned();
  out.sources = c.sources;
  return out;
}

void writeJSON(std::ostream& out, const json::Writer& w) {
  const std::string& text = w.str();
  // The whole buffered document is written in one call, then a single line feed.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\n');
}

void writeVersionObject(json::Writer& w, const version::Metadata& m) {
  w.beginObject();
  w.member("compilerVersion", m.Compiler.Version);
  w.member("latestLanguageVersion", m.Language.Version);
  w.member("summary", version::Summary());
  w.key("supportedLanguageVersions");
  w.beginArray();
  for (const auto& v : m.Compiler.Supports) w.string(v);
  w.endArray();
  w.key("version");
  version::writeMetadata(w, m);
  w.endObject();
}

int runVersion(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto json = parseOnlyJSON(args);
  if (!json) return usageError(err, kVersionUsage);
  auto metadata = version::Current();
  if (!metadata.ok()) return failure(err, metadata.error());
  if (*json) {
    json::Writer w(true);
    writeVersionObject(w, metadata.value());
    writeJSON(out, w);
  } else {
    // Text mode prints only the summary lines; the full metadata appears only in JSON.
    out << version::Summary() << '\n';
  }
  return 0;
}

int runValidate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto a = parsePathArgs(args);
  if (!a.ok) return usageError(err, kValidateUsage);
  auto c = compilePaths(a.paths, false);
  if (c.error) return failure(err, *c.error);
  const auto& diags = c.diagnostics;
  if (a.json) {
    json::Writer w(true);
    beginEnvelope(w, &diags, c.sources);
    w.endObject();
    writeJSON(out, w);
  } else if (diags.empty()) {
    // The ok line appears only when there are no diagnostics at all. Warnings alone go to err in
    // human form, while the exit status still depends only on errors.
    out << "ok (KIV language " << c.languageVersion << ")\n";
  } else {
    diagnostic::WriteHuman(err, diags);
  }
  return exitForDiagnostics(diags);
}

int runCompile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto a = parsePathArgs(args);
  if (!a.ok) return usageError(err, kCompileUsage);
  auto c = compilePaths(a.paths, false);
  if (c.error) return failure(err, *c.error);
  const auto& diags = c.diagnostics;
  if (a.json) {
    json::Writer w(true);
    beginEnvelope(w, &diags, c.sources);
    // The version member is added only when the metadata is available; unlike in runVersion, a
    // failure here does not change the status.
    auto metadata = version::Current();
    if (metadata.ok()) {
      w.key("version");
      version::writeMetadata(w, metadata.value());
    }
    w.endObject();
    writeJSON(out, w);
  } else {
    // Warnings and errors are both printed; the success line follows only when none is an error.
    diagnostic::WriteHuman(err, diags);
    if (!hasDiagnosticErrors(diags)) {
      out << "compiled ok (sources: " << c.sources << ", KIV language " << c.languageVersion << ")\n";
    }
  }
  return exitForDiagnostics(diags);
}

namespace {

// ir and summary: the document alone when no diagnostic is an error (else the
// diagnostic lines), or the envelope carrying the document under `key`. The
// text is streamed: an IR can be many times the size of its sources.
int writeDocument(const compiled& c, bool asJSON, std::string_view key, std::ostream& out, std::ostream& err,
                  const std::function<void(json::Writer&)>& document) {
  const auto& diags = c.diagnostics;
  if (asJSON) {
    // This writer streams straight to out instead of building a string, so the document is never
    // held whole in memory.
    json::Writer w(out, true);
    beginEnvelope(w, &diags, c.sources);
    w.key(key);
    document(w);
    w.endObject();
    w.flush();
    out.put('\n');
  } else if (hasDiagnosticErrors(diags)) {
    diagnostic::WriteHuman(err, diags);
  } else {
    json::Writer w(out, true);
    document(w);
    w.flush();
    out.put('\n');
  }
  return exitForDiagnostics(diags);
}

}  // namespace

int runIR(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto a = parseIRCommandArgs(args);
  if (!a.ok) return usageError(err, kIRUsage);
  auto loaded = source::LoadPaths(a.paths);
  if (!loaded.ok()) return failure(err, loaded.error());
  return compiler::CompileStreamed(
      loaded.value(), [&](const compiler::CheckResult& r, const compiler::WriteIRDocument& writeIR) {
        compiled c;
        c.languageVersion = r.LanguageVersion;
        c.diagnostics = r.Diagnostics;
        c.sources = static_cast<int64_t>(loaded.value().size());
        return writeDocument(c, a.json, "ir", out, err, writeIR);
      });
}

int runSummary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto a = parsePathArgs(args);
  if (!a.ok) return usageError(err, kSummaryUsage);
  // The IR is built because the summary is derived from it; the *c.ir below relies on buildIR
  // being true.
  auto c = compilePaths(a.paths, true);
  if (c.error) return failure(err, *c.error);
  return writeDocument(c, a.json, "summary", out, err,
                       [&](json::Writer& w) { summary::writeSummary(w, summary::FromIR(*c.ir)); });
}

int runExplainDiagnostics(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto a = parsePathArgs(args);
  if (!a.ok) return usageError(err, kExplainUsage);
  auto obtained = diagnosticsFromArgs(a.paths);
  if (obtained.error) return failure(err, *obtained.error);
  // This static empty list is read when the diagnostics are absent, so the explanations and the
  // exit status always have a list.
  static const std::vector<diagnostic::Diagnostic> none;
  const std::vector<diagnostic::Diagnostic>& list = obtained.diagnostics ? *obtained.diagnostics : none;
  auto explanations = summary::explainDiagnostics(list);
  if (a.json) {
    json::Writer w(true);
    // Absent diagnostics reach the envelope as null, not as the empty list. This keeps them
    // distinct from a file that held [].
    beginEnvelope(w, obtained.diagnostics ? &*obtained.diagnostics : nullptr, obtained.sources);
    // The explanations member is left out when there are none.
    if (!explanations.empty()) {
      w.key("explanations");
      w.beginArray();
      for (const auto& e : explanations) summary::writeExplanation(w, e);
      w.endArray();
    }
    w.endObject();
    writeJSON(out, w);
  } else if (explanations.empty()) {
    out << "no diagnostics\n";
  } else {
    // One sentence, one line: control characters from a diagnostics file are
    // written as escapes, as in the human diagnostic line.
    for (const auto& e : explanations) out << text::escapeControls(e.Explanation) << '\n';
  }
  return exitForDiagnostics(list);
}

// ---------------------------------------------------------------------------
// FileDescriptorBuffer

namespace {
// 65536 bytes are gathered before each write to the descriptor.
constexpr size_t kBufferSize = 1 << 16;
}

FileDescriptorBuffer::FileDescriptorBuffer(int fd) : fd_(fd), buffer_(kBufferSize) {
  // The whole buffer is the put area; overflow and xsputn take over when it is full.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Pending bytes are written on destruction, where a failure can no longer be reported.
FileDescriptorBuffer::~FileDescriptorBuffer() { flushBuffer(); }

bool FileDescriptorBuffer::writeAll(const char* data, size_t size) {
  // After the first failure every later write is refused, so failure() keeps the first errno, not
  // the latest.
  if (failure_ != 0) return false;
  while (size > 0) {
    // write may accept fewer bytes than asked, so the loop continues from where it stopped; an
    // interruption by a signal is retried.
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FileDescriptorBuffer::flushBuffer() {
  size_t pending = static_cast<size_t>(pptr() - pbase());
  bool ok = writeAll(pbase(), pending);
  // The put area is reset even when the write failed, so unwritten bytes are dropped and the
  // buffer can be reused.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

FileDescriptorBuffer::int_type FileDescriptorBuffer::overflow(int_type ch) {
  if (!flushBuffer()) return traits_type::eof();
  // An eof argument only asks for a flush; not_eof reports success without storing a character.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FileDescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  // A block that fits is copied into the buffer with no system call.
  if (n <= epptr() - pptr()) {
    traits_type::copy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (!flushBuffer()) return 0;
  // After flushing, a block at least as large as the buffer, such as the tests' 200000 bytes, is
  // written directly. Returning 0 makes the stream set badbit.
  if (static_cast<size_t>(n) >= buffer_.size()) return writeAll(s, static_cast<size_t>(n)) ? n : 0;
  // A smaller block goes into the now-empty buffer, which has room for it.
  traits_type::copy(pptr(), s, static_cast<size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

// Returning -1 makes flush set badbit on the stream, which run then detects.
int FileDescriptorBuffer::sync() { return flushBuffer() ? 0 : -1; }

}  // namespace kiv::cli
