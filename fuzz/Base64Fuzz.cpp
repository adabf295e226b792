// The base64 decoder: any text either fails or decodes to 3 bytes for each 4 characters (less the
// padding), and those bytes encode to text that decodes back to them; the processor's vector
// kernel and the scalar reader give the same bytes or the same failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base64_vector.h"
#include "fuzz/FuzzCheck.h"
#include "platform/text.h"

namespace {

// Three bytes make 24 bits, cut from the top into four 6-bit indexes: "Man" is 77, 97, 110 and
// gives 19, 22, 5, 46, or "TWFu".
std::string Encode(const std::vector<std::uint8_t>& bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One byte fills a letter and two bits of the next, with zeros below: 0xFF gives "/w==".
  if (i + 1 == bytes.size()) {
    unsigned v = bytes[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace Vector = Tervane::Engine::Base64Vector;
  auto decoded = Tervane::Engine::Text::DecodeBase64(text);
  // The kernel choice outlives this call, so its name is kept and put back before any check can
  // end the run.
  const std::string kernel = Vector::Kernel();
  Vector::UseKernel("scalar");
  auto scalar = Tervane::Engine::Text::DecodeBase64(text);
  Vector::UseKernel(kernel.c_str());
  // The Ok() results are compared first, so a value or an error is read only when both sides have
  // one.
  Tervane::Fuzz::Check(decoded.Ok() == scalar.Ok() &&
                           (decoded ? decoded.Value() == scalar.Value() : decoded.Error().Text() == scalar.Error().Text()),
                       "the " + kernel + " kernel and the scalar reader differ");
  if (!decoded) return 0;
  std::size_t letters = 0, padding = 0;
  // White space counts as neither letter nor padding, since the decoder skips it.
  for (char c : text) {
    if (c == '=') ++padding;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') ++letters;
  }
  const auto& bytes = decoded.Value();
  Tervane::Fuzz::Check((letters + padding) % 4 == 0, "accepted a text that ends inside a group");
  // "TWE=" has 3 letters and 1 padding: 4 / 4 * 3 - 1 = 2 bytes.
  Tervane::Fuzz::Check(bytes.size() == (letters + padding) / 4 * 3 - padding,
                       "decoded " + std::to_string(bytes.size()) + " bytes from " + std::to_string(letters) +
                           " letters and " + std::to_string(padding) + " padding");
  // The bytes are compared and not the texts, as white space in the input is lost.
  auto again = Tervane::Engine::Text::DecodeBase64(Encode(bytes));
  Tervane::Fuzz::Check(again && again.Value() == bytes, "the bytes do not survive encoding and decoding again");
  return 0;
}
