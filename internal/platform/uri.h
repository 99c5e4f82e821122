// URIs as the language server meets them: parsing into scheme, host and
// decoded path, and writing the "file" URI of an absolute path.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace kiv::platform {

struct URI {
  std::string Scheme;  // lower case; empty for a relative reference
  std::string Host;    // decoded authority without user info; empty when absent
  std::string Path;    // percent escapes undone
  bool Opaque = false; // "scheme:rest" without a leading "/": Path stays empty
};

// Parses a URI reference. Fails on ASCII control characters, a scheme that
// is empty before ":", and malformed percent escapes. The query and the
// fragment are split off and not kept.
ErrorOr<URI> parseURI(std::string_view text);

// "file://" and the path with every byte other than ASCII letters, digits
// and - . _ ~ $ & + , / : ; = @ written as %XX (upper-case hex digits).
std::string fileURIFromPath(std::string_view path);

// Undoes %XX escapes; a "%" not followed by two hex digits is an error.
ErrorOr<std::string> percentDecode(std::string_view s);

}  // namespace kiv::platform
