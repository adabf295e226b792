#pragma once
// The touch gestures of a placed model: one finger drags it over the floor, two fingers twist it
// about the vertical and, where allowed, pinch it smaller or larger. Only the model held in
// `Selected` reacts; the overlay's turn and scale buttons act on the same model.
//
//   auto controller = model->AddComponent<PlacedObjectController>();   // done by PlaneTapToPlace
//   controller->Placer = placer;
//   PlacedObjectController::Selected = controller;
//   if (auto selected = PlacedObjectController::Selected) selected->RotateBy(15);
//
// Main thread only: the gestures run in the frame loop, the overlay's calls in its button
// handlers. A locked model (the real-size house) is never dragged, and turning it pivots it
// around the user instead of its own origin.

#include <glm/glm.hpp>

#include "platform/engine.h"

namespace Tervane::AR {

class PlaneTapToPlace;

class PlacedObjectController : public Engine::Component {
 public:
  // The model that gestures and overlay buttons act on; null when none. Reads null once the
  // selected component is gone; cleared when it is disabled.
  static inline Engine::Ref<PlacedObjectController> Selected;

  // The placement component, used for floor raycasts while dragging; set at placement.
  Engine::Ref<PlaneTapToPlace> Placer;
  // Placed on the estimated floor; cleared when dragged onto a detected plane or re-seated.
  bool OnEstimatedFloor = false;
  // Pinches and ScaleBy may change the size (the small house only).
  bool AllowScale = false;
  // No drag; turning pivots around the user (the real-size house).
  bool Locked = false;

  static constexpr float MinScale = 0.3f;  // factors of the scale at the first ScaleBy
  static constexpr float MaxScale = 4.0f;

  // The yaw in degrees, [0, 360): the world Euler angle about the vertical.
  float Yaw() const;
  // Turns about the world vertical by `degrees` (positive clockwise seen from above); a locked
  // model turns about the vertical through the main camera.
  void RotateBy(float degrees);
  // Multiplies the uniform scale by `factor`, kept within MinScale..MaxScale of the scale the
  // model had at its first scaling. Does nothing unless AllowScale.
  void ScaleBy(float factor);

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  void OneFinger(const Engine::Touch& touch);
  void TwoFingers(const Engine::Touch& first, const Engine::Touch& second);
  // A ray from the main camera through the point hits another placed model within 50 m.
  bool TouchesOtherPiece(glm::vec2 screenPoint) const;

  bool _dragging = false;
  glm::vec3 _grabOffset{0.0f};  // model origin minus the floor point under the finger; y is 0
  glm::vec2 _lastTwist{0.0f};   // first-to-second finger vector of the last two-finger frame
  float _baseScale = -1.0f;     // local scale x at the first ScaleBy; -1 until then
};

}  // namespace Tervane::AR
