#include "internal/lsp/program.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kiv::lsp {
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
  Ran r = run("Content-Type: x\r\n\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(R"("error":"missing Content-Length header","event":"server error")"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kiv::lsp
