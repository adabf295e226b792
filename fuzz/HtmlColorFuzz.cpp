// The HTML-colour reader: any text gives nothing or a colour whose channels are in [0, 1], and
// reading never depends on anything but the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto colour = Tervane::Engine::Html::ReadColor(text);
  if (!colour) return 0;
  for (float channel : {colour->r, colour->g, colour->b, colour->a})
    Tervane::Fuzz::Check(channel >= 0 && channel <= 1, "a channel outside [0, 1] from " + std::string(text));
  auto again = Tervane::Engine::Html::ReadColor(text);
  Tervane::Fuzz::Check(again && *again == *colour, "the same text read twice gave two colours");
  return 0;
}
