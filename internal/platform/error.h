// Errors as values: a one-line message, optionally wrapping a cause.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kiv::platform {

struct Error {
  std::string message;
};

// A value or the error that prevented it.
template <class T>
struct ErrorOr {
  T value{};
  std::optional<Error> error;

  bool ok() const { return !error.has_value(); }
};

inline Error makeError(std::string message) { return Error{std::move(message)}; }

// The reason given wherever running out of memory (std::bad_alloc) is caught.
inline constexpr char kOutOfMemory[] = "out of memory";

}  // namespace kiv::platform
