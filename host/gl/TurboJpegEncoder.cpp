#include "host/gl/TurboJpegEncoder.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

namespace Tervane::Host {

namespace {

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

Engine::Result<std::vector<std::uint8_t>> TurboJpegEncoder::Encode(const Engine::Texture2D& texture, int quality) {
  if (quality < 1 || quality > 100)
    Engine::FailContract("TurboJpegEncoder::Encode: quality " + std::to_string(quality) + " outside 1..100");
  // One compressor per thread, kept for the thread's next photo: making one costs more than a
  // small photo's entropy coding.
  thread_local std::unique_ptr<void, CompressorDeleter> compressor;
  if (!compressor) compressor.reset(tjInitCompress());
  if (!compressor) return Engine::Failure{"TurboJpegEncoder", std::string("no compressor: ") + tjGetErrorStr2(nullptr)};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Texture rows run bottom to top; a JPEG file starts with the top row.
  const int status = tjCompress2(compressor.get(), texture.RgbaBytes().data(), texture.Width(), texture.Width() * 4,
                                 texture.Height(), TJPF_RGBA, &out, &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP);
  std::unique_ptr<unsigned char, BufferDeleter> owned(out);
  if (status != 0)
    return Engine::Failure{"TurboJpegEncoder", std::string("encoding failed: ") + tjGetErrorStr2(compressor.get())};
  return std::vector<std::uint8_t>(owned.get(), owned.get() + size);
}

}  // namespace Tervane::Host
