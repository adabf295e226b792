#include "host/gltf/ImageDecoder.h"

#include <algorithm>
#include <cstring>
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

void DecodePng(std::span<const std::uint8_t> data, const std::string& where,
               DecodeBudget& budget, Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  struct Free {
    void operator()(png_image* p) const { png_image_free(p); }
  };
  std::unique_ptr<png_image, Free> guard(&png);
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
    Fail(where, std::string("PNG header unreadable: ") + png.message);
  CheckSize(png.width, png.height, "PNG", where, budget);
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(std::size_t(png.width) * png.height * 4);
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
    Fail(where, std::string("PNG data unreadable: ") + png.message);
  image.width = png.width;
  image.height = png.height;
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
