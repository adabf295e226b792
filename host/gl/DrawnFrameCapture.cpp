/*
 * Draws the current frame through the renderer unless that has already succeeded, then reads it
 * back as a texture or as JPEG bytes; both captures go through Draw, and NewFrame clears the flag
 * they share.
 */
#include "host/gl/DrawnFrameCapture.h"

#include "host/gl/GlRenderer.h"

namespace Tervane::Host {

using Engine::Failure;
using Engine::Result;

DrawnFrameCapture::DrawnFrameCapture(std::function<GlRenderer*()> renderer) : _renderer(std::move(renderer)) {}

Result<bool> DrawnFrameCapture::Draw() {
  if (_drawn) return true;
  GlRenderer* renderer = _renderer();
  if (!renderer) return Failure{"GlRenderer", "no renderer on this machine"};
  auto drawn = renderer->Draw();
  // A failed draw leaves the flag unset, so the next call tries again.
  if (drawn) _drawn = true;
  return drawn;
}

Result<std::shared_ptr<Engine::Texture2D>> DrawnFrameCapture::Capture() {
  if (auto drawn = Draw(); !drawn) return drawn.Error();
  return _renderer()->Capture();
}

Result<std::vector<std::uint8_t>> DrawnFrameCapture::CaptureAsJpeg(Engine::JpegEncoder& encoder, int quality) {
  if (auto drawn = Draw(); !drawn) return drawn.Error();
  return _renderer()->CaptureAsJpeg(encoder, quality);
}

}  // namespace Tervane::Host
