#include <csignal>
#include <string>
#include <vector>

#include "cmd/kiv/commands.h"

int main(int argc, char** argv) {
  // A closed pipe must surface as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  kiv::cli::FileDescriptorStream out(1);
  kiv::cli::FileDescriptorStream err(2);
  return kiv::cli::run(std::vector<std::string>(argv + 1, argv + argc), out, err);
}
