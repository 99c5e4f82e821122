// The program kiv-lsp: the language server over the standard streams.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/platform/byte_reader.h"

namespace kiv::lsp {

// Serves the messages of `in` with answers and notifications on `out`
// (standard input and output in the program) and the event log on `err`,
// until the end of input (status 0) or a fatal failure (status 1, logged as
// "server error"). No argument is read.
//
// Both streams are flushed, waiting at most a second for a message or line
// being written, and then `end` is called with the status while validations
// may still be at work: the program ends the process there, at once. Without
// `end`, Run waits for the validations and returns the status.
int Run(const std::vector<std::string>& args, platform::ByteReader& in, std::ostream& out, std::ostream& err,
        const std::function<void(int status)>& end = {});

}  // namespace kiv::lsp
