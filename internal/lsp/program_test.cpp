/*
 * Runs the whole server through Run on a fixed input and checks the status, the framed answers on
 * the output and the events in the log; no end callback is passed, so Run returns the status
 * itself.
 */
#include "internal/lsp/program.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"

namespace kiv::lsp {
namespace {

using test::Ran;

Ran run(const std::string& input) {
  return test::runProgram(input, [](auto& in, auto& out, auto& err) { return Run({}, in, out, err); });
}

// Frames a body the way the header transport does: a 2-byte body "{}" becomes "Content-Length: 2",
// a blank line, then "{}".
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(Run, ServesUntilTheEndOfInput) {
  const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":null})";
  Ran r = run(frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, frame(answer));
  EXPECT_NE(r.err.find(R"("event":"startup")"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(R"("event":"shutdown")"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("server error"), std::string::npos) << r.err;
}

TEST(Run, AFatalFailureIsStatus1AndLogged) {
  // A header block without Content-Length stops serving altogether, not just that one message, so
  // nothing is written.
  Ran r = run("Content-Type: x\r\n\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(R"("error":"missing Content-Length header","event":"server error")"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kiv::lsp
