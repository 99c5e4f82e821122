// The registry of diagnostics (kinds.def): every code once, with its level
// and message. A reporting site names a `Kind` and passes the position, the
// node and the texts that fill the message's "{}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kiv::diagnostic {

enum class Level : uint8_t { Error, Warning };

enum class Kind : uint16_t {
#define KIV_DIAGNOSTIC(kind, code, level, message) kind,
#define KIV_DIAGNOSTIC_ALSO(kind, base, message) kind,
#include "internal/diagnostic/kinds.def"
#undef KIV_DIAGNOSTIC
#undef KIV_DIAGNOSTIC_ALSO
};

struct KindInfo {
  Kind Id;
  std::string_view Name;  // the kind's name, as the registry spells it
  std::string_view Code;
  Level Severity;
  std::string_view Message;  // "{}" stand for the reporting site's texts
};

// Every kind, in the registry's order (a kind's place is its value).
std::span<const KindInfo> kinds();
const KindInfo& infoOf(Kind kind);
// "error" or "warning".
std::string_view levelWord(Level level);
// The kind's message with each "{}" filled, in order, by one of `args` (a
// "{}" beyond the texts given stays as it is).
std::string messageOf(Kind kind, std::initializer_list<std::string_view> args);

}  // namespace kiv::diagnostic
