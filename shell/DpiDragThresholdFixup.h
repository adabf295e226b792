#pragma once
// Scales the UI's drag threshold with the screen's density, so that a press must travel about the
// same physical distance before it becomes a drag on every phone. Place it on the scene object
// that carries the event system, after the event system:
//
//   auto ui = Engine::Object::Create("EventSystem");
//   ui->AddComponent<Engine::EventSystem>();
//   ui->AddComponent<UI::DpiDragThresholdFixup>();   // 420 dpi: 52 px
//
// It acts once, at creation, on the main thread; a later change of density is not followed.

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::UI {

class DpiDragThresholdFixup : public Engine::Component {
 public:
  static constexpr float BaseThresholdAt160Dpi = 20.0f;

  // density / 160 × 20, halves to the even neighbour; a density not above 0 counts as 160.
  static int ThresholdFor(float dpi);

 protected:
  void Awake() override;
};

}  // namespace Tervane::UI
