// The one repair that both the reader and the writer make before they look
// at JSON text: every byte that is not valid UTF-8 becomes U+FFFD. Private
// to the package.
#pragma once

#include <string>
#include <string_view>

namespace kiv::json {

// The text with each byte that is not valid UTF-8 replaced by U+FFFD.
std::string replaceInvalidUTF8(std::string_view s);

}  // namespace kiv::json
