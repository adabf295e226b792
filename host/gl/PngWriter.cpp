#include "host/gl/PngWriter.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "host/files/DurableFile.h"

namespace Tervane::Host {

Engine::Result<bool> WritePng(const Engine::Texture2D& texture, const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(texture.Width());
  image.height = static_cast<png_uint_32>(texture.Height());
  image.format = PNG_FORMAT_RGBA;
  // A negative stride tells libpng that the buffer holds the bottom row first, as textures do.
  const png_int_32 stride = -static_cast<png_int_32>(texture.Width()) * 4;
  // Encoded in memory (the first call gives the size), then written as a whole: a failure leaves
  // no partial file, and a power cut none under the final name.
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> encoded;
  int ok = png_image_write_to_memory(&image, nullptr, &size, 0, texture.RgbaBytes().data(), stride, nullptr);
  if (ok) {
    encoded.resize(size);
    ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, texture.RgbaBytes().data(), stride, nullptr);
    encoded.resize(size);
  }
  const std::string message = image.message;
  png_image_free(&image);
  if (!ok)
    return Engine::Failure{path.string(), "PNG not written: " + (message.empty() ? std::string("unknown error") : message)};
  if (auto written = DurableFile::Write(path, encoded); !written)
    return Engine::Failure{path.string(), "PNG not written: " + written.Error().message};
  return true;
}

}  // namespace Tervane::Host
