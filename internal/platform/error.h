// Errors as values: a one-line message, optionally wrapping a cause.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kiv::platform {

struct Error {
  std::string message;
};

// The result of an operation that can fail: either the value it produced or
// the error that prevented it, never both. A result must be looked at (the
// compiler warns when one is dropped): ok() tells which of the two it holds,
// and asking for the other one is a programming error, caught by an
// assertion in debug builds and by the variant's own check otherwise.
//
// Both alternatives convert implicitly, so a function returning ErrorOr<T>
// ends with `return value;` or `return makeError("...");`.
template <class T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(const T& value) : held_(std::in_place_index<0>, value) {}
  ErrorOr(T&& value) : held_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return held_.index() == 0; }

  const T& value() const& {
    assert(ok());
    return std::get<0>(held_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(held_);
  }
  // Moves the value out of a result that is not kept.
  T value() && {
    assert(ok());
    return std::get<0>(std::move(held_));
  }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(held_);
  }

 private:
  std::variant<T, Error> held_;
};

inline Error makeError(std::string message) { return Error{std::move(message)}; }

// The reason given wherever running out of memory (std::bad_alloc) is caught.
inline constexpr char kOutOfMemory[] = "out of memory";

}  // namespace kiv::platform
