#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>

#include "internal/lsp/server.h"

namespace kiv::lsp {

void RunProgram() {
  // A peer that closes its end makes writes fail with an error (status 1)
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  static WorkspaceHost host;
  static Logger logger(&std::cerr);
  static Server server(host, logger);
  platform::ByteReader in(0);
  int status = 0;
  std::optional<platform::Error> err;
  try {
    err = server.Serve(in, std::cout);
  } catch (const std::bad_alloc&) {
    // Each message is guarded; this is the last resort if even the answer
    // to a failed one could not be made.
    err = platform::makeError(platform::kOutOfMemory);
  }
  if (err) {
    logger.Event("server error", {{"error", err->message}});
    status = 1;
  }
  // Validation threads may still be at work: flush what was written and end
  // at once, without running destructors that would wait for them.
  server.FlushOutput(std::chrono::milliseconds(1000));
  logger.Flush(std::chrono::milliseconds(1000));
  std::_Exit(status);
}

}  // namespace kiv::lsp
