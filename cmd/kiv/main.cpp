// kiv: the command-line program.
#include <unistd.h>

#include <csignal>

#include "cmd/kiv/commands.h"
#include "internal/platform/arguments.h"
#include "internal/platform/memory.h"

int main(int argc, char** argv) {
  kiv::platform::useBatchHeap();
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not a silent end of the process
  kiv::cli::FileDescriptorStream out(1);
  kiv::cli::FileDescriptorStream err(2);
  // run flushes both streams; the memory of the run goes with the process
  // instead of being freed piece by piece.
  _exit(kiv::cli::run(kiv::platform::arguments(argc, argv), out, err));
}
