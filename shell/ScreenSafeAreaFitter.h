#pragma once
// Keeps a UI rectangle on the screen's safe area (clear of notches, rounded corners and system
// bars) and follows rotations and other changes. Place it on a UiRect whose parent covers the
// whole screen (a root canvas's direct child, for instance):
//
//   auto safe = UiFactory::CreateEmpty(canvas, "SafeArea");
//   safe->GameObject().AddComponent<UI::ScreenSafeAreaFitter>();
//
// Each frame, on the main thread, it compares the safe area and the screen size with those it
// applied last and applies again only when one of them changed.

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::UI {

class ScreenSafeAreaFitter : public Engine::Component {
 public:
  // Anchors the rectangle to the safe area with zero offsets. The safe area and screen size are
  // recorded first, so a zero-sized screen is not tried again until something changes. Does
  // nothing more when the object has no UiRect.
  void Apply();

 protected:
  void Update() override;

 private:
  Engine::Rect _applied{0, 0, 0, 0};
  glm::ivec2 _screen{0, 0};
};

}  // namespace Tervane::UI
