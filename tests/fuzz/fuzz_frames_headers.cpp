// The language server's framing: "Content-Length" header blocks both ways.
#include "tests/fuzz/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kiv::fuzz::serveBytes(data, size, kiv::jsonrpc::Framing::Headers);
}
