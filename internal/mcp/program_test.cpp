/*
 * Runs the whole program through test::runProgram with no arguments. It checks the exit status,
 * standard output and the error stream, with KIV_MCP_DEBUG unset and set to "1", for a clean end
 * of input and for fatal frames.
 */
#include "internal/mcp/program.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"

namespace kiv::mcp {
namespace {

using test::Ran;

Ran run(const std::string& input) {
  return test::runProgram(input, [](auto& in, auto& out, auto& err) { return Run({}, in, out, err); });
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";

TEST(Run, ServesUntilTheEndOfInputWithTheDebugLogAsTheEnvironmentSays) {
  ::unsetenv("KIV_MCP_DEBUG");
  Ran r = run(kPing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(r.err, "");

  ::setenv("KIV_MCP_DEBUG", "1", 1);
  r = run(kPing);
  ::unsetenv("KIV_MCP_DEBUG");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kiv-mcp: ping received\n");
}

TEST(Run, AFatalFailureIsStatus1AndTheStopOverTheLimitIsSaid) {
  ::unsetenv("KIV_MCP_DEBUG");
  // A header block without Content-Length is fatal after the ping has been answered, yet nothing
  // reaches err; with debug off, only the over-limit stop is said.
  Ran r = run(kPing + "Content-Type: x\r\n\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(r.err, "");

  // One byte over the limit the message names, so stopOut, which Run points at err, gets the stop
  // line even with the debug log off.
  r = run("Content-Length: 67108865\r\n\r\n{}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv-mcp: stopping: Content-Length 67108865 exceeds the limit of 67108864 bytes\n");
}

}  // namespace
}  // namespace kiv::mcp
