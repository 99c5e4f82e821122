// kiv-mcp: the MCP tool server over standard input and output.
#include <csignal>
#include <iostream>

#include "internal/mcp/program.h"
#include "internal/platform/arguments.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write (status 1), not a signal
  std::ios::sync_with_stdio(false);
  kiv::platform::ByteReader in(0);
  return kiv::mcp::Run(kiv::platform::arguments(argc, argv), in, std::cout, std::cerr);
}
