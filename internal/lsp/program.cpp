#include "internal/lsp/program.h"

#include <chrono>
#include <new>
#include <optional>

#include "internal/lsp/server.h"

namespace kiv::lsp {

int Run(const std::vector<std::string>& /*args*/, platform::ByteReader& in, std::ostream& out, std::ostream& err,
        const std::function<void(int status)>& end) {
  WorkspaceHost host;
  Logger logger(&err);
  Server server(host, logger);
  int status = 0;
  std::optional<platform::Error> failed;
  try {
    failed = server.Serve(in, out);
  } catch (const std::bad_alloc&) {
    // Each message is guarded; this is the last resort if even the answer
    // to a failed one could not be made.
    failed = platform::makeError(platform::kOutOfMemory);
  }
  if (failed) {
    logger.Event("server error", {{"error", failed->message}});
    status = 1;
  }
  server.FlushOutput(std::chrono::milliseconds(1000));
  logger.Flush(std::chrono::milliseconds(1000));
  if (end) end(status);
  return status;
}

}  // namespace kiv::lsp
