/*
 * Decodes, encodes, classifies and rewrites UTF-8 text. decodeRune is the shared step: validUTF8,
 * toLower, runeCount, quote, trimSpace and equalFold each walk a string with it, take ASCII bytes
 * directly where they can, and read a result of U+FFFD with width 1 as one invalid byte. Unicode
 * categories and case mappings come from utf8proc. The functions keep no state; trimSpace and cut
 * return views into their input, so those results live only as long as the caller's text.
 */
#include "internal/text/text.h"

#include <utf8proc.h>

namespace kiv::text {

namespace {

// Result for every rejected sequence: width 1 lets callers step past just the bad byte, and the
// pairing lets them tell it from a real U+FFFD, which decodes with width 3.
constexpr Decoded kInvalid{kReplacement, 1};

// Continuation bytes have the form 10xxxxxx, e.g. 0xA9 & 0xC0 = 0x80.
inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// General category of a code point as utf8proc classifies it.
inline utf8proc_category_t category(char32_t r) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(r));
}

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes the low `digits` hex digits of v, most significant first; e.g. v = 0x1B, digits = 2 takes
// shift 4 then 0 and appends "1b".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(v >> shift) & 0xF]);
}

// U+200B lies just past the 0x2000-0x200A range and so is not space.
bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Whether a code point prints as itself in quoted text: letters, marks,
// numbers, punctuation, symbols and the ASCII space; everything else
// (controls, other spaces, format characters, unassigned) is escaped.
bool isPrint(char32_t r) {
  // ASCII is decided without utf8proc: 0x20 to 0x7E print, controls and DEL do not.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (category(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Two code points match when equal, when they are ASCII letters differing only in case, or when
// utf8proc gives them the same lower case or the same upper case. The upper-case test catches
// pairs whose lower cases differ, such as U+03C2 and U+03A3, which both map up to U+03A3.
bool runesEqualFold(char32_t a, char32_t b) {
  if (a == b) return true;
  // Only A-Z are folded, so '[' and '{', which also differ by 0x20, stay unequal.
  if (a < 0x80 && b < 0x80) {
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    return a == b;
  }
  auto ia = static_cast<utf8proc_int32_t>(a);
  auto ib = static_cast<utf8proc_int32_t>(b);
  return utf8proc_tolower(ia) == utf8proc_tolower(ib) || utf8proc_toupper(ia) == utf8proc_toupper(ib);
}

}  // namespace

Decoded decodeRune(std::string_view s, size_t offset) {
  // An offset at or past the end gives the invalid result instead of reading memory.
  if (offset >= s.size()) return kInvalid;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + offset;
  size_t n = s.size() - offset;
  unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1};
  if (c0 < 0xC2) return kInvalid;  // continuation byte or overlong two-byte lead
  // Two-byte form: 5 payload bits from the lead and 6 from the next byte; C3 A9 gives (3 << 6) |
  // 0x29 = 0xE9.
  if (c0 < 0xE0) {
    if (n < 2 || !isContinuation(p[1])) return kInvalid;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (c0 < 0xF0) {
    if (n < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return kInvalid;
    // E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC. A value below 0x800 would fit in two
    // bytes, so it is overlong.
    char32_t r = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return kInvalid;
    return {r, 3};
  }
  // Only leads F0 to F4 reach here; the range check then rejects F0 with a payload under 0x10000
  // and F4 with one above 0x10FFFF.
  if (c0 < 0xF5) {
    if (n < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return kInvalid;
    char32_t r = ((c0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (r < 0x10000 || r > 0x10FFFF) return kInvalid;
    return {r, 4};
  }
  return kInvalid;
}

// Surrogates and values above U+10FFFF become U+FFFD before the length is chosen, so they always
// take three bytes. E.g. 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return;
  }
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kReplacement;
  if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Fails at the first byte decodeRune rejects; an encoded U+FFFD decodes with width 3 and passes.
bool validUTF8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      // Tests the high bits of eight bytes with one mask; any byte at or above 0x80 leaves the
      // fast loop to be decoded at its own offset, and fewer than eight remaining bytes go to the
      // byte loop.
      __builtin_memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decodeRune(s, i);
    if (d.rune == kReplacement && d.width == 1) return false;
    i += static_cast<size_t>(d.width);
  }
  return true;
}

// Non-ASCII takes utf8proc's one-to-one lower-case mapping, so each invalid byte becomes the
// three-byte U+FFFD and the output can be longer than the input.
std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      ++i;
      continue;
    }
    const Decoded d = decodeRune(s, i);
    appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    i += static_cast<size_t>(d.width);
  }
  return out;
}

size_t runeCount(std::string_view s) {
  size_t count = 0;
  // count grows once per step, whether the step is an ASCII byte, a whole valid sequence or one
  // invalid byte; e.g. "a\xC3\xA9\xFF" counts 3.
  for (size_t i = 0; i < s.size(); ++count) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += static_cast<size_t>(decodeRune(s, i).width);
    }
  }
  return count;
}

bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  // Values beyond U+10FFFF are refused before the category lookup.
  if (r > 0x10FFFF) return false;
  switch (category(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool isDecimalDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  if (r > 0x10FFFF) return false;
  return category(r) == UTF8PROC_CATEGORY_ND;
}

// One pass: printable ASCII is copied with '"' and '\\' escaped; everything else is decoded and
// either copied as its original bytes or written as an escape.
std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    Decoded d = decodeRune(s, i);
    // An invalid byte is shown by its own value and only it is consumed, so a truncated F0 9F 98
    // becomes \xf0\x9f\x98.
    if (d.width == 1 && d.rune == kReplacement) {
      out += "\\x";
      appendHex(out, c, 2);
      ++i;
      continue;
    }
    char32_t r = d.rune;
    // ASCII that reaches this point is always a control or DEL, since printable ASCII was handled
    // above; printable non-ASCII is copied from the input, not re-encoded.
    if (r >= 0x80 && isPrint(r)) {
      out.append(s.substr(i, static_cast<size_t>(d.width)));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    i += static_cast<size_t>(d.width);
  }
  out.push_back('"');
  return out;
}

// Copies the text between control bytes as runs; bytes from 0x80 up count as ordinary, so UTF-8
// and invalid bytes alike pass unchanged.
void appendControlEscapes(std::string& out, std::string_view s) {
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    // Flushes the ordinary bytes before this control; the append after the loop flushes the tail,
    // or all of s when it has no controls.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\x";
        appendHex(out, c, 2);
    }
  }
  out.append(s.data() + run, s.size() - run);
}

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendControlEscapes(out, s);
  return out;
}

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    Decoded d = decodeRune(s, start);
    // Trimming stops at the first invalid byte, which is kept.
    if (d.width == 1 && d.rune == kReplacement) break;
    if (!isSpaceRune(d.rune)) break;
    start += static_cast<size_t>(d.width);
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t k = end - 1;
    // Backs up over at most three continuation bytes, never below start; for " \xC3\xA9" with end
    // 3, k stops at the C3 lead at index 1.
    size_t limit = end >= start + 4 ? end - 4 : start;
    while (k > limit && isContinuation(static_cast<unsigned char>(s[k]))) --k;
    Decoded d = decodeRune(s, k);
    if (k + static_cast<size_t>(d.width) != end) break;  // the last byte is not a whole valid sequence
    if (d.width == 1 && d.rune == kReplacement) break;
    if (!isSpaceRune(d.rune)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

// Compares code point by code point, so byte lengths may differ: 'k' matches the three-byte Kelvin
// sign. Both strings must run out together, so a proper prefix is unequal.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb) {
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return false;
      }
      ++i;
      ++j;
      continue;
    }
    Decoded da = decodeRune(a, i);
    Decoded db = decodeRune(b, j);
    if (!runesEqualFold(da.rune, db.rune)) return false;
    i += static_cast<size_t>(da.width);
    j += static_cast<size_t>(db.width);
  }
  return i == a.size() && j == b.size();
}

// Reserves n-1 separators plus all parts, e.g. {"a","b","c"} with ", " reserves 2*2 + 3 = 7; the
// early return for no parts keeps parts.size() - 1 from wrapping.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  if (parts.empty()) return out;
  size_t total = sep.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}


// Both halves are views into s. An empty sep is found at 0, giving an empty before, all of s as
// after and found true.
CutResult cut(std::string_view s, std::string_view sep) {
  size_t pos = s.find(sep);
  if (pos == std::string_view::npos) return CutResult{s, std::string_view(), false};
  return CutResult{s.substr(0, pos), s.substr(pos + sep.size()), true};
}

}  // namespace kiv::text
