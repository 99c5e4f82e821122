// kiv-lsp: the language server over standard input and output.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "internal/lsp/program.h"
#include "internal/platform/arguments.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed peer is a failed write (status 1), not a signal
  kiv::platform::ByteReader in(0);
  // Validations may still be at work when serving ends: the process ends at
  // once, without running the destructors that would wait for them.
  return kiv::lsp::Run(kiv::platform::arguments(argc, argv), in, std::cout, std::cerr,
                       [](int status) { std::_Exit(status); });
}
