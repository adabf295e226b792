#include "host/gl/PngWriter.h"

#include <png.h>

#include <cstring>
#include <system_error>

namespace Tervane::Host {

Engine::Result<bool> WritePng(const Engine::Texture2D& texture, const std::filesystem::path& path) {
  // Written beside the target and renamed over it, so that a failure leaves no partial file.
  std::filesystem::path partial = path;
  partial += ".partial";
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(texture.Width());
  image.height = static_cast<png_uint_32>(texture.Height());
  image.format = PNG_FORMAT_RGBA;
  // A negative stride tells libpng that the buffer holds the bottom row first, as textures do.
  const png_int_32 stride = -static_cast<png_int_32>(texture.Width()) * 4;
  const int ok = png_image_write_to_file(&image, partial.c_str(), 0, texture.RgbaBytes().data(), stride, nullptr);
  const std::string message = image.message;
  png_image_free(&image);
  std::error_code error;
  if (!ok) {
    std::filesystem::remove(partial, error);
    return Engine::Failure{path.string(), "PNG not written: " + (message.empty() ? std::string("unknown error") : message)};
  }
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return Engine::Failure{path.string(), "PNG not written: " + error.message()};
  }
  return true;
}

}  // namespace Tervane::Host
