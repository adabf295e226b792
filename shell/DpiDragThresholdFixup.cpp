#include "shell/DpiDragThresholdFixup.h"

#include <cmath>
#include <limits>

namespace Tervane::UI {

using namespace Tervane::Engine;

int DpiDragThresholdFixup::ThresholdFor(float dpi) {
  if (!(dpi > 0)) dpi = 160.0f;
  const float pixels = dpi / 160.0f * BaseThresholdAt160Dpi;
  // Halves go to the even neighbour (52.5 gives 52, 57.5 gives 58).
  float rounded = std::round(pixels);
  if (std::fabs(pixels - std::trunc(pixels)) == 0.5f) rounded = 2.0f * std::round(pixels / 2.0f);
  // An absurd density saturates instead of overflowing the conversion.
  if (!(rounded < static_cast<float>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

void DpiDragThresholdFixup::Awake() {
  auto system = GameObject().GetComponent<EventSystem>();
  if (!system) return;
  system->SetPixelDragThreshold(ThresholdFor(Screen::Dpi()));
}

}  // namespace Tervane::UI
