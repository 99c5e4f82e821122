#include "internal/mcp/program.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kiv::mcp {
namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran run(const std::string& input) {
  std::istringstream in(input);
  platform::ByteReader reader(in);
  std::ostringstream out, err;
  const int status = Run({}, reader, out, err);
  return {status, out.str(), err.str()};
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
  Ran r = run(kPing + "Content-Type: x\r\n\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(r.err, "");

  r = run("Content-Length: 67108865\r\n\r\n{}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv-mcp: stopping: Content-Length 67108865 exceeds the limit of 67108864 bytes\n");
}

}  // namespace
}  // namespace kiv::mcp
