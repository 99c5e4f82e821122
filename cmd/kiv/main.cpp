#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cmd/kiv/commands.h"
#include "internal/platform/memory.h"

int main(int argc, char** argv) {
  kiv::platform::useBatchHeap();
  // A closed pipe must surface as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  kiv::cli::FileDescriptorStream out(1);
  kiv::cli::FileDescriptorStream err(2);
  // argc can be 0 when the program is started with an empty argument vector.
  const int status = kiv::cli::guardMemory(
      [&] { return kiv::cli::run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), out, err); }, out,
      err);
  // Both streams are flushed; the memory of the run goes with the process
  // instead of being freed piece by piece.
  _exit(status);
}
