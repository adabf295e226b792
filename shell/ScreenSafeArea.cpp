/*
 * Resolves a canvas to its own object, for use as a parent.
 */
#include "shell/ScreenSafeArea.h"

namespace Tervane::UI {

using namespace Tervane::Engine;

Ref<Object> ScreenSafeArea::ParentFor(const Ref<Canvas>& canvas) {
  if (!canvas) return nullptr;
  return canvas->GameObject().Self();
}

}  // namespace Tervane::UI
