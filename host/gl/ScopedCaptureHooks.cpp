/*
 * Hands both pointers to the engine and nulls them in reverse order, without restoring hooks that
 * were set earlier.
 */
#include "host/gl/ScopedCaptureHooks.h"

namespace Tervane::Host {

ScopedCaptureHooks::ScopedCaptureHooks(Engine::ScreenCapture* capture, Engine::JpegEncoder* encoder) {
  Engine::SetScreenCapture(capture);
  Engine::SetJpegEncoder(encoder);
}

ScopedCaptureHooks::~ScopedCaptureHooks() {
  Engine::SetJpegEncoder(nullptr);
  Engine::SetScreenCapture(nullptr);
}

}  // namespace Tervane::Host
