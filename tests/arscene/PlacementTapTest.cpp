/*
 * Follows a model from pending to placed. While the loader holds a pending model, the placer shows
 * a ring and a preview at the floor point under the screen centre; PlaceAtReticle or a tap then
 * hands the model to the loader's placed list, gives it a selected controller and raises Placed.
 * With nothing to place, a tap selects a placed model. Ring state is refreshed by a frame, so the
 * tests run one after changing the camera, the hits or the pending model and before reading the
 * result. The last fixture repeats the flow with a real session on a simulated device, where
 * tracking and plane detection take time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArSessionBootstrap.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "host/sim/SimulatedArDevice.h"
#include "overlay/ArUi.h"
#include "platform/ui.h"
#include "tests/arscene/PlacementTestRig.h"

namespace Tervane::ArSceneTests {
namespace {

using AR::ArMode;
using AR::GlbRuntimeLoader;
using AR::PlacedObjectController;
using TT = Ar::TrackableType;

// The ring's colour tells the user what the point rests on: white for a real surface, orange for
// the estimated floor.
const Color White{1, 1, 1, 0.9f};
const Color Orange{1, 0.6f, 0.2f, 0.9f};

// The camera at (0, 1.4, 0) looks 30 degrees down along +z: the screen centre meets y 0 at
// z = 1.4 / tan 30 = 2.42487, the bottom edge at z = 1.4 / tan 60 = 0.80829.
constexpr float CentreZ = 2.42487f;
constexpr float BottomZ = 0.80829f;

class Placement : public PlacementRig {
 protected:
  // Every Placed event is recorded, so a test can check that one was raised exactly once and also
  // that none was raised.
  Placement() {
    loader = Object::Create("Loader")->AddComponent<GlbRuntimeLoader>();
    placer->Loader = loader;
    placer->Placed.Add([this](const Ref<Object>& m) { placed.push_back(m); });
  }

  // The loading helper is given a way to run frames, and the placer updates in those frames too.
  // The camera and Mode should therefore be set before this is called.
  Ref<Object> Pending(const char* name = "Sofa") {
    return LoadPending(loader, name, [this] { Frame(); });
  }
  // Found by name among the root objects; null until the placer has made the ring.
  Ref<Object> Ring() const {
    for (auto& r : world.Roots())
      if (r && r->Name() == "Reticle") return r;
    return nullptr;
  }
  // Needs an existing ring, so check Ring() first.
  Color RingColor() const { return Ring()->GetComponent<MeshRenderer>()->sharedMaterial->color; }
  bool Listed(const Ref<Object>& model) const {
    for (auto& m : loader->Placed)
      if (m == model) return true;
    return false;
  }
  // An overlay control over the screen's lower-left 300 x 300 pixels.
  void OverlayButton() {
    auto canvasObject = Object::Create("Overlay");
    canvasObject->AddComponent<Canvas>();
    auto rect = Object::Create("Button", canvasObject)->AddComponent<UiRect>();
    rect->Set({0, 0}, {0, 0}, {0, 0}, {300, 300});
    AR::ArUi::Register(rect);
  }

  Ref<GlbRuntimeLoader> loader;
  std::vector<Ref<Object>> placed;
};

TEST_F(Placement, TheRingShowsWhereThePendingModelWouldGo) {
  Frame();
  ASSERT_TRUE(Ring());
  EXPECT_FALSE(placer->HasReticle()) << "nothing pending";
  // The ring object exists from the first frame on and is only switched on and off.
  EXPECT_FALSE(Ring()->ActiveSelf());

  auto sofa = Pending();
  Frame();  // the estimated floor 1.4 m below the camera
  EXPECT_TRUE(placer->HasReticle());
  EXPECT_FALSE(placer->OnRealFloor());
  EXPECT_TRUE(Ring()->ActiveSelf());
  EXPECT_EQ(RingColor(), Orange);
  // The ring floats 4 mm above the floor point so that it doesn't lie in the same plane as the
  // floor; the model itself stands at y 0. For the hit at 0.01 below, the ring is at 0.014.
  ExpectNear(Ring()->GetTransform().Position(), {0, 0.004f, CentreZ});
  ExpectNear(Ring()->GetTransform().Forward(), {0, -1, 0}, "lies flat: the quad's face (-z) looks up");
  EXPECT_TRUE(sofa->ActiveSelf()) << "previewed on the ring";
  ExpectNear(sofa->GetTransform().Position(), {0, 0, CentreZ});
  ExpectNear(sofa->GetTransform().Forward(), {0, 0, -1}, "facing the user");

  // A hit inside a polygon is real even though no floor height is known yet.
  device.hits = {HitAt({0.2f, 0.01f, 2.3f}, TT::PlaneWithinPolygon)};
  Frame();
  EXPECT_TRUE(placer->OnRealFloor());
  EXPECT_EQ(RingColor(), White);
  ExpectNear(Ring()->GetTransform().Position(), {0.2f, 0.014f, 2.3f});

  device.hits = {};
  // The hits have to be cleared as well: a device hit would give a ring however the camera is
  // turned.
  PoseCamera({0, 1.4f, 0}, 0, 0);  // level: the centre ray misses the floor
  Frame();
  EXPECT_FALSE(placer->HasReticle());
  EXPECT_FALSE(placer->OnRealFloor());
  EXPECT_FALSE(Ring()->ActiveSelf());
  EXPECT_FALSE(sofa->ActiveSelf());
  EXPECT_TRUE(placed.empty());
}

TEST_F(Placement, TheRealSizeHouseGetsNoRingAndIsLeftAlone) {
  // The camera still looks at the estimated floor, so a ring would be possible; it is the mode
  // alone that prevents it.
  placer->Mode = ArMode::HouseReal;
  auto house = Pending("House");
  Frame();
  EXPECT_FALSE(placer->HasReticle());
  EXPECT_FALSE(house->ActiveSelf());
  EXPECT_FALSE(placer->PlaceAtReticle());
  Tap(Centre);
  EXPECT_FALSE(house->ActiveSelf());
  EXPECT_TRUE(loader->Pending == house);
  EXPECT_TRUE(placed.empty());

  // In this mode PutHouseAround is the way to place the house, and it does the same hand-over as a
  // tap: out of Pending, into the placed list, one Placed event.
  placer->PutHouseAround(house, {0, 0});
  EXPECT_TRUE(loader->Pending == nullptr);
  EXPECT_TRUE(Listed(house));
  ASSERT_EQ(placed.size(), 1u);
  // In HouseReal the per-frame update hides the pending house. Since Pending is now empty, this
  // frame must leave the house visible.
  Frame();
  EXPECT_TRUE(house->ActiveSelf()) << "a placed house is not hidden again";
}

struct PlaceCase {
  ArMode mode;
  bool realFloor;
};

TEST_F(Placement, PlaceAtReticlePlacesThePendingModelOnTheRing) {
  EXPECT_FALSE(placer->PlaceAtReticle()) << "nothing pending";
  // The row with a hit comes last, because device.hits is not cleared between rows and a leftover
  // hit would give the level camera a ring.
  for (PlaceCase c : {PlaceCase{ArMode::Pieces, false}, PlaceCase{ArMode::HouseMini, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    placer->Mode = c.mode;
    PoseCamera({0, 1.4f, 0}, 0, 0);
    auto model = Pending();
    Frame();
    EXPECT_FALSE(placer->PlaceAtReticle()) << "no ring";

    PoseCamera({0, 1.4f, 0}, 0, -30);
    device.hits = c.realFloor ? std::vector{HitAt({0.3f, 0, 2}, TT::PlaneWithinPolygon)} : std::vector<Ar::DeviceHit>{};
    Frame();
    // The list still holds the model of the row before; emptying it lets the size check below
    // count this placement alone.
    placed.clear();
    EXPECT_TRUE(placer->PlaceAtReticle());
    glm::vec3 at = c.realFloor ? glm::vec3(0.3f, 0, 2) : glm::vec3(0, 0, CentreZ);
    ExpectNear(model->GetTransform().Position(), at);
    EXPECT_TRUE(model->ActiveSelf());
    auto controller = model->GetComponent<PlacedObjectController>();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->Placer == placer);
    EXPECT_EQ(controller->OnEstimatedFloor, !c.realFloor);
    // Only the miniature house may be pinched to another size; furniture keeps its real
    // dimensions.
    EXPECT_EQ(controller->AllowScale, c.mode == ArMode::HouseMini);
    EXPECT_FALSE(controller->Locked);
    EXPECT_TRUE(PlacedObjectController::Selected == controller);
    EXPECT_TRUE(loader->Pending == nullptr);
    EXPECT_TRUE(Listed(model));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_TRUE(placed[0] == model);

    // HasReticle keeps its value until the next update, so the ring goes away only with this
    // frame.
    Frame();
    EXPECT_FALSE(placer->HasReticle()) << "nothing pending any more";
    EXPECT_FALSE(placer->PlaceAtReticle());
  }
}

TEST_F(Placement, ATapPlacesThePendingModelAtTheTappedFloorPoint) {
  OverlayButton();
  auto sofa = Pending();
  Frame();

  Frame({T(1, {100, 100}, TouchPhase::Began)});  // over the overlay
  Frame({T(1, BottomCentre, TouchPhase::Moved)});  // not a touch that begins
  Frame({T(1, BottomCentre, TouchPhase::Began), T(2, Centre, TouchPhase::Began)});  // two fingers
  EXPECT_TRUE(loader->Pending == sofa);
  EXPECT_TRUE(placed.empty());

  // A single finger places the model as it touches down, without waiting for it to lift. The ring
  // is at z = 2.42487 under the screen centre, so z = 0.80829 can only come from the touch.
  Frame({T(1, BottomCentre, TouchPhase::Began)});
  ExpectNear(sofa->GetTransform().Position(), {0, 0, BottomZ}, "the tapped point, not the ring");
  ExpectNear(sofa->GetTransform().Forward(), {0, 0, -1});
  EXPECT_TRUE(sofa->ActiveSelf());
  EXPECT_TRUE(sofa->GetComponent<PlacedObjectController>()->OnEstimatedFloor);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(Listed(sofa));

  // The model is selected from the moment it is placed, so its controller sees the rest of this
  // touch; lifting the finger must not move it.
  Frame({T(1, BottomCentre, TouchPhase::Ended)});
  ExpectNear(sofa->GetTransform().Position(), {0, 0, BottomZ});
}

TEST_F(Placement, ATapWithNothingPendingSelectsAPlacedModel) {
  auto a = Model("A", {0, 0, 1.8f});  // under the screen centre
  auto b = Model("B", {3, 0, 3});
  for (auto& m : {a, b}) {
    m->AddComponent<PlacedObjectController>();
    loader->MarkPlaced(m);
  }
  auto child = Object::Create("Leg", a);  // a collider under the model selects the model
  // The leg covers z 1.1 to 1.3 and y 0 to 1. The centre ray reaches z = 1.1 at y = 1.4 - 1.1 x
  // tan 30 = 0.765, so it hits the leg first, and the controller has to be looked up from there
  // through the parents.
  child->GetTransform().SetLocalPosition({0, 0.5f, -0.6f});  // in front of A's own box
  child->AddComponent<BoxCollider>()->size = {0.2f, 1.0f, 0.2f};
  PlacedObjectController::Selected = b->GetComponent<PlacedObjectController>();

  // A tap that meets no model keeps the selection and doesn't clear it.
  Tap(BottomCentre);  // empty floor
  EXPECT_TRUE(PlacedObjectController::Selected == b->GetComponent<PlacedObjectController>());
  Tap(Centre);
  EXPECT_TRUE(PlacedObjectController::Selected == a->GetComponent<PlacedObjectController>());

  // Back to B, so that the next tap has to change the selection to pass.
  PlacedObjectController::Selected = b->GetComponent<PlacedObjectController>();
  placer->Mode = ArMode::HouseReal;
  Pending("House");  // in HouseReal a pending house does not stop selection
  Tap(Centre);
  EXPECT_TRUE(PlacedObjectController::Selected == a->GetComponent<PlacedObjectController>());
  EXPECT_TRUE(placed.empty());
}

TEST_F(Placement, ATapOnAMovableHousePieceIsLeftToTheHousePieces) {
  // A placed house whose piece (a 0.5 m box at (0, 0, 2)) lies under the screen centre: without
  // the piece check the tap's ray would select the house.
  auto house = Object::Create("House");
  house->AddComponent<PlacedObjectController>();
  auto sofa = Object::Create("piece:sofa", house);
  sofa->GetTransform().SetLocalPosition({0, 0, 2});
  // The record matches the child object: the id is the part of its name after "piece:", and z is
  // its local position.
  AR::ArHousePiece record{.id = "sofa", .z = 2, .room = {-5, -5, 5, 5}, .w = 0.5f, .d = 0.5f};
  ASSERT_EQ(AR::HousePieces::Attach(house, {record}), 1);
  auto other = Model("Chair", {3, 0, 3});
  // A third model is selected, so picking the house, or clearing the selection, would be noticed.
  auto chosen = other->AddComponent<PlacedObjectController>();
  PlacedObjectController::Selected = chosen;

  Tap(Centre);
  EXPECT_TRUE(PlacedObjectController::Selected == chosen);
  // The pieces are held in static state, which would otherwise carry over into the next test.
  AR::HousePieces::Clear();
}

TEST_F(Placement, TheFirstFloorReseatsModelsPlacedOnTheEstimatedFloor) {
  struct Seat {
    const char* name;
    float y;
    bool estimated;
    float afterY;
  };
  // The floor is found at 0: within 1.2 m they drop onto it; farther they stay.
  const Seat seats[] = {{"Low", 0.5f, true, 0.0f}, {"High", 1.5f, true, 1.5f}, {"Real", 0.5f, false, 0.5f}};
  std::vector<Ref<Object>> models;
  for (const auto& s : seats) {
    auto m = Model(s.name, {1, s.y, 2});
    // Low and Real stand at the same height and differ only in this flag, so the flag alone
    // decides which of them drops.
    m->AddComponent<PlacedObjectController>()->OnEstimatedFloor = s.estimated;
    loader->MarkPlaced(m);
    models.push_back(m);
  }
  // This frame scans while there are no planes, so the later scan is the step from no floor to a
  // known one.
  Frame();
  device.planes = {UpPlane("floor", 0)};
  RunSeconds(0.5);
  for (std::size_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE(seats[i].name);
    ExpectNear(models[i]->GetTransform().Position(), {1, seats[i].afterY, 2});
    // High is 1.5 m above the floor and stays there, yet it loses the flag too: an estimated model
    // is considered once, whether it moves or not.
    EXPECT_FALSE(models[i]->GetComponent<PlacedObjectController>()->OnEstimatedFloor);
  }

  auto late = Model("Late", {1, 0.3f, 2});
  late->AddComponent<PlacedObjectController>()->OnEstimatedFloor = true;
  loader->MarkPlaced(late);
  // FloorY follows even this small change while the models don't, so they aren't nudged by every
  // small correction of the plane.
  device.planes = {UpPlane("floor", 0.01f)};  // a move of 0.01 m re-seats nothing
  RunSeconds(0.5);
  EXPECT_FLOAT_EQ(*placer->FloorY(), 0.01f);
  ExpectNear(late->GetTransform().Position(), {1, 0.3f, 2});
  EXPECT_TRUE(late->GetComponent<PlacedObjectController>()->OnEstimatedFloor);

  device.planes = {UpPlane("floor", 0.1f)};  // 0.09 m: re-seated
  RunSeconds(0.5);
  // Late is 0.2 m above the new floor, well within 1.2 m; only its height changes, x and z stay.
  ExpectNear(late->GetTransform().Position(), {1, 0.1f, 2});
  EXPECT_FALSE(late->GetComponent<PlacedObjectController>()->OnEstimatedFloor);
  ExpectNear(models[1]->GetTransform().Position(), {1, 1.5f, 2}, "no longer re-seated");
}

TEST_F(Placement, WithoutALoaderThereIsNoRingAndNoTap) {
  // The loader is the source of both the pending and the placed models. A stands under the screen
  // centre with a controller, so with a loader this tap would select it.
  placer->Loader = nullptr;
  auto a = Model("A", {0, 0, 1.8f});
  a->AddComponent<PlacedObjectController>();
  PlacedObjectController::Selected = nullptr;
  Frame();
  EXPECT_FALSE(placer->HasReticle());
  EXPECT_FALSE(placer->PlaceAtReticle());
  Tap(Centre);
  EXPECT_TRUE(PlacedObjectController::Selected == nullptr);
}

// ---- on the simulated device ---------------------------------------------------------------

// A floor 6 x 6 at y 0 detected 1 s after tracking starts (tracking starts at 0.4 s); until then
// the device offers an estimated surface 0.05 m above it. The phone is 1.6 m up, 30 degrees down,
// so the estimated floor 1.4 m below it lies at 0.2 and the centre ray meets it at z = 2.42487;
// it meets the real floor at z = 1.6 / tan 30 = 2.77128.
class PlacementOnDevice : public ::testing::Test {
 protected:
  static Host::SimConfig Room() {
    Host::SimConfig c;
    c.room.planes = {{.id = "floor", .center = {0, 0, 2}, .size = {6, 6}, .detectAfter = 1.0}};
    c.room.estimatedFloorError = 0.05f;
    c.camera = {.position = {0, 1.6f, 0}, .yaw = 0, .pitch = -30};
    return c;
  }
  // The session supplies the placer here, so these tests cover its set-up as well; the loader must
  // exist before StartSession takes it.
  PlacementOnDevice() {
    world.SetScreen(ScreenInfo{});
    session = Object::Create("ArMode")->AddComponent<AR::ArSessionBootstrap>();
    loader = Object::Create("Loader")->AddComponent<GlbRuntimeLoader>();
    session->StartSession(loader);
  }
  void Frame(std::vector<Touch> touches = {}) {
    FrameInput in;
    // Time is worked out from the frame count and not summed up, so rounding errors don't build
    // up; the first frame is at 0.
    in.realTime = static_cast<double>(frames) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    in.touches = std::move(touches);
    ++frames;
    world.RunFrame(in);
  }
  // Runs up to and including the frame at t: RunTo(0.6) ends after frame 36, at 36 / 60 s. If that
  // time has already passed, it runs nothing.
  void RunTo(double t) {
    while (static_cast<double>(frames) / 60.0 <= t) Frame();
  }
  Ref<Object> Pending(const char* name) {
    return LoadPending(loader, name, [this] { Frame(); });
  }

  // The order of these members matters: the device is built and installed before the world and the
  // session, and destroyed after them, as members go in reverse order.
  Host::SimulatedArDevice device{Room()};
  Ar::DeviceScope installed{device};
  OneNodeGlbServer server;
  World world;
  std::int64_t frames = 0;
  Ref<AR::ArSessionBootstrap> session;
  Ref<GlbRuntimeLoader> loader;
};

TEST_F(PlacementOnDevice, TapsPlaceOnTheEstimatedFloorAndThenOnTheDetectedOne) {
  auto placer = session->Placer();
  auto sofa = Pending("Sofa");
  RunTo(0.6);
  EXPECT_TRUE(placer->HasReticle());
  EXPECT_FALSE(placer->OnRealFloor()) << "the estimated surface is not trusted without a floor height";

  Frame({T(1, Centre, TouchPhase::Began)});
  Frame({T(1, Centre, TouchPhase::Ended)});
  // The height is 1.6 - 1.4 = 0.2 and not the 0.05 of the device's estimated surface, which shows
  // that the placer used its own fallback.
  ExpectNear(sofa->GetTransform().Position(), {0, 0.2f, 2.42487f});
  EXPECT_TRUE(sofa->GetComponent<PlacedObjectController>()->OnEstimatedFloor);

  RunTo(2.0);  // the floor is detected at 1.4 s and scanned by 1.9 s
  ASSERT_TRUE(placer->FloorY());
  EXPECT_NEAR(*placer->FloorY(), 0.0f, 1e-5f);
  // The sofa drops from 0.2 to 0 but keeps its z, although the centre ray now meets the floor
  // farther away, at 2.77128.
  ExpectNear(sofa->GetTransform().Position(), {0, 0, 2.42487f}, "re-seated on the real floor");
  EXPECT_FALSE(sofa->GetComponent<PlacedObjectController>()->OnEstimatedFloor);

  auto chair = Pending("Chair");
  Frame();
  EXPECT_TRUE(placer->OnRealFloor());
  Frame({T(1, Centre, TouchPhase::Began)});
  ExpectNear(chair->GetTransform().Position(), {0, 0, 2.77128f});
  EXPECT_FALSE(chair->GetComponent<PlacedObjectController>()->OnEstimatedFloor);
  EXPECT_TRUE(PlacedObjectController::Selected == chair->GetComponent<PlacedObjectController>());
}

}  // namespace
}  // namespace Tervane::ArSceneTests
