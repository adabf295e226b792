#pragma once
// The engine's JPEG encoder on libjpeg-turbo: baseline JPEG, 4:2:0 chroma, top row first.
//
//   Host::TurboJpegEncoder jpeg;
//   Engine::SetJpegEncoder(&jpeg);                      // or through ScopedCaptureHooks
//   auto bytes = Engine::ImageConversion::EncodeToJpeg(*texture, 92);
//
// Main thread (the engine's hook); each call uses a compressor of its own, so any thread works.

#include "platform/render.h"

namespace Tervane::Host {

class TurboJpegEncoder final : public Engine::JpegEncoder {
 public:
  // Fails loudly for a quality outside 1..100. The texture's alpha is dropped.
  Engine::Result<std::vector<std::uint8_t>> Encode(const Engine::Texture2D& texture, int quality) override;
};

}  // namespace Tervane::Host
