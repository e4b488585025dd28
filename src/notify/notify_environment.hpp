// The environment of a -notify command: the process's own, less what may hold a secret, plus
// the variables that describe the record. The record itself goes on the command's standard
// input; these are for a command that needs only a field or two.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// A variable that describes the record: GHFEED_RUN, GHFEED_TITLE, ...
struct RecordVariable {
  std::string_view name;
  std::string_view value;
};

// The longest value of a record variable, in bytes.
inline constexpr std::size_t kMaxRecordValueBytes = 4096;

// `inherited` ("NAME=VALUE" as in environ) without GHFEED_PROXY, without any variable whose
// value holds a password (an address with "user:password@", or one of `passwords`, the ones
// this run was given), and without the names of `record`; then `record`, each value with its
// NUL bytes dropped and cut to at most kMaxRecordValueBytes, never inside a UTF-8 sequence.
[[nodiscard]] std::vector<std::string>
NotifyEnvironment(std::span<const std::string_view> inherited,
                  std::span<const std::string_view> passwords,
                  std::span<const RecordVariable> record);

// `value` without NUL bytes, cut to at most `limit` bytes without splitting a UTF-8 sequence.
[[nodiscard]] std::string CutVariableValue(std::string_view value, std::size_t limit);

// Whether `text` holds an address with a password in it: "SCHEME://USER:PASSWORD@HOST...".
[[nodiscard]] bool HoldsAddressPassword(std::string_view text);

// The password of the first address in `text` that has one, as written; empty for none.
[[nodiscard]] std::string_view AddressPassword(std::string_view text);
