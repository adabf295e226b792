/*
 * Polls the screen and, on a change, turns the safe area's pixels into anchors, which are
 * fractions of the parent.
 */
#include "shell/ScreenSafeAreaFitter.h"

namespace Tervane::UI {

using namespace Tervane::Engine;

void ScreenSafeAreaFitter::Update() {
  const Rect safe = Screen::SafeArea();
  // Exact comparison on purpose: any change at all is applied.
  if (safe != _applied || Screen::Width() != _screen.x || Screen::Height() != _screen.y) Apply();
}

void ScreenSafeAreaFitter::Apply() {
  const Rect safe = Screen::SafeArea();
  const int w = Screen::Width();
  const int h = Screen::Height();
  _applied = safe;
  _screen = {w, h};
  if (w <= 0 || h <= 0) return;
  auto rect = GameObject().GetComponent<UiRect>();
  if (!rect) return;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  // On a screen 2000 high, a safe area at y 100 with height 1800 gives vertical anchors 0.05 and
  // 0.95.
  rect->anchorMin = {safe.x / fw, safe.y / fh};
  rect->anchorMax = {(safe.x + safe.width) / fw, (safe.y + safe.height) / fh};
  rect->offsetMin = {0, 0};
  rect->offsetMax = {0, 0};
}

}  // namespace Tervane::UI
