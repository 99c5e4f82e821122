#include "internal/mcp/program.h"

#include <cstdlib>
#include <new>

#include "internal/mcp/server.h"

namespace kiv::mcp {

int Run(const std::vector<std::string>& /*args*/, platform::ByteReader& in, std::ostream& out, std::ostream& err) {
  Server server(Server::Options{
      .debug = debugEnabled(std::getenv("KIV_MCP_DEBUG")),
      .debugOut = &err,
      .stopOut = &err,
  });
  try {
    return server.Serve(in, out) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // Each message is guarded; this is the last resort if even the answer
    // to a failed one could not be made.
    err << "kiv-mcp: out of memory\n";
    return 1;
  }
}

}  // namespace kiv::mcp
