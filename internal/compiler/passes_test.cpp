// The checks alone and the full compilation must report the same findings,
// byte for byte, on every fixture and on generated models (clean and broken);
// the IR document written as it is built must be the held document's text.
// Generated models themselves compile without a finding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/program_testing.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "tests/support/model_gen.h"

namespace kiv::compiler {
namespace {

using testing::show;

std::string sourceDir() {
  const char* dir = std::getenv("KIV_SOURCE_DIR");
  return dir ? dir : ".";
}

std::vector<SourceFile> kivFilesUnder(const std::string& root) {
  std::vector<SourceFile> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".kiv") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out.push_back({entry.path().string(), text.str()});
  }
  return out;
}

void expectSameFindings(const std::vector<SourceFile>& sources, const std::string& label) {
  const CheckResult checked = CheckSources(sources);
  const Result compiled = CompileSources(sources);
  EXPECT_EQ(show(checked.Diagnostics), show(compiled.Diagnostics)) << label;
  EXPECT_EQ(checked.LanguageVersion, compiled.IR.Version.Language) << label;
  for (const bool indented : {false, true}) {
    std::ostringstream streamed;
    const int status = CompileStreamed(sources, [&](const CheckResult& r, const WriteIRDocument& write) {
      EXPECT_EQ(show(r.Diagnostics), show(compiled.Diagnostics)) << label;
      json::Writer w(streamed, indented);
      write(w);
      w.flush();
      return 7;
    });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(streamed.str(), ir::WriteJSON(compiled.IR, indented)) << label << (indented ? " indented" : "");
  }
}

TEST(Passes, FixturesGiveTheSameFindings) {
  const std::string root = sourceDir();
  expectSameFindings(kivFilesUnder(root + "/examples"), "examples");
  for (const auto& file : kivFilesUnder(root + "/tests")) expectSameFindings({file}, file.Path);
  for (const auto& file : kivFilesUnder(root + "/internal")) expectSameFindings({file}, file.Path);
}

TEST(Passes, GeneratedModelsGiveTheSameFindings) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::vector<SourceFile> sources;
    for (auto& [path, text] : bench::generateModelFiles(60000, 3, seed)) sources.push_back({path, text});
    expectSameFindings(sources, "seed " + std::to_string(seed));
    // The same model cut short at arbitrary points: broken blocks, missing
    // names, references to what is no longer declared.
    for (size_t cut = 0; cut < 5; ++cut) {
      std::vector<SourceFile> broken = sources;
      for (auto& s : broken) s.Text.resize(s.Text.size() * (cut + 3) / 9);
      expectSameFindings(broken, "seed " + std::to_string(seed) + " cut " + std::to_string(cut));
    }
  }
}

// The benchmarks measure models a team would write: the generator's models
// draw no error and no warning, whatever the seed, size or file split.
std::string firstLines(const std::string& text, size_t n) {
  size_t end = 0;
  for (size_t i = 0; i < n && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

TEST(Passes, GeneratedModelsAreClean) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    for (const size_t files : {size_t{1}, size_t{4}}) {
      std::vector<SourceFile> sources;
      for (auto& [path, text] : bench::generateModelFiles(150000, files, seed)) sources.push_back({path, text});
      const CheckResult checked = CheckSources(sources);
      const std::string label = "seed " + std::to_string(seed) + ", " + std::to_string(files) + " files";
      EXPECT_FALSE(HasErrors(checked.Diagnostics)) << label;
      EXPECT_EQ(checked.Diagnostics.size(), 0u) << label << ", the first findings:\n"
                                                << firstLines(show(checked.Diagnostics), 10);
    }
  }
  const CheckResult single = CheckSources({{"model.kiv", bench::generateModel(150000, 9)}});
  EXPECT_EQ(single.Diagnostics.size(), 0u) << firstLines(show(single.Diagnostics), 10);
}

}  // namespace
}  // namespace kiv::compiler
