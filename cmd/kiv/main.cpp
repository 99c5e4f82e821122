#include <csignal>
#include <string>
#include <vector>

#include "cmd/kiv/commands.h"

int main(int argc, char** argv) {
  // A closed pipe must surface as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  kiv::cli::FileDescriptorStream out(1);
  kiv::cli::FileDescriptorStream err(2);
  // argc can be 0 when the program is started with an empty argument vector.
  return kiv::cli::guardMemory(
      [&] { return kiv::cli::run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), out, err); }, out,
      err);
}
