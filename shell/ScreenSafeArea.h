#pragma once
// Names the transform under which code-built overlay UI is placed on a canvas:
//
//   auto root = UiFactory::CreateEmpty(ScreenSafeArea::ParentFor(canvas), "ArControls");
//
// The canvas's own object: overlay UI goes directly under it and no container is made. Main thread.

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::UI {

class ScreenSafeArea {
 public:
  // Null for a missing or destroyed canvas.
  static Engine::Ref<Engine::Object> ParentFor(const Engine::Ref<Engine::Canvas>& canvas);
};

}  // namespace Tervane::UI
