/*
 * Turns an HTML color text into a Color with channels from 0 to 1, or into nothing when it can't
 * be read. A leading '#' commits the text to the hexadecimal form, with 3, 4, 6 or 8 digits; other
 * text is looked up in a fixed name table without regard to case. Both ways end in FromBytes,
 * which scales bytes to floats.
 */
#include <array>
#include <cstdint>

#include "platform/engine.h"
#include "platform/text.h"

namespace Tervane::Engine::Html {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Named {
  std::string_view name;
  std::uint32_t rgba;
};

// Packed with red in the top byte and alpha in the lowest, so "orange", 0xFFA500FF, unpacks to
// 255, 165, 0, 255.
constexpr std::array<Named, 21> Names{{
    {"black", 0x000000FF},   {"white", 0xFFFFFFFF},  {"red", 0xFF0000FF},     {"lime", 0x00FF00FF},
    {"blue", 0x0000FFFF},    {"yellow", 0xFFFF00FF}, {"cyan", 0x00FFFFFF},    {"aqua", 0x00FFFFFF},
    {"magenta", 0xFF00FFFF}, {"fuchsia", 0xFF00FFFF}, {"gray", 0x808080FF},   {"grey", 0x808080FF},
    {"silver", 0xC0C0C0FF},  {"maroon", 0x800000FF}, {"olive", 0x808000FF},   {"green", 0x008000FF},
    {"purple", 0x800080FF},  {"teal", 0x008080FF},   {"navy", 0x000080FF},    {"orange", 0xFFA500FF},
    {"transparent", 0x00000000},
}};

Color FromBytes(unsigned r, unsigned g, unsigned b, unsigned a) {
  return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace

std::optional<Color> ReadColor(std::string_view text) {
  if (!text.empty() && text[0] == '#') {
    std::string_view digits = text.substr(1);
    std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    std::array<int, 8> v{};
    for (std::size_t i = 0; i < n; ++i)
      if ((v[i] = HexDigit(digits[i])) < 0) return std::nullopt;
    auto u = [&](std::size_t i) { return static_cast<unsigned>(v[i]); };
    // A short digit stands for itself doubled, and d * 16 + d is d * 17: "#f80" gives 255, 136, 0.
    if (n == 3) return FromBytes(u(0) * 17, u(1) * 17, u(2) * 17, 255);
    if (n == 4) return FromBytes(u(0) * 17, u(1) * 17, u(2) * 17, u(3) * 17);
    auto pair = [&](std::size_t i) { return u(i) * 16 + u(i + 1); };
    return FromBytes(pair(0), pair(2), pair(4), n == 8 ? pair(6) : 255);
  }
  for (const Named& named : Names)
    if (Text::EqualsIgnoreCase(text, named.name))
      return FromBytes(named.rgba >> 24, (named.rgba >> 16) & 0xFF, (named.rgba >> 8) & 0xFF, named.rgba & 0xFF);
  return std::nullopt;
}

}  // namespace Tervane::Engine::Html
