#pragma once
// Text services of the engine: base64, percent-decoding, UTF-8 and UTF-16 units, Unicode
// letters and digits, culture-invariant numbers, ASCII case-insensitive comparison.
//
//   auto bytes = Text::DecodeBase64(request.data);     // Result<std::vector<std::uint8_t>>
//   if (!bytes) Log::Warning("...: " + bytes.Error().Text());
//   auto value = Text::PercentDecode("caf%C3%A9");     // Result<std::string>: "café"
//   Text::ForEachUtf16Unit(name, [&](char16_t unit, std::string_view character) { ... });
//   Text::FormatNumber(359.9996, 3);                   // "360"
//
// All functions are pure and may be called from any thread.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace Tervane::Engine::Text {

// ---- base64 and percent-decoding -------------------------------------------------------------

// Standard base64 (A–Z a–z 0–9 + /, "=" padding) over the whole text. White space (space, tab,
// CR, LF, FF, VT) is skipped anywhere. Fails, saying at which offset, on any other character
// (so a "data:" prefix is refused), on padding anywhere but the end of the last 4-character
// group, and on a text that ends inside a group. Empty or blank text gives no bytes.
Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

// Decodes base64 read in place inside a JSON text: `text` starts just after a string's opening
// quote and the digits end at the first '"', whose offset goes to `length`. Only a space counts
// as white space (a tab or a line break would be an escape in JSON), and a backslash is refused
// like any other byte, so that quote is the string's end. Fails as DecodeBase64 does, and when
// no quote comes.
Result<std::vector<std::uint8_t>> DecodeBase64JsonString(std::string_view text, std::size_t& length);

// Decodes "%XY" escapes (hexadecimal, either case) to bytes; everything else, "+" included, is
// kept as it is. Fails on a "%" without two hexadecimal digits after it, and when the result is
// not valid UTF-8.
Result<std::string> PercentDecode(std::string_view text);

// ---- UTF-8, UTF-16 units, letters and digits ---------------------------------------------------

// Offset of the first byte that is not part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF included), or std::string_view::npos.
std::size_t FirstInvalidUtf8(std::string_view text);

// Decodes the code point at `pos` and moves `pos` past it. A byte that does not start a
// well-formed sequence reads as U+FFFD and moves one byte. `pos` must be < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// The number of UTF-16 units of a UTF-8 text: two for a code point above U+FFFF, one for any
// other (and one for each byte that is not well-formed UTF-8).
std::size_t Utf16Length(std::string_view text);

// Calls visit(unit, character) for each UTF-16 unit of a UTF-8 text, in order. `character` is
// the UTF-8 text of the code point that the unit belongs to: both surrogate units of a code
// point above U+FFFF get the same four bytes.
template <class F>
  requires std::invocable<F&, char16_t, std::string_view>
void ForEachUtf16Unit(std::string_view text, F&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = NextCodePoint(text, pos);
    std::string_view character = text.substr(start, pos - start);
    if (c <= 0xFFFF) {
      visit(static_cast<char16_t>(c), character);
    } else {
      c -= 0x10000;
      visit(static_cast<char16_t>(0xD800 + (c >> 10)), character);
      visit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)), character);
    }
  }
}

// True for letters (categories Lu, Ll, Lt, Lm, Lo) and decimal digits (Nd) of the Basic
// Multilingual Plane, in the Unicode sense. This is the test of one UTF-16 unit: surrogates and
// code points above U+FFFF give false.
bool IsLetterOrDigit(char32_t c);

// ---- numbers -----------------------------------------------------------------------------------

// The shortest text of `value` with at most `maxDecimals` decimals: "." as separator, no group
// separators, no trailing zeros, a leading "-" for negative values, and never "-0" (a value
// that rounds to zero is "0"). Rounding is half away from zero on the digits with which the
// value is written (its shortest round-trip form), so 0.125 with two decimals gives "0.13" and
// a float is rounded as its own digits, not as those of its double. NaN and infinities give
// "NaN", "Infinity" and "-Infinity". A negative `maxDecimals` is a contract violation.
std::string FormatNumber(double value, int maxDecimals);
std::string FormatNumber(float value, int maxDecimals);
template <std::integral I>
std::string FormatNumber(I value, int maxDecimals) {
  return FormatNumber(static_cast<double>(value), maxDecimals);
}

// ---- ASCII case-insensitive comparison ---------------------------------------------------------

// Only A–Z and a–z are folded; every other byte compares exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

}  // namespace Tervane::Engine::Text
