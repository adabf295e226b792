/*
 * Checks the string helpers of Text against fixed tables of input and expected output: base64 and
 * percent decoding, UTF-16 iteration, letter classes, number formatting and ASCII case-blind
 * comparison. The two decoders return a result that holds either the decoded value or an error, so
 * a test first asserts Ok() and then compares the value, or asserts failure and compares the exact
 * message. Base64 input is made by a separate encoder from the test support code, which lets long
 * and random data be checked by a round trip. The tests share no state and may run in any order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/TestText.h"

using namespace Tervane::Engine;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

using TestSupport::Base64;

// The seed fixes the whole sequence, so a failing case gives the same bytes on the next run. Each
// draw is cut to its low 8 bits.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(TextBase64, DecodesEveryTailLengthAndByteValue) {
  // Lengths 0 to 11 meet each remainder of 3 four times, so full groups and endings with one or
  // two '=' are all covered. Length 0 must decode to an empty vector, not to an error.
  for (std::size_t n = 0; n < 12; ++n) {
    auto bytes = RandomBytes(n, static_cast<unsigned>(n));
    auto decoded = Text::DecodeBase64(Base64(bytes));
    ASSERT_TRUE(decoded.Ok()) << n << ": " << decoded.Error().Text();
    EXPECT_EQ(decoded.Value(), bytes) << n;
  }
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  auto decoded = Text::DecodeBase64(Base64(all));
  ASSERT_TRUE(decoded.Ok());
  EXPECT_EQ(decoded.Value(), all);
}

TEST(TextBase64, SkipsWhiteSpaceAnywhere) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  // Blanks may even stand between the two padding signs. "TWFu\r\nTWE=\n" gives 3 + 2 bytes, and
  // text made of blanks alone decodes to nothing, successfully.
  for (auto c : {Case{"TWFu", "Man"}, Case{" T W\tF u ", "Man"}, Case{"TWFu\r\nTWE=\n", "ManMa"},
                 Case{"TQ= =", "M"}, Case{"TQ==\n\n", "M"}, Case{"\f\vTQ==", "M"}, Case{"", ""},
                 Case{" \r\n", ""}}) {
    auto decoded = Text::DecodeBase64(c.text);
    ASSERT_TRUE(decoded.Ok()) << c.text << ": " << decoded.Error().Text();
    EXPECT_EQ(decoded.Value(), Bytes(c.bytes)) << c.text;
  }

  // Wrapped at 76 columns, as mail and some encoders do; also a group split by a line break.
  auto bytes = RandomBytes(99'999, 7);  // a multiple of 3: no padding between the two copies
  std::string plain = Base64(bytes), wrapped;
  for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
  // 70 is not a multiple of 4 (17 groups and 2 characters), so here line ends fall inside groups,
  // while 76 is exactly 19 groups. The decoder therefore has to carry a partial group across white
  // space.
  for (std::size_t i = 0; i < plain.size(); i += 70) wrapped += plain.substr(i, 70) + "\n";
  auto decoded = Text::DecodeBase64(wrapped);
  ASSERT_TRUE(decoded.Ok()) << decoded.Error().Text();
  auto twice = bytes;
  twice.insert(twice.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(decoded.Value(), twice);
}

TEST(TextBase64, RefusesInvalidTextSayingWhere) {
  struct Case {
    // A std::string and not a const char*, because one case holds a zero byte that would otherwise
    // end the text early.
    std::string text;
    std::string error;
  };
  // Offsets count bytes of the source text, skipped blanks included: in "TQ== =" the stray sign is
  // at 5, after the blank at 4. "data" is itself a valid group, which is why the first complaint
  // about the data URL is the ':' at 4. In the "3 of 4 read" count a padding sign counts as read.
  const std::vector<Case> cases = {
      {"data:image/jpeg;base64,/9j/4A==", "base64: invalid character ':' at offset 4"},
      {"TW-u", "base64: invalid character '-' at offset 2"},  // the URL-safe alphabet is not ours
      {"TW_u", "base64: invalid character '_' at offset 2"},
      {std::string("TWFu\0", 5), "base64: invalid character byte 0x00 at offset 4"},
      {"TWFu\xC3\xA9", "base64: invalid character byte 0xC3 at offset 4"},
      {"TWF", "base64: the text ends inside a 4-character group (3 of 4 read)"},
      {"TQ=", "base64: the text ends inside a 4-character group (3 of 4 read)"},
      {"T", "base64: the text ends inside a 4-character group (1 of 4 read)"},
      {"=", "base64: misplaced padding '=' at offset 0"},
      {"T===", "base64: misplaced padding '=' at offset 1"},
      {"TQ=A", "base64: a digit after padding '=' at offset 3"},
      {"TQ==TWFu", "base64: text after the final padding at offset 4"},
      {"TQ== =", "base64: text after the final padding at offset 5"},
  };
  for (const Case& c : cases) {
    auto decoded = Text::DecodeBase64(c.text);
    ASSERT_FALSE(decoded.Ok()) << c.text;
    EXPECT_EQ(decoded.Error().Text(), c.error) << c.text;
  }
}

TEST(TextBase64, DecodesTwelveMebibytes) {
  auto bytes = RandomBytes(12 * 1024 * 1024, 12);
  std::string text = Base64(bytes);
  // 12 MiB is 12,582,912 bytes, or 4,194,304 groups of 3, and each group becomes 4 characters
  // without padding.
  ASSERT_EQ(text.size(), 16777216u);
  auto decoded = Text::DecodeBase64(text);
  ASSERT_TRUE(decoded.Ok());
  EXPECT_TRUE(decoded.Value() == bytes);
}

TEST(TextPercent, DecodesEscapesAsUtf8AndKeepsPlus) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // Hex digits may be of either case, and bytes outside escapes pass through as they are. Decoding
  // is a single pass: "100%25" ends in a plain '%' that is not read again.
  for (auto c : {Case{"caf%C3%A9", "café"}, Case{"caf%c3%a9", "café"}, Case{"a%2Bb", "a+b"}, Case{"a+b", "a+b"},
                 Case{"%7B%22items%22%3A%5B%5D%7D", "{\"items\":[]}"}, Case{"déjà", "déjà"}, Case{"", ""},
                 Case{"100%25", "100%"}, Case{"%F0%9F%98%80", "\xF0\x9F\x98\x80"}}) {
    auto decoded = Text::PercentDecode(c.text);
    ASSERT_TRUE(decoded.Ok()) << c.text << ": " << decoded.Error().Text();
    EXPECT_EQ(decoded.Value(), c.decoded);
  }
}

TEST(TextPercent, RefusesMalformedEscapesAndInvalidUtf8) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The message quotes the '%' and up to two characters after it, fewer at the end of the text.
  // The last two cases are well-formed escapes whose bytes are not UTF-8: a lead byte with nothing
  // after it, and the encoded surrogate U+D800.
  for (auto c : {Case{"100%", "percent-decoding: malformed escape \"%\" at offset 3"},
                 Case{"a%4", "percent-decoding: malformed escape \"%4\" at offset 1"},
                 Case{"%zz1", "percent-decoding: malformed escape \"%zz\" at offset 0"},
                 Case{"%%41", "percent-decoding: malformed escape \"%%4\" at offset 0"},
                 Case{"ok%FF", "percent-decoding: the decoded text is not valid UTF-8 (byte offset 2)"},
                 Case{"%C3", "percent-decoding: the decoded text is not valid UTF-8 (byte offset 0)"},
                 Case{"%ED%A0%80", "percent-decoding: the decoded text is not valid UTF-8 (byte offset 0)"}}) {
    auto decoded = Text::PercentDecode(c.text);
    ASSERT_FALSE(decoded.Ok()) << c.text;
    EXPECT_EQ(decoded.Error().Text(), c.error);
  }
}

TEST(TextUtf16, LengthAndUnitsFollowUtf16) {
  EXPECT_EQ(Text::Utf16Length(""), 0u);
  EXPECT_EQ(Text::Utf16Length("abc"), 3u);
  EXPECT_EQ(Text::Utf16Length("été"), 3u);
  EXPECT_EQ(Text::Utf16Length("€"), 1u);
  EXPECT_EQ(Text::Utf16Length("\xF0\x9F\x98\x80"), 2u);
  EXPECT_EQ(Text::Utf16Length("a\xFF\xC3"), 3u);  // each bad byte is one replacement unit

  std::vector<char16_t> units;
  std::vector<std::string> characters;
  // The callback runs once per unit, so U+1F600 calls it twice, with 0xD83D and 0xDE00, and passes
  // the whole four-byte character both times. For a bad byte the unit is U+FFFD but the view still
  // holds the original byte.
  Text::ForEachUtf16Unit("a\xF0\x9F\x98\x80\xC3\xA9\xFF", [&](char16_t unit, std::string_view character) {
    units.push_back(unit);
    characters.emplace_back(character);
  });
  EXPECT_EQ(units, (std::vector<char16_t>{u'a', 0xD83D, 0xDE00, 0xE9, 0xFFFD}));
  EXPECT_EQ(characters, (std::vector<std::string>{"a", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xFF"}));
}

TEST(TextUtf16, NextCodePointRefusesMalformedSequences) {
  // In order: two overlong forms of '/', a surrogate, a value above U+10FFFF, a lone continuation
  // byte and a cut sequence. Each moves pos by one byte and not by the length its lead byte
  // announces, so no later valid character is swallowed.
  for (std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"}) {
    std::size_t pos = 0;
    EXPECT_EQ(Text::NextCodePoint(bad, pos), U'\uFFFD');
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(Text::FirstInvalidUtf8("ok" + bad), 2u);
  }
  // The edges of the encoding lengths: the last one-byte value, the first two-byte one, the last
  // three-byte one and the last code point. pos goes 1, 3, 6, 10.
  std::string good = "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF";
  std::size_t pos = 0;
  EXPECT_EQ(Text::NextCodePoint(good, pos), U'\x7F');
  EXPECT_EQ(Text::NextCodePoint(good, pos), U'\x80');
  EXPECT_EQ(Text::NextCodePoint(good, pos), U'\xFFFF');
  EXPECT_EQ(Text::NextCodePoint(good, pos), U'\U0010FFFF');
  EXPECT_EQ(pos, good.size());
  EXPECT_EQ(Text::FirstInvalidUtf8(good), std::string_view::npos);
}

TEST(TextUnicode, LettersAndDecimalDigitsOfEveryScript) {
  for (char32_t c : {U'a', U'Z', U'0', U'9', U'é', U'ß', U'Ω', U'я', U'中', U'\u0627', U'\u096B', U'\u0663',
                     U'\u01C5' /* Lt */, U'\u02B0' /* Lm */, U'\uAC00', U'\uFF21', U'ª'})
    EXPECT_TRUE(Text::IsLetterOrDigit(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Number-like characters that are not decimal digits, such as '²' and '½', are refused. So are
  // surrogates and anything beyond one UTF-16 unit, since callers pass single units.
  for (char32_t c : {U' ', U'-', U'_', U'.', U'/', U'\'', U'@', U'[', U'`', U'{', U'²' /* No */, U'½',
                     U'\u216B' /* Nl */, U'\u0301' /* Mn */, U'\u00A0', U'€', U'\u00D7', static_cast<char32_t>(0xD83D),
                     U'\uFFFD', U'\U0001F600', U'\U00010400' /* a letter, but two units */})
    EXPECT_FALSE(Text::IsLetterOrDigit(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(TextUnicode, UnitsAndLettersMakeAFileNameCleaner) {
  auto clean = [](std::string_view name) {
    std::string out;
    Text::ForEachUtf16Unit(name, [&](char16_t unit, std::string_view character) {
      bool keep = Text::IsLetterOrDigit(unit) || unit == u'-' || unit == u'.' || unit == u'_';
      // A kept character is appended whole, which is correct because no character of two units
      // passes the test; otherwise it would be written twice. A replaced pair gives two dashes, so
      // the length in UTF-16 units stays the same.
      out += keep ? std::string(character) : std::string("-");
    });
    return out;
  };
  EXPECT_EQ(clean("Mon salon (2).pdf"), "Mon-salon--2-.pdf");
  EXPECT_EQ(clean("Chambre d'été"), "Chambre-d-été");
  EXPECT_EQ(clean("a\xF0\x9F\x98\x80.jpg"), "a--.jpg");
  EXPECT_EQ(Text::Utf16Length(clean("日本\xF0\x9F\x98\x80")), Text::Utf16Length("日本\xF0\x9F\x98\x80"));
}

TEST(TextNumber, ShortestWithAtMostTheGivenDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Ties round away from zero on the shortest decimal form, not on the exact binary value: the
  // double nearest 2.675 lies slightly below it, yet gives "2.68". A result that rounds to zero
  // loses its minus sign, trailing zeros are dropped and large values get no exponent.
  for (auto c : {Case{359.9996, 3, "360"}, Case{1.5, 3, "1.5"}, Case{-0.0001, 3, "0"}, Case{-0.0, 3, "0"},
                 Case{0, 0, "0"}, Case{1.25, 3, "1.25"}, Case{-0.5, 3, "-0.5"}, Case{0.125, 2, "0.13"},
                 Case{-0.125, 2, "-0.13"}, Case{-0.0005, 3, "-0.001"}, Case{-0.0004999, 3, "0"},
                 Case{2.675, 2, "2.68"}, Case{9.9995, 3, "10"}, Case{0.1, 3, "0.1"}, Case{1e-7, 3, "0"},
                 Case{12.5, 0, "13"}, Case{-12.5, 0, "-13"}, Case{99.96, 1, "100"}, Case{123456789, 3, "123456789"},
                 Case{1e21, 3, "1000000000000000000000"}, Case{0.30000000000000004, 15, "0.3"},
                 Case{1.0 / 3, 5, "0.33333"}, Case{-1234.5678, 2, "-1234.57"}})
    EXPECT_EQ(Text::FormatNumber(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;

  EXPECT_EQ(Text::FormatNumber(std::nan(""), 3), "NaN");
  EXPECT_EQ(Text::FormatNumber(-INFINITY, 3), "-Infinity");
  EXPECT_EQ(Text::FormatNumber(42, 3), "42");
  EXPECT_THROW(Text::FormatNumber(1.0, -1), std::logic_error);
}

TEST(TextNumber, FloatsRoundOnTheirOwnDigits) {
  EXPECT_EQ(Text::FormatNumber(1.0005f, 3), "1.001");  // the float is written 1.0005
  // Widening a float before formatting changes the result, so callers should pass the float
  // itself.
  EXPECT_EQ(Text::FormatNumber(static_cast<double>(1.0005f), 3), "1");  // its double is 1.000499963...
  EXPECT_EQ(Text::FormatNumber(0.1f, 3), "0.1");
  EXPECT_EQ(Text::FormatNumber(-90.0f, 3), "-90");
  EXPECT_EQ(Text::FormatNumber(-0.0f, 3), "0");
}

TEST(TextCase, AsciiOnlyCaseFolding) {
  EXPECT_TRUE(Text::EqualsIgnoreCase("Photo.JPG", "photo.jpg"));
  EXPECT_FALSE(Text::EqualsIgnoreCase("été", "ÉTÉ"));
  EXPECT_FALSE(Text::EqualsIgnoreCase("ab", "abc"));
  // '@' (0x40) and '`' (0x60) differ by the same bit as the two cases of a letter. Folding by that
  // bit without checking for a letter would make them equal.
  EXPECT_FALSE(Text::EqualsIgnoreCase("@", "`"));
  EXPECT_TRUE(Text::StartsWithIgnoreCase("TERVANE://AR?x", "tervane://ar"));
  EXPECT_FALSE(Text::StartsWithIgnoreCase("terv", "tervane"));
  EXPECT_TRUE(Text::EndsWithIgnoreCase("photo.JPG", ".jpg"));
  EXPECT_FALSE(Text::EndsWithIgnoreCase("photo.jpeg", ".jpg"));
  EXPECT_TRUE(Text::EndsWithIgnoreCase("", ""));
}

}  // namespace
