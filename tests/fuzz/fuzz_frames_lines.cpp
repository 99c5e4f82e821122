// The MCP server's framing: one JSON object a line or a header block in,
// one line out.
#include "tests/fuzz/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kiv::fuzz::serveBytes(data, size, kiv::jsonrpc::Framing::Lines);
}
