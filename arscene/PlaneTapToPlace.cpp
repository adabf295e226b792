/*
 * Finds the floor, previews the pending model on it and places or selects models. Each frame runs
 * the floor scan, then the reticle, then the tap, so the latter two work with the newest floor
 * height. TryFloor answers every floor query, from AR hits first and from an estimated height
 * otherwise. Its `real` result decides the ring's colour and whether a placed model is marked for
 * a later drop onto the detected floor by ScanFloor. Tap and button placement both end in Place,
 * while PutHouseAround sets up the real-size house by itself.
 */
#include "arscene/PlaneTapToPlace.h"

#include <cmath>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/Reticle.h"
#include "overlay/ArUi.h"
#include "platform/physics.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr double FloorScanInterval = 0.5;   // seconds
constexpr float MinUpDot = 0.9f;            // hit surfaces within about 25.8 degrees of level
constexpr float FloorMatch = 0.15f;         // an unbounded hit this close to FloorY is the floor
constexpr float MinDownSlope = -0.05f;      // shallower rays never meet the estimated floor
constexpr float MaxFloorDistance = 12.0f;   // metres along the ray
constexpr float FloorChange = 0.02f;        // smaller floor changes re-seat nothing
constexpr float ReseatReach = 1.2f;         // estimated models this close drop onto the floor
constexpr float RingLift = 0.004f;
constexpr float TapRayLength = 50.0f;
const Color RealFloorColor{1.0f, 1.0f, 1.0f, 0.9f};
const Color EstimatedFloorColor{1.0f, 0.6f, 0.2f, 0.9f};
const glm::vec3 WorldUp{0.0f, 1.0f, 0.0f};
}  // namespace

void PlaneTapToPlace::Awake() {
  _raycastManager = GameObject().GetComponent<Ar::ArRaycastManager>();
  _planes = GameObject().GetComponent<Ar::ArPlaneManager>();
  // Create also fills in _reticleMaterial, which UpdateReticle tints later.
  _reticle = Reticle::Create(_reticleMaterial);
  _reticle->SetActive(false);
}

void PlaneTapToPlace::OnDestroy() {
  if (_reticle) Object::Destroy(_reticle);
  _reticle = nullptr;
}

void PlaneTapToPlace::Update() {
  ScanFloor();
  UpdateReticle();
  HandleTap();
}

Ref<Object> PlaneTapToPlace::PendingModel() const { return Loader ? Loader->Pending : Ref<Object>(); }

void PlaneTapToPlace::ScanFloor() {
  if (!_planes) return;
  double now = Time::RealTime();
  if (now < _nextFloorScan) return;
  _nextFloorScan = now + FloorScanInterval;

  std::optional<float> lowest;
  for (auto& plane : _planes->Trackables()) {
    if (plane->Alignment() != Ar::PlaneAlignment::HorizontalUp) continue;
    if (plane->Tracking() == Ar::TrackingState::None) continue;
    float y = plane->GetTransform().Position().y;
    // The lowest plane counts as the floor: with a table at 0.7 and a floor at 0, the result is 0.
    if (!lowest || y < *lowest) lowest = y;
  }
  // With no usable plane in this scan, the last known height stays in force.
  if (!lowest) return;

  std::optional<float> previous = _floorY;
  _floorY = lowest;
  // The stored height follows even small changes; only the re-seating is skipped. The first height
  // found has no predecessor and always goes on to the models.
  if (previous && std::abs(*previous - *lowest) <= FloorChange) return;

  if (!Loader) return;
  for (auto& model : Loader->Placed) {
    if (!model) continue;
    auto controller = model->GetComponent<PlacedObjectController>();
    if (!controller || !controller->OnEstimatedFloor) continue;
    auto& t = model->GetTransform();
    glm::vec3 p = t.Position();
    // A model placed at an estimated -1.4 drops to a floor found at -1.1, keeping its x and z. The
    // flag is cleared even when the model is too far off to move, so later floor changes leave it
    // where it is.
    if (std::abs(p.y - *_floorY) < ReseatReach) t.SetPosition({p.x, *_floorY, p.z});
    controller->OnEstimatedFloor = false;
  }
}

bool PlaneTapToPlace::TryFloor(glm::vec2 screenPoint, Ar::Pose& pose, bool& real) {
  real = false;
  // The all-zero quaternion is no rotation, so callers may use the pose only when the result is
  // true.
  pose = Ar::Pose{glm::vec3(0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f)};

  const auto types = Ar::TrackableType::PlaneWithinPolygon | Ar::TrackableType::PlaneWithinInfinity |
                     Ar::TrackableType::PlaneEstimated;
  if (_raycastManager && _raycastManager->Raycast(screenPoint, _hits, types)) {
    for (const auto& hit : _hits) {
      if (glm::dot(hit.pose.Up(), WorldUp) < MinUpDot) continue;
      bool inPolygon = Ar::Has(hit.hitType, Ar::TrackableType::PlaneWithinPolygon);
      // Hits outside a plane's outline count only near the known floor. With FloorY at -1.4, such
      // a hit at -1.3 is taken and one at -0.7 is passed over; before a floor is known, only hits
      // inside an outline count.
      bool nearFloor = _floorY && std::abs(hit.pose.position.y - *_floorY) < FloorMatch;
      if (!inPolygon && !nearFloor) continue;
      pose = hit.pose;
      real = true;
      return true;
    }
  }

  auto camera = Camera::Main();
  if (!camera) return false;
  float floorHeight = _floorY ? *_floorY : camera->GetTransform().Position().y - EstimatedPhoneHeight;
  Ray ray = camera->ScreenPointToRay(screenPoint);
  // Also keeps the division below away from zero and from upward rays.
  if (ray.direction.y > MinDownSlope) return false;
  // From 1.4 m above the floor, a direction y of -0.5 gives t = 2.8 m, while -0.1 gives 14 m and
  // is refused as too far. A camera below the floor height gives a negative t.
  float t = (floorHeight - ray.origin.y) / ray.direction.y;
  if (t <= 0.0f || t > MaxFloorDistance) return false;
  pose = Ar::Pose{ray.origin + ray.direction * t, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
  return true;
}

void PlaneTapToPlace::UpdateReticle() {
  auto pending = PendingModel();
  // In HouseReal the pending model is neither aimed nor shown or hidden here; PutHouseAround
  // positions it.
  bool aims = pending && Mode != ArMode::HouseReal;
  bool real = false;
  if (aims) {
    glm::vec2 centre(static_cast<float>(Screen::Width()) * 0.5f, static_cast<float>(Screen::Height()) * 0.5f);
    _hasReticle = TryFloor(centre, _reticlePose, real);
  } else {
    _hasReticle = false;
  }
  _onRealFloor = _hasReticle && real;
  if (_reticle) _reticle->SetActive(_hasReticle);

  if (_hasReticle) {
    if (_reticle) {
      auto& t = _reticle->GetTransform();
      // The small lift keeps the ring out of the floor's own plane, where the two surfaces would
      // flicker through each other.
      t.SetPosition(_reticlePose.position + WorldUp * RingLift);
      t.SetRotation(Euler(90.0f, 0.0f, 0.0f));
    }
    if (_reticleMaterial) _reticleMaterial->color = _onRealFloor ? RealFloorColor : EstimatedFloorColor;
    // The preview is the pending model itself, moved along with the ring, not a copy.
    auto& t = pending->GetTransform();
    t.SetPosition(_reticlePose.position);
    t.SetRotation(FacingCamera(_reticlePose.position));
    pending->SetActive(true);
  } else if (pending && Mode != ArMode::HouseReal) {
    pending->SetActive(false);
  }
}

void PlaneTapToPlace::HandleTap() {
  if (!Loader || Input::TouchCount() != 1) return;
  const Touch& touch = Input::GetTouch(0);
  // Only the first frame of a touch counts, so a held finger does not place or select again.
  if (touch.phase != TouchPhase::Began) return;
  if (ArUi::IsOverUi(touch.position)) return;

  auto pending = PendingModel();
  if (pending && Mode != ArMode::HouseReal) {
    Ar::Pose pose;
    bool real = false;
    // The model goes to the tapped point, not to the ring. While a model is pending, the tap is
    // used up here even if no floor is found, so it never changes the selection.
    if (TryFloor(touch.position, pose, real)) Place(pending, pose.position, real);
    return;
  }

  if (HousePieces::Under(touch.position)) return;
  auto camera = Camera::Main();
  if (!camera) return;
  auto hit = Physics::Raycast(camera->ScreenPointToRay(touch.position), TapRayLength);
  if (!hit || !hit->collider) return;
  // A tap that hits no placed model keeps the current selection.
  if (auto controller = hit->collider->GameObject().GetComponentInParent<PlacedObjectController>())
    PlacedObjectController::Selected = controller;
}

bool PlaneTapToPlace::PlaceAtReticle() {
  auto pending = PendingModel();
  if (!pending || !_hasReticle || Mode == ArMode::HouseReal) return false;
  // Uses the pose and floor kind from the last UpdateReticle, so the model lands where the preview
  // stood.
  Place(pending, _reticlePose.position, _onRealFloor);
  return true;
}

// Needs a non-null Loader. Both callers ensure it: HandleTap checks it, and PlaceAtReticle has a
// pending model, which can only come from a Loader.
void PlaneTapToPlace::Place(const Ref<Object>& piece, const glm::vec3& position, bool realFloor) {
  auto& t = piece->GetTransform();
  t.SetPosition(position);
  t.SetRotation(FacingCamera(position));
  piece->SetActive(true);

  auto controller = piece->GetComponent<PlacedObjectController>();
  // A piece that already has a controller keeps it, so no second one reacts to the same touches.
  if (!controller) controller = piece->AddComponent<PlacedObjectController>();
  controller->Placer = Self<PlaneTapToPlace>();
  controller->OnEstimatedFloor = !realFloor;
  controller->AllowScale = Mode == ArMode::HouseMini;
  PlacedObjectController::Selected = controller;

  Loader->MarkPlaced(piece);
  // Raised last, when the controller is set up and selected and the loader has been told.
  Placed.Raise(piece);
}

glm::quat PlaneTapToPlace::FacingCamera(const glm::vec3& position) {
  auto camera = Camera::Main();
  if (!camera) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  glm::vec3 c = camera->GetTransform().Position();
  // Dropping the height difference keeps the model upright instead of tilting it up towards the
  // phone.
  glm::vec3 d(c.x - position.x, 0.0f, c.z - position.z);
  float lengthSquared = glm::dot(d, d);
  if (lengthSquared < 0.0001f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  float length = std::sqrt(lengthSquared);
  d = length > 0.00001f ? d / length : glm::vec3(0.0f);
  return LookRotation(d, WorldUp);
}

void PlaneTapToPlace::PutHouseAround(const Ref<Object>& house, glm::vec2 roomCentre) {
  if (!house) return;
  // A room of a link may lie beyond a float's range: the house would vanish at an infinite place.
  if (!std::isfinite(roomCentre.x) || !std::isfinite(roomCentre.y)) {
    Log::Warning("PlaneTapToPlace: the room's centre is not a finite point, the house stays where it is");
    return;
  }
  auto camera = Camera::Main();
  if (!camera) return;
  const auto& ct = camera->GetTransform();
  glm::vec3 c = ct.Position();
  float floorHeight = _floorY ? *_floorY : c.y - EstimatedPhoneHeight;

  glm::vec3 forward = ct.Forward();
  forward.y = 0.0f;
  // A phone pointing straight down or up has no horizontal direction, so world z stands in for it.
  if (glm::dot(forward, forward) < 0.0001f) forward = glm::vec3(0.0f, 0.0f, 1.0f);
  float length = glm::length(forward);
  forward = length > 0.00001f ? forward / length : glm::vec3(0.0f);
  glm::quat rotation = LookRotation(-forward, WorldUp);

  // Plan x runs along the model's negative x axis. For room (2, 3) and a view along +z, the half
  // turn takes (-2, 0, 3) to (2, 0, -3), so the house's origin goes to camera x - 2 and z + 3, and
  // the room's centre ends up under the user.
  glm::vec3 offset = rotation * glm::vec3(-roomCentre.x, 0.0f, roomCentre.y);
  auto& t = house->GetTransform();
  t.SetPosition({c.x - offset.x, floorHeight - offset.y, c.z - offset.z});
  t.SetRotation(rotation);
  house->SetActive(true);

  auto controller = house->GetComponent<PlacedObjectController>();
  if (!controller) controller = house->AddComponent<PlacedObjectController>();
  controller->Placer = Self<PlaneTapToPlace>();
  controller->Locked = true;
  // Without a known floor the house rests on the estimate and is marked for re-seating by
  // ScanFloor.
  controller->OnEstimatedFloor = !_floorY;
  PlacedObjectController::Selected = controller;

  // A house that is no longer pending can be put around the user again without being reported to
  // the loader a second time.
  if (Loader && Loader->Pending == house) Loader->MarkPlaced(house);
  Placed.Raise(house);
}

}  // namespace Tervane::AR
