// kiv-mcp: the MCP tool server over standard input and output.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <new>

#include "internal/mcp/server.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write (status 1), not a signal
  std::ios::sync_with_stdio(false);
  kiv::mcp::Server server(kiv::mcp::debugEnabled(std::getenv("KIV_MCP_DEBUG")), &std::cerr, &std::cerr);
  kiv::platform::ByteReader in(0);
  try {
    return server.Serve(in, std::cout) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // Each message is guarded; this is the last resort if even the answer
    // to a failed one could not be made.
    std::cerr << "kiv-mcp: out of memory\n";
    return 1;
  }
}
