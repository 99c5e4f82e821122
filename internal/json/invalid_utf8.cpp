/*
 * Copies the text unchanged except where decodeRune reports a one-byte replacement, which becomes
 * the encoded U+FFFD; a real U+FFFD has width 3, so it stays.
 */
#include "internal/json/invalid_utf8.h"

#include "internal/text/text.h"

namespace kiv::json {

std::string replaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    text::Decoded d = text::decodeRune(s, i);
    if (d.width == 1 && d.rune == text::kReplacement) {
      // run is the first byte not yet copied; bytes are appended in whole runs between bad bytes.
      out.append(s.data() + run, i - run);
      out.append("\xEF\xBF\xBD", 3);
      ++i;
      run = i;
      continue;
    }
    i += static_cast<size_t>(d.width);
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

}  // namespace kiv::json
