#pragma once
// Synthetic input for the window tests: the X server's own test extension moves the pointer,
// presses buttons and keys as a person would, so events reach the windows through the server
// and GDK like real ones (pointer grabs, focus, the widget under the pointer).
//
//   auto input = DesktopTests::XTestInput::Open();        // on the display GTK uses
//   if (!input) GTEST_SKIP() << input.Error().Text();
//   input.Value()->Click(x, y);                           // root-window coordinates
//   pump();                                               // let GTK read the events
//
// Main thread; one connection of its own to the display.

#include <memory>
#include <string>

#include "platform/engine.h"

typedef struct _XDisplay Display;

namespace DesktopTests {

class XTestInput {
 public:
  static Tervane::Engine::Result<std::unique_ptr<XTestInput>> Open();
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  void MoveTo(int x, int y);
  void Button(int button, bool down);  // 1 primary, 4 and 5 the wheel
  void Click(int x, int y);
  // A key by its X keysym name ("w", "Escape", "F1", "Control_L").
  void Key(const std::string& name, bool down);
  void Tap(const std::string& name);
  // The X keycode of a keysym name (0 when the keyboard has none).
  int KeycodeOf(const std::string& name) const;

 private:
  explicit XTestInput(Display* display) : _display(display) {}
  void Flush();
  Display* _display;
};

}  // namespace DesktopTests
