#pragma once
// The engine's JPEG encoder on libjpeg-turbo: baseline JPEG, 4:2:0 chroma, top row first.
//
//   Host::TurboJpegEncoder jpeg;
//   Engine::SetJpegEncoder(&jpeg);                      // or through ScopedCaptureHooks
//   auto bytes = Engine::ImageConversion::EncodeToJpeg(*texture, 92);
//
//   // The same file written band by band, from the top of the picture down:
//   auto rows = jpeg.StartRows(width, height, 92);      // Result<std::unique_ptr<RowEncoder>>
//   rows.Value()->WriteRows(band, bandRows);            // each band: rows bottom to top, as GL reads
//   auto same = rows.Value()->Finish();                 // once every row is written
//
// Main thread (the engine's hook), though any thread works: each Encode uses a compressor of its
// own, and a RowEncoder belongs to the thread that uses it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/render.h"

namespace Tervane::Host {

class TurboJpegEncoder final : public Engine::JpegEncoder {
 public:
  // Fails loudly for a quality outside 1..100. The texture's alpha is dropped.
  Engine::Result<std::vector<std::uint8_t>> Encode(const Engine::Texture2D& texture, int quality) override;

  // A JPEG file written band by band on the caller's thread, from the top of the picture down:
  // each band is encoded while it is still in the cache, straight after it was read. Its bytes
  // are those Encode gives for a texture holding the same rows. Not shared between threads.
  class RowEncoder {
   public:
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // The picture's next `count` rows, of width RGBA pixels each (4 x width bytes, no padding),
    // stored bottom to top as Texture2D and glReadPixels store them: the band's top row comes
    // last. Fails (where "TurboJpegEncoder") when encoding fails, and from then on; fails
    // loudly for rows beyond the picture's height or after Finish.
    Engine::Result<bool> WriteRows(const std::uint8_t* band, int count);
    // The JPEG file. Fails like WriteRows; fails loudly unless every row was written, and for
    // a second call.
    Engine::Result<std::vector<std::uint8_t>> Finish();

   private:
    friend class TurboJpegEncoder;
    struct Compressor;
    explicit RowEncoder(std::unique_ptr<Compressor> compressor);
    std::unique_ptr<Compressor> _compressor;
  };

  // Starts a file of width x height (1..Texture2D::MaxSide each) at quality 1..100, both
  // checked loudly. Fails (where "TurboJpegEncoder") when the compressor cannot be set up.
  Engine::Result<std::unique_ptr<RowEncoder>> StartRows(int width, int height, int quality);
};

}  // namespace Tervane::Host
