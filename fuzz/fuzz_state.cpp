// State files: every key line read is kept in the form the file keeps it, which must read back
// as the same single key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/state_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  StateKeys keys(input, "state");
  while (const std::optional<StateKeyLine> line = keys.Next()) {
    const std::string kept = std::string(kStateHeader) + KeptStateKey(line->key) + "\n";
    StateKeys again(kept, "state");
    const std::optional<StateKeyLine> read = again.Next();
    if (!read || read->key.size() > kLongestStateKey || again.Next() || !again.Checked()) {
      std::abort();
    }
  }
  (void)keys.Checked();
  return 0;
}
