#pragma once
// Floor finding and placement. Each frame it keeps the floor height from the detected planes,
// aims at the floor through the screen centre (the "Reticle" ring, white on a detected plane,
// orange on the estimated floor), previews the loader's pending model on the ring, and turns a
// one-finger tap into a placement at the tapped floor point or the selection of a placed model.
//
//   auto placer = origin->AddComponent<PlaneTapToPlace>();   // after the plane and raycast managers
//   placer->Loader = loader;
//   placer->Mode = ArMode::HouseMini;
//   placer->Placed.Add([](const Engine::Ref<Engine::Object>& model) { /* show the photo button */ });
//   if (placer->HasReticle()) placer->PlaceAtReticle();        // the overlay's place button
//   placer->PutHouseAround(house, {2, 3});                     // the real-size house, room (2, 3)
//
// Main thread only, in the frame loop and in the overlay's button handlers. It finds the plane
// and raycast managers on its own object at creation; its ring lives and dies with it.

#include <memory>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "arlink/ArMode.h"
#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace Tervane::AR {

class GlbRuntimeLoader;

class PlaneTapToPlace : public Engine::Component {
 public:
  // The phone's assumed height above the floor while no floor height is known.
  static constexpr float EstimatedPhoneHeight = 1.4f;

  // Source of the pending model and the list of placed models; set by the session start.
  Engine::Ref<GlbRuntimeLoader> Loader;
  // Set by the AR mode controller after each start.
  ArMode Mode = ArMode::Pieces;
  // Raised on the main thread after a model was placed or the house was put around the user,
  // with that model. Listeners may not outlive this component without removing themselves.
  Ar::Event<Engine::Ref<Engine::Object>> Placed;

  // The ring currently stands on a detected plane.
  bool OnRealFloor() const { return _onRealFloor; }
  // The ring is shown (the place button is offered only then).
  bool HasReticle() const { return _hasReticle; }
  // World height of the lowest tracked upward plane; empty until one has been seen.
  std::optional<float> FloorY() const { return _floorY; }

  // Places the pending model at the ring; false when nothing is pending, no ring is shown or
  // the mode is HouseReal.
  bool PlaceAtReticle();
  // Puts the house so that the plan point roomCentre (x = plan x, y = plan z) is under the user,
  // its forward axis against the user's horizontal viewing direction, and selects it locked.
  void PutHouseAround(const Engine::Ref<Engine::Object>& house, glm::vec2 roomCentre);
  // The floor point under a screen point (pixels): a suitable AR hit (real = true), else the
  // estimated floor along the main camera's ray, at most 12 m away (real = false).
  bool TryFloor(glm::vec2 screenPoint, Ar::Pose& pose, bool& real);
  // The rotation whose forward axis points horizontally from `position` at the main camera;
  // the identity without a camera or when the camera is within 1 cm horizontally.
  static glm::quat FacingCamera(const glm::vec3& position);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ScanFloor();
  void UpdateReticle();
  void HandleTap();
  void Place(const Engine::Ref<Engine::Object>& piece, const glm::vec3& position, bool realFloor);
  Engine::Ref<Engine::Object> PendingModel() const;

  bool _onRealFloor = false;
  bool _hasReticle = false;
  std::optional<float> _floorY;
  Engine::Ref<Ar::ArRaycastManager> _raycastManager;
  Engine::Ref<Ar::ArPlaneManager> _planes;
  std::vector<Ar::ArRaycastHit> _hits;  // reused by every raycast
  Engine::Ref<Engine::Object> _reticle;
  std::shared_ptr<Engine::Material> _reticleMaterial;
  Ar::Pose _reticlePose;
  double _nextFloorScan = 0;  // engine real time
};

}  // namespace Tervane::AR
