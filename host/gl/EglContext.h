#pragma once
// An OpenGL ES 3.0 context without a window: EGL on the surfaceless platform, else on the first
// EGL device that initialises, else on the default display. It has no default framebuffer worth
// drawing into; GlRenderer draws into a framebuffer object of its own.
//
//   auto context = EglContext::Create();      // Result<std::unique_ptr<EglContext>>
//   if (!context) return context.Error();     // e.g. no EGL driver on this machine
//   context.Value()->MakeCurrent();
//
// One thread: the one that creates it, which must also destroy it. Contexts made in the same
// process share one EGL display, terminated when the last of them goes.

#include <EGL/egl.h>

#include <memory>
#include <string>

#include "platform/engine.h"

namespace Tervane::Host {

class EglContext {
 public:
  static Engine::Result<std::unique_ptr<EglContext>> Create();
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes this context current on the calling thread (cheap when it already is).
  Engine::Result<bool> MakeCurrent() const;
  // "EGL 1.5 (surfaceless), OpenGL ES 3.2 Mesa 22.3.6, llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& Description() const { return _description; }

  struct Display;

 private:
  EglContext(std::shared_ptr<Display> display, EGLContext context, EGLSurface surface);

  std::shared_ptr<Display> _display;
  EGLContext _context;
  EGLSurface _surface;  // a 1 x 1 pbuffer where the driver lacks surfaceless contexts
  std::string _description;
};

}  // namespace Tervane::Host
