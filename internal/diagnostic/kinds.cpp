/*
 * Builds one constant table of every diagnostic kind from `kinds.def` and fills message templates.
 * An entry added with `KIV_DIAGNOSTIC_ALSO` takes its code and level from the kind it names,
 * through constants generated in `codeOf`. A compile-time check makes each entry's `Id` equal its
 * index, so `infoOf` can index the table directly. `messageOf` replaces each `"{}"` in the
 * template with the next argument, from left to right.
 */
#include "internal/diagnostic/kinds.h"

#include <array>

namespace kiv::diagnostic {
namespace {

// The code and level of each kind that has its own code, for the messages
// that share it.
namespace codeOf {
#define KIV_DIAGNOSTIC(kind, code, level, message) \
  inline constexpr std::string_view kind##Code = code; \
  inline constexpr Level kind##Level = Level::level;
#define KIV_DIAGNOSTIC_ALSO(kind, shared, message)
#include "internal/diagnostic/kinds.def"
#undef KIV_DIAGNOSTIC
#undef KIV_DIAGNOSTIC_ALSO
}  // namespace codeOf

// The order of the entries is the order in `kinds.def`, which is also the order of the `Kind`
// enumerators; `inOrder` depends on this.
constexpr KindInfo kTable[] = {
#define KIV_DIAGNOSTIC(kind, code, level, message) {Kind::kind, #kind, code, Level::level, message},
#define KIV_DIAGNOSTIC_ALSO(kind, shared, message) \
  {Kind::kind, #kind, codeOf::shared##Code, codeOf::shared##Level, message},
#include "internal/diagnostic/kinds.def"
#undef KIV_DIAGNOSTIC
#undef KIV_DIAGNOSTIC_ALSO
};

constexpr bool inOrder() {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<size_t>(kTable[i].Id) != i) return false;
  }
  return true;
}
static_assert(inOrder());

}  // namespace

std::span<const KindInfo> kinds() { return kTable; }

const KindInfo& infoOf(Kind kind) { return kTable[static_cast<size_t>(kind)]; }

std::string_view levelWord(Level level) { return level == Level::Error ? "error" : "warning"; }

std::string messageOf(Kind kind, std::initializer_list<std::string_view> args) {
  const std::string_view format = infoOf(kind).Message;
  if (args.size() == 0) return std::string(format);
  std::string out;
  // The reserved length is the template plus all arguments. It can only overestimate, since each
  // `"{}"` that is filled is dropped from the output.
  size_t length = format.size();
  for (const std::string_view a : args) length += a.size();
  out.reserve(length);
  auto next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const size_t hole = format.find("{}", i);
    // Filling stops when no `"{}"` is left or when the arguments run out; the rest of the
    // template, with any unfilled `"{}"`, is appended as it is. For example, `"duplicate {} {};
    // first declared at {}"` with only `{"shape"}` keeps its last two holes.
    if (hole == std::string_view::npos || next == args.end()) break;
    out.append(format.substr(i, hole - i));
    out.append(*next++);
    // The search goes on in `format`, not in `out`, so an argument that itself contains `"{}"` is
    // never filled again.
    i = hole + 2;
  }
  out.append(format.substr(i));
  return out;
}

}  // namespace kiv::diagnostic
