// Runs the built kiv program over the fixture trees under tests/e2e/kiv and
// compares standard output, standard error and the exit status exactly.
//
// Expected texts may hold {root} (the fixture directory), {tmp} (a temporary
// tree made for links, FIFOs and files written by kiv itself) and {usage}.
// An expected output "@name" is the golden file tests/e2e/kiv/expected/name;
// with KIV_UPDATE_GOLDEN=1 the golden files are rewritten from the output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The full usage text that kiv writes to standard error with status 2 when the command is missing
// or unknown. Case texts refer to it as {usage}.
const char* const kUsage =
    "usage:\n"
    "  kiv version [--json]\n"
    "  kiv validate <paths...> [--json]\n"
    "  kiv check <paths...> [--json]\n"
    "  kiv compile <paths...> [--json]\n"
    "  kiv ir <paths...> [--json|--format json]\n"
    "  kiv summary <paths...> [--json]\n"
    "  kiv explain-diagnostics <paths...|json-file> [--json]\n";

// Capture sends standard output to a file. DevFull sends it to /dev/full, where every write fails
// with "no space left on device". ClosedPipe gives a pipe that has no reader, so writes fail with
// "broken pipe".
enum class Stdout { Capture, DevFull, ClosedPipe };

// The captured standard output, standard error and status of one run of kiv.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

// A file that cannot be opened reads as an empty string. The DevFull and ClosedPipe modes rely on
// this, because no output file is ever created for them.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unset variable and an empty one both come back as "".
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Resolves links and ".." so that {root} matches the paths kiv prints. If realpath fails, the path
// is returned as given.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// The search resumes after the inserted text, so a replacement that contains `from` is never
// expanded again. For example, "a" becomes "aa" in "aa" to give "aaaa", and the loop stops there.
// An empty `from` returns the string unchanged, because find would otherwise match at every
// position forever.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// An empty variable is treated like an unset one, so the fallback applies.
std::string envOr(const char* name, const char* fallback) {
  std::string v = env(name);
  return v.empty() ? fallback : v;
}

// KIV_BIN overrides the binary path built into the test. Run asserts that the result is non-empty.
std::string kivBinary() { return envOr("KIV_BIN", KIV_E2E_DEFAULT_BIN); }
// The fixture tree is resolved with realPath so that {root} equals the directory as kiv reports
// it.
std::string fixtureRoot() { return realPath(envOr("KIV_SOURCE_DIR", KIV_E2E_DEFAULT_SOURCE_DIR) + "/tests/e2e/kiv"); }

// Runs kiv with `args` in `cwd`; standard error always goes to a file,
// standard output to a file, /dev/full or a pipe whose reading end is closed.
Outcome runKiv(const std::vector<std::string>& args, const std::string& cwd, Stdout mode = Stdout::Capture) {
  Outcome o;
  // Each run gets its own directory for the out and err files, so one run never reads another's
  // output.
  kiv::test::TempDir dir("kiv-cli-run");
  std::string outPath = dir.at("out"), errPath = dir.at("err");
  int pipeFds[2] = {-1, -1};
  // The read end is closed before the fork, so no process can read the pipe. If pipe fails, the
  // run is skipped and the Outcome keeps status -1 with empty texts, which fails any case.
  if (mode == Stdout::ClosedPipe) {
    if (pipe(pipeFds) != 0) return o;
    close(pipeFds[0]);
  }
  std::string bin = kivBinary();
  std::vector<char*> argv;
  argv.push_back(bin.data());
  // execv needs mutable char* pointers into strings that stay alive until the exec. The copy of
  // `args` and `bin` provide them.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Setup failures in the child exit with 120, 121 or 122. None of these is a status a case
    // expects, so such a failure shows up as a status mismatch.
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int out = -1;
    // Only Capture mode creates the output file. O_TRUNC makes sure nothing from an earlier write
    // remains.
    if (mode == Stdout::Capture) out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (mode == Stdout::DevFull) out = open("/dev/full", O_WRONLY);
    if (mode == Stdout::ClosedPipe) out = pipeFds[1];
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    // Standard input comes from /dev/null, so any command that reads it gets end of file rather
    // than the test's terminal.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    signal(SIGPIPE, SIG_DFL);  // kiv must guard itself against a closed pipe
    alarm(60);                 // a read that blocks ends the run instead of the test
    execv(bin.c_str(), argv.data());
    _exit(122);
  }
  // The parent closes its copy of the write end (set only in ClosedPipe mode), leaving the child
  // as the pipe's only holder.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run ended by signal N reports 128 + N. For example, signal 14 gives 142. A case therefore
  // tells a kiv exit apart from a signal death.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = readAll(outPath);
  o.err = readAll(errPath);
  return o;
}

// `status` is the expected exit status. `cwd` is expanded like the arguments before the run.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string out;  // expected standard output, or "@golden"
  std::string err;  // expected standard error, or "@golden"
  int status;
  Stdout mode = Stdout::Capture;
  std::string cwd = "{root}";
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KivCli : public ::testing::TestWithParam<Case> {
 protected:
  // Builds, once for all cases, the entries that cannot live in the repository: FIFOs, a link to a
  // fixture directory, a link to /dev/zero, and a valid source file. A failed ASSERT here returns
  // from this function, so the entries after it are not made.
  static void SetUpTestSuite() {
    root_ = fixtureRoot();
    tmpDir_ = std::make_unique<kiv::test::TempDir>("kiv-cli-tree");
    tmp_ = tmpDir_->path();
    // Entries that cannot live in the repository.
    ASSERT_EQ(mkfifo((tmp_ + "/fifo.kiv").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((tmp_ + "/fifo.json").c_str(), 0600), 0);
    fs::create_directories(tmp_ + "/tree/sub");
    ASSERT_EQ(mkfifo((tmp_ + "/tree/sub/blocked.kiv").c_str(), 0600), 0);
    // linkdir points at the fixture warn directory. LinkedDirectory expects that tree's warning
    // reported under the link's path.
    fs::create_directory_symlink(root_ + "/warn", tmp_ + "/linkdir");
    fs::create_symlink("/dev/zero", tmp_ + "/zero.kiv");
    // other.kiv declares language kiv 1.1, so it adds no warning in LinkedDirectory.
    std::ofstream(tmp_ + "/other.kiv") << "language kiv 1.1\nshape Other {\n  id: Text\n}\n";
  }
  // Diagnostics files written by kiv itself, made for the cases that read
  // them.
  static void writeKivOutputs() {
    // The mixed tree contains an error, so validate must exit 1 while still writing its JSON
    // report. The report is saved for explain-diagnostics to read back.
    Outcome validate = runKiv({"validate", "--json", "mixed"}, root_);
    ASSERT_EQ(validate.status, 1) << validate.err;
    std::ofstream(tmp_ + "/validate.json", std::ios::binary) << validate.out;
    // ir on warn succeeds, and its document still carries the warning that ExplainIRDocument
    // expects.
    Outcome ir = runKiv({"ir", "warn"}, root_);
    ASSERT_EQ(ir.status, 0) << ir.err;
    std::ofstream(tmp_ + "/ir.json", std::ios::binary) << ir.out;
  }
  // Drops the temporary tree after the last case has run.
  static void TearDownTestSuite() { tmpDir_.reset(); }

  static std::string expand(const std::string& s) {
    // Substitutes {usage}, {root} and {tmp} in a case's expected text, arguments and working
    // directory.
    return replaceAll(replaceAll(replaceAll(s, "{usage}", kUsage), "{root}", root_), "{tmp}", tmp_);
  }
  // The expected text, and the golden file's path when there is one.
  static std::string expected(const std::string& spec, const std::string& actual, std::string& goldenPath) {
    // An expected text that does not start with '@' is taken literally after substitution. An
    // empty spec means the stream must stay empty.
    if (spec.empty() || spec[0] != '@') return expand(spec);
    goldenPath = root_ + "/expected/" + spec.substr(1);
    // With KIV_UPDATE_GOLDEN=1, the actual output is written back with both temporary paths turned
    // into placeholders. The file is then read back below, so the comparison passes.
    if (env("KIV_UPDATE_GOLDEN") == "1") {
      std::ofstream(goldenPath, std::ios::binary) << replaceAll(replaceAll(actual, tmp_, "{tmp}"), root_, "{root}");
    }
    // A missing golden file reads as "", so the comparison then fails and shows the actual output.
    return expand(readAll(goldenPath));
  }

  // Static state set in SetUpTestSuite and shared by every instantiated case.
  static std::string root_;
  static std::unique_ptr<kiv::test::TempDir> tmpDir_;
  static std::string tmp_;
};

std::string KivCli::root_;
std::unique_ptr<kiv::test::TempDir> KivCli::tmpDir_;
std::string KivCli::tmp_;

TEST_P(KivCli, Run) {
  const Case& c = GetParam();
  ASSERT_FALSE(kivBinary().empty()) << "KIV_BIN is not set";
  std::vector<std::string> args;
  for (const auto& a : c.args) {
    // The report files are rewritten before each case that names them, so they always come from
    // the binary under test.
    if (a == "{tmp}/validate.json" || a == "{tmp}/ir.json") writeKivOutputs();
    args.push_back(expand(a));
  }
  // For DeviceLink and LinkedDirectory, cwd expands to the temporary tree, so relative paths such
  // as "zero.kiv" resolve there.
  Outcome got = runKiv(args, expand(c.cwd), c.mode);
  std::string outGolden, errGolden;
  // The golden path is printed on failure. It stays empty when the expected text was given
  // literally.
  EXPECT_EQ(got.out, expected(c.out, got.out, outGolden)) << outGolden;
  EXPECT_EQ(got.err, expected(c.err, got.err, errGolden)) << errGolden;
  EXPECT_EQ(got.status, c.status);
}

// One diagnostic line in kiv's text form: location, severity, code and message, ending with a
// newline.
const char* const kWarnLine =
    "{root}/warn/model.kiv:1:1 warning KIV_VERSION_DECL_MISSING: source file should declare language kiv 1.1\n";
const char* const kErrorLine =
    "{root}/error/model.kiv:1:1 error KIV_VERSION_UNSUPPORTED: KIV language 2.0 is not supported by KIV "
    "Compiler 1.1.0; supported language versions: 1.0, 1.1 (2.0)\n";
const char* const kMixedLines =
    "{root}/mixed/a.kiv:1:1 warning KIV_VERSION_DECL_MISSING: source file should declare language kiv 1.1\n"
    "{root}/mixed/b.kiv:2:1 error KIV_PARSE_EXPECTED_DECLARATION: expected declaration (Shape)\n";
// explain-diagnostics renders the same two diagnostics as sentences. The same text is expected
// whether it reads the mixed sources or the saved validate report.
const char* const kMixedSentences =
    "warning KIV_VERSION_DECL_MISSING identifies a model issue that should be reviewed at {root}/mixed/a.kiv:1:1: "
    "source file should declare language kiv 1.1.\n"
    "error KIV_PARSE_EXPECTED_DECLARATION prevents the KIV model from compiling at {root}/mixed/b.kiv:2:1: "
    "expected declaration. The diagnostic is associated with \"Shape\".\n";
const char* const kVersionText =
    "KIV Compiler 1.1.0\nSupported language versions: 1.0, 1.1\nLatest language version: 1.1\n";

// check shares validate's usage line, as CheckWithoutPath expects.
const char* const kValidateUsage = "usage: kiv validate <paths...> [--json]\n";
const char* const kIRUsage = "usage: kiv ir <paths...> [--json|--format json]\n";

// Usage errors exit 2. Failed loads and error diagnostics exit 1. Warnings alone exit 0.
// ErrorsToFullDiskStayErrors shows that diagnostics go to standard error, so a full standard
// output does not change that case. ValidateDuplicatesOnce shows one file reached by three
// spellings reported only once.
std::vector<Case> cases() {
  return {
      // Dispatch and usage errors.
      {"NoArguments", {}, "", "{usage}", 2},
      {"Help", {"help"}, "", "{usage}", 2},
      {"UpperCaseVersion", {"VERSION"}, "", "{usage}", 2},
      {"CapitalisedValidate", {"Validate", "clean"}, "", "{usage}", 2},
      {"VersionExtra", {"version", "extra"}, "", "usage: kiv version [--json]\n", 2},
      {"VersionPretty", {"--version", "--json", "--pretty"}, "", "usage: kiv version [--json]\n", 2},
      {"CheckWithoutPath", {"check"}, "", kValidateUsage, 2},
      {"ValidateOnlyJSON", {"validate", "--json", "--json"}, "", kValidateUsage, 2},
      {"CompileWithoutPath", {"compile"}, "", "usage: kiv compile <paths...> [--json]\n", 2},
      {"IRWithoutPath", {"ir", "--json"}, "", kIRUsage, 2},
      {"IRFormatLast", {"ir", "clean", "--format"}, "", kIRUsage, 2},
      {"IRFormatYAML", {"ir", "clean", "--format", "yaml"}, "", kIRUsage, 2},
      {"SummaryWithoutPath", {"summary"}, "", "usage: kiv summary <paths...> [--json]\n", 2},
      {"ExplainWithoutPath",
       {"explain-diagnostics", "--json"},
       "",
       "usage: kiv explain-diagnostics <paths...|json-file> [--json]\n",
       2},

      // Version.
      {"Version", {"version"}, kVersionText, "", 0},
      {"DashVersion", {"--version"}, kVersionText, "", 0},
      {"VersionJSON", {"--version", "--json", "--json"}, "@version.json", "", 0},

      // Paths that cannot be loaded.
      {"OptionLikePath", {"validate", "--verbose", "clean"}, "", "stat --verbose: no such file or directory\n", 1},
      {"NotKivFile", {"validate", "notes.txt"}, "", "notes.txt is not a .kiv file\n", 1},
      {"NotKivFileJSON", {"compile", "--json", "notes.txt"}, "", "notes.txt is not a .kiv file\n", 1},
      {"MissingFile", {"validate", "missing.kiv"}, "", "stat missing.kiv: no such file or directory\n", 1},
      {"UntrimmedPath",
       {"validate", " clean/model.kiv"},
       "",
       "stat  clean/model.kiv: no such file or directory\n",
       1},
      {"NoSources", {"validate", "notkiv"}, "", "no .kiv sources found\n", 1},
      {"NoSourcesJSON", {"summary", "notkiv", "--json"}, "", "no .kiv sources found\n", 1},
      {"BlankPaths", {"ir", "", "   "}, "", "no .kiv sources found\n", 1},
      {"SecondPathFails", {"validate", "clean", "notes.txt"}, "", "notes.txt is not a .kiv file\n", 1},

      // validate and check.
      {"ValidateClean", {"validate", "clean"}, "ok (KIV language 1.1)\n", "", 0},
      {"CheckClean10", {"check", "clean10/model.kiv"}, "ok (KIV language 1.0)\n", "", 0},
      {"ValidateCleanJSON", {"validate", "clean", "--json"}, "@validate_clean.json", "", 0},
      {"ValidateWarning", {"validate", "warn"}, "", kWarnLine, 0},
      {"ValidateWarningJSON", {"validate", "--json", "warn"}, "@validate_warn.json", "", 0},
      {"ValidateError", {"validate", "error"}, "", kErrorLine, 1},
      {"ValidateErrorJSON", {"validate", "error", "--json"}, "@validate_error.json", "", 1},
      {"ValidateMixed", {"validate", "mixed"}, "", kMixedLines, 1},
      {"ValidateDuplicatesOnce", {"validate", "warn", "./warn/model.kiv", "warn/../warn"}, "", kWarnLine, 0},

      // compile.
      {"CompileWarning", {"compile", "warn"}, "compiled ok (sources: 1, KIV language 1.1)\n", kWarnLine, 0},
      {"CompileTwo", {"compile", "clean", "contexts"}, "compiled ok (sources: 2, KIV language 1.1)\n", "", 0},
      {"CompileError", {"compile", "error"}, "", kErrorLine, 1},
      {"CompileJSON", {"compile", "--json", "warn"}, "@compile_warn.json", "", 0},

      // ir.
      {"IRClean", {"ir", "clean"}, "@ir_clean.json", "", 0},
      {"IRFormatJSON", {"ir", "clean", "--format", "json"}, "@ir_clean.json", "", 0},
      {"IRWarningInsideOnly", {"ir", "warn"}, "@ir_warn.json", "", 0},
      {"IRError", {"ir", "error"}, "", kErrorLine, 1},
      {"IRErrorJSON", {"ir", "--format", "json", "error", "--json"}, "@ir_error_envelope.json", "", 1},

      // summary.
      {"SummaryClean", {"summary", "clean"}, "@summary_clean.json", "", 0},
      {"SummaryContexts", {"summary", "contexts"}, "@summary_contexts.json", "", 0},
      {"SummaryError", {"summary", "mixed"}, "", kMixedLines, 1},
      {"SummaryErrorJSON", {"summary", "--json", "mixed"}, "@summary_mixed_envelope.json", "", 1},

      // explain-diagnostics of sources.
      {"ExplainClean", {"explain-diagnostics", "clean"}, "no diagnostics\n", "", 0},
      {"ExplainCleanJSON", {"explain-diagnostics", "clean", "--json"}, "@explain_clean.json", "", 0},
      {"ExplainMixed", {"explain-diagnostics", "mixed"}, kMixedSentences, "", 1},
      {"ExplainMixedJSON", {"explain-diagnostics", "--json", "mixed"}, "@explain_mixed.json", "", 1},
      {"ExplainNoSources", {"explain-diagnostics", "notkiv"}, "", "no .kiv sources found\n", 1},

      // explain-diagnostics of a JSON file.
      {"ExplainFileList", {"explain-diagnostics", "diags/list.json"}, "@explain_list.txt", "", 1},
      {"ExplainFileListJSON", {"explain-diagnostics", "diags/list.json", "--json"}, "@explain_list.json", "", 1},
      {"ExplainFileEmptyList", {"explain-diagnostics", "diags/empty_list.json"}, "no diagnostics\n", "", 0},
      {"ExplainFileEmptyListJSON",
       {"explain-diagnostics", "--json", "diags/empty_list.json"},
       "@explain_empty_list.json",
       "",
       0},
      {"ExplainFileNullJSON", {"explain-diagnostics", "--json", "diags/null.json"}, "@explain_null.json", "", 0},
      {"ExplainFileObject", {"explain-diagnostics", "diags/object.json"}, "no diagnostics\n", "", 0},
      {"ExplainFileBadLine", {"explain-diagnostics", "diags/bad_line.json"}, "", "@explain_bad_line.err", 1},
      {"ExplainFileBroken", {"explain-diagnostics", "diags/broken.json"}, "", "@explain_broken.err", 1},
      // Valid JSON beyond a double or UTF-16: the member's error; U+FFFD.
      {"ExplainFileBeyondDouble",
       {"explain-diagnostics", "diags/beyond_double.json"},
       "",
       "cannot read number 1e400 into field \"Span.line\" of type integer\n",
       1},
      {"ExplainFileLoneSurrogate",
       {"explain-diagnostics", "diags/lone_surrogate.json"},
       "warning A identifies a model issue that should be reviewed at a.kiv:2:1: note \xEF\xBF\xBD.\n",
       "",
       0},
      // Control characters from the file: one sentence a line in text, exact in JSON.
      {"ExplainFileControlCharacters", {"explain-diagnostics", "diags/control.json"}, "@explain_control.txt", "", 1},
      {"ExplainFileControlCharactersJSON",
       {"explain-diagnostics", "diags/control.json", "--json"},
       "@explain_control.json",
       "",
       1},
      {"ExplainFileMissing",
       {"explain-diagnostics", "diags/missing.json"},
       "",
       "open diags/missing.json: no such file or directory\n",
       1},
      {"ExplainUpperCaseJSON",
       {"explain-diagnostics", "diags/report.JSON"},
       "",
       "diags/report.JSON is not a .kiv file\n",
       1},
      {"ExplainTwoJSONFiles",
       {"explain-diagnostics", "diags/a.json", "diags/b.json"},
       "",
       "diags/a.json is not a .kiv file\n",
       1},
      {"ExplainValidateEnvelope", {"explain-diagnostics", "{tmp}/validate.json"}, kMixedSentences, "", 1},
      {"ExplainValidateEnvelopeJSON",
       {"explain-diagnostics", "{tmp}/validate.json", "--json"},
       "@explain_validate_envelope.json",
       "",
       1},
      {"ExplainIRDocument",
       {"explain-diagnostics", "{tmp}/ir.json"},
       "warning KIV_VERSION_DECL_MISSING identifies a model issue that should be reviewed at "
       "{root}/warn/model.kiv:1:1: source file should declare language kiv 1.1.\n",
       "",
       0},

      // Only regular files are read.
      {"FIFOArgument", {"validate", "{tmp}/fifo.kiv"}, "", "read {tmp}/fifo.kiv: not a regular file\n", 1},
      {"FIFOInTree", {"validate", "--json", "{tmp}/tree"}, "", "read {tmp}/tree/sub/blocked.kiv: not a regular file\n", 1},
      {"DeviceLink", {"validate", "zero.kiv"}, "", "read {tmp}/zero.kiv: not a regular file\n", 1, Stdout::Capture,
       "{tmp}"},
      {"FIFOAsDiagnosticsFile", {"explain-diagnostics", "{tmp}/fifo.json"}, "", "@explain_fifo.err", 1},

      // A starting link to a directory is walked.
      {"LinkedDirectory",
       {"validate", "linkdir", "other.kiv"},
       "",
       "{tmp}/linkdir/model.kiv:1:1 warning KIV_VERSION_DECL_MISSING: source file should declare language kiv 1.1\n",
       0,
       Stdout::Capture,
       "{tmp}"},

      // Output that cannot be written is a failure.
      {"VersionToFullDisk", {"version"}, "", "write /dev/stdout: no space left on device\n", 1, Stdout::DevFull},
      {"IRToFullDisk", {"ir", "contexts"}, "", "write /dev/stdout: no space left on device\n", 1, Stdout::DevFull},
      {"ValidateToFullDisk", {"validate", "--json", "warn"}, "", "write /dev/stdout: no space left on device\n", 1,
       Stdout::DevFull},
      {"ErrorsToFullDiskStayErrors", {"validate", "error"}, "", kErrorLine, 1, Stdout::DevFull},
      {"UsageToFullDisk", {"ir"}, "", kIRUsage, 2, Stdout::DevFull},
      {"IRToClosedPipe", {"ir", "contexts"}, "", "write /dev/stdout: broken pipe\n", 1, Stdout::ClosedPipe},
      {"ExplainToClosedPipe",
       {"explain-diagnostics", "diags/list.json"},
       "",
       "write /dev/stdout: broken pipe\n",
       1,
       Stdout::ClosedPipe},
  };
}

// Each test is named from Case::name, and gtest needs those names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KivCli, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
