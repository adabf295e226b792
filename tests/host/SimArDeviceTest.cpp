/*
 * Drives a simulated AR phone through the engine's AR components and checks what an app would see
 * of session states, camera frames, camera pose, detected planes and raycast hits. A test
 * describes a room and a device, builds a Rig from them, starts the session at a chosen time and
 * steps fixed frames to the moment of interest. Time comes only from the frame counter, so
 * expected times are exact to the frame. Session changes and camera frames are collected by
 * listeners on the Rig, and changes to the simulated device can be made between frames while the
 * session runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/sim/SimulatedArDevice.h"
#include "platform/ar.h"

using namespace Tervane;
using Ar::SessionState;
using Ar::TrackableType;
using Engine::Object;
using Engine::Ref;
using Host::SimulatedArDevice;

namespace {

// Compares axis by axis, so a failure names the component that is off.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

float Sin(float degrees) { return std::sin(glm::radians(degrees)); }
float Cos(float degrees) { return std::cos(glm::radians(degrees)); }

// Screen-point rays start on the camera's near plane, this far ahead of the phone.
constexpr float Near = 0.1f;

// A floor 4 x 4 at y 0 (centred 1 m ahead of the phone), a table top 1 x 0.6 at 0.7, a wall
// 2.5 m ahead of the table and a ceiling at 2.5; the phone at 1.4 m looking 35 degrees down.
Host::SimConfig Room() {
  Host::SimConfig c;
  // Tests pick planes by position here, [0] for the floor and [1] for the table, so keep the
  // order. The second size is depth for a horizontal plane and height for the wall: the floor
  // spans z -1 to 3, the table z 0.7 to 1.3 and the wall y 0 to 2.5. The raycast expectations
  // follow from these edges.
  c.room.planes = {
      {.id = "floor", .center = {0, 0, 1}, .size = {4, 4}},
      {.id = "table", .center = {0, 0.7f, 1}, .size = {1, 0.6f}, .tracking = Ar::TrackingState::Limited},
      {.id = "wall", .alignment = Ar::PlaneAlignment::Vertical, .center = {0, 1.25f, 3.5f}, .size = {4, 2.5f}},
      {.id = "ceiling", .alignment = Ar::PlaneAlignment::HorizontalDown, .center = {0, 2.5f, 1}, .size = {4, 4}},
  };
  c.camera = {.position = {0, 1.4f, 0}, .pitch = -35};
  return c;
}

// The AR objects of a session start on a simulated device, with frames at 60 per second
// (frame n at n / 60 s). Every session state change is recorded with its time.
class Rig {
 public:
  explicit Rig(Host::SimConfig config) : device(std::move(config)) {
    // The event is static and the callback holds this, so the destructor has to remove it before
    // the members it writes to are gone.
    _listener = Ar::ArSession::StateChanged().Add(
        [this](const Ar::SessionStateChangedArgs& a) { states.emplace_back(Engine::Time::RealTime(), a.state); });
  }
  ~Rig() { Ar::ArSession::StateChanged().Remove(_listener); }

  // Builds the session objects between frames, right after the frame at `time`.
  void Start(double time, bool attemptUpdate = true) {
    RunTo(time);
    session = Object::Create("AR Session");
    // The session object stays inactive until attemptUpdate is set, because activating it starts
    // the availability check. That is why CheckingAvailability is recorded at the very time of the
    // start.
    session->SetActive(false);
    session->AddComponent<Ar::ArSession>()->attemptUpdate = attemptUpdate;
    session->SetActive(true);

    origin = Object::Create("XR Origin");
    auto cameraObject = Object::Create("AR Camera");
    camera = cameraObject->AddComponent<Engine::Camera>();
    frames = cameraObject->AddComponent<Ar::ArCameraManager>();
    cameraObject->AddComponent<Ar::ArCameraBackground>();
    cameraObject->SetTag(Engine::Camera::MainCameraTag);
    pose = cameraObject->AddComponent<Ar::TrackedPoseDriver>();
    pose->positionInput = Ar::InputAction("AR camera position", Ar::InputActionType::Value, Ar::ControlType::Vector3);
    // Two bindings, as an app for both phones and headsets would have. Only the phone's control
    // delivers a pose on this device; SimCamera shows what happens when it is left out.
    pose->positionInput.AddBinding(Ar::Controls::PhonePosition).AddBinding(Ar::Controls::HeadsetCenterEyePosition);
    pose->rotationInput = Ar::InputAction("AR camera rotation", Ar::InputActionType::Value, Ar::ControlType::Quaternion);
    pose->rotationInput.AddBinding(Ar::Controls::PhoneRotation).AddBinding(Ar::Controls::HeadsetCenterEyeRotation);
    pose->ignoreTrackingState = true;
    cameraObject->SetParent(origin, false);
    frames->requestedLightEstimation = Ar::LightEstimation::AmbientIntensity;
    origin->AddComponent<Ar::ArOrigin>()->camera = camera;
    planes = origin->AddComponent<Ar::ArPlaneManager>();
    raycasts = origin->AddComponent<Ar::ArRaycastManager>();
    frames->frameReceived.Add([this](const Ar::CameraFrameArgs& f) { received.push_back(f); });
  }
  void Stop() {
    Object::Destroy(session);
    Object::Destroy(origin);
  }

  // Time is computed from the frame number rather than summed up, so no rounding error builds up
  // over long runs.
  void RunFrame() {
    Engine::FrameInput in;
    in.realTime = static_cast<double>(_next) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    ++_next;
    world.RunFrame(in);
  }
  // Includes the frame at `time` itself; the small margin keeps rounding from dropping it.
  // RunTo(1.0) on a new rig runs frames 0 to 60. A time already passed runs nothing.
  void RunTo(double time) {
    while (static_cast<double>(_next) / 60.0 <= time + 1e-9) RunFrame();
  }

  // Declaration order matters. The device is installed before the world is built, and as members
  // are destroyed in reverse, the world goes first, then the installation, then the device.
  SimulatedArDevice device;
  Ar::DeviceScope installed{device};
  Engine::World world;
  Ref<Object> session, origin;
  Ref<Engine::Camera> camera;
  Ref<Ar::ArCameraManager> frames;
  Ref<Ar::TrackedPoseDriver> pose;
  Ref<Ar::ArPlaneManager> planes;
  Ref<Ar::ArRaycastManager> raycasts;
  std::vector<std::pair<double, SessionState>> states;
  std::vector<Ar::CameraFrameArgs> received;

 private:
  std::int64_t _next = 0;
  Ar::ListenerId _listener = 0;
};

// Joins the changes into one line such as "1.00 CheckingAvailability 1.10 Ready". Two decimals are
// enough to tell frames apart: a change one frame after 1.10 would read 1.12.
std::string Timeline(const std::vector<std::pair<double, SessionState>>& states) {
  std::string out;
  for (auto& [t, s] : states) {
    char time[16];
    std::snprintf(time, sizeof time, "%.2f", t);
    out += std::string(out.empty() ? "" : " ") + time + " " + Ar::StateName(s);
  }
  return out;
}

TEST(SimSession, StatesFollowTheDeviceKindOverTimeFromTheSessionStart) {
  // The steps add up from the start at 1.0: 0.1 s for the check, 0.1 s in Ready and 0.2 s of
  // initializing give tracking at 1.40. An installation of 3 s moves everything after 1.10 back by
  // 3 s, to 4.40.
  struct Case {
    const char* what;
    Host::SimDevice device;
    bool attemptUpdate;
    const char* timeline;
  } cases[] = {
      {"supported", {}, true,
       "1.00 CheckingAvailability 1.10 Ready 1.20 SessionInitializing 1.40 SessionTracking"},
      {"unsupported", {.arSupported = false}, true, "1.00 CheckingAvailability 1.10 Unsupported"},
      {"installing", {.installSeconds = 3}, true,
       "1.00 CheckingAvailability 1.10 Installing 4.10 Ready 4.20 SessionInitializing 4.40 SessionTracking"},
      {"install refused", {.installSeconds = 3}, false, "1.00 CheckingAvailability 1.10 NeedsInstall"},
      {"camera not permitted", {.cameraFrames = false}, true,
       "1.00 CheckingAvailability 1.10 Ready 1.20 SessionInitializing"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host::SimConfig config = Room();
    config.device = c.device;
    Rig rig(config);
    rig.Start(1.0, c.attemptUpdate);
    // Far beyond the last expected change at 4.40, so an unexpected later one would show up in the
    // timeline.
    rig.RunTo(20.0);
    EXPECT_EQ(Timeline(rig.states), c.timeline);
    EXPECT_EQ(Ar::ArSession::State(), rig.states.back().second);
  }
}

TEST(SimSession, AFinishedInstallationIsKeptWhenTheSessionStartsAgain) {
  Host::SimConfig config = Room();
  config.device.installSeconds = 2;
  Rig rig(config);
  // Installing begins at 0.6, after the check, and would need until 2.6; the stop at 1.0 cuts it
  // short.
  rig.Start(0.5);
  rig.RunTo(1.0);  // still installing when stopped: the installation is not finished
  rig.Stop();
  EXPECT_EQ(Ar::ArSession::State(), SessionState::NeedsInstall);
  rig.Start(2.0);
  // Leaves time for a whole new installation: checked until 2.1, then 2 s, done by 4.1.
  rig.RunTo(5.0);
  rig.Stop();
  EXPECT_EQ(Ar::ArSession::State(), SessionState::Ready);
  // Drops the changes of the first two runs, so the timeline below holds the third alone, which
  // goes from the check to Ready with no Installing between.
  rig.states.clear();
  rig.Start(6.0);
  rig.RunTo(8.0);
  EXPECT_EQ(Timeline(rig.states), "6.00 CheckingAvailability 6.10 Ready 6.20 SessionInitializing 6.40 SessionTracking");
}

TEST(SimFrames, ArriveThirtyTimesASecondWithTheRoomsBrightnessWhenAskedFor) {
  struct Case {
    const char* what;
    Host::SimDevice device;
    Ar::LightEstimation requested;
    std::size_t frames;  // in the two seconds after tracking starts at 1.4
    std::optional<float> brightness;
  } cases[] = {
      {"bright room", {.brightness = 0.7f}, Ar::LightEstimation::AmbientIntensity, 60, 0.7f},
      {"no estimate", {.brightness = std::nullopt}, Ar::LightEstimation::AmbientIntensity, 60, std::nullopt},
      {"estimate not asked for", {.brightness = 0.7f}, Ar::LightEstimation::None, 60, std::nullopt},
      {"camera not permitted", {.cameraFrames = false}, Ar::LightEstimation::AmbientIntensity, 0, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host::SimConfig config = Room();
    config.device = c.device;
    Rig rig(config);
    rig.Start(1.0);
    // Replaces the request made by Start. Tracking begins at 1.4, so even the first frame is
    // delivered under the new setting.
    rig.frames->requestedLightEstimation = c.requested;
    // Stops just short of 3.4, where a 61st frame would be due: frames 0 to 59 run from 1.4 to
    // about 3.367.
    rig.RunTo(3.4 - 1e-3);
    ASSERT_EQ(rig.received.size(), c.frames);
    for (std::size_t i = 0; i < rig.received.size(); ++i) {
      EXPECT_NEAR(rig.received[i].timestamp, 1.4 + static_cast<double>(i) / 30.0, 1e-6) << i;
      EXPECT_EQ(rig.received[i].lightEstimation.averageBrightness, c.brightness) << i;
    }
  }
}

TEST(SimFrames, TurningTheCameraOffStopsFramesAndTrackingUntilItIsOnAgain) {
  Rig rig(Room());
  rig.Start(1.0);
  rig.RunTo(2.0);
  std::size_t before = rig.received.size();
  rig.device.SetDevice({.cameraFrames = false});
  rig.RunTo(3.0);
  EXPECT_EQ(rig.received.size(), before);
  EXPECT_EQ(Ar::ArSession::State(), SessionState::SessionInitializing);
  rig.device.SetDevice({.cameraFrames = true, .brightness = 0.2f});
  rig.RunTo(3.5);
  EXPECT_EQ(Ar::ArSession::State(), SessionState::SessionTracking);
  ASSERT_GT(rig.received.size(), before);
  // The first frame after the camera returns. It carries the 3.0 tick of the 30 per second grid,
  // although the first engine frame run with the camera on is at 181 / 60, about 3.017.
  EXPECT_NEAR(rig.received[before].timestamp, 3.0, 1e-6);
  EXPECT_EQ(rig.received.back().lightEstimation.averageBrightness, 0.2f);
}

TEST(SimCamera, ThePoseDriverAndCameraTakeThePhonesPoseAndFieldOfView) {
  Rig rig(Room());
  rig.Start(1.0);
  rig.RunTo(1.5);
  const auto& t = rig.camera->GetTransform();
  ExpectNear(t.Position(), {0, 1.4f, 0});
  // A negative pitch looks down, and yaw 0 faces +z. Below, yaw 90 turns the view to +x.
  ExpectNear(t.Forward(), {0, -Sin(35), Cos(35)});
  EXPECT_TRUE(Engine::Camera::Main() == rig.camera);

  rig.device.SetCamera({.position = {1, 1.2f, -0.5f}, .yaw = 90, .pitch = 0, .fovY = 45});
  rig.RunFrame();
  ExpectNear(t.Position(), {1, 1.2f, -0.5f});
  ExpectNear(t.Forward(), {1, 0, 0});
  EXPECT_FLOAT_EQ(rig.camera->fieldOfView, 45);

  // Bound to a headset only, the driver finds no control and leaves the pose alone.
  rig.pose->positionInput = Ar::InputAction("p", Ar::InputActionType::Value, Ar::ControlType::Vector3);
  rig.pose->positionInput.AddBinding(Ar::Controls::HeadsetCenterEyePosition);
  // The phone moves to the origin, but the camera must stay where the last phone-bound frame put
  // it.
  rig.device.SetCamera({.position = {0, 0, 0}});
  rig.RunFrame();
  ExpectNear(t.Position(), {1, 1.2f, -0.5f});
}

TEST(SimPlanes, AreDetectedAfterTheirDelayFromTheFirstTrackingAndFollowChangesOfTheRoom) {
  Host::SimConfig config = Room();
  config.room.planes[0].detectAfter = 2;  // floor
  config.room.planes[1].detectAfter = 1;  // table, limited
  Rig rig(config);
  std::vector<std::pair<double, std::string>> added;
  std::vector<std::string> updated, removed;
  rig.Start(1.0);
  // Added after Start but before any frame runs, so the planes found at 1.4 are not missed.
  rig.planes->trackablesChanged.Add([&](const Ar::PlanesChangedArgs& a) {
    for (auto& p : a.added) added.emplace_back(Engine::Time::RealTime(), p->TrackableId());
    for (auto& p : a.updated) updated.push_back(p->TrackableId());
    for (auto& p : a.removed) removed.push_back(p->TrackableId());
  });
  rig.RunTo(5.0);
  ASSERT_EQ(added.size(), 4u);
  // Delays count from the first tracking at 1.4, not from the start at 1.0: the table comes at 1.4
  // + 1 and the floor at 1.4 + 2.
  EXPECT_NEAR(added[0].first, 1.4, 1e-6);  // wall and ceiling at once
  EXPECT_NEAR(added[2].first, 2.4, 1e-6);
  EXPECT_EQ(added[2].second, "table");
  EXPECT_NEAR(added[3].first, 3.4, 1e-6);
  EXPECT_EQ(added[3].second, "floor");
  EXPECT_EQ(rig.planes->GetPlane("table")->Tracking(), Ar::TrackingState::Limited);
  ExpectNear(rig.planes->GetPlane("wall")->Normal(), {0, 0, -1});
  ExpectNear(rig.planes->GetPlane("ceiling")->Normal(), {0, -1, 0});
  EXPECT_EQ(rig.planes->GetPlane("wall")->Alignment(), Ar::PlaneAlignment::Vertical);
  // An unchanged room reports no updates, so the single entry expected below comes from moving the
  // table.
  EXPECT_TRUE(updated.empty());

  // Works on a copy; SetPlane puts it back under the same id, which is reported as an update
  // rather than as a removal and an addition.
  Host::SimPlane table = *rig.device.Plane("table");
  table.center.y = 0.75f;
  rig.device.SetPlane(table);
  rig.RunFrame();
  EXPECT_THAT(updated, ::testing::ElementsAre("table"));
  EXPECT_NEAR(rig.planes->GetPlane("table")->Center().y, 0.75f, 1e-6f);
  rig.device.RemovePlane("table");
  rig.RunFrame();
  EXPECT_THAT(removed, ::testing::ElementsAre("table"));
  EXPECT_TRUE(rig.planes->GetPlane("table") == nullptr);
}

struct ExpectedHit {
  std::string id;
  TrackableType type;
  float distance;
};

void ExpectHits(const std::vector<Ar::ArRaycastHit>& hits, const std::vector<ExpectedHit>& expected) {
  // A wrong count ends this helper before the loop could index past the shorter list. The calling
  // test goes on.
  ASSERT_EQ(hits.size(), expected.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "hit " << i << " " << expected[i].id);
    EXPECT_EQ(hits[i].trackableId, expected[i].id);
    EXPECT_EQ(hits[i].hitType, expected[i].type);
    EXPECT_NEAR(hits[i].distance, expected[i].distance, 1e-3f);
  }
}

TEST(SimRaycast, HitsComeNearestFirstWithTheKindsTheyMeet) {
  Rig rig(Room());
  rig.Start(1.0);
  std::vector<Ar::ArRaycastHit> hits;
  EXPECT_FALSE(rig.raycasts->Raycast(glm::vec2(540, 1200), hits));  // not tracking yet
  rig.RunTo(2.0);
  // A hit inside a plane's rectangle reports both kinds; one on the plane but outside the
  // rectangle reports PlaneWithinInfinity alone.
  const auto PI = TrackableType::PlaneWithinPolygon | TrackableType::PlaneWithinInfinity;
  const auto asked = PI | TrackableType::PlaneEstimated;

  // Through the screen centre, 35 degrees down: the table top, the floor under it, and the
  // wall's plane taken as infinite, below the floor.
  ASSERT_TRUE(rig.raycasts->Raycast(glm::vec2(540, 1200), hits, asked));
  // Distance is the height dropped divided by the sine of the pitch, less the near plane offset:
  // 0.7 / 0.574 - 0.1 is about 1.12 for the table. The wall's plane is met at about y -1.05, under
  // its lower edge at 0.
  ExpectHits(hits, {{"table", PI, 0.7f / Sin(35) - Near}, {"floor", PI, 1.4f / Sin(35) - Near}, {"wall", TrackableType::PlaneWithinInfinity, 3.5f / Cos(35) - Near}});
  ExpectNear(hits[0].pose.position, {0, 0.7f, 0.7f / std::tan(glm::radians(35.0f))});
  ExpectNear(hits[0].pose.Up(), {0, 1, 0});

  // 20 degrees down: past the table's edge and the floor's far side, onto the wall.
  Engine::Ray shallow({0, 1.4f, 0}, {0, -Sin(20), Cos(20)});
  rig.raycasts->Raycast(shallow, hits, asked);
  // An explicit ray starts at the given origin, so Near is not subtracted. It crosses table height
  // at z 1.92, beyond the edge at 1.3, meets the wall at y 0.13, and floor height at z 3.85,
  // beyond 3.
  ExpectHits(hits, {{"table", TrackableType::PlaneWithinInfinity, 0.7f / Sin(20)},
                    {"wall", PI, 3.5f / Cos(20)},
                    {"floor", TrackableType::PlaneWithinInfinity, 1.4f / Sin(20)}});
  ExpectNear(hits[1].pose.Up(), {0, 0, -1});
  rig.raycasts->Raycast(shallow, hits, TrackableType::PlaneWithinPolygon);
  // The reported kinds are limited to those asked for, so the wall loses its infinity flag and the
  // two other planes drop out.
  ExpectHits(hits, {{"wall", TrackableType::PlaneWithinPolygon, 3.5f / Cos(20)}});

  // From under the table looking up: its back face is not hit, the ceiling's front face is.
  Engine::Ray up({0, 0.3f, 1}, {0, 1, 0});
  rig.raycasts->Raycast(up, hits, asked);
  ExpectHits(hits, {{"ceiling", PI, 2.2f}});

  // A plane whose tracking is lost is not hit.
  Host::SimPlane table = *rig.device.Plane("table");
  table.tracking = Ar::TrackingState::None;
  rig.device.SetPlane(table);
  // No frame is run after SetPlane: the raycast already sees the changed plane.
  rig.raycasts->Raycast(glm::vec2(540, 1200), hits, asked);
  ExpectHits(hits, {{"floor", PI, 1.4f / Sin(35) - Near}, {"wall", TrackableType::PlaneWithinInfinity, 3.5f / Cos(35) - Near}});
}

TEST(SimRaycast, AnEstimatedFloorIsOfferedOffByTheErrorUntilTheRealFloorIsDetected) {
  Host::SimConfig config = Room();
  config.room.planes[0].detectAfter = 5;  // the floor, detected at 6.4
  config.room.estimatedFloorError = 0.05f;
  Rig rig(config);
  rig.Start(1.0);
  rig.RunTo(3.0);
  std::vector<Ar::ArRaycastHit> hits;
  const auto PI = TrackableType::PlaneWithinPolygon | TrackableType::PlaneWithinInfinity;
  const auto asked = PI | TrackableType::PlaneEstimated;

  rig.raycasts->Raycast(glm::vec2(540, 1200), hits, asked);
  // The estimate lies 0.05 above the real floor, so the ray drops 1.35 instead of 1.4 to reach it.
  ExpectHits(hits, {{"table", PI, 0.7f / Sin(35) - Near},
                    {"", TrackableType::PlaneEstimated, 1.35f / Sin(35) - Near},
                    {"wall", TrackableType::PlaneWithinInfinity, 3.5f / Cos(35) - Near}});
  EXPECT_NEAR(hits[1].pose.position.y, 0.05f, 1e-5f);
  ExpectNear(hits[1].pose.Up(), {0, 1, 0});
  rig.raycasts->Raycast(glm::vec2(540, 1200), hits, PI);
  ExpectHits(hits, {{"table", PI, 0.7f / Sin(35) - Near}, {"wall", TrackableType::PlaneWithinInfinity, 3.5f / Cos(35) - Near}});

  // Looking behind, past the floor's rectangle, or up: no estimate.
  rig.raycasts->Raycast(Engine::Ray({0, 1.4f, 0}, {0, -Sin(35), -Cos(35)}), hits,
                        TrackableType::PlaneEstimated);
  // The ray would reach the estimate at about z -1.93, while the floor ends at z -1. The hit list
  // is emptied by a miss, so nothing from the previous call remains.
  EXPECT_TRUE(hits.empty());
  rig.raycasts->Raycast(Engine::Ray({0, 1.4f, 1}, {0, 1, 0}), hits, TrackableType::PlaneEstimated);
  EXPECT_TRUE(hits.empty());

  // Past 6.4, when the floor is detected; its real hit then takes the place of the estimate in the
  // list.
  rig.RunTo(6.5);
  rig.raycasts->Raycast(glm::vec2(540, 1200), hits, asked);
  ExpectHits(hits, {{"table", PI, 0.7f / Sin(35) - Near}, {"floor", PI, 1.4f / Sin(35) - Near}, {"wall", TrackableType::PlaneWithinInfinity, 3.5f / Cos(35) - Near}});
}

}  // namespace
