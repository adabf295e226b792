/*
 * Turns touches into moves, turns and scalings of the one selected model. Update picks the gesture
 * by finger count, while the drag flag, the grab offset and the last finger vector carry it from
 * frame to frame. A drag must be armed by a Began touch, and its floor points come from Placer.
 */
#include "arscene/PlacedObjectController.h"

#include <algorithm>
#include <cmath>

#include "arscene/HousePieces.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArUi.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr float PickRayLength = 50.0f;
const glm::vec3 WorldUp{0.0f, 1.0f, 0.0f};

// Degrees from `from` to `to`, -180..180, positive counter-clockwise with y up.
float SignedAngle(glm::vec2 from, glm::vec2 to) {
  if (glm::dot(from, from) * glm::dot(to, to) < 1e-30f) return 0.0f;
  float cross = from.x * to.y - from.y * to.x;
  // From (1, 0) to (0, 1) the cross product is 1 and the dot product 0, which gives +90.
  return glm::degrees(std::atan2(cross, glm::dot(from, to)));
}
}  // namespace

float PlacedObjectController::Yaw() const { return EulerAngles(GetTransform().Rotation()).y; }

void PlacedObjectController::RotateBy(float degrees) {
  auto& t = GetTransform();
  glm::quat turn = AngleAxis(degrees, WorldUp);
  if (Locked) {
    if (auto camera = Camera::Main()) {
      glm::vec3 c = camera->GetTransform().Position();
      glm::vec3 p = t.Position();
      glm::vec3 pivot(c.x, p.y, c.z);
      // The pivot has the model's own height, so the model circles the user without rising or
      // sinking: from 2 m on one side, a half turn takes it 2 m to the other.
      t.SetPosition(pivot + turn * (p - pivot));
      t.SetRotation(turn * t.Rotation());
      return;
    }
  }
  t.SetRotation(turn * t.Rotation());
}

void PlacedObjectController::ScaleBy(float factor) {
  if (!AllowScale) return;
  auto& t = GetTransform();
  // The base is taken once, so repeated calls cannot shift the limits; a base of 0.5 allows 0.15
  // to 2.
  if (_baseScale < 0.0f) _baseScale = t.LocalScale().x;
  float s = std::clamp(t.LocalScale().x * factor, _baseScale * MinScale, _baseScale * MaxScale);
  t.SetLocalScale({s, s, s});
}

void PlacedObjectController::OnDisable() {
  if (Selected.Get() == this) Selected = nullptr;
}

void PlacedObjectController::Update() {
  if (Selected.Get() != this || HousePieces::Selected) return;
  int count = Input::TouchCount();
  if (count == 1) {
    OneFinger(Input::GetTouch(0));
    return;
  }
  // The drag stays off until a new Began, so the finger left over from a pinch does not make the
  // model jump.
  _dragging = false;
  if (count == 2) TwoFingers(Input::GetTouch(0), Input::GetTouch(1));
}

void PlacedObjectController::OneFinger(const Touch& touch) {
  _lastTwist = glm::vec2(0.0f);
  auto& t = GetTransform();
  switch (touch.phase) {
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      _dragging = false;
      return;
    case TouchPhase::Moved: {
      Ar::Pose floor;
      bool real = false;
      if (_dragging && Placer && Placer->TryFloor(touch.position, floor, real)) {
        t.SetPosition(floor.position + _grabOffset);
        if (real) OnEstimatedFloor = false;
      }
      return;
    }
    case TouchPhase::Stationary:
      return;
    case TouchPhase::Began: {
      if (Locked || ArUi::IsOverUi(touch.position) || TouchesOtherPiece(touch.position)) {
        _dragging = false;
        _grabOffset = glm::vec3(0.0f);
        return;
      }
      _dragging = !HousePieces::Under(touch.position);
      Ar::Pose floor;
      bool real = false;
      if (_dragging && Placer && Placer->TryFloor(touch.position, floor, real)) {
        glm::vec3 p = t.Position();
        // Keeps the grabbed spot under the finger: model x 1.0 and floor x 0.8 give 0.2, so a
        // finger at floor x 1.5 puts the model at 1.7.
        _grabOffset = glm::vec3(p.x - floor.position.x, 0.0f, p.z - floor.position.z);
      } else {
        _grabOffset = glm::vec3(0.0f);
      }
      return;
    }
  }
}

void PlacedObjectController::TwoFingers(const Touch& first, const Touch& second) {
  if (ArUi::IsOverUi(first.position) || ArUi::IsOverUi(second.position)) return;
  glm::vec2 twist = second.position - first.position;
  bool began = first.phase == TouchPhase::Began || second.phase == TouchPhase::Began;
  // OneFinger leaves a zero vector, so the first two-finger frame only records its starting point.
  if (began || glm::dot(_lastTwist, _lastTwist) < 1e-10f) {
    _lastTwist = twist;
    return;
  }
  // Negated because the angle counts counter-clockwise on the screen and RotateBy counts clockwise
  // seen from above.
  RotateBy(-SignedAngle(_lastTwist, twist));
  float lastLength = glm::length(_lastTwist);
  // Fingers going from 200 to 220 pixels apart scale by 1.1; a last distance of a pixel or less
  // would give wild factors.
  if (AllowScale && lastLength > 1.0f) ScaleBy(glm::length(twist) / lastLength);
  _lastTwist = twist;
}

bool PlacedObjectController::TouchesOtherPiece(glm::vec2 screenPoint) const {
  auto camera = Camera::Main();
  if (!camera) return false;
  auto hit = Physics::Raycast(camera->ScreenPointToRay(screenPoint), PickRayLength);
  if (!hit || !hit->collider) return false;
  auto owner = hit->collider->GameObject().GetComponentInParent<PlacedObjectController>();
  return owner && owner.Get() != this;
}

}  // namespace Tervane::AR
