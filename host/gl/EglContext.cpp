/*
 * Finds an EGL display that works without a window and makes an OpenGL ES 3 context current on it.
 * Create takes the display from SharedDisplay, which tries the platforms in turn through
 * Initialise, then chooses a config and creates the context and, where the driver needs one, a
 * small surface. Contexts hold the display by shared_ptr and SharedDisplay only by weak_ptr, so it
 * is terminated after the last context is destroyed. EglErrorText reads and clears EGL's last
 * error, so it must run before the next EGL call.
 */
#include "host/gl/EglContext.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace Tervane::Host {

namespace {

constexpr const char* Where = "EglContext";

std::string EglErrorText() {
  const EGLint e = eglGetError();
  const char* name = "unknown EGL error";
  switch (e) {
    case EGL_SUCCESS: name = "EGL_SUCCESS"; break;
    case EGL_NOT_INITIALIZED: name = "EGL_NOT_INITIALIZED"; break;
    case EGL_BAD_ACCESS: name = "EGL_BAD_ACCESS"; break;
    case EGL_BAD_ALLOC: name = "EGL_BAD_ALLOC"; break;
    case EGL_BAD_ATTRIBUTE: name = "EGL_BAD_ATTRIBUTE"; break;
    case EGL_BAD_CONFIG: name = "EGL_BAD_CONFIG"; break;
    case EGL_BAD_CONTEXT: name = "EGL_BAD_CONTEXT"; break;
    case EGL_BAD_CURRENT_SURFACE: name = "EGL_BAD_CURRENT_SURFACE"; break;
    case EGL_BAD_DISPLAY: name = "EGL_BAD_DISPLAY"; break;
    case EGL_BAD_MATCH: name = "EGL_BAD_MATCH"; break;
    case EGL_BAD_NATIVE_PIXMAP: name = "EGL_BAD_NATIVE_PIXMAP"; break;
    case EGL_BAD_NATIVE_WINDOW: name = "EGL_BAD_NATIVE_WINDOW"; break;
    case EGL_BAD_PARAMETER: name = "EGL_BAD_PARAMETER"; break;
    case EGL_BAD_SURFACE: name = "EGL_BAD_SURFACE"; break;
    case EGL_CONTEXT_LOST: name = "EGL_CONTEXT_LOST"; break;
    default: break;
  }
  // The result reads, for example, EGL_NOT_INITIALIZED (0x3001); the number still helps when the
  // name is unknown.
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(e));
  return std::string(name) + " (" + code + ")";
}

bool HasExtension(const char* list, std::string_view name) {
  // eglQueryString gives null where client extensions cannot be queried.
  if (!list) return false;
  std::string_view all(list);
  // Compares whole words, since a substring search would also find a name that merely begins a
  // longer one. In the list "A B" the words start at 0 and 2, and pos 4 ends the loop.
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

struct EglContext::Display {
  EGLDisplay handle = EGL_NO_DISPLAY;
  std::string platform;
  EGLint major = 0, minor = 0;
  ~Display() {
    // A context still current would keep its resources past eglTerminate, so this thread lets go
    // of it first.
    eglMakeCurrent(handle, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(handle);
  }
};

namespace {

// A failed try adds its platform and reason to `failures`, such as "; surfaceless: eglInitialize
// failed (EGL_NOT_INITIALIZED (0x3001))", and SharedDisplay joins them into one message if no
// platform works.
std::shared_ptr<EglContext::Display> Initialise(EGLDisplay handle, std::string platform, std::string& failures) {
  if (handle == EGL_NO_DISPLAY) {
    failures += "; " + platform + ": no display (" + EglErrorText() + ")";
    return nullptr;
  }
  auto display = std::make_shared<EglContext::Display>();
  if (!eglInitialize(handle, &display->major, &display->minor)) {
    failures += "; " + platform + ": eglInitialize failed (" + EglErrorText() + ")";
    display->handle = EGL_NO_DISPLAY;  // nothing to terminate
    return nullptr;
  }
  display->handle = handle;
  display->platform = std::move(platform);
  return display;
}

// One display per process: Mesa hands out the same EGLDisplay for the same platform, and
// terminating it under another context would break that one.
Engine::Result<std::shared_ptr<EglContext::Display>> SharedDisplay() {
  static std::weak_ptr<EglContext::Display> shared;
  // While a context lives, its display is reused and no platform is tried again.
  if (auto existing = shared.lock()) return existing;

  std::string failures;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // eglGetProcAddress may give an address for a function that is not supported, so the extension
  // names are checked as well before it is called.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  std::shared_ptr<EglContext::Display> display;

  if (getPlatformDisplay && HasExtension(client, "EGL_MESA_platform_surfaceless"))
    display = Initialise(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
                         "surfaceless", failures);

  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (!display && getPlatformDisplay && queryDevices && HasExtension(client, "EGL_EXT_platform_device")) {
    EGLint count = 0;
    // Room for sixteen devices; `count` tells how many were filled in, and the loop stops at the
    // first that initialises.
    std::vector<EGLDeviceEXT> devices(16);
    if (queryDevices(static_cast<EGLint>(devices.size()), devices.data(), &count)) {
      for (EGLint i = 0; i < count && !display; ++i)
        display = Initialise(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<std::size_t>(i)], nullptr),
                             "device " + std::to_string(i), failures);
    }
  }

  if (!display) display = Initialise(eglGetDisplay(EGL_DEFAULT_DISPLAY), "default display", failures);

  if (!display)
    return Engine::Failure{Where, "no EGL display could be initialised" + (failures.empty() ? "" : failures)};
  shared = display;
  return display;
}

}  // namespace

Engine::Result<std::unique_ptr<EglContext>> EglContext::Create() {
  auto shared = SharedDisplay();
  if (!shared) return shared.Error();
  std::shared_ptr<Display> display = shared.Value();
  EGLDisplay dpy = display->handle;

  // eglCreateContext makes a context for the API bound to this thread, so this comes first.
  if (!eglBindAPI(EGL_OPENGL_ES_API))
    return Engine::Failure{Where, "eglBindAPI(EGL_OPENGL_ES_API) failed (" + EglErrorText() + ")"};

  const char* extensions = eglQueryString(dpy, EGL_EXTENSIONS);
  const bool surfaceless = HasExtension(extensions, "EGL_KHR_surfaceless_context");
  // The surface type is given even when no surface is needed: left out, EGL would ask for
  // EGL_WINDOW_BIT. A mask of 0 sets no condition.
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                     EGL_SURFACE_TYPE,    surfaceless ? 0 : EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE,        8,
                                     EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,       8,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglChooseConfig can succeed and still match nothing, hence the test of the count.
  if (!eglChooseConfig(dpy, configAttributes, &config, 1, &configs) || configs < 1) {
    // Going on without a config takes both extensions, because a pbuffer could not be made without
    // one.
    if (!surfaceless || !HasExtension(extensions, "EGL_KHR_no_config_context"))
      return Engine::Failure{Where, "no EGL config for OpenGL ES 3 on the " + display->platform + " platform (" +
                                        EglErrorText() + ")"};
    config = nullptr;  // EGL_NO_CONFIG_KHR
  }

  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT)
    return Engine::Failure{Where, "eglCreateContext for OpenGL ES 3.0 failed on the " + display->platform +
                                      " platform (" + EglErrorText() + ")"};

  EGLSurface surface = EGL_NO_SURFACE;
  if (!surfaceless) {
    const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, pbufferAttributes);
    if (surface == EGL_NO_SURFACE) {
      // Read before eglDestroyContext, which would replace the error.
      std::string error = EglErrorText();
      eglDestroyContext(dpy, context);
      return Engine::Failure{Where, "eglCreatePbufferSurface failed (" + error + ")"};
    }
  }

  // From here the object owns the context and the surface, so the failures below release them
  // through its destructor.
  std::unique_ptr<EglContext> made(new EglContext(display, context, surface));
  if (auto current = made->MakeCurrent(); !current) return current.Error();

  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Eleven characters reach as far as the major version: "OpenGL ES 3.2 Mesa" passes, "OpenGL ES
  // 2.0" does not.
  if (!version || std::strncmp(version, "OpenGL ES 3", 11) != 0)
    return Engine::Failure{Where, std::string("the context is not OpenGL ES 3: ") + (version ? version : "(none)")};
  made->_description = "EGL " + std::to_string(display->major) + "." + std::to_string(display->minor) + " (" +
                       display->platform + "), " + version + ", " + (renderer ? renderer : "unknown renderer");
  return made;
}

EglContext::EglContext(std::shared_ptr<Display> display, EGLContext context, EGLSurface surface)
    : _display(std::move(display)), _context(context), _surface(surface) {}

EglContext::~EglContext() {
  EGLDisplay dpy = _display->handle;
  // eglDestroyContext only marks a current context for deletion, so it is let go first. _display
  // is released after this body, which keeps the display valid for these calls.
  if (eglGetCurrentContext() == _context) eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (_surface != EGL_NO_SURFACE) eglDestroySurface(dpy, _surface);
  eglDestroyContext(dpy, _context);
}

Engine::Result<bool> EglContext::MakeCurrent() const {
  if (eglGetCurrentContext() == _context) return true;
  // Without a pbuffer both surfaces are EGL_NO_SURFACE, which surfaceless contexts allow.
  if (!eglMakeCurrent(_display->handle, _surface, _surface, _context))
    return Engine::Failure{Where, "eglMakeCurrent failed (" + EglErrorText() + ")"};
  return true;
}

}  // namespace Tervane::Host
