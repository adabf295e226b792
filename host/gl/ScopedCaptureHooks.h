#pragma once
// Installs a screen capture and a JPEG encoder as the engine's hooks for its own lifetime, and
// removes them (null) when it goes, before the objects it points to may go.
//
//   Host::TurboJpegEncoder jpeg;
//   Host::ScopedCaptureHooks hooks(renderer.get(), &jpeg);   // declared after both
//
// Main thread. Either may be null: no hook of that kind while it lives.

#include "platform/render.h"

namespace Tervane::Host {

class ScopedCaptureHooks {
 public:
  ScopedCaptureHooks(Engine::ScreenCapture* capture, Engine::JpegEncoder* encoder);
  ~ScopedCaptureHooks();
  ScopedCaptureHooks(const ScopedCaptureHooks&) = delete;
  ScopedCaptureHooks& operator=(const ScopedCaptureHooks&) = delete;
};

}  // namespace Tervane::Host
