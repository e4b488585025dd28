// The one error type and the one result type of the system. An error carries the exact text the
// user sees; code that receives one passes it on unchanged and never looks inside it.
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  std::string message;
};

template <class T> using Result = std::expected<T, Error>;

// Success or an error, for operations that give nothing else.
using Status = std::expected<void, Error>;

// Shorthand for returning an error: `return Fail("...");`
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}
