#pragma once
// A private X display for the browser tests, so that they run where there is no screen (CI):
// Xvfb on a display number it picks itself, started once per process and ended with it.
//
//   auto display = DesktopTests::VirtualDisplay::Ensure();   // sets DISPLAY on success
//   if (!display) GTEST_SKIP() << display.Error().Text();
//   gtk_init_check(nullptr, nullptr);
//
// Main thread only (the X server is tied to the thread that started it: it ends with it).

#include <string>

#include "platform/engine.h"

namespace DesktopTests {

class VirtualDisplay {
 public:
  // The display name (":N"). Without Xvfb installed, falls back to a DISPLAY given to the
  // process; the failure says why neither is there.
  static Tervane::Engine::Result<std::string> Ensure();
};

}  // namespace DesktopTests
