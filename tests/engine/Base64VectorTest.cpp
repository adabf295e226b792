// The vector kernels of the base64 decoder give exactly what the one-character-at-a-time reader
// gives: the same bytes, and for bad text the same failure at the same offset, wherever in a
// 16-, 32- or 64-character block the odd byte falls.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base64_vector.h"
#include "platform/text.h"
#include "tests/TestText.h"

using namespace Tervane::Engine;

namespace {

const char* const Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using TestSupport::Base64;

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The outcome as one comparable text: the bytes in hex, or the failure.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  for (std::uint8_t b : bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

std::string Outcome(std::string_view text) {
  auto decoded = Text::DecodeBase64(text);
  if (!decoded) return "failure: " + decoded.Error().Text();
  return Hex(decoded.Value());
}

// The same for the digits of a JSON string read in place, followed by the rest of a message.
std::string InJson(std::string_view digits) {
  std::string message = std::string(digits) + R"(","title":"x"})";
  std::size_t length = 0;
  auto decoded = Text::DecodeBase64JsonString(message, length);
  if (!decoded) return "failure: " + decoded.Error().Text();
  if (length != digits.size()) return "wrong end " + std::to_string(length);
  return Hex(decoded.Value());
}

// ExpectSameAsScalar runs `produce` with the scalar reader, then with each vector kernel this
// processor has (AVX2 and SSSE3 on x86, NEON on arm64), and compares the outcomes; the fixture
// restores the widest kernel.
class Base64Kernels : public ::testing::Test {
 protected:
  void TearDown() override { Base64Vector::UseKernel("avx2"); }

  template <class F>
  void ExpectSameAsScalar(F produce) {
    Base64Vector::UseKernel("scalar");
    std::vector<std::string> expected = produce();
    for (const char* kernel : {"avx2", "ssse3", "neon"}) {
      Base64Vector::UseKernel(kernel);
      if (std::string(Base64Vector::Kernel()) != kernel) continue;  // not on this processor
      std::vector<std::string> got = produce();
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], expected[k]) << kernel << ", case " << k;
    }
  }
};

TEST_F(Base64Kernels, DecodeEveryLengthModFourAndEveryDigit) {
  for (const char* kernel : {"avx2", "ssse3", "neon", "scalar"}) {
    Base64Vector::UseKernel(kernel);
    for (std::size_t n = 0; n < 200; ++n) {
      auto bytes = RandomBytes(n, static_cast<unsigned>(n));
      auto decoded = Text::DecodeBase64(Base64(bytes));
      ASSERT_TRUE(decoded.Ok()) << Base64Vector::Kernel() << ", " << n << ": " << decoded.Error().Text();
      ASSERT_EQ(decoded.Value(), bytes) << Base64Vector::Kernel() << ", " << n;
    }
    // Every digit at every place of a block: all 64 values, shifted through 64 positions.
    std::string digits = std::string(Alphabet) + Alphabet;
    for (std::size_t shift = 0; shift < 64; ++shift) {
      std::string text = digits.substr(shift, 64) + digits.substr(0, 64);
      ASSERT_EQ(Outcome(text).size(), 96u * 2) << Base64Vector::Kernel();
    }
  }
  ExpectSameAsScalar([] {
    std::vector<std::string> outcomes;
    std::string digits = std::string(Alphabet) + Alphabet;
    for (std::size_t shift = 0; shift < 64; ++shift) outcomes.push_back(Outcome(digits.substr(shift, 64) + digits));
    return outcomes;
  });
}

TEST_F(Base64Kernels, SkipWhiteSpaceAtEveryPlaceOfABlock) {
  const std::string plain = Base64(RandomBytes(96, 3));  // 128 digits: four 32-character blocks
  ExpectSameAsScalar([&] {
    std::vector<std::string> outcomes;
    for (const char* blank : {" ", "\n", "\r\n", "\t\t\t"})
      for (std::size_t at = 0; at <= plain.size(); ++at) {
        std::string text = plain;
        text.insert(at, blank);
        outcomes.push_back(Outcome(text));
        outcomes.push_back(InJson(text));
      }
    return outcomes;
  });
  // And what they give: the same bytes as without the blank; inside JSON only a space is blank.
  std::string text = plain;
  text.insert(32, "\n");
  EXPECT_EQ(Outcome(text), Outcome(plain));
  EXPECT_EQ(InJson(text), "failure: base64: invalid character byte 0x0A at offset 32");
  text[32] = ' ';
  EXPECT_EQ(InJson(text), Outcome(plain));
  EXPECT_EQ(InJson(plain), Outcome(plain));
}

TEST_F(Base64Kernels, RefuseEveryOtherByteAtEveryPlaceOfABlock) {
  const std::string plain = Base64(RandomBytes(72, 5));  // 96 digits
  ExpectSameAsScalar([&] {
    std::vector<std::string> outcomes;
    for (int b = 0; b < 256; ++b)
      for (std::size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 95}) {
        std::string text = plain;
        text[at] = static_cast<char>(b);
        outcomes.push_back(Outcome(text));
        outcomes.push_back(InJson(text));
      }
    // Padding and text after it, in each place of the last blocks.
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = '=';
      outcomes.push_back(Outcome(text));
      outcomes.push_back(Outcome(text.substr(0, at / 4 * 4 + 4)));
    }
    return outcomes;
  });
  // Read in place, the digits end at the first quote; an escape or no quote at all is refused.
  std::size_t length = 0;
  EXPECT_EQ(InJson(plain.substr(0, 40) + "\\\"" + plain.substr(40)),
            "failure: base64: invalid character '\\' at offset 40");
  auto unclosed = Text::DecodeBase64JsonString(plain, length);
  ASSERT_FALSE(unclosed.Ok());
  EXPECT_EQ(unclosed.Error().Text(), "base64: no closing '\"' after offset 96");

  // The byte values that are not digits fail at their own offset with every kernel.
  for (const char* kernel : {"avx2", "ssse3", "neon", "scalar"}) {
    Base64Vector::UseKernel(kernel);
    for (std::size_t at = 0; at < 64; ++at)
      for (char bad : {'-', '@', '[', '`', '{', '"', '\\', '.', ':'}) {
        std::string text = plain;
        text[at] = bad;
        EXPECT_EQ(Outcome(text), "failure: base64: invalid character '" + std::string(1, bad) + "' at offset " +
                                     std::to_string(at))
            << Base64Vector::Kernel();
      }
  }
}

}  // namespace
