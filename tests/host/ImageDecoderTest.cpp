// PNG samples as the file holds them: colour-space chunks ignored, 16-bit samples scaled to 8
// bits without a transfer function, palettes and tRNS made RGBA. The PNGs are built here chunk
// by chunk (stored deflate blocks), so each holds exactly the chunks its case names.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gltf/ImageDecoder.h"

namespace Tervane::Gltf::Detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Assembles small PNGs in memory, has DecodeImage turn them into RGBA and compares the first pixel
// with values worked out by hand. Image puts a file together from Png::Chunk calls in file order,
// with the rows wrapped by Zlib. Crc closes each chunk with a CRC-32 over its type and data, using
// a table filled on first use, and Zlib appends its own checksum. Both have to be right, or a
// decoder could refuse a file for a reason its test did not intend.
std::uint32_t Crc(const Bytes& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG and the zlib checksum need it: 0x12345678 becomes 12 34 56
// 78. The cast keeps the low 8 bits of each shift.
void Be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// A zlib stream of stored blocks: no compression needed to be valid.
Bytes Zlib(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  // Runs at least once, so empty data still gets the final block that ends a valid stream.
  do {
    // 65535 is the most a stored block's 16-bit length can express. 70000 bytes become a block of
    // 65535 with flag 0 and one of 4465 with flag 1.
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    out.push_back(at + n == data.size() ? 1 : 0);
    out.push_back(std::uint8_t(n));
    out.push_back(std::uint8_t(n >> 8));
    // The length is repeated with its bits inverted, as the format requires of a stored block.
    out.push_back(std::uint8_t(~n));
    out.push_back(std::uint8_t(~n >> 8));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    at += n;
  } while (at < data.size());
  // Adler-32 of the uncompressed data, with a starting at 1. For the single byte 9 both sums are
  // 10, giving 0x000A000A.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Be32(out, b << 16 | a);
  return out;
}

struct Png {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  void Chunk(const char* type, const Bytes& data) {
    Be32(bytes, std::uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so those two are joined first.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), typed.begin(), typed.end());
    Be32(bytes, Crc(typed));
  }
};

// The values are PNG's own colour type codes and go into the header unchanged.
enum ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// One row of `width` pixels of `samples` (already in the file's sample width, big-endian).
Bytes Image(std::uint32_t width, std::uint32_t height, std::uint8_t depth, ColourType type, const Bytes& row,
            const std::vector<std::pair<const char*, Bytes>>& before) {
  Png png;
  Bytes header;
  Be32(header, width);
  Be32(header, height);
  header.insert(header.end(), {depth, type, 0, 0, 0});
  png.Chunk("IHDR", header);
  // Palette, transparency and colour-space chunks have to come before the pixel data.
  for (const auto& [type_, data] : before) png.Chunk(type_, data);
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row is preceded by its filter byte, so a 64-pixel RGBA row takes 257 bytes.
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), row.begin(), row.end());
  }
  png.Chunk("IDAT", Zlib(raw));
  png.Chunk("IEND", {});
  return png.bytes;
}

// PNG stores gamma multiplied by 100000, so 1/2.2 is written as 45455.
Bytes Gamma(std::uint32_t hundredThousandths) {
  Bytes b;
  Be32(b, hundredThousandths);
  return b;
}

// An ICC profile that would darken everything if anyone applied it: a named, compressed blob.
Bytes Profile() {
  Bytes profile(132, 0);
  // The first four bytes hold the profile's size, most significant first; 132 fits in the last of
  // them.
  profile[3] = 132;
  const char* sig = "acspRGB XYZ ";
  for (int i = 0; i < 4; ++i) profile[36 + i] = std::uint8_t(sig[i]);
  // The name ends at the first zero, and the second zero selects the deflate method for the stream
  // that follows.
  Bytes chunk = {'d', 'a', 'r', 'k', 0, 0};
  Bytes z = Zlib(profile);
  chunk.insert(chunk.end(), z.begin(), z.end());
  return chunk;
}

TEST(ImageDecoder, PngSamplesComeAsTheFileHoldsThem) {
  struct Case {
    const char* name;
    Bytes png;
    Bytes pixel;  // the first pixel, RGBA
  };
  // Scaling 16 bits to 8 divides by 257: 0x4040 is 16448 and gives 64. The palette row starts with
  // index 1, so it takes the second colour and the second alpha, 128. The 2-bit sample is 2 of 3,
  // and 2 × 85 is 170.
  const Case cases[] = {
      // 0x8A8A × 255 / 65535 = 138 exactly: the dark grey stays dark grey.
      {"16-bit RGB, scaled without a transfer function",
       Image(2, 1, 16, Rgb, {0x8A, 0x8A, 0x8A, 0x8A, 0x8A, 0x8A, 0xFF, 0xFF, 0, 0, 0x80, 0x80}, {}),
       {138, 138, 138, 255}},
      {"16-bit grey and alpha with gAMA 1/2.2", Image(1, 1, 16, GreyAlpha, {0x40, 0x40, 0x80, 0x80}, {{"gAMA", Gamma(45455)}}),
       {64, 64, 64, 128}},
      {"8-bit RGB with gAMA 1.0", Image(1, 1, 8, Rgb, {10, 100, 200}, {{"gAMA", Gamma(100000)}}), {10, 100, 200, 255}},
      {"8-bit RGBA with an iCCP profile", Image(1, 1, 8, Rgba, {50, 60, 70, 80}, {{"iCCP", Profile()}}), {50, 60, 70, 80}},
      {"8-bit RGB with sRGB and cHRM",
       Image(1, 1, 8, Rgb, {30, 40, 50},
             {{"sRGB", {0}}, {"cHRM", Bytes{0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
                                            0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70}}}),
       {30, 40, 50, 255}},
      {"palette with tRNS",
       Image(2, 1, 8, Palette, {1, 0}, {{"PLTE", {200, 0, 0, 0, 0, 250}}, {"tRNS", {0, 128}}}), {0, 0, 250, 128}},
      {"2-bit grey, expanded", Image(1, 1, 2, Grey, {0b10000000}, {}), {170, 170, 170, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeBudget budget(1 << 20);
    Gltf::Image image;
    DecodeImage(c.png, "image/png", "images[0]", budget, image);
    ASSERT_GE(image.pixels.size(), 4u);
    EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.begin() + 4), c.pixel);
    EXPECT_EQ(image.pixels.size(), std::size_t(image.width) * image.height * 4);
  }
}

TEST(ImageDecoder, APngBeyondTheBudgetOrDamagedFailsAtItsImage) {
  const Bytes png = Image(64, 64, 8, Rgba, Bytes(64 * 4, 9), {});
  // The decoded pixels need 16384 bytes, and the budget is one byte short of that.
  DecodeBudget budget(64 * 64 * 4 - 1);
  Gltf::Image image;
  try {
    DecodeImage(png, "image/png", "images[3]", budget, image);
    ADD_FAILURE() << "decoded beyond the budget";
  } catch (const ImportError& e) {
    EXPECT_EQ(e.failure.where, "images[3]");
    EXPECT_NE(e.failure.message.find("more memory than the limit"), std::string::npos) << e.failure.message;
  }
  Bytes cut = png;
  // The last 20 bytes are the end chunk, the data chunk's CRC and the zlib checksum, so cutting 40
  // also removes 20 bytes of pixels.
  cut.resize(cut.size() - 40);  // into the pixel data
  // Large enough for the whole image, so only the damage can make this decode fail.
  DecodeBudget enough(1 << 20);
  try {
    DecodeImage(cut, "image/png", "images[4]", enough, image);
    ADD_FAILURE() << "decoded a cut PNG";
  } catch (const ImportError& e) {
    EXPECT_EQ(e.failure.where, "images[4]");
    EXPECT_NE(e.failure.message.find("PNG data unreadable"), std::string::npos) << e.failure.message;
  }
}

}  // namespace
}  // namespace Tervane::Gltf::Detail
