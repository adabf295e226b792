#include "host/gltf/ImageDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

namespace Tervane::Gltf::Detail {

namespace {

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t JpegSignature[3] = {0xFF, 0xD8, 0xFF};

// "RIFF", the chunk's length, then "WEBP".
bool IsWebp(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

void CheckSize(std::uint64_t width, std::uint64_t height, const std::string& kind,
               const std::string& where, DecodeBudget& budget) {
  if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide)
    Fail(where, kind + " of " + std::to_string(width) + " × " + std::to_string(height) +
                    " pixels; each side must be 1 to " + std::to_string(MaxImageSide));
  budget.Take(width * height * 4, where);
}

void DecodeJpeg(std::span<const std::uint8_t> data, const std::string& where,
                DecodeBudget& budget, Image& image) {
  struct Destroy {
    void operator()(void* handle) const { tjDestroy(handle); }
  };
  std::unique_ptr<void, Destroy> handle(tjInitDecompress());
  if (!handle) Fail(where, "JPEG decoder could not start");
  // The library's size type is unsigned long; the GLB is limited to 4 GiB, so this is exact.
  auto size = static_cast<unsigned long>(data.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data.data(), size, &width, &height, &subsampling,
                          &colorspace) != 0)
    Fail(where, std::string("JPEG header unreadable: ") + tjGetErrorStr2(handle.get()));
  CheckSize(std::uint64_t(width), std::uint64_t(height), "JPEG", where, budget);
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
  if (tjDecompress2(handle.get(), data.data(), size, pixels.data(), width, 0, height, TJPF_RGBA,
                    0) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    // A warning (such as a few stray bytes) still leaves a complete image; an error does not.
    Fail(where, std::string("JPEG data unreadable: ") + tjGetErrorStr2(handle.get()));
  image.width = std::uint32_t(width);
  image.height = std::uint32_t(height);
  image.pixels = std::move(pixels);
}

// libpng reports errors by a long jump back into the function that set it up; these two steps
// hold nothing that needs destroying, so nothing is skipped when it jumps. The caller owns the
// read structures and the pixel buffer.
struct PngInput {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  char message[200] = {};
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->data.size() - input->at) png_error(png, "the data ends inside a chunk");
  std::memcpy(out, input->data.data() + input->at, length);
  input->at += length;
}

void PngError(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message, sizeof input->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the conversion to 8-bit RGBA. glTF says an image's colour-space
// chunks (gAMA, cHRM, sRGB, iCCP) must be ignored: no gamma handling is asked of libpng, so none
// of them changes a sample. 16-bit samples are scaled to 8 bits (v × 255 / 65535, rounded), with
// no transfer function; palettes, low bit depths, grey and tRNS become RGBA.
bool PngHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != png_size_t(width) * 4) png_error(png, "no conversion to 8-bit RGBA");
  return true;
}

bool PngPixels(png_structp png, std::uint8_t* pixels, png_uint_32 width, png_uint_32 height,
               png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + std::size_t(y) * width * 4;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

void DecodePng(std::span<const std::uint8_t> data, const std::string& where,
               DecodeBudget& budget, Image& image) {
  PngInput input{data};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, PngError, PngWarning);
  if (!png) Fail(where, "PNG decoder could not start");
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  } destroy{png, info};
  if (!info) Fail(where, "PNG decoder could not start");
  png_set_read_fn(png, &input, PngRead);
  // Sides beyond the limit, and ancillary chunks (a compressed profile) that inflate beyond a
  // few MiB, stop the read before anything large is allocated.
  png_set_user_limits(png, MaxImageSide, MaxImageSide);
  png_set_chunk_malloc_max(png, 8u << 20);
  // The profile is ignored anyway: do not spend time checking it against the known sRGB ones.
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_uint_32 width = 0, height = 0;
  if (!PngHeader(png, info, width, height)) {
    // The limits make libpng refuse before it reports the size: read the IHDR's own figures.
    if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
      auto be = [&](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
               data[at + 3];
      };
      const std::uint32_t w = be(16), h = be(20);
      if (w > MaxImageSide || h > MaxImageSide) CheckSize(w, h, "PNG", where, budget);
    }
    Fail(where, std::string("PNG header unreadable: ") + input.message);
  }
  CheckSize(width, height, "PNG", where, budget);
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  std::vector<png_bytep> rows(height);
  if (!PngPixels(png, pixels.data(), width, height, rows.data()))
    Fail(where, std::string("PNG data unreadable: ") + input.message);
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
}

void DecodeWebp(std::span<const std::uint8_t> data, const std::string& where,
                DecodeBudget& budget, Image& image) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
    Fail(where, "WebP header unreadable");
  if (features.has_animation) Fail(where, "an animated WebP, which is not read");
  CheckSize(std::uint64_t(std::max(features.width, 0)), std::uint64_t(std::max(features.height, 0)), "WebP", where,
            budget);
  const std::size_t row = std::size_t(features.width) * 4;
  // A lossless image is decoded whole into the decoder's own pixels before it is copied out.
  const std::uint64_t working = std::uint64_t(row) * std::uint64_t(features.height);
  budget.Take(working, where);
  std::vector<std::uint8_t> pixels(row * std::size_t(features.height));
  if (!WebPDecodeRGBAInto(data.data(), data.size(), pixels.data(), pixels.size(), int(row)))
    Fail(where, "WebP data unreadable");
  budget.Give(working);
  image.width = std::uint32_t(features.width);
  image.height = std::uint32_t(features.height);
  image.pixels = std::move(pixels);
}

}  // namespace

void DecodeImage(std::span<const std::uint8_t> data, std::string_view mediaType, const std::string& where,
                 DecodeBudget& budget, Image& image) {
  if (StartsWith(data, PngSignature))
    DecodePng(data, where, budget, image);
  else if (StartsWith(data, JpegSignature))
    DecodeJpeg(data, where, budget, image);
  else if (IsWebp(data))
    DecodeWebp(data, where, budget, image);
  else if (mediaType == "image/webp")
    Fail(where, "declared image/webp, but the data is not WebP (it does not start with RIFF....WEBP)");
}

}  // namespace Tervane::Gltf::Detail
