/*
 * Starts and stops an AR session on a simulated device and checks the objects, camera pose, floor
 * and lighting that result. The fixture installs the device, makes a world, and adds a bootstrap
 * component and a loader; tests then call StartSession, step frames at 60 per second and look the
 * built objects up by name. The light tests reuse the fixture with other room settings. Ambient
 * light is static state in RenderSettings, so it is reset both before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArLightEstimator.h"
#include "arscene/ArSessionBootstrap.h"
#include "arscene/PlaneTapToPlace.h"
#include "host/sim/SimulatedArDevice.h"
#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace Tervane::ArSceneTests {
namespace {

using namespace Tervane::Engine;
using AR::ArLightEstimator;
using AR::ArSessionBootstrap;
using AR::GlbRuntimeLoader;
using AR::PlaneTapToPlace;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// Several tests depend on these numbers: the camera's position, pitch and field of view are what
// the scene camera must show, and the single floor plane at height 0 is what placement must find.
// An empty brightness gives camera frames that carry no estimate, while `cameraFrames` false gives
// no frames at all.
Host::SimConfig Room(std::optional<float> brightness = 0.5f, bool cameraFrames = true) {
  Host::SimConfig c;
  c.device.brightness = brightness;
  c.device.cameraFrames = cameraFrames;
  c.room.planes = {{.id = "floor", .center = {0, 0, 1}, .size = {4, 4}, .detectAfter = 0.5}};
  c.camera = {.position = {0.2f, 1.4f, 0}, .yaw = 0, .pitch = -30, .fovY = 50};
  return c;
}

// Every component on `object` itself, in the order they were added.
std::vector<Component*> ComponentsOf(const Ref<Object>& object) {
  std::vector<Component*> out;
  // The search reaches into children, and the AR camera is a child of the origin. Without the
  // owner check the origin would list the camera's five components on top of its own four.
  for (auto& c : object->GetComponentsInChildren<Component>(true))
    if (&c->GameObject() == object.Get()) out.push_back(c.Get());
  return out;
}

// A cast, not an exact type comparison: a derived type passes too, and a null pointer gives false.
template <class T>
bool Is(Component* c) {
  return dynamic_cast<T*>(c) != nullptr;
}

// Counting, where a lookup by name would stop at one match, is what reveals a duplicate set of
// objects. Empty references among the roots are skipped.
int RootsNamed(const std::string& name) {
  int n = 0;
  for (auto& r : World::Current().Roots())
    if (r && r->Name() == name) ++n;
  return n;
}

class SessionBootstrap : public ::testing::Test {
 protected:
  // Derived fixtures pass their own room here, because the device takes its settings when it is
  // constructed.
  explicit SessionBootstrap(Host::SimConfig config = Room()) : device(std::move(config)) {
    RenderSettings::Reset();
    world.SetScreen(ScreenInfo{});
    auto host = Object::Create("ArMode");
    session = host->AddComponent<ArSessionBootstrap>();
    // The loader sits on a root of its own, so tearing down the session leaves it alive and a
    // second start can use it again.
    loader = Object::Create("Loader")->AddComponent<GlbRuntimeLoader>();
  }
  ~SessionBootstrap() override { RenderSettings::Reset(); }

  // Time is worked out from the frame count instead of being summed, so rounding does not build
  // up; the first frame is at time 0.
  void Frame() {
    FrameInput in;
    in.realTime = static_cast<double>(frames) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    ++frames;
    world.RunFrame(in);
  }
  // The frame count is truncated: 1.5 s gives 90 frames, and anything under a sixtieth of a second
  // gives none.
  void RunSeconds(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) Frame();
  }

  // These references turn null when their objects are destroyed, so a set taken before StopSession
  // can be tested after it.
  struct Built {
    Ref<Object> session, origin, camera, light, reticle;
  };
  static Built Find() {
    Built b{Object::Find("AR Session"), Object::Find("XR Origin"), Object::Find("AR Camera"), Object::Find("AR Light"),
            nullptr};
    // The ring is looked for among the world's roots, where it is listed even while inactive. It
    // stays null if there is none, and the last match wins if there are several.
    for (auto& r : World::Current().Roots())
      if (r && r->Name() == "Reticle") b.reticle = r;
    return b;
  }

  // Declaration order matters: the device must be installed before the world is created, and it
  // must outlive the world on the way out.
  Host::SimulatedArDevice device;
  Ar::DeviceScope installed{device};
  World world;
  std::int64_t frames = 0;
  Ref<ArSessionBootstrap> session;
  Ref<GlbRuntimeLoader> loader;
};

TEST_F(SessionBootstrap, StartSessionBuildsTheArSceneObjects) {
  EXPECT_TRUE(session->Placer() == nullptr);
  session->StartSession(loader);
  Built b = Find();

  ASSERT_TRUE(b.session);
  EXPECT_TRUE(b.session->Parent() == nullptr);
  // The order of components is checked as well as their types, so adding them in another order in
  // StartSession fails here.
  auto sessionParts = ComponentsOf(b.session);
  ASSERT_EQ(sessionParts.size(), 1u);
  EXPECT_TRUE(Is<Ar::ArSession>(sessionParts[0]));

  ASSERT_TRUE(b.origin);
  EXPECT_TRUE(b.origin->Parent() == nullptr);
  auto originParts = ComponentsOf(b.origin);
  ASSERT_EQ(originParts.size(), 4u);
  EXPECT_TRUE(Is<Ar::ArOrigin>(originParts[0]));
  EXPECT_TRUE(Is<Ar::ArPlaneManager>(originParts[1]));
  EXPECT_TRUE(Is<Ar::ArRaycastManager>(originParts[2]));
  EXPECT_TRUE(Is<PlaneTapToPlace>(originParts[3]));

  ASSERT_TRUE(b.camera);
  EXPECT_TRUE(b.camera->Parent() == b.origin);
  EXPECT_EQ(b.camera->Tag(), Camera::MainCameraTag);
  auto cameraParts = ComponentsOf(b.camera);
  ASSERT_EQ(cameraParts.size(), 5u);
  EXPECT_TRUE(Is<Camera>(cameraParts[0]));
  EXPECT_TRUE(Is<Ar::ArCameraManager>(cameraParts[1]));
  EXPECT_TRUE(Is<Ar::ArCameraBackground>(cameraParts[2]));
  EXPECT_TRUE(Is<Ar::TrackedPoseDriver>(cameraParts[3]));
  EXPECT_TRUE(Is<ArLightEstimator>(cameraParts[4]));
  EXPECT_TRUE(Camera::Main() == b.camera->GetComponent<Camera>());
  // The origin must refer to the same camera component that Camera::Main() finds, not just to some
  // camera.
  EXPECT_TRUE(b.origin->GetComponent<Ar::ArOrigin>()->camera == b.camera->GetComponent<Camera>());
  EXPECT_EQ(b.camera->GetComponent<Ar::ArCameraManager>()->requestedLightEstimation,
            Ar::LightEstimation::AmbientIntensity);

  auto driver = b.camera->GetComponent<Ar::TrackedPoseDriver>();
  EXPECT_EQ(driver->positionInput.Name(), "AR camera position");
  EXPECT_EQ(driver->positionInput.Type(), Ar::InputActionType::Value);
  EXPECT_EQ(driver->positionInput.ExpectedControlType(), Ar::ControlType::Vector3);
  EXPECT_EQ(driver->positionInput.Bindings(),
            (std::vector<std::string>{"<ArPhone>/devicePosition", "<ArHeadset>/centerEyePosition"}));
  EXPECT_EQ(driver->rotationInput.Name(), "AR camera rotation");
  EXPECT_EQ(driver->rotationInput.Type(), Ar::InputActionType::Value);
  EXPECT_EQ(driver->rotationInput.ExpectedControlType(), Ar::ControlType::Quaternion);
  EXPECT_EQ(driver->rotationInput.Bindings(),
            (std::vector<std::string>{"<ArPhone>/deviceRotation", "<ArHeadset>/centerEyeRotation"}));
  EXPECT_EQ(driver->trackingType, Ar::TrackingType::RotationAndPosition);
  EXPECT_EQ(driver->updateType, Ar::PoseUpdateType::UpdateAndBeforeRender);
  EXPECT_TRUE(driver->ignoreTrackingState);

  ASSERT_TRUE(b.light);
  EXPECT_TRUE(b.light->Parent() == nullptr);
  auto light = b.light->GetComponent<DirectionalLight>();
  ASSERT_TRUE(light);
  EXPECT_FLOAT_EQ(light->intensity, 1.0f);
  EXPECT_EQ(light->shadows, LightShadows::None);
  // Euler (55, -30, 0): forward (0, 0, 1) tipped 55 degrees down, then turned -30 about up.
  ExpectNear(light->Direction(), {-0.57358f * 0.5f, -0.81915f, 0.57358f * 0.86603f});
  EXPECT_TRUE(b.camera->GetComponent<ArLightEstimator>()->Target == light);

  EXPECT_EQ(RenderSettings::GetAmbientMode(), AmbientMode::Flat);
  EXPECT_EQ(RenderSettings::AmbientLight(), (Color{0.62f, 0.62f, 0.62f, 1.0f}));

  auto placer = session->Placer();
  ASSERT_TRUE(placer);
  EXPECT_TRUE(placer == b.origin->GetComponent<PlaneTapToPlace>());
  EXPECT_TRUE(placer->Loader == loader);
  EXPECT_EQ(placer->Mode, AR::ArMode::Pieces);
  // One handler exactly: none would leave planes without dots, and two would handle each change
  // twice.
  EXPECT_EQ(b.origin->GetComponent<Ar::ArPlaneManager>()->trackablesChanged.Count(), 1u);
  ASSERT_TRUE(b.reticle) << "the placement component's ring, a root of its own";
  EXPECT_FALSE(b.reticle->ActiveSelf());
}

TEST_F(SessionBootstrap, TheCameraFollowsThePhone) {
  session->StartSession(loader);
  // A single frame at time 0 is enough although tracking only begins at 0.4 s; the pose driver is
  // set to ignore the tracking state.
  Frame();
  auto camera = Camera::Main();
  ASSERT_TRUE(camera);
  ExpectNear(camera->GetTransform().Position(), {0.2f, 1.4f, 0});
  // A pitch of -30 looks down: y is -sin 30 = -0.5 and z is cos 30 = 0.86603.
  ExpectNear(camera->GetTransform().Forward(), {0, -0.5f, 0.86603f});
  EXPECT_FLOAT_EQ(camera->fieldOfView, 50.0f);
}

TEST_F(SessionBootstrap, ASecondStartBuildsNothingAndStopTearsDown) {
  session->StartSession(loader);
  Built first = Find();
  auto placer = session->Placer();
  // A different loader makes it visible if the second start overwrites the first one's settings.
  auto otherLoader = Object::Create("Other")->AddComponent<GlbRuntimeLoader>();

  session->StartSession(otherLoader);
  for (const char* name : {"AR Session", "XR Origin", "AR Light", "Reticle"}) EXPECT_EQ(RootsNamed(name), 1) << name;
  EXPECT_TRUE(session->Placer() == placer);
  EXPECT_TRUE(placer->Loader == loader) << "the first loader stays";

  session->StopSession();
  EXPECT_TRUE(session->Placer() == nullptr);
  // No frame runs between the stop and these checks, so the objects must read as null at once and
  // not only after the next frame.
  EXPECT_TRUE(first.session == nullptr);
  EXPECT_TRUE(first.origin == nullptr);
  EXPECT_TRUE(first.camera == nullptr);
  EXPECT_TRUE(first.light == nullptr);
  EXPECT_TRUE(first.reticle == nullptr) << "the ring goes with its placement component";
  EXPECT_TRUE(placer == nullptr);
  EXPECT_TRUE(Camera::Main() == nullptr);
  EXPECT_EQ(RenderSettings::GetAmbientMode(), AmbientMode::Flat) << "not restored";

  session->StopSession();  // stopped: nothing happens
  EXPECT_TRUE(session->Placer() == nullptr);
  // Nothing is asserted afterwards; the frames only have to run with the session's objects gone.
  RunSeconds(1.0);
}

TEST_F(SessionBootstrap, StartStopStartBuildsANewSet) {
  session->StartSession(loader);
  // Runs past 0.9 s, when the floor is detected, so the first session has a plane to leave behind.
  // Stopping earlier would make the empty floor check below prove little.
  RunSeconds(1.0);
  Built first = Find();
  auto firstPlacer = session->Placer();
  session->StopSession();
  Frame();

  session->StartSession(loader);
  Built second = Find();
  for (Ref<Object> o : {second.session, second.origin, second.camera, second.light, second.reticle}) ASSERT_TRUE(o);
  EXPECT_TRUE(first.origin == nullptr);
  EXPECT_TRUE(session->Placer() && session->Placer() != firstPlacer);
  EXPECT_TRUE(session->Placer()->Loader == loader);
  auto planes = second.origin->GetComponent<Ar::ArPlaneManager>();
  EXPECT_EQ(planes->trackablesChanged.Count(), 1u);
  EXPECT_FALSE(session->Placer()->FloorY()) << "the floor is found anew";

  RunSeconds(1.5);  // tracking from 0.4 s, the floor detected 0.5 s later
  ASSERT_EQ(planes->Trackables().size(), 1u);
  EXPECT_TRUE(planes->Trackables()[0]->GameObject().GetComponent<Ar::ArPlaneMeshVisualizer>())
      << "the new plane manager's planes get their dots";
  // Asserted first because the next line dereferences the optional.
  ASSERT_TRUE(session->Placer()->FloorY());
  EXPECT_NEAR(*session->Placer()->FloorY(), 0.0f, 1e-5f);
}

// ---- light estimation ----------------------------------------------------------------------

struct LightCase {
  // An empty brightness stands for frames without an estimate. The goals are the clamped values:
  // brightness 1 would give 2.2 and 1.3 but is held to 1.6 and 0.85, while 0 is raised to 0.35 and
  // 0.3. Ambient alpha starts at 1 and heads for the same goal as the grey.
  std::optional<float> brightness;
  float firstIntensity, firstGrey, firstAlpha;  // after the first camera frame
  float goalIntensity, goalGrey;
};

// From intensity 1 and ambient (0.62, 0.62, 0.62, 1), each frame moves 0.2 of the way to
// clamp(b x 2.2, 0.35, 1.6) and clamp(b x 1.3, 0.3, 0.85):
//   b 0:   1 - 0.65 x 0.2 = 0.87,  0.62 - 0.32 x 0.2 = 0.556, 1 - 0.7 x 0.2 = 0.86
//   b 0.5: 1 + 0.1 x 0.2 = 1.02,   0.62 + 0.03 x 0.2 = 0.626, 1 - 0.35 x 0.2 = 0.93
//   b 1:   1 + 0.6 x 0.2 = 1.12,   0.62 + 0.23 x 0.2 = 0.666, 1 - 0.15 x 0.2 = 0.97
const LightCase LightCases[] = {
    {0.0f, 0.87f, 0.556f, 0.86f, 0.35f, 0.3f},
    {0.5f, 1.02f, 0.626f, 0.93f, 1.1f, 0.65f},
    {1.0f, 1.12f, 0.666f, 0.97f, 1.6f, 0.85f},
    {std::nullopt, 1.0f, 0.62f, 1.0f, 1.0f, 0.62f},  // frames without a brightness change nothing
};

// The test parameter is already available while the fixture is being constructed, which is when
// the simulated device needs its brightness.
class LightEstimation : public SessionBootstrap, public ::testing::WithParamInterface<LightCase> {
 protected:
  LightEstimation() : SessionBootstrap(Room(GetParam().brightness)) {}
};

TEST_P(LightEstimation, FollowsTheRoomBrightnessAFifthPerFrame) {
  const LightCase& c = GetParam();
  session->StartSession(loader);
  auto light = Object::Find("AR Light")->GetComponent<DirectionalLight>();
  // This local name hides the fixture's frame counter, which is why the wait loop below writes
  // `this->frames`.
  auto frames = Object::Find("AR Camera")->GetComponent<Ar::ArCameraManager>();
  int received = 0;
  float intensity = 0;
  Color ambient;
  // Added after the estimator, so it sees the values the estimator left.
  frames->frameReceived.Add([&](const Ar::CameraFrameArgs&) {
    // Later frames are only counted, so the two copies keep the values left by the first step.
    if (++received > 1) return;
    intensity = light->intensity;
    ambient = RenderSettings::AmbientLight();
  });

  while (received == 0 && this->frames < 120) Frame();
  // The wait ends after 120 frames, or 2 s, so a session that delivers no camera frames fails here
  // instead of hanging. More than one would mean the copied values were not checked straight after
  // the first step.
  ASSERT_EQ(received, 1);
  EXPECT_NEAR(intensity, c.firstIntensity, 1e-5f);
  EXPECT_NEAR(ambient.r, c.firstGrey, 1e-5f);
  EXPECT_NEAR(ambient.g, c.firstGrey, 1e-5f);
  EXPECT_NEAR(ambient.b, c.firstGrey, 1e-5f);
  EXPECT_NEAR(ambient.a, c.firstAlpha, 1e-5f);

  RunSeconds(5.0);  // 150 camera frames: 0.8^150 of the gap is left
  EXPECT_GT(received, 100);
  // The part of the gap still left is about 3e-15, so the tolerance only has to absorb float
  // rounding.
  EXPECT_NEAR(light->intensity, c.goalIntensity, 1e-4f);
  Color settled = RenderSettings::AmbientLight();
  EXPECT_NEAR(settled.r, c.goalGrey, 1e-4f);
  // Without an estimate alpha never leaves 1, whereas the grey stays at 0.62, so the two need
  // separate expectations.
  EXPECT_NEAR(settled.a, c.brightness ? c.goalGrey : 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Session, LightEstimation, ::testing::ValuesIn(LightCases));

class NoCameraFrames : public SessionBootstrap {
 protected:
  // Brightness 0 has the goal furthest from the starting intensity, 0.35 against 1, so an estimate
  // that got through would show clearly.
  NoCameraFrames() : SessionBootstrap(Room(0.0f, false)) {}
};

TEST_F(NoCameraFrames, LeaveTheLightAsStartSessionSetIt) {
  session->StartSession(loader);
  RunSeconds(2.0);
  EXPECT_FLOAT_EQ(Object::Find("AR Light")->GetComponent<DirectionalLight>()->intensity, 1.0f);
  EXPECT_EQ(RenderSettings::AmbientLight(), (Color{0.62f, 0.62f, 0.62f, 1.0f}));
}

// Works without StartSession: the components are put together by hand and camera frames are raised
// directly, so each Raise is exactly one estimation step.
TEST_F(SessionBootstrap, AnEstimatorWithoutATargetChangesNothing) {
  auto cameraObject = Object::Create("Camera");
  auto frames = cameraObject->AddComponent<Ar::ArCameraManager>();
  frames->requestedLightEstimation = Ar::LightEstimation::AmbientIntensity;
  auto estimator = cameraObject->AddComponent<ArLightEstimator>();
  RenderSettings::SetAmbientLight({0.62f, 0.62f, 0.62f, 1.0f});
  Ar::CameraFrameArgs frame;
  // With a target this brightness would move the ambient grey from 0.62 to 0.666, so the unchanged
  // colour shows that the whole step is skipped, not just the light's part.
  frame.lightEstimation.averageBrightness = 1.0f;
  frames->frameReceived.Raise(frame);
  EXPECT_EQ(RenderSettings::AmbientLight(), (Color{0.62f, 0.62f, 0.62f, 1.0f}));

  auto light = Object::Create("Light")->AddComponent<DirectionalLight>();
  // Set after the estimator was added: the target is looked up when a frame arrives, so it can be
  // supplied late.
  estimator->Target = light;
  frames->frameReceived.Raise(frame);
  EXPECT_NEAR(light->intensity, 1.12f, 1e-5f);
  // One more step would take the intensity from 1.12 to 1.12 + 0.48 x 0.2 = 1.216, well outside
  // the tolerance.
  estimator->SetEnabled(false);
  frames->frameReceived.Raise(frame);
  EXPECT_NEAR(light->intensity, 1.12f, 1e-5f) << "unsubscribed while disabled";
}

}  // namespace
}  // namespace Tervane::ArSceneTests
