// Runs a program's Run over one input held in memory and gathers its exit
// status and both output streams, for the tests of the servers' programs.
#pragma once

#include <sstream>
#include <string>

#include "internal/platform/byte_reader.h"

namespace kiv::test {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// `run` is called as run(reader, out, err) and returns the exit status.
template <class RunFunction>
Ran runProgram(const std::string& input, RunFunction run) {
  std::istringstream in(input);
  platform::ByteReader reader(in);
  std::ostringstream out, err;
  const int status = run(reader, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace kiv::test
