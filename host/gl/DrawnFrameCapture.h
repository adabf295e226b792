#pragma once
// The engine's screen capture for a host that owns a GlRenderer: the current frame is drawn at
// most once (at the first capture, or when the host draws it to show it), then read back.
//
//   Host::DrawnFrameCapture capture([&] { return renderer.get(); });
//   Host::ScopedCaptureHooks hooks(&capture, &jpeg);
//   capture.NewFrame();                 // when each engine frame starts drawing
//   if (auto drawn = capture.Draw(); !drawn) ...   // a host that shows every frame
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/render.h"

namespace Tervane::Host {

class GlRenderer;

class DrawnFrameCapture final : public Engine::ScreenCapture {
 public:
  // `renderer` gives the renderer, which it may make the first time it is asked (a host that
  // opens GL only when something draws); null when none can be made on this machine. Called on
  // the main thread; what it captures must outlive this capture.
  explicit DrawnFrameCapture(std::function<GlRenderer*()> renderer);

  // The next Draw draws again: the scene has moved on.
  void NewFrame() { _drawn = false; }
  bool Drawn() const { return _drawn; }
  // Draws the current frame unless it is drawn already; fails (where "GlRenderer") when there
  // is no renderer here, or as the renderer does.
  Engine::Result<bool> Draw();

  Engine::Result<std::shared_ptr<Engine::Texture2D>> Capture() override;
  Engine::Result<std::vector<std::uint8_t>> CaptureAsJpeg(Engine::JpegEncoder& encoder, int quality) override;

 private:
  std::function<GlRenderer*()> _renderer;
  bool _drawn = false;
};

}  // namespace Tervane::Host
