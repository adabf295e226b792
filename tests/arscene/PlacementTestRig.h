#pragma once
// A placement component on an "XR Origin" with its plane and raycast managers, a main camera
// posed by hand, and an AR device whose planes and raycast hits the test scripts. Frames run at
// 60 per second with the touches given.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/PlaneTapToPlace.h"
#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::ArSceneTests {

using namespace Tervane::Engine;

// Answers every raycast with the scripted hits (session space is world space here).
class ScriptedDevice final : public Ar::DeviceBackend {
 public:
  std::vector<Ar::PlaneData> planes;
  std::vector<Ar::DeviceHit> hits;
  Ar::TrackableType lastTypes = Ar::TrackableType::None;

  void StartSession(bool) override {}
  void StopSession() override {}
  Ar::SessionState State() override { return Ar::SessionState::SessionTracking; }
  Ar::Pose CameraPose() override { return {}; }
  Ar::TrackingState CameraTracking() override { return Ar::TrackingState::Tracking; }
  float FieldOfViewY() override { return 60; }
  std::optional<Ar::CameraFrame> LatestFrame() override { return std::nullopt; }
  std::vector<Ar::PlaneData> Planes() override { return planes; }
  std::vector<Ar::DeviceHit> Raycast(const Ray&, Ar::TrackableType types) override {
    lastTypes = types;
    return hits;
  }
};

// Answers every GET at once with a GLB of one empty node: the loader gives such a model its
// fallback collider, a 0.5 m cube standing on the model's origin.
class OneNodeGlbServer final : public Http::Client {
 public:
  OneNodeGlbServer() { Http::SetCurrentClient(this); }
  ~OneNodeGlbServer() override { Http::SetCurrentClient(nullptr); }

  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    auto request = std::make_unique<Answered>();
    request->response.url = url;
    request->response.status = 200;
    request->response.body = Glb();
    return request;
  }
  void Poll() override {}

 private:
  struct Answered final : Http::Request {
    Http::Response response;
    bool Done() const override { return true; }
    const Http::Response& Result() const override { return response; }
    std::uint64_t BytesReceived() const override { return response.body.size(); }
    std::optional<std::uint64_t> BytesExpected() const override { return response.body.size(); }
  };
  static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static std::vector<std::uint8_t> Glb() {
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"body"}]})";
    while (json.size() % 4 != 0) json += ' ';
    std::vector<std::uint8_t> out;
    Put32(out, 0x46546C67);  // "glTF"
    Put32(out, 2);
    Put32(out, static_cast<std::uint32_t>(12 + 8 + json.size()));
    Put32(out, static_cast<std::uint32_t>(json.size()));
    Put32(out, 0x4E4F534A);  // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    return out;
  }
};

// Loads a model through the loader and the given frame runner; it is then the loader's pending
// model (inactive).
template <class RunFrame>
Ref<Object> LoadPending(const Ref<AR::GlbRuntimeLoader>& loader, const char* name, RunFrame runFrame) {
  auto task = loader->LoadAsync("https://models.example/" + std::string(name) + ".glb", name);
  for (int i = 0; i < 10 && !task.Done(); ++i) runFrame();
  EXPECT_TRUE(task.Done() && !task.Failed()) << name;
  EXPECT_TRUE(loader->Pending) << name;
  return loader->Pending;
}

inline Ar::PlaneData UpPlane(std::string id, float y, Ar::TrackingState tracking = Ar::TrackingState::Tracking,
                             Ar::PlaneAlignment alignment = Ar::PlaneAlignment::HorizontalUp) {
  Ar::PlaneData p;
  p.id = std::move(id);
  p.alignment = alignment;
  p.tracking = tracking;
  p.pose.position = {0, y, 2};
  p.boundary = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  return p;
}

// A hit at `point` whose surface is tilted by `tilt` degrees about world x (its up then makes
// cos(tilt) with world up).
inline Ar::DeviceHit HitAt(glm::vec3 point, Ar::TrackableType type, float tilt = 0) {
  return Ar::DeviceHit{"plane", type, Ar::Pose{point, Euler(tilt, 0, 0)}, 0};
}

inline void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-3f,
                       const char* what = "") {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x " << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y " << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z " << what;
}
inline void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const char* what) {
  ExpectNear(actual, expected, 1e-3f, what);
}

inline Touch T(int id, glm::vec2 at, TouchPhase phase) {
  Touch t;
  t.fingerId = id;
  t.position = at;
  t.phase = phase;
  return t;
}

// Screen points of the default 1080 x 2400 screen.
inline constexpr glm::vec2 Centre{540, 1200};
inline constexpr glm::vec2 BottomCentre{540, 0};
inline constexpr glm::vec2 TopCentre{540, 2400};

class PlacementRig : public ::testing::Test {
 protected:
  PlacementRig() {
    world.SetScreen(ScreenInfo{});
    cameraObject = Object::Create("AR Camera");
    camera = cameraObject->AddComponent<Camera>();
    cameraObject->SetTag(Camera::MainCameraTag);
    origin = Object::Create("XR Origin");
    origin->AddComponent<Ar::ArOrigin>()->camera = camera;
    origin->AddComponent<Ar::ArPlaneManager>();
    origin->AddComponent<Ar::ArRaycastManager>();
    placer = origin->AddComponent<AR::PlaneTapToPlace>();
    PoseCamera({0, 1.4f, 0}, 0, -30);
  }

  // Yaw as the engine's turns; pitch negative looks down.
  void PoseCamera(glm::vec3 position, float yaw, float pitch) {
    cameraObject->GetTransform().SetPosition(position);
    cameraObject->GetTransform().SetRotation(Euler(-pitch, yaw, 0));
  }

  void Frame(std::vector<Touch> touches = {}) {
    FrameInput in;
    in.realTime = static_cast<double>(frames) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    in.touches = std::move(touches);
    ++frames;
    world.RunFrame(in);
  }
  // Runs frames until at least `seconds` more have passed (a floor scan is then due again).
  void RunSeconds(double seconds) {
    std::int64_t end = frames + static_cast<std::int64_t>(std::ceil(seconds * 60.0));
    while (frames <= end) Frame();
  }
  void Tap(glm::vec2 at) {
    Frame({T(1, at, TouchPhase::Began)});
    Frame({T(1, at, TouchPhase::Ended)});
  }

  // A root model with a 1 m box collider standing on its origin.
  Ref<Object> Model(const char* name, glm::vec3 position) {
    auto model = Object::Create(name);
    auto box = model->AddComponent<BoxCollider>();
    box->center = {0, 0.5f, 0};
    box->size = {1, 1, 1};
    model->GetTransform().SetPosition(position);
    return model;
  }

  bool TryFloor(glm::vec2 at, Ar::Pose& pose, bool& real) { return placer->TryFloor(at, pose, real); }

  ScriptedDevice device;
  Ar::DeviceScope installed{device};
  OneNodeGlbServer server;
  World world;
  std::int64_t frames = 0;
  Ref<Object> cameraObject;
  Ref<Camera> camera;
  Ref<Object> origin;
  Ref<AR::PlaneTapToPlace> placer;
};

}  // namespace Tervane::ArSceneTests
