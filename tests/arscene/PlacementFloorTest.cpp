/*
 * Checks how the placer finds and uses the floor: which surface a screen point resolves to, how
 * the floor height is learnt, how a model is turned to the camera and how a house is put round the
 * user. The tests feed planes and hits to the rig's device and pose the camera, then call the
 * placer directly. The two inputs act at different times: planes change FloorY only when a frame
 * runs a scan, while hits count at the moment of the TryFloor call. FloorY is never emptied once
 * seen, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "tests/arscene/PlacementTestRig.h"

namespace Tervane::ArSceneTests {
namespace {

using AR::PlacedObjectController;
using AR::PlaneTapToPlace;
using TT = Ar::TrackableType;

// A point inside a plane's polygon also lies on the plane's infinite extension, so such a hit
// carries both bits. Infinity on its own stands for a hit outside the polygon, which is accepted
// only near a known FloorY.
constexpr TT Polygon = TT::PlaneWithinPolygon | TT::PlaneWithinInfinity;
constexpr TT Infinity = TT::PlaneWithinInfinity;
constexpr TT Estimated = TT::PlaneEstimated;

using PlacementFloor = PlacementRig;

// ---- TryFloor ------------------------------------------------------------------------------

struct FloorCase {
  const char* name;
  std::vector<Ar::PlaneData> planes;  // give FloorY (the lowest up plane)
  std::vector<Ar::DeviceHit> hits;
  float pitch;  // camera at (0, 1.4, 0), yaw 0
  glm::vec2 screen;
  bool found;
  // False together with found means that the point comes from the fallback plane and not from a
  // device hit.
  bool real;
  glm::vec3 point;
};

// The centre ray at pitch -30 meets y = 0 at z = 1.4 / tan 30 = 2.42487; the ray through the
// bottom edge (60 degrees down) at z = 1.4 / tan 60 = 0.80829.
const FloorCase FloorCases[] = {
    {"polygon hit on a level surface is real", {}, {HitAt({0.3f, 0, 2}, Polygon)}, -30, Centre, true, true, {0.3f, 0, 2}},
    {"a table top inside its polygon counts as real", {UpPlane("floor", 0)}, {HitAt({0, 0.7f, 1.2f}, Polygon)}, -30,
     Centre, true, true, {0, 0.7f, 1.2f}},
    {"surface tilted 25 degrees (up . y = 0.906) is taken", {}, {HitAt({0, 0.1f, 2}, Polygon, 25)}, -30, Centre, true,
     true, {0, 0.1f, 2}},
    {"surface tilted 30 degrees (up . y = 0.866) falls back", {}, {HitAt({0, 0.1f, 2}, Polygon, 30)}, -30, Centre, true,
     false, {0, 0, 2.42487f}},
    {"infinite-plane hit without a known floor falls back", {}, {HitAt({0, 0.3f, 2}, Infinity)}, -30, Centre, true,
     false, {0, 0, 2.42487f}},
    {"infinite-plane hit 0.1 m above FloorY is real", {UpPlane("floor", 0)}, {HitAt({0, 0.1f, 2}, Infinity)}, -30,
     Centre, true, true, {0, 0.1f, 2}},
    {"estimated hit 0.1 m below FloorY is real", {UpPlane("floor", 0)}, {HitAt({0, -0.1f, 2.5f}, Estimated)}, -30,
     Centre, true, true, {0, -0.1f, 2.5f}},
    {"estimated hit 0.2 m off is passed over for the next hit",
     {UpPlane("floor", 0)},
     {HitAt({0, 0.2f, 1.5f}, Estimated), HitAt({0.5f, 0, 2.5f}, Polygon)},
     -30, Centre, true, true, {0.5f, 0, 2.5f}},
    {"estimated hit 0.2 m off alone falls back onto FloorY (-0.3: z = 1.7 / tan 30)",
     {UpPlane("floor", -0.3f)},
     {HitAt({0, -0.1f, 2}, Estimated)},
     -30, Centre, true, false, {0, -0.3f, 2.94449f}},
    {"the nearest suitable hit wins", {}, {HitAt({0, 0, 3}, Polygon), HitAt({0, 0, 2}, Polygon)}, -30, Centre, true,
     true, {0, 0, 2}},
    // The fallback: the floor 1.4 m below the camera, or FloorY.
    {"level phone: no floor", {}, {}, 0, Centre, false, false, {}},
    {"looking up: no floor", {}, {}, 20, Centre, false, false, {}},
    {"pitch -30 meets the estimated floor", {}, {}, -30, Centre, true, false, {0, 0, 2.42487f}},
    {"straight down", {}, {}, -90, Centre, true, false, {0, 0, 0}},
    {"pitch -7: 11.49 m along the ray, within 12 m", {}, {}, -7, Centre, true, false, {0, 0, 11.40212f}},
    {"pitch -6.5: 12.37 m along the ray, too far", {}, {}, -6.5f, Centre, false, false, {}},
    {"bottom edge of the screen", {}, {}, -30, BottomCentre, true, false, {0, 0, 0.80829f}},
    {"top edge of the screen is level", {}, {}, -30, TopCentre, false, false, {}},
    // FloorY 0.1 m below the camera isolates the -0.05 rule from the 12 m rule.
    {"pitch -2 (dir y -0.035) is too shallow although the floor is near", {UpPlane("floor", 1.3f)}, {}, -2, Centre,
     false, false, {}},
    {"pitch -3.5 (dir y -0.061) meets FloorY at z = 0.1 / tan 3.5", {UpPlane("floor", 1.3f)}, {}, -3.5f, Centre, true,
     false, {0, 1.3f, 1.63499f}},
    {"a floor above the camera lies behind the ray", {UpPlane("floor", 2.0f)}, {}, -30, Centre, false, false, {}},
};

// Each row runs in a rig of its own, so a FloorY learnt from one row's planes can't reach the next
// row.
class TryFloorCases : public PlacementRig, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(TryFloorCases, FindsTheFloorUnderTheScreenPoint) {
  const FloorCase& c = GetParam();
  // The planes must be set before the frame, because TryFloor compares hits with the FloorY that
  // the scan stored and not with the planes themselves.
  device.planes = c.planes;
  Frame();  // the first floor scan
  device.hits = c.hits;
  PoseCamera({0, 1.4f, 0}, 0, c.pitch);

  Ar::Pose pose;
  // Starts as true so that the fallback rows and the rows without a floor show that TryFloor
  // writes false itself.
  bool real = true;
  bool found = TryFloor(c.screen, pose, real);
  EXPECT_EQ(found, c.found);
  EXPECT_EQ(real, c.real);
  if (!found) {
    // A failed search must not leave a rejected hit or a point beyond the 12 m limit in the pose.
    EXPECT_EQ(pose.position, glm::vec3(0.0f));
    return;
  }
  ExpectNear(pose.position, c.point);
  if (!c.real) {
    EXPECT_EQ(pose.rotation, glm::quat(1, 0, 0, 0)) << "the estimated floor is level";
  }
}

// Test names may hold only letters, digits and underscores, so the row's index is used in place of
// its text.
INSTANTIATE_TEST_SUITE_P(Placement, TryFloorCases, ::testing::ValuesIn(FloorCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PlacementFloor, TryFloorAsksForPolygonInfiniteAndEstimatedPlanesOnly) {
  Ar::Pose pose;
  bool real = false;
  TryFloor(Centre, pose, real);
  // The result of the call doesn't matter here; the device keeps the type mask of the last
  // raycast, and that is compared exactly, so an extra type would fail too.
  EXPECT_EQ(device.lastTypes, TT::PlaneWithinPolygon | TT::PlaneWithinInfinity | TT::PlaneEstimated);
}

TEST_F(PlacementFloor, TryFloorFallsBackWithoutAMainCameraToNothing) {
  // The fallback casts a ray from the main camera, so with no hits and no camera nothing is left
  // to try.
  Object::Destroy(cameraObject);
  Ar::Pose pose;
  bool real = false;
  EXPECT_FALSE(TryFloor(Centre, pose, real));
}

// ---- ScanFloor -----------------------------------------------------------------------------

TEST_F(PlacementFloor, FloorYIsTheLowestTrackedUpwardPlane) {
  Frame();
  EXPECT_FALSE(placer->FloorY()) << "no plane yet";

  // Each plane lies lower than the one before, so a missing filter shows up as a wrong height:
  // without the alignment check the wall would give -0.8, without the tracking check the lost
  // plane would give -0.4. A plane with Limited tracking still counts, which makes 0.05 the
  // answer.
  device.planes = {
      UpPlane("table", 0.7f),
      UpPlane("floor", 0.05f, Ar::TrackingState::Limited),
      UpPlane("lost", -0.4f, Ar::TrackingState::None),
      UpPlane("ceiling", -0.6f, Ar::TrackingState::Tracking, Ar::PlaneAlignment::HorizontalDown),
      UpPlane("wall", -0.8f, Ar::TrackingState::Tracking, Ar::PlaneAlignment::Vertical),
  };
  RunSeconds(0.5);
  ASSERT_TRUE(placer->FloorY());
  EXPECT_FLOAT_EQ(*placer->FloorY(), 0.05f);

  device.planes = {UpPlane("floor", -0.1f)};
  Frame();  // scans run at most every 0.5 s
  EXPECT_FLOAT_EQ(*placer->FloorY(), 0.05f);
  RunSeconds(0.5);
  EXPECT_FLOAT_EQ(*placer->FloorY(), -0.1f);

  // Losing all planes keeps the last height, so the fallback doesn't jump back to 1.4 m below the
  // camera.
  device.planes = {};
  RunSeconds(0.5);
  ASSERT_TRUE(placer->FloorY()) << "never emptied once seen";
  EXPECT_FLOAT_EQ(*placer->FloorY(), -0.1f);
}

// ---- FacingCamera --------------------------------------------------------------------------

struct FacingCase {
  glm::vec3 position;
  glm::vec3 forward;  // expected forward axis; (0, 0, 1) for the identity
};

TEST_F(PlacementFloor, FacingCameraPointsTheForwardAxisHorizontallyAtTheCamera) {
  PoseCamera({0, 1.4f, 0}, 0, -30);
  // Only x and z count. From (1, 5, 1) the camera lies at (-1, -1) horizontally, which normalises
  // to -0.70711 on both axes. In the last row the horizontal distance is about 0.007 m, too short
  // to give a direction.
  const FacingCase cases[] = {
      {{0, 0, 2}, {0, 0, -1}},
      {{3, 0, 0}, {-1, 0, 0}},
      {{1, 5, 1}, {-0.70711f, 0, -0.70711f}},  // height does not matter
      {{0.005f, 0, 0.005f}, {0, 0, 1}},        // within 1 cm: identity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position.x << ", " << c.position.y << ", " << c.position.z);
    glm::quat q = PlaneTapToPlace::FacingCamera(c.position);
    // The turned axes are compared and not the quaternions, since q and -q are the same rotation.
    // The up axis shows that the model is only turned about the vertical and never tilted.
    ExpectNear(q * glm::vec3(0, 0, 1), c.forward, 1e-4f);
    ExpectNear(q * glm::vec3(0, 1, 0), {0, 1, 0}, 1e-4f);
  }
  Object::Destroy(cameraObject);
  EXPECT_EQ(PlaneTapToPlace::FacingCamera({0, 0, 2}), glm::quat(1, 0, 0, 0)) << "no camera: identity";
}

// ---- PutHouseAround ------------------------------------------------------------------------

struct HouseCase {
  const char* name;
  glm::vec3 camera;
  float yaw, pitch;
  std::optional<float> floorY;
  glm::vec2 room;
  glm::vec3 position;
  glm::vec3 forward;
};

// Plan point (x, z) is the house-local point (-x, 0, z); the house origin is the camera's spot
// minus that point turned by the house's yaw. Facing +z the house yaw is 180: offset (x, 0, -z).
// Facing +x the house yaw is 270: offset (-z, 0, -x). The camera is 1.6 m up: floor 0.2 unless
// known. The known floor comes last: FloorY, once seen, stays.
const HouseCase HouseCases[] = {
    {"room (0, 0) facing +z", {1, 1.6f, -2}, 0, -20, std::nullopt, {0, 0}, {1, 0.2f, -2}, {0, 0, -1}},
    {"room (2, 3) facing +z", {1, 1.6f, -2}, 0, -20, std::nullopt, {2, 3}, {-1, 0.2f, 1}, {0, 0, -1}},
    {"room (2, 3) facing +x", {1, 1.6f, -2}, 90, -10, std::nullopt, {2, 3}, {4, 0.2f, 0}, {-1, 0, 0}},
    {"looking straight down uses world forward", {1, 1.6f, -2}, 0, -90, std::nullopt, {2, 3}, {-1, 0.2f, 1},
     {0, 0, -1}},
    {"known floor", {1, 1.6f, -2}, 0, -20, 0.0f, {0, 0}, {1, 0, -2}, {0, 0, -1}},
};

TEST_F(PlacementFloor, PutHouseAroundPutsTheRoomCentreUnderTheUser) {
  for (const auto& c : HouseCases) {
    SCOPED_TRACE(c.name);
    if (c.floorY) {
      device.planes = {UpPlane("floor", *c.floorY)};
      RunSeconds(0.5);
      ASSERT_TRUE(placer->FloorY());
    }
    PoseCamera(c.camera, c.yaw, c.pitch);
    auto house = Object::Create("House");
    // The house starts hidden, so the later ActiveSelf check proves that PutHouseAround shows it.
    house->SetActive(false);
    std::vector<Ref<Object>> raised;
    auto listener = placer->Placed.Add([&](const Ref<Object>& m) { raised.push_back(m); });

    placer->PutHouseAround(house, c.room);

    const auto& t = house->GetTransform();
    // For room (2, 3) facing +x the offset is (-3, 0, -2), and the camera's (1, -2) minus that
    // gives x = 4 and z = 0. The height is 1.6 - 1.4 = 0.2.
    ExpectNear(t.Position(), c.position);
    ExpectNear(t.Forward(), c.forward, 1e-4f);
    ExpectNear(t.Up(), {0, 1, 0}, 1e-4f);
    EXPECT_TRUE(house->ActiveSelf());
    auto controller = house->GetComponent<PlacedObjectController>();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->Locked);
    EXPECT_FALSE(controller->AllowScale);
    // Without a scanned floor the height is a guess, and the flag marks the house for re-seating
    // once a floor is found.
    EXPECT_EQ(controller->OnEstimatedFloor, !c.floorY.has_value());
    EXPECT_TRUE(controller->Placer == placer);
    EXPECT_TRUE(PlacedObjectController::Selected == controller);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_TRUE(raised[0] == house);

    // A later room choice moves the same house.
    placer->PutHouseAround(house, {0, 0});
    // The second call must reuse the controller; two of them on one house would both answer the
    // same gestures. Room (0, 0) has no offset, so the house origin lands exactly on the camera's
    // spot.
    EXPECT_EQ(house->GetComponentsInChildren<PlacedObjectController>().size(), 1u);
    ExpectNear(t.Position(), {c.camera.x, c.floorY ? *c.floorY : c.camera.y - 1.4f, c.camera.z});

    // The listener holds a reference to this pass's vector, so it has to go before the vector
    // does; the placer lives on into the next pass.
    placer->Placed.Remove(listener);
    Object::Destroy(house);
  }
}

TEST_F(PlacementFloor, PutHouseAroundWithoutACameraDoesNothing) {
  Object::Destroy(cameraObject);
  auto house = Object::Create("House");
  house->SetActive(false);
  int raised = 0;
  placer->Placed.Add([&](const Ref<Object>&) { ++raised; });
  placer->PutHouseAround(house, {2, 3});
  placer->PutHouseAround(nullptr, {2, 3});
  // The house keeps the state it came with: a call that can't finish must not show it, give it a
  // controller or report it as placed.
  EXPECT_FALSE(house->ActiveSelf());
  EXPECT_TRUE(house->GetComponent<PlacedObjectController>() == nullptr);
  EXPECT_EQ(raised, 0);
}

}  // namespace
}  // namespace Tervane::ArSceneTests
