#pragma once
// One movable piece of furniture inside a house model: keeps its position and turn in plan
// coordinates (the house plan's own x and z, in the house model's local units), maps them onto
// the model, keeps the piece inside its room, and draws an orange highlight under it while it is
// selected. HousePieces::Attach adds and binds it; the touch handling and the overlay's turn
// buttons move and turn it.
//
//   auto piece = object->AddComponent<HousePiece>();
//   piece->Init(record);            // the link's ArHousePiece; adds the touch collider
//   piece->MoveTo(2.0f, -1.5f);     // kept inside record.room for the current turn
//   piece->TurnBy(15.0f);
//   if (piece->Moved()) ...
//
// Main thread only.

#include <optional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "arlink/ArHousePiece.h"
#include "platform/engine.h"

namespace Tervane::AR {

class HousePiece : public Engine::Component {
 public:
  // Binds the piece to its record: remembers its drawn local pose, finds from it whether the
  // model mirrors plan x or plan z, starts at the record's position and turn, and gives the
  // object a box collider around its meshes (at least 0.1 on each axis), reusing one it has.
  void Init(const ArHousePiece& data);

  // The plan point under a screen point, on the house floor (the plane through the parent's
  // origin, normal to the parent's up). False, with plan = (0, 0), when there is no main camera,
  // the piece has no parent, the ray runs parallel to the floor, or the point lies behind the
  // camera or more than 60 m along the ray.
  bool FloorPoint(glm::vec2 screenPoint, glm::vec2& plan) const;
  // Moves to a plan point, kept inside the room for the current turn.
  void MoveTo(float x, float z);
  // Turns by degrees (the turned footprint is kept inside the room again).
  void TurnBy(float degrees);
  // Shows or hides the selection highlight, made on first use.
  void Highlight(bool on);

  // The plan point kept inside the room for the current turn (unchanged without a room).
  glm::vec2 Clamp(float x, float z) const;
  // v kept within lo + half .. hi - half; the middle of lo .. hi when the piece does not fit.
  static float ClampAxis(float v, float lo, float hi, float half);
  // Degrees in 0 .. 360.
  static float Normalize(float degrees);

  // The record's id and name; empty without a record.
  const std::string& Id() const;
  const std::string& Name() const;
  float PlanX() const { return _planX; }
  float PlanZ() const { return _planZ; }
  float Rotation() const { return _rotation; }  // degrees, 0 .. 360
  // More than 5 mm from the record's position or more than 0.5 degrees from its turn.
  bool Moved() const;

 private:
  void Apply();
  // The shortest signed turn from the record's rotation to Rotation(), -180 .. 180.
  float TurnFromDrawn() const;

  std::optional<ArHousePiece> _data;
  glm::vec3 _basePosition{0.0f};
  glm::quat _baseRotation{1.0f, 0.0f, 0.0f, 0.0f};
  float _signX = -1.0f;  // how plan x runs along the model's local x
  float _signZ = 1.0f;   // how plan z runs along the model's local z
  Engine::Ref<Engine::Object> _mark;
  float _planX = 0.0f;
  float _planZ = 0.0f;
  float _rotation = 0.0f;
};

}  // namespace Tervane::AR
