#include "overlay/ArUi.h"

#include <algorithm>

namespace Tervane::AR {

using namespace Tervane::Engine;

void ArUi::Register(const Ref<UiRect>& rect) {
  if (!rect) return;
  // Destroyed entries are skipped anyway; they go here, or the room buttons that every house link
  // rebuilds would make the list grow for as long as the app runs.
  std::erase_if(Buttons, [](const Ref<UiRect>& r) { return !r; });
  if (std::any_of(Buttons.begin(), Buttons.end(), [&](const Ref<UiRect>& r) { return r == rect; })) return;
  Buttons.push_back(rect);
}

bool ArUi::IsOverUi(glm::vec2 screenPosition) {
  for (const auto& rect : Buttons) {
    if (!rect || !rect->Shown()) continue;
    if (rect->ContainsScreenPoint(screenPosition)) return true;
  }
  return false;
}

}  // namespace Tervane::AR
