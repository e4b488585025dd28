#include "notify/notify_environment.hpp"

#include <algorithm>
#include <optional>

#include "base/ascii.hpp"

namespace {

constexpr std::string_view kProxyVariable = "GHFEED_PROXY";

std::string_view nameOf(std::string_view variable) {
  return variable.substr(0, std::min(variable.find('='), variable.size()));
}

std::string_view valueOf(std::string_view variable) {
  const std::size_t equals = variable.find('=');
  return equals == std::string_view::npos ? std::string_view() : variable.substr(equals + 1);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool isSchemeChar(char c) { return IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

// The password of the first address in `text` whose user-info has a ":" (the password may be
// empty), as written.
std::optional<std::string_view> findAddressPassword(std::string_view text) {
  for (std::size_t at = text.find("://"); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    if (at == 0 || !isSchemeChar(text[at - 1])) {
      continue;
    }
    const std::string_view rest = text.substr(at + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t user_end = authority.rfind('@');
    if (user_end == std::string_view::npos) {
      continue;
    }
    const std::string_view user_info = authority.substr(0, user_end);
    if (const std::size_t colon = user_info.find(':'); colon != std::string_view::npos) {
      return user_info.substr(colon + 1);
    }
  }
  return std::nullopt;
}

bool keptFrom(std::string_view variable, std::span<const std::string_view> passwords,
              std::span<const RecordVariable> record) {
  const std::string_view name = nameOf(variable);
  if (name == kProxyVariable) {
    return false;
  }
  if (std::ranges::any_of(record, [name](const RecordVariable &v) { return v.name == name; })) {
    return false;
  }
  const std::string_view value = valueOf(variable);
  if (HoldsAddressPassword(value)) {
    return false;
  }
  return std::ranges::none_of(passwords, [value](std::string_view password) {
    return !password.empty() && value.find(password) != std::string_view::npos;
  });
}

} // namespace

std::string_view AddressPassword(std::string_view text) {
  return findAddressPassword(text).value_or(std::string_view());
}

bool HoldsAddressPassword(std::string_view text) { return findAddressPassword(text).has_value(); }

std::string CutVariableValue(std::string_view value, std::size_t limit) {
  std::string kept;
  kept.reserve(std::min(value.size(), limit));
  for (char c : value) {
    if (c != '\0') {
      kept += c;
    }
  }
  if (kept.size() > limit) {
    std::size_t cut = limit;
    // Back to the first byte of the sequence the limit falls in; at most three steps.
    while (cut > 0 && limit - cut < 3 && isContinuationByte(kept[cut])) {
      --cut;
    }
    kept.resize(cut);
  }
  return kept;
}

std::vector<std::string> NotifyEnvironment(std::span<const std::string_view> inherited,
                                           std::span<const std::string_view> passwords,
                                           std::span<const RecordVariable> record) {
  std::vector<std::string> environment;
  environment.reserve(inherited.size() + record.size());
  for (std::string_view variable : inherited) {
    if (keptFrom(variable, passwords, record)) {
      environment.emplace_back(variable);
    }
  }
  for (const RecordVariable &variable : record) {
    environment.push_back(std::string(variable.name) + "=" +
                          CutVariableValue(variable.value, kMaxRecordValueBytes));
  }
  return environment;
}
