#pragma once
// The UI toolkit: canvas, UI rectangles, images, text labels, buttons and the event system.
//
//   auto backdrop = Engine::Object::Create("Background", canvasObject);
//   auto image = backdrop->AddComponent<Engine::Image>();
//   image->color = Engine::Color{0.1f, 0.1f, 0.1f, 1.0f};

#include "platform/engine.h"

namespace Tervane::Engine {

// A filled rectangle (optionally textured) drawn by its canvas.
class Image : public Component {
 public:
  Color color{1, 1, 1, 1};
};

}  // namespace Tervane::Engine
