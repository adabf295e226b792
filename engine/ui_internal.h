#pragma once
// Shared by the UI toolkit's sources: the drawing-order walk and small lookups.

#include <vector>

#include "platform/ui.h"

namespace Tervane::Engine::UiDetail {

struct Visit {
  Object* object;
  Canvas* root;
};

// Every shown object under a drawing root canvas, back to front (see platform/ui.h).
std::vector<Visit> ShownObjectsInDrawOrder();

// The object's rectangle in its root canvas's units (pixels without a canvas), and in pixels.
Rect RectInCanvas(const Object& object);
Rect ScreenRectOf(const Object& object);
float ScaleFactorOf(const Object& object);

// Components of type T on this object only, in component order.
template <class T>
std::vector<Ref<T>> ComponentsOn(const Object& object) {
  std::vector<Ref<T>> out;
  for (auto& c : object.GetComponentsInChildren<T>(true))
    if (&c->GameObject() == &object) out.push_back(c);
  return out;
}

}  // namespace Tervane::Engine::UiDetail
