// The program kiv-mcp: the MCP tool server over the standard streams.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/platform/byte_reader.h"

namespace kiv::mcp {

// Serves the messages of `in` with their answers on `out` (standard input
// and output in the program) until the end of input (status 0) or a fatal
// failure (status 1, said nowhere). `err` takes the debug log, on when
// KIV_MCP_DEBUG is "1", the line that says why the server stops at a
// message over the size limit, and "kiv-mcp: out of memory" when even the
// answer to a message that ran out of memory could not be made (status 1).
// No argument is read.
int Run(const std::vector<std::string>& args, platform::ByteReader& in, std::ostream& out, std::ostream& err);

}  // namespace kiv::mcp
