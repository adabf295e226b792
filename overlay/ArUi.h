#pragma once
// The registry of overlay controls: touches on a shown registered rectangle belong to the overlay
// and must not also act on the AR scene.
//
//   ArUi::Register(button->GameObject().GetComponent<Engine::UiRect>());
//   if (ArUi::IsOverUi(touch.position)) return;   // in a scene touch handler
//
// Static, main thread only. Entries are never removed; one whose object was destroyed stays in
// the list and is skipped.

#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::AR {

class ArUi {
 public:
  static inline std::vector<Engine::Ref<Engine::UiRect>> Buttons;

  // Adds `rect` unless it is null, destroyed or already listed.
  static void Register(const Engine::Ref<Engine::UiRect>& rect);
  // Whether a registered rectangle that still exists and is shown contains the screen point
  // (pixels, origin bottom-left), tested in screen space.
  static bool IsOverUi(glm::vec2 screenPosition);
};

}  // namespace Tervane::AR
