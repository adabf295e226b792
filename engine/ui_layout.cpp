// Canvases, UI rectangles and the drawing order.

#include <algorithm>
#include <cmath>

#include "engine/ui_internal.h"
#include "platform/ui.h"

namespace Tervane::Engine {

namespace {

// Climbs all the way instead of stopping at the first hit, so the outermost canvas wins. The
// object itself counts; null means there is no canvas.
Canvas* TopmostCanvas(const Object& object) {
  Canvas* top = nullptr;
  for (Ref<Object> o = object.Self(); o; o = o->Parent())
    if (auto c = o->GetComponent<Canvas>()) top = c.Get();
  return top;
}

Rect Scaled(const Rect& r, float s) { return Rect{r.x * s, r.y * s, r.width * s, r.height * s}; }

}  // namespace

// ---- canvas ------------------------------------------------------------------------------------

bool Canvas::IsRoot() const {
  // Starts at the parent, so the canvas does not find itself.
  for (Ref<Object> p = GameObject().Parent(); p; p = p->Parent())
    if (p->GetComponent<Canvas>()) return false;
  return true;
}

Ref<Canvas> Canvas::RootCanvas() const {
  Canvas* top = TopmostCanvas(GameObject());
  return top ? top->Self<Canvas>() : Ref<Canvas>();
}

// Nested canvases take their root's settings, so a whole tree shares one scale. A 1080 by 1920
// screen with a reference short side of 360 gives 3. Unusable settings or screen sizes give 1,
// which keeps Size from dividing by zero.
float Canvas::ScaleFactor() const {
  const Canvas* root = TopmostCanvas(GameObject());
  if (!root) root = this;
  if (root->scaling == CanvasScaling::ConstantPixelSize)
    return std::isfinite(root->constantScale) && root->constantScale > 0 ? root->constantScale : 1.0f;
  const int w = Screen::Width();
  const int h = Screen::Height();
  if (w <= 0 || h <= 0 || !std::isfinite(root->referenceShortSide) || !(root->referenceShortSide > 0)) return 1.0f;
  return static_cast<float>(std::min(w, h)) / root->referenceShortSide;
}

// The screen in canvas units: 1080 by 1920 pixels at scale 3 is 360 by 640.
glm::vec2 Canvas::Size() const {
  const float s = ScaleFactor();
  return {static_cast<float>(Screen::Width()) / s, static_cast<float>(Screen::Height()) / s};
}

// ---- rectangles --------------------------------------------------------------------------------

void UiRect::Set(glm::vec2 newAnchorMin, glm::vec2 newAnchorMax, glm::vec2 newOffsetMin, glm::vec2 newOffsetMax) {
  anchorMin = newAnchorMin;
  anchorMax = newAnchorMax;
  offsetMin = newOffsetMin;
  offsetMax = newOffsetMax;
}

Rect UiRect::CanvasRect() const { return UiDetail::RectInCanvas(GameObject()); }

Rect UiRect::ScreenRect() const { return UiDetail::ScreenRectOf(GameObject()); }

Ref<Canvas> UiRect::RootCanvas() const {
  Canvas* top = TopmostCanvas(GameObject());
  return top ? top->Self<Canvas>() : Ref<Canvas>();
}

float UiRect::ScaleFactor() const { return UiDetail::ScaleFactorOf(GameObject()); }

namespace UiDetail {

// Recurses up to the root canvas, or to the topmost object if there is none, and resolves the
// rectangles on the way back down.
Rect RectInCanvas(const Object& object) {
  // A root canvas always fills the screen; a UiRect on the same object is not consulted.
  if (auto canvas = object.GetComponent<Canvas>(); canvas && canvas->IsRoot()) {
    const glm::vec2 size = canvas->Size();
    return Rect{0, 0, size.x, size.y};
  }
  Rect parent{0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  if (auto p = object.Parent()) parent = RectInCanvas(*p);
  auto rect = object.GetComponent<UiRect>();
  if (!rect) return parent;  // a plain object passes its parent's rectangle through
  // Anchors are fractions of the parent, offsets are added in canvas units. In a parent 400 wide
  // at x 0, anchors 0.5 and 1 with offsets 10 and -10 give x0 210, x1 390 and width 180. Equal
  // anchors leave the size to the offsets alone.
  const float x0 = parent.x + rect->anchorMin.x * parent.width + rect->offsetMin.x;
  const float y0 = parent.y + rect->anchorMin.y * parent.height + rect->offsetMin.y;
  const float x1 = parent.x + rect->anchorMax.x * parent.width + rect->offsetMax.x;
  const float y1 = parent.y + rect->anchorMax.y * parent.height + rect->offsetMax.y;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

float ScaleFactorOf(const Object& object) {
  Canvas* top = TopmostCanvas(object);
  // Without a canvas RectInCanvas already works in pixels, so 1 is the matching scale.
  return top ? top->ScaleFactor() : 1.0f;
}

Rect ScreenRectOf(const Object& object) { return Scaled(RectInCanvas(object), ScaleFactorOf(object)); }

namespace {
// Parents before children, in order, with an explicit stack.
void Walk(Object& object, Canvas* root, std::vector<Visit>& out) {
  std::vector<Ref<Object>> stack{object.Self()};
  while (!stack.empty()) {
    Ref<Object> o = std::move(stack.back());
    stack.pop_back();
    // These are plain pointers. A destroyed object is freed in World::Reclaim, so do not keep the
    // list past the frame.
    out.push_back({o.Get(), root});
    auto children = o->Children();
    // Pushed in reverse so that the first child is popped first, and its whole subtree comes
    // before the second child.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // Skipping a child here drops its whole subtree. The starting object is not tested; the
      // caller has done that.
      if (!(*it)->ActiveSelf()) continue;
      if (auto nested = (*it)->GetComponent<Canvas>(); nested && !nested->Enabled()) continue;
      stack.push_back(*it);
    }
  }
}
}  // namespace

std::vector<Visit> ShownObjectsInDrawOrder() {
  std::vector<Visit> out;
  World* world = World::CurrentOrNull();
  if (!world) return out;
  std::vector<Canvas*> roots;
  // Nested canvases are filtered out because their root's walk reaches them; otherwise their
  // objects would be listed twice.
  for (auto& root : world->Roots())
    for (auto& canvas : root->GetComponentsInChildren<Canvas>(false))
      if (canvas->IsRoot() && canvas->ActiveAndEnabled()) roots.push_back(canvas.Get());
  // Stable, so canvases with equal order keep their tree order: orders 0, 5, 0 are drawn first,
  // third, second.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  for (Canvas* root : roots) Walk(root->GameObject(), root, out);
  return out;
}

}  // namespace UiDetail

}  // namespace Tervane::Engine
