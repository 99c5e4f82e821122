// The arguments a process was started with, as the programs' Run functions
// take them.
#pragma once

#include <string>
#include <vector>

namespace kiv::platform {

// The arguments after the program name; none when even the name is missing
// (a process may be started with an empty argument vector).
inline std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace kiv::platform
