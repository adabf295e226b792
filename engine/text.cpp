/*
 * Decodes base64 and percent escapes, checks and walks UTF-8, writes numbers in fixed notation and
 * compares strings with ASCII case folding. Both base64 entry points share one decoder, which
 * takes plain runs in blocks and drops to single characters for white space, padding and faults.
 * One function holds the rules for a well-formed UTF-8 sequence, so validation and code point
 * reading agree. The decoders return a Failure for bad text; misuse of an argument goes to
 * FailContract.
 */
#include "platform/text.h"

#include "engine/base64_vector.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Tervane::Engine::Text {

namespace {

// ---- base64 tables ----------------------------------------------------------------------------

constexpr std::uint8_t Blank = 0x40, Pad = 0x41, Invalid = 0xFF;

// Digits map to 0..63 and the three markers are all 64 or more, so a single "< 64" test recognises
// a digit. Bytes named nowhere here stay Invalid.
constexpr std::array<std::uint8_t, 256> MakeValues(std::string_view blanks) {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = Invalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The cast to unsigned char matters where char is signed: a byte above 0x7F would give a
  // negative index.
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  for (char c : blanks) t[static_cast<unsigned char>(c)] = Blank;
  t['='] = Pad;
  return t;
}
constexpr auto Values = MakeValues(" \t\r\n\f\v");
constexpr auto ValuesSpaceOnly = MakeValues(" ");

// The value of a digit already shifted to its place in a 24-bit group; anything that is not a
// digit sets the high bit, so one test per group finds white space, padding and bad bytes.
constexpr std::uint32_t NotDigit = 0x80000000u;
// A 6-bit value shifted by at most 18 stays within bits 0..23, which leaves the high bit free for
// the flag. 'B' has the value 1, so its entry in Shift18 is 0x40000.
constexpr std::array<std::uint32_t, 256> MakeShifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t i = 0; i < 256; ++i) t[i] = Values[i] < 64 ? std::uint32_t{Values[i]} << shift : NotDigit;
  return t;
}
constexpr auto Shift18 = MakeShifted(18), Shift12 = MakeShifted(12), Shift6 = MakeShifted(6), Shift0 = MakeShifted(0);

Failure Base64Failure(std::string message) { return Failure{"base64", std::move(message)}; }

// Printable ASCII is shown as it is and other bytes in hex, so a line feed reads as "byte 0x0A"
// and does not break the message.
std::string Quoted(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static const char* hex = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t SequenceLength(const unsigned char* p, std::size_t n, std::size_t i) {
  unsigned char c = p[i];
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // 0x80..0xBF cannot start a sequence, 0xC0 and 0xC1 would only start overlong ones, and 0xF5
    // and up would pass U+10FFFF.
    return 0;
  }
  // Only the second byte has a narrowed range: E0 80 80 fails here because 0x80 is below 0xA0. A
  // sequence cut off by the end of the text also gives 0.
  if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return 0;
  return length;
}

template <class F>
std::string Format(F value, int maxDecimals) {
  if (maxDecimals < 0) FailContract("Text::FormatNumber: maxDecimals " + std::to_string(maxDecimals) + " is negative");
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  // The shortest fixed form of a double has at most 309 integer digits or 1074 decimals.
  char buffer[1200];
  // Without a precision, to_chars writes the shortest digits that read back as the same value, and
  // the rounding below works on those digits. So 1.005 with two decimals becomes "1.01", although
  // the stored binary value lies slightly below 1.005.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc{}) FailContract("Text::FormatNumber: no room to write a number");
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));

  bool negative = text.front() == '-';
  // With the sign taken off, rounding acts on the magnitude, so halves go away from zero on both
  // sides.
  if (negative) text.remove_prefix(1);
  std::size_t dot = text.find('.');
  std::string digits(text.substr(0, dot));  // integer digits, then the kept decimals
  std::string_view decimals = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  std::size_t places = std::min(decimals.size(), static_cast<std::size_t>(maxDecimals));
  digits.append(decimals.substr(0, places));
  // The first dropped digit decides, and nines carry to the left. 9.99 with one decimal keeps
  // "99", turns to "00" and gets a leading 1, making "100". Places counts from the right, so the
  // extra digit does not disturb it, and the result is "10".
  if (decimals.size() > places && decimals[places] >= '5') {
    std::size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[k - 1];
  }
  // Stopping at places = 0 protects zeros of the integer part: 100 stays "100".
  while (places > 0 && digits.back() == '0') {
    digits.pop_back();
    --places;
  }
  std::string result = digits.substr(0, digits.size() - places);
  if (places > 0) result.append(".").append(digits, digits.size() - places, places);
  // A small negative can round to nothing: -0.04 with one decimal gives "0", not "-0".
  if (negative && result != "0") result.insert(result.begin(), '-');
  return result;
}

}  // namespace

namespace {

// The decoder of both entry points. `quoteEnds`: the text ends at its first '"', whose offset
// goes to `length`; only spaces are white space then.
Result<std::vector<std::uint8_t>> Decode(std::string_view text, bool quoteEnds, std::size_t* length) {
  const auto& table = quoteEnds ? ValuesSpaceOnly : Values;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Three bytes are written only after four characters have been taken, so n / 4 * 3 bytes are
  // enough, with one group to spare. The resize at the end cuts off what was not used.
  std::vector<std::uint8_t> bytes(n / 4 * 3 + 3);
  std::uint8_t* out = bytes.data();

  std::size_t i = 0;
  std::uint32_t group = 0;  // digits of the group being read one at a time
  int have = 0;             // characters of that group read so far, padding included
  int pads = 0;             // "=" in that group
  bool ended = false;       // a padded group was completed: only white space may follow
  while (true) {
    // Four digits at a time while the text is plain base64.
    if (have == 0 && !ended) {
      // The block decoder reports how many characters it took, and four characters always stand
      // for three bytes. Whatever it leaves goes to the table loop below.
      std::size_t used = Base64Vector::DecodeBlocks(p + i, n - i, out, bytes.size() - static_cast<std::size_t>(out - bytes.data()));
      i += used;
      out += used / 4 * 3;
      while (i + 4 <= n) {
        std::uint32_t v = Shift18[p[i]] | Shift12[p[i + 1]] | Shift6[p[i + 2]] | Shift0[p[i + 3]];
        // Nothing of this group has been consumed yet, so the slower path reads its characters
        // again from the first one.
        if (v & NotDigit) break;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
        out += 3;
        i += 4;
      }
    }
    if (i >= n) break;

    // One character at a time through white space, padding and faults.
    std::uint8_t v = table[p[i]];
    // White space may fall inside a group; the digits read so far are kept. Once the group is
    // complete, have returns to 0 and the fast loops take over again.
    if (v == Blank) {
      ++i;
      continue;
    }
    if (v == Invalid) {
      if (quoteEnds && p[i] == '"') {
        *length = i;
        // Clearing the flag also tells the check after the loop that the closing quote was found.
        quoteEnds = false;  // found
        break;
      }
      return Base64Failure("invalid character " + Quoted(p[i]) + " at offset " + std::to_string(i));
    }
    if (ended) return Base64Failure("text after the final padding at offset " + std::to_string(i));
    if (v == Pad) {
      // One digit carries only 6 bits, less than a byte, so padding can stand only in the third or
      // fourth place.
      if (have < 2) return Base64Failure("misplaced padding '=' at offset " + std::to_string(i));
      ++pads;
    } else {
      if (pads > 0) return Base64Failure("a digit after padding '=' at offset " + std::to_string(i));
      // The first digit goes to bits 18..23, the next ones 6 bits lower each. "TWE=" has the
      // values 19, 22 and 4, which add up to 0x4D6100; with one pad, the bytes 0x4D and 0x61 are
      // kept.
      group |= std::uint32_t{v} << (18 - 6 * have);
    }
    ++i;
    if (++have < 4) continue;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
    // All three bytes are stored, but the position moves past the real ones only. Leftover bits in
    // the last digit before the padding are dropped without an error.
    out += 3 - pads;
    ended = pads > 0;
    group = 0;
    have = 0;
    pads = 0;
  }
  if (quoteEnds) return Base64Failure("no closing '\"' after offset " + std::to_string(n));
  if (have != 0)
    return Base64Failure("the text ends inside a 4-character group (" + std::to_string(have) + " of 4 read)");
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) { return Decode(text, false, nullptr); }

// The text starts after the opening quote. The length is the offset of the closing quote and is
// written only when that quote is reached; other failures leave it unchanged. A backslash is an
// invalid character here, so escapes are not accepted.
Result<std::vector<std::uint8_t>> DecodeBase64JsonString(std::string_view text, std::size_t& length) {
  return Decode(text, true, &length);
}

Result<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A character missing at the end counts as a bad digit, so "%4" is reported as malformed
    // instead of being read past the end.
    int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return Failure{"percent-decoding",
                     "malformed escape \"" + std::string(text.substr(i, 3)) + "\" at offset " + std::to_string(i)};
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // The check has to wait for the whole output, because one character may be spread over several
  // escapes, as in "%C3%A9".
  std::size_t bad = FirstInvalidUtf8(out);
  if (bad != std::string_view::npos)
    return Failure{"percent-decoding", "the decoded text is not valid UTF-8 (byte offset " + std::to_string(bad) + ")"};
  return out;
}

std::size_t FirstInvalidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = SequenceLength(p, n, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  if (pos >= text.size())
    FailContract("Text::NextCodePoint: position " + std::to_string(pos) + " is not before the end (" +
                 std::to_string(text.size()) + ")");
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t length = SequenceLength(p, text.size(), pos);
  // A bad byte is skipped alone, so each call moves forward and loops over a damaged text still
  // end.
  if (length == 0) {
    ++pos;
    return U'\uFFFD';
  }
  // Indexed by sequence length, the mask keeps the payload bits of the first byte. For C3 A9 that
  // is 3, and (3 << 6) | 0x29 gives U+00E9.
  static constexpr unsigned char LeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = p[pos] & LeadMask[length];
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[pos + k] & 0x3F);
  pos += length;
  return c;
}

// Code points above U+FFFF need a surrogate pair in UTF-16 and count as two; each malformed byte
// counts as one replacement character.
std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0, pos = 0;
  while (pos < text.size()) units += NextCodePoint(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

std::string FormatNumber(double value, int maxDecimals) { return Format(value, maxDecimals); }
// Formatting as float keeps the digits short: 0.1f gives "0.1", while widening it to double first
// would bring out 0.10000000149011612.
std::string FormatNumber(float value, int maxDecimals) { return Format(value, maxDecimals); }

// Only A to Z are folded. Bytes of non-ASCII letters must be identical, so an accented capital
// does not match its small form.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // The size test must come first, because the unsigned subtraction would wrap for a suffix longer
  // than the text.
  return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace Tervane::Engine::Text
