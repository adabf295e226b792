/*
 * Sends pointer and key events through the XTEST extension on an X connection of its own, each
 * followed by a sync so that the server has processed it before the call goes on.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace DesktopTests {

using Tervane::Engine::Failure;
using Tervane::Engine::Result;

Result<std::unique_ptr<XTestInput>> XTestInput::Open() {
  const char* name = std::getenv("DISPLAY");
  Display* display = XOpenDisplay(name);
  if (!display) return Failure{"XTest", std::string("cannot open the display ") + (name ? name : "(unset)")};
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    // No object owns the connection yet, so it is closed by hand on this path.
    XCloseDisplay(display);
    return Failure{"XTest", "the display has no XTEST extension"};
  }
  return std::unique_ptr<XTestInput>(new XTestInput(display));
}

XTestInput::~XTestInput() { XCloseDisplay(_display); }

void XTestInput::Flush() { XSync(_display, False); }

void XTestInput::MoveTo(int x, int y) {
  // Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(_display, -1, x, y, CurrentTime);
  Flush();
}

void XTestInput::Button(int button, bool down) {
  XTestFakeButtonEvent(_display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  Flush();
}

void XTestInput::Click(int x, int y) {
  MoveTo(x, y);
  Button(1, true);
  Button(1, false);
}

int XTestInput::KeycodeOf(const std::string& name) const {
  KeySym sym = XStringToKeysym(name.c_str());
  return sym == NoSymbol ? 0 : XKeysymToKeycode(_display, sym);
}

void XTestInput::Key(const std::string& name, bool down) {
  // A keycode stands for a physical key, so "A" and "a" normally share one, and "A" gives a
  // capital only while Shift is held.
  int code = KeycodeOf(name);
  if (code == 0) Tervane::Engine::FailContract("XTestInput: no key \"" + name + "\" on this keyboard");
  XTestFakeKeyEvent(_display, static_cast<unsigned>(code), down ? True : False, CurrentTime);
  Flush();
}

void XTestInput::Tap(const std::string& name) {
  Key(name, true);
  Key(name, false);
}

}  // namespace DesktopTests
