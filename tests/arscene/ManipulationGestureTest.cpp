#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArUi.h"
#include "platform/ui.h"
#include "tests/arscene/PlacementTestRig.h"

namespace Tervane::ArSceneTests {
namespace {

using AR::PlacedObjectController;
using TT = Ar::TrackableType;

// The camera at (0, 1.4, 0) looks 30 degrees down along +z: the screen centre meets the
// estimated floor (y 0) at z = 2.42487, the bottom edge at z = 0.80829; the top edge is level.
constexpr float CentreZ = 2.42487f;
constexpr float BottomZ = 0.80829f;

class Manipulation : public PlacementRig {
 protected:
  Manipulation() {
    model = Model("Sofa", {0.5f, 0, CentreZ});
    controller = model->AddComponent<PlacedObjectController>();
    controller->Placer = placer;
    controller->OnEstimatedFloor = true;
    PlacedObjectController::Selected = controller;
  }

  glm::vec3 Position() const { return model->GetTransform().Position(); }

  // Fingers on opposite sides of the centre, `length` apart along the direction `degrees`
  // counter-clockwise from the screen's x axis.
  static std::vector<Touch> Fingers(float degrees, float length, TouchPhase phase) {
    float a = glm::radians(degrees);
    glm::vec2 half = glm::vec2(std::cos(a), std::sin(a)) * (length * 0.5f);
    return {T(1, Centre - half, phase), T(2, Centre + half, phase)};
  }

  // An overlay control over the screen's lower-left 300 x 300 pixels.
  void OverlayButton() {
    auto canvasObject = Object::Create("Overlay");
    canvasObject->AddComponent<Canvas>();
    auto button = Object::Create("Button", canvasObject);
    auto rect = button->AddComponent<UiRect>();
    rect->Set({0, 0}, {0, 0}, {0, 0}, {300, 300});
    AR::ArUi::Register(rect);
  }

  Ref<Object> model;
  Ref<PlacedObjectController> controller;
};

TEST_F(Manipulation, OneFingerDragsOverTheFloorKeepingTheGrabOffset) {
  Frame({T(1, Centre, TouchPhase::Began)});  // floor point (0, 0, 2.42487): offset (0.5, 0, 0)
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  ExpectNear(Position(), {0.5f, 0, BottomZ});

  Frame({T(1, TopCentre, TouchPhase::Moved)});  // the sky: no floor, the model stays
  ExpectNear(Position(), {0.5f, 0, BottomZ});
  Frame({T(1, TopCentre, TouchPhase::Stationary)});
  Frame({T(1, Centre, TouchPhase::Moved)});  // the drag went on
  ExpectNear(Position(), {0.5f, 0, CentreZ});
  EXPECT_TRUE(controller->OnEstimatedFloor);

  device.hits = {HitAt({1, 0.05f, 3}, TT::PlaneWithinPolygon)};  // onto a detected plane
  Frame({T(1, Centre, TouchPhase::Moved)});
  ExpectNear(Position(), {1.5f, 0.05f, 3}, "takes the floor point's height");
  EXPECT_FALSE(controller->OnEstimatedFloor);

  device.hits = {};  // back onto the estimated floor
  Frame({T(1, Centre, TouchPhase::Moved)});
  ExpectNear(Position(), {0.5f, 0, CentreZ});
  EXPECT_FALSE(controller->OnEstimatedFloor) << "not set again";

  Frame({T(1, Centre, TouchPhase::Ended)});
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  ExpectNear(Position(), {0.5f, 0, CentreZ}, "the drag ended with the finger");
}

TEST_F(Manipulation, TouchesThatMustNotDragLeaveTheModelWhereItIs) {
  OverlayButton();
  auto other = Model("Chair", {0, 0, 1.8f});  // under the screen centre, in front of the sofa
  other->AddComponent<PlacedObjectController>();
  const glm::vec3 start = Position();

  struct Begin {
    const char* why;
    glm::vec2 at;
  };
  for (const Begin& b : {Begin{"over an overlay control", {100, 100}}, Begin{"on another placed model", Centre}}) {
    SCOPED_TRACE(b.why);
    Frame({T(1, b.at, TouchPhase::Began)});
    Frame({T(1, BottomCentre, TouchPhase::Moved)});
    Frame({T(1, BottomCentre, TouchPhase::Ended)});
    ExpectNear(Position(), start);
  }

  Object::Destroy(other);
  controller->Locked = true;
  Frame({T(1, Centre, TouchPhase::Began)});
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  ExpectNear(Position(), start, "locked");

  controller->Locked = false;
  PlacedObjectController::Selected = nullptr;
  Frame({T(1, Centre, TouchPhase::Began)});
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  ExpectNear(Position(), start, "not selected");
}

TEST_F(Manipulation, LiftingOneOfTwoFingersDoesNotStartADrag) {
  Frame({T(1, Centre, TouchPhase::Began)});
  Frame({T(1, Centre, TouchPhase::Stationary), T(2, {700, 1200}, TouchPhase::Began)});
  Frame({T(1, Centre, TouchPhase::Ended), T(2, {700, 1200}, TouchPhase::Stationary)});
  Frame({T(2, BottomCentre, TouchPhase::Moved)});
  ExpectNear(Position(), {0.5f, 0, CentreZ});
}

TEST_F(Manipulation, HousePiecesTakeTheTouchesTheyAreGiven) {
  // A house whose movable piece (a 0.5 m box standing at (0, 0, 2)) lies under the screen centre.
  auto house = Object::Create("House");
  auto sofa = Object::Create("piece:sofa", house);
  sofa->GetTransform().SetLocalPosition({0, 0, 2});
  AR::ArHousePiece record{.id = "sofa", .z = 2, .room = {-5, -5, 5, 5}, .w = 0.5f, .d = 0.5f};
  ASSERT_EQ(AR::HousePieces::Attach(house, {record}), 1);
  const glm::vec3 start = Position();

  Frame({T(1, Centre, TouchPhase::Began)});  // on the piece: the house pieces select it
  ASSERT_TRUE(AR::HousePieces::Selected);
  AR::HousePieces::Deselect();
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  Frame({T(1, BottomCentre, TouchPhase::Ended)});
  ExpectNear(Position(), start, "a touch that began on a piece is no drag of the model");

  AR::HousePieces::Select(AR::HousePieces::Pieces[0]);
  Frame({T(1, TopCentre - glm::vec2(0, 400), TouchPhase::Began)});
  Frame({T(1, BottomCentre, TouchPhase::Moved)});
  Frame({T(1, BottomCentre, TouchPhase::Ended)});
  ExpectNear(Position(), start, "a selected piece takes the gestures");
  Frame(Fingers(0, 200, TouchPhase::Began));
  Frame(Fingers(30, 200, TouchPhase::Moved));
  EXPECT_NEAR(controller->Yaw(), 0, 0.01f);

  AR::HousePieces::Deselect();
  Frame({T(1, BottomCentre, TouchPhase::Began)});
  Frame({T(1, {540, 600}, TouchPhase::Moved)});
  EXPECT_GT(glm::distance(Position(), start), 0.1f) << "the model drags again";
  AR::HousePieces::Clear();
}

struct TwistCase {
  const char* name;
  float degrees;  // counter-clockwise on the screen, over `steps` frames
  float scale;    // finger distance 200 px times this by the end
  int steps;
  bool allowScale;
  float yaw;
  float size;
};

// A counter-clockwise twist of a turns the model by -a; a pinch of f scales it by f.
const TwistCase TwistCases[] = {
    {"10 degrees counter-clockwise", 10, 1, 1, false, 350, 1},
    {"30 degrees clockwise in three steps", -30, 1, 3, false, 30, 1},
    {"200 to 300 pixels apart", 0, 1.5f, 1, true, 0, 1.5f},
    {"a pinch without AllowScale", 0, 1.5f, 1, false, 0, 1},
    {"twist and pinch without AllowScale still turns", 10, 1.5f, 1, false, 350, 1},
    {"twist and pinch together", 20, 0.5f, 2, true, 340, 0.5f},
};

TEST_F(Manipulation, TwoFingersTwistAndPinch) {
  for (const auto& c : TwistCases) {
    SCOPED_TRACE(c.name);
    model->GetTransform().SetRotation(glm::quat(1, 0, 0, 0));
    model->GetTransform().SetLocalScale(glm::vec3(1.0f));
    controller->AllowScale = c.allowScale;

    Frame(Fingers(0, 200, TouchPhase::Began));
    for (int i = 1; i <= c.steps; ++i) {
      float k = static_cast<float>(i) / static_cast<float>(c.steps);
      Frame(Fingers(c.degrees * k, 200 * (1 + (c.scale - 1) * k), TouchPhase::Moved));
    }
    Frame(Fingers(c.degrees, 200 * c.scale, TouchPhase::Ended));

    float yaw = controller->Yaw();
    EXPECT_NEAR(std::fmod(yaw - c.yaw + 540.0f, 360.0f) - 180.0f, 0.0f, 0.01f) << "yaw " << yaw;
    EXPECT_NEAR(model->GetTransform().LocalScale().x, c.size, 1e-3f);
    ExpectNear(model->GetTransform().Position(), {0.5f, 0, CentreZ});
  }
}

TEST_F(Manipulation, ATwistRecordsBeforeItTurns) {
  // After a one-finger frame the first two-finger frame only records the vector.
  Frame(Fingers(0, 200, TouchPhase::Began));
  Frame({T(1, Centre, TouchPhase::Stationary)});
  Frame(Fingers(40, 200, TouchPhase::Moved));
  EXPECT_NEAR(controller->Yaw(), 0, 0.01f);
  Frame(Fingers(50, 200, TouchPhase::Moved));
  EXPECT_NEAR(controller->Yaw(), 350, 0.01f);

  // A finger that touches down only records too.
  std::vector<Touch> fingers = Fingers(80, 200, TouchPhase::Moved);
  fingers[1].phase = TouchPhase::Began;
  Frame(fingers);
  EXPECT_NEAR(controller->Yaw(), 350, 0.01f);

  // Frames with no finger or with three leave the recorded vector: the next frame turns by the
  // change since it.
  Frame();
  std::vector<Touch> three = Fingers(80, 200, TouchPhase::Moved);
  three.push_back(T(3, {100, 2000}, TouchPhase::Began));
  Frame(three);
  Frame(Fingers(90, 200, TouchPhase::Moved));
  EXPECT_NEAR(controller->Yaw(), 340, 0.01f);

  // A finger over an overlay control stops the gesture.
  OverlayButton();
  Frame({T(1, {100, 100}, TouchPhase::Moved), T(2, Centre, TouchPhase::Moved)});
  Frame({T(1, {150, 100}, TouchPhase::Moved), T(2, Centre, TouchPhase::Moved)});
  EXPECT_NEAR(controller->Yaw(), 340, 0.01f);
}

TEST_F(Manipulation, ALockedModelTurnsAroundTheUser) {
  model->GetTransform().SetPosition({0, 0, 2});
  controller->Locked = true;

  controller->RotateBy(90);  // (0, 0, 2) about the camera's (0, 0): onto (2, 0, 0)
  ExpectNear(Position(), {2, 0, 0});
  EXPECT_NEAR(controller->Yaw(), 90, 0.01f);

  controller->RotateBy(-90);
  Frame(Fingers(0, 200, TouchPhase::Began));
  Frame(Fingers(10, 200, TouchPhase::Moved));  // RotateBy(-10): (2 sin -10, 0, 2 cos -10)
  ExpectNear(Position(), {-0.34730f, 0, 1.96962f});
  EXPECT_NEAR(controller->Yaw(), 350, 0.01f);

  PoseCamera({1, 1.4f, 2}, 0, -30);  // the pivot follows the user; the model's height stays
  model->GetTransform().SetPosition({1, 0.3f, 0});
  controller->RotateBy(180);
  ExpectNear(Position(), {1, 0.3f, 4});
}

TEST_F(Manipulation, RotateByTurnsInPlaceWithoutALockOrACamera) {
  controller->RotateBy(350);
  controller->RotateBy(20);
  EXPECT_NEAR(controller->Yaw(), 10, 0.01f);
  ExpectNear(Position(), {0.5f, 0, CentreZ});
  ExpectNear(model->GetTransform().Forward(), {0.17365f, 0, 0.98481f}, 1e-4f, "clockwise seen from above");

  controller->Locked = true;
  Object::Destroy(cameraObject);
  controller->RotateBy(10);
  EXPECT_NEAR(controller->Yaw(), 20, 0.01f);
  ExpectNear(Position(), {0.5f, 0, CentreZ});
}

TEST_F(Manipulation, ScaleByStaysWithinTheLimitsOfTheFirstScaling) {
  auto scale = [&] { return model->GetTransform().LocalScale(); };
  model->GetTransform().SetLocalScale(glm::vec3(2.0f));
  controller->ScaleBy(0.5f);
  EXPECT_EQ(scale(), glm::vec3(2.0f)) << "without AllowScale";

  controller->AllowScale = true;
  controller->ScaleBy(0.5f);  // the base is 2 from here on
  EXPECT_EQ(scale(), glm::vec3(1.0f));
  for (int i = 0; i < 20; ++i) controller->ScaleBy(0.8f);
  EXPECT_NEAR(scale().x, 0.6f, 1e-5f) << "0.3 x 2";
  EXPECT_NEAR(scale().z, 0.6f, 1e-5f);
  for (int i = 0; i < 30; ++i) controller->ScaleBy(1.25f);
  EXPECT_NEAR(scale().x, 8.0f, 1e-4f) << "4 x 2";
  EXPECT_NEAR(scale().y, 8.0f, 1e-4f);
}

TEST_F(Manipulation, TheSelectionClearsWhenTheSelectedModelGoes) {
  auto other = Model("Chair", {3, 0, 3});
  auto otherController = other->AddComponent<PlacedObjectController>();
  otherController->SetEnabled(false);
  EXPECT_TRUE(PlacedObjectController::Selected == controller) << "another one's disabling leaves it";

  controller->SetEnabled(false);
  EXPECT_TRUE(PlacedObjectController::Selected == nullptr);

  controller->SetEnabled(true);
  PlacedObjectController::Selected = controller;
  Object::Destroy(model);
  EXPECT_TRUE(PlacedObjectController::Selected == nullptr);
  Frame();
}

}  // namespace
}  // namespace Tervane::ArSceneTests
