// Parses arbitrary bytes as JSON; what parses must be the tree that
// nlohmann's own reader builds from the same (valid UTF-8) text, where that
// reader takes it (it refuses lone surrogate escapes and numbers beyond a
// double), must dump in both forms, the dumps must parse back, the text must
// settle after one round (a first round may change it: -0 reads back as the
// integer 0), and reading a record from it must not fail in any way other
// than an error value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/text/text.h"
#include "tests/support/json_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = kiv::json::parse(input);
  if (!parsed.ok()) {
    if (parsed.error().message.empty()) std::abort();
    return 0;
  }
  if (kiv::text::validUTF8(input)) {
    try {
      if (parsed.value() != kiv::test::nlohmannReading(input)) std::abort();
    } catch (const nlohmann::json::out_of_range& e) {
      if (e.id != 406) throw;  // nlohmann refuses a number beyond a double
    } catch (const nlohmann::json::parse_error& e) {
      // ... and a lone surrogate escape
      if (std::string_view(e.what()).find("surrogate U+D") == std::string_view::npos) throw;
    }
  }
  std::string compact = kiv::json::dump(parsed.value(), false);
  std::string indented = kiv::json::dump(parsed.value(), true);
  auto again = kiv::json::parse(compact);
  if (!again.ok()) std::abort();
  std::string second = kiv::json::dump(again.value(), false);
  auto third = kiv::json::parse(second);
  if (!third.ok() || kiv::json::dump(third.value(), false) != second) std::abort();
  auto fromIndented = kiv::json::parse(indented);
  if (!fromIndented.ok()) std::abort();

  // The raw form of the input re-emits to text that parses as well.
  kiv::json::Writer raw;
  raw.raw(input);
  if (!kiv::json::parse(raw.str()).ok()) std::abort();

  kiv::json::ObjectReader reader(parsed.value(), "Fuzz");
  std::string name;
  int64_t count = 0;
  int small = 0;
  bool flag = false;
  double ratio = 0;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> maybe;
  reader.read("name", name);
  reader.read("count", count);
  reader.read("small", small);
  reader.read("flag", flag);
  reader.read("ratio", ratio);
  reader.read("tags", tags);
  reader.read("maybe", maybe);
  if (const auto* sub = reader.object("params")) {
    kiv::json::ObjectReader inner(*sub, "Params");
    inner.read("name", name);
    if (inner.error()) reader.fail(*inner.error());
  }
  reader.array("items");
  // The text of a member as written (how request ids are echoed) is itself
  // JSON text.
  if (parsed.value().is_object()) {
    const auto id = kiv::json::rawMemberText(input, "id");
    if (id && !kiv::json::parse(*id).ok()) std::abort();
  }
  return 0;
}
