#include "internal/lexer/lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "internal/text/text.h"

namespace kiv::lexer {

namespace {

// Byte classes of the ASCII range; every byte >= 0x80 is Other and goes
// through UTF-8 decoding.
enum ByteClass : uint8_t {
  Other = 0,   // an unexpected character unless decoded as a letter or digit
  Space,       // blank, tab
  CR,          // carriage return
  LF,          // line feed
  Hash,        // "#"
  Slash,       // "/"
  Punct,       // "{", "}", ":", "<", ">"
  Equals,      // "="
  Minus,       // "-"
  WordStart,   // ASCII letter, digit, "_"
  Dot,         // "."
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  t[' '] = Space;
  t['\t'] = Space;
  t['\r'] = CR;
  t['\n'] = LF;
  t['#'] = Hash;
  t['/'] = Slash;
  t['{'] = Punct;
  t['}'] = Punct;
  t[':'] = Punct;
  t['<'] = Punct;
  t['>'] = Punct;
  t['='] = Equals;
  t['-'] = Minus;
  t['_'] = WordStart;
  t['.'] = Dot;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = WordStart;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = WordStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = WordStart;
  return t;
}

constexpr std::array<uint8_t, 256> kClass = makeClasses();

// ASCII bytes that continue a word: letters, digits, "_" and ".".
constexpr bool asciiIdentPart(unsigned char c) { return kClass[c] == WordStart || kClass[c] == Dot; }

constexpr std::array<bool, 256> makeAsciiIdentPart() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = asciiIdentPart(static_cast<unsigned char>(c));
  return t;
}

// Bytes that continue a word without decoding (ASCII only; every byte
// >= 0x80 is false here and goes through UTF-8 decoding).
constexpr std::array<bool, 256> kAsciiIdentPart = makeAsciiIdentPart();

bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

Kind punctKind(char c) {
  switch (c) {
    case '{': return Kind::LBrace;
    case '}': return Kind::RBrace;
    case ':': return Kind::Colon;
    case '<': return Kind::Less;
    default: return Kind::Greater;
  }
}

class Lexer {
 public:
  Lexer(Tokens& out, diagnostic::Bag& bag, uint32_t file, std::string_view src)
      : out_(out), tokens_(out.List), bag_(bag), file_(file), src_(src.substr(0, std::min(src.size(), kMaxSourceBytes))) {
    out_.Source = src_;
    out_.File = file;
    out_.Path = std::string(bag.fileName(file));
    tokens_.clear();
    // Typical model text has a token every five to eight bytes; the estimate
    // keeps the number of reallocations small without reserving far too much
    // (capped, so a huge text grows its list instead of reserving gigabytes).
    if (tokens_.capacity() < src_.size() / 6 + 16) reserveTokens(std::min<size_t>(src_.size() / 6 + 16, size_t{1} << 22));
  }

  void run() {
    const size_t n = src_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
    while (off_ < n) {
      const unsigned char c = bytes[off_];
      switch (kClass[c]) {
        case CR:
          ++off_;
          break;
        case LF:
          emit(Kind::Newline, off_, 1);
          ++off_;
          ++line_;
          col_ = 1;
          break;
        case Space: {
          const size_t run = off_;
          do {
            ++off_;
          } while (off_ < n && kClass[bytes[off_]] == Space);
          col_ += static_cast<uint32_t>(off_ - run);
          break;
        }
        case Hash:
          comment();
          break;
        case Slash:
          if (off_ + 1 < n && bytes[off_ + 1] == '/') {
            comment();
          } else {
            unexpected(c, 1);
          }
          break;
        case Punct:
          emit(punctKind(static_cast<char>(c)), off_, 1);
          ++off_;
          ++col_;
          break;
        case Equals:
          if (off_ + 1 < n && bytes[off_ + 1] == '>') {
            emit(Kind::Arrow, off_, 2);
            off_ += 2;
            col_ += 2;
          } else {
            unexpected(c, 1);
          }
          break;
        case Minus:
          if (off_ + 1 < n && isAsciiDigit(bytes[off_ + 1])) {
            word(1);
          } else {
            unexpected(c, 1);
          }
          break;
        case WordStart:
          word(0);
          break;
        default:
          if (c < 0x80) {
            unexpected(c, 1);
          } else {
            const text::Decoded d = text::decodeRune(src_, off_);
            if (isIdentStart(d.rune) || text::isDecimalDigit(d.rune)) {
              word(0);
            } else {
              unexpected(d.rune, d.width);
            }
          }
          break;
      }
    }
    emit(Kind::Eof, off_, 0);
  }

 private:
  // Reserves room for `n` tokens. A large token list is tens of megabytes of
  // fresh memory; on Linux it is marked for transparent huge pages, which
  // cuts the page faults of first touch by a factor of several hundred.
  void reserveTokens(size_t n) {
    tokens_.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const size_t bytes = tokens_.capacity() * sizeof(Token);
    if (bytes >= 2 * kHuge) {
      const auto begin = reinterpret_cast<uintptr_t>(tokens_.data());
      const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
      const uintptr_t last = (begin + bytes) & ~(kHuge - 1);
      if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
    }
#endif
  }

  void emit(Kind kind, size_t start, size_t len) {
    if (tokens_.size() == tokens_.capacity()) reserveTokens(tokens_.capacity() * 2);
    Token& t = tokens_.emplace_back();
    t.Offset = static_cast<uint32_t>(start);
    t.Line = line_;
    t.Column = col_;
    t.set(kind, static_cast<uint32_t>(len));
  }

  // A comment from the current offset to (not including) the next line feed
  // or the end of the text; every code point of it counts one column.
  void comment() {
    const size_t n = src_.size();
    const void* nl = std::memchr(src_.data() + off_, '\n', n - off_);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - src_.data()) : n;
    col_ += static_cast<uint32_t>(countRunes(off_, end));
    off_ = end;
  }

  // Code points in [from, to), an invalid byte counting one. A multi-byte
  // sequence never contains a line feed, so decoding inside the whole text
  // stops at a line feed exactly as a sequence cut there would.
  size_t countRunes(size_t from, size_t to) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
    size_t i = from;
    // Eight bytes at a time while they are all ASCII.
    while (i + 8 <= to) {
      uint64_t chunk;
      std::memcpy(&chunk, bytes + i, 8);
      if (chunk & 0x8080808080808080ull) break;
      i += 8;
    }
    size_t runes = i - from;
    while (i < to) {
      if (bytes[i] < 0x80) {
        ++i;
      } else {
        i += static_cast<size_t>(text::decodeRune(src_, i).width);
      }
      ++runes;
    }
    return runes;
  }

  // A word starting at the current offset; `prefix` bytes (the "-" of a
  // negative number) are taken before the first code point of the word,
  // which the caller has checked (it continues a word as well). A word
  // longer than a token can hold is cut into tokens of the longest length.
  void word(size_t prefix) {
    const size_t n = src_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
    const size_t start = off_;
    size_t i = off_ + prefix;
    uint32_t runes = static_cast<uint32_t>(prefix);
    for (;;) {
      const size_t run = i;
      while (i < n && kAsciiIdentPart[bytes[i]]) ++i;
      runes += static_cast<uint32_t>(i - run);
      if (i >= n || bytes[i] < 0x80) break;
      const text::Decoded d = text::decodeRune(src_, i);
      if (!isIdentPart(d.rune)) break;
      i += static_cast<size_t>(d.width);
      ++runes;
    }
    if (i - start <= Token::kMaxLength) {
      emit(Kind::Ident, start, i - start);
    } else {
      longWord(start, i);
    }
    col_ += runes;
    off_ = i;
  }

  void longWord(size_t start, size_t end) {
    uint32_t col = col_;
    while (start < end) {
      size_t len = std::min<size_t>(end - start, Token::kMaxLength);
      // Cut on a code point boundary.
      while (start + len < end && (static_cast<unsigned char>(src_[start + len]) & 0xC0) == 0x80) --len;
      const uint32_t saved = col_;
      col_ = col;
      emit(Kind::Ident, start, len);
      col_ = saved;
      col += static_cast<uint32_t>(countRunes(start, start + len));
      start += len;
    }
  }

  void unexpected(char32_t rune, int width) {
    std::string character;
    text::appendRune(character, rune);
    bag_.Report(diagnostic::Kind::LexUnexpectedChar, diagnostic::Pos{file_, line_, col_}, {}, {character});
    off_ += static_cast<size_t>(width);
    ++col_;
  }

  Tokens& out_;
  std::vector<Token>& tokens_;
  diagnostic::Bag& bag_;
  uint32_t file_;
  std::string_view src_;
  size_t off_ = 0;
  uint32_t line_ = 1;
  uint32_t col_ = 1;
};

}  // namespace

bool isIdentStart(char32_t r) {
  if (r < 0x80) return kClass[r] == WordStart && !(r >= '0' && r <= '9');
  return text::isLetter(r);
}

bool isIdentPart(char32_t r) {
  if (r < 0x80) return asciiIdentPart(static_cast<unsigned char>(r));
  return text::isLetter(r) || text::isDecimalDigit(r);
}

void LexInto(Tokens& out, diagnostic::Bag& bag, uint32_t fileId, std::string_view source) {
  Lexer(out, bag, fileId, source).run();
}

LexResult Lex(std::string_view file, std::string_view source) {
  LexResult result;
  diagnostic::Bag bag;
  const uint32_t id = bag.addFile(file);
  LexInto(result.Tokens, bag, id, source);
  result.Tokens.Path = std::string(file);
  result.Diagnostics = bag.Take();
  return result;
}

}  // namespace kiv::lexer
