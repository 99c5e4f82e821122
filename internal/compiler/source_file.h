// One source handed to the compiler: the path it is known by and its text.
#pragma once

#include <string>

namespace kiv::compiler {

struct SourceFile {
  std::string Path;
  std::string Text;
};

}  // namespace kiv::compiler
