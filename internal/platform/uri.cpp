#include "internal/platform/uri.h"

#include <algorithm>

namespace kiv::platform {

namespace {

// Plain ASCII range checks, so the result never depends on the C locale.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts both cases and returns -1 for anything else, which percentDecode treats as a malformed
// escape; for example 'b' gives 11.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the byte as unsigned, so every byte from 0x80 up falls to the default branch and is
// escaped.
bool keptInFileURI(unsigned char c) {
  if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '$': case '&': case '+':
    case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

// A decoded byte can be anything, including '/' or NUL, so "x%2Fy" and "x/y" decode alike.
ErrorOr<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Fewer than three bytes from the '%' means a digit is missing: in "cut%4" the '%' has only
    // "4" after it. The error quotes at most three bytes from the '%', cut at the end of the
    // input.
    if (s.size() - i < 3 || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
      size_t end = std::min(s.size(), i + 3);
      return makeError("invalid URL escape \"" + std::string(s.substr(i, end - i)) + "\"");
    }
    // High digit times 16 plus the low digit: "%E2" gives 14*16+2 = 226 = 0xE2.
    out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
    // Together with the loop's ++i, this steps past both hex digits.
    i += 2;
  }
  return out;
}

ErrorOr<URI> parseURI(std::string_view text) {
  // The check covers the whole text, query and fragment included, before anything is split off.
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return makeError("invalid control character in URL");
  }
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = percentDecode(rest.substr(hash + 1));
    if (!fragment.ok()) return fragment.error();
    rest = rest.substr(0, hash);
  }
  URI uri;
  // Scheme: a letter, then letters, digits, "+", "-" or "."; up to the first ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A digit, '+', '-' or '.' cannot start a scheme, so the text stays a relative reference
      // with rest unchanged.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      // "://nothing" lands here: a ':' with no scheme before it.
      if (i == 0) return makeError("missing protocol scheme");
      uri.Scheme.assign(rest.substr(0, i));
      for (char& s : uri.Scheme) {
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
      }
      rest = rest.substr(i + 1);
    }
    // Any other byte, such as the '/' of "/plain/path", ends the scan with no scheme; so does text
    // with no ':' at all.
    break;
  }
  // The query is cut only after the scheme and the fragment, so a literal '?' in a path must
  // arrive escaped as %3F.
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  // "untitled:Untitled-1" or a bare "file:" becomes opaque, with Host and Path left empty.
  if (!uri.Scheme.empty() && (rest.empty() || rest.front() != '/')) {
    uri.Opaque = true;
    return uri;
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // Everything up to the last '@' is user info and is dropped.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    auto host = percentDecode(authority);
    if (!host.ok()) return host.error();
    uri.Host = std::move(host).value();
  }
  auto path = percentDecode(rest);
  if (!path.ok()) return path.error();
  uri.Path = std::move(path).value();
  return uri;
}

std::string fileURIFromPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + path.size());
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (keptInFileURI(u)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble, then low nibble: byte 0xE2 gives "%E2", and a space gives "%20".
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 0x0f]);
    }
  }
  return out;
}

}  // namespace kiv::platform
