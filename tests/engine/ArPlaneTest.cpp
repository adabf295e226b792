/*
 * Checks how the plane manager turns a device's plane list into scene objects and change events,
 * and how the visualizer turns a plane's boundary into a mesh. A test edits the fake device's
 * list, runs one frame, then looks at the recorded events, the manager's planes or the mesh.
 * Nothing reaches the scene between frames, so each edit needs its own Frame call before the
 * checks. The origin is moved off zero so that session space and world space cannot be confused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ar.h"

using namespace Tervane;
using Engine::Object;
using Engine::Ref;

namespace {

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// A device that reports exactly the planes a test puts in it.
class PlaneListDevice : public Ar::DeviceBackend {
 public:
  // Tests change this list directly; Planes hands out a copy, so an edit shows the next time the
  // list is asked for.
  std::vector<Ar::PlaneData> planes;
  void StartSession(bool) override {}
  void StopSession() override {}
  // Tracking is reported from the start, whether or not a session was begun, so no test has to
  // bring one up.
  Ar::SessionState State() override { return Ar::SessionState::SessionTracking; }
  Ar::Pose CameraPose() override { return {}; }
  Ar::TrackingState CameraTracking() override { return Ar::TrackingState::Tracking; }
  float FieldOfViewY() override { return 60; }
  std::optional<Ar::CameraFrame> LatestFrame() override { return std::nullopt; }
  std::vector<Ar::PlaneData> Planes() override { return planes; }
  std::vector<Ar::DeviceHit> Raycast(const Engine::Ray&, Ar::TrackableType) override { return {}; }
};

// The boundary is relative to the center, in the plane's own two axes: size {4, 2.5} gives corners
// at ±2 and ±1.25. Center and yaw go into the pose alone.
Ar::PlaneData Rectangle(std::string id, Ar::PlaneAlignment alignment, glm::vec3 center, glm::vec2 size, float yaw = 0) {
  glm::vec2 h = size * 0.5f;
  Ar::PlaneData d;
  d.id = std::move(id);
  d.alignment = alignment;
  d.pose = {center, Engine::Euler(0, yaw, 0)};
  d.boundary = {{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}};
  return d;
}

std::vector<std::string> Ids(const std::vector<Ref<Ar::ArPlane>>& planes) {
  std::vector<std::string> out;
  // A destroyed plane's reference reads as null; naming it "<gone>" makes it show up in a failed
  // match instead of crashing the test.
  for (auto& p : planes) out.push_back(p ? p->TrackableId() : "<gone>");
  return out;
}

class PlaneManagerTest : public ::testing::Test {
 protected:
  PlaneManagerTest() {
    _origin = Object::Create("XR Origin");
    _origin->GetTransform().SetPosition({0, 0, 1});  // session space sits 1 m along world z
    _origin->AddComponent<Ar::ArOrigin>();
    _manager = _origin->AddComponent<Ar::ArPlaneManager>();
    _manager->trackablesChanged.Add([this](const Ar::PlanesChangedArgs& args) {
      _events.push_back(args);
      // The ids are taken during the callback because the references kept in _events read as null
      // once the planes are destroyed.
      for (auto& p : args.removed) _removedSeen.push_back(p ? p->TrackableId() : "<gone>");
    });
  }
  void Frame() { _world.RunFrame(Engine::FrameInput{}); }

  PlaneListDevice _device;
  // Members are destroyed in reverse order, so the world goes first, while the device is still
  // installed, and the device outlives the scope that refers to it.
  Ar::DeviceScope _installed{_device};
  Engine::World _world;
  Ref<Object> _origin;
  Ref<Ar::ArPlaneManager> _manager;
  std::vector<Ar::PlanesChangedArgs> _events;
  std::vector<std::string> _removedSeen;  // by the listeners
};

TEST_F(PlaneManagerTest, PlanesComeAndGoAsSceneObjectsWithOneEventPerChange) {
  using ::testing::ElementsAre;
  _device.planes = {Rectangle("floor", Ar::PlaneAlignment::HorizontalUp, {0, 0, 0}, {4, 4})};
  Frame();
  ASSERT_EQ(_events.size(), 1u);
  EXPECT_THAT(Ids(_events[0].added), ElementsAre("floor"));
  auto floor = _manager->GetPlane("floor");
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->GameObject().Parent()->Name(), "Trackables");
  EXPECT_TRUE(floor->GameObject().Parent()->Parent() == _origin);
  // The device put the center at (0, 0, 0), and the origin's position adds 1 along z.
  ExpectNear(floor->Center(), {0, 0, 1});  // session pose carried by the origin
  EXPECT_EQ(floor->Size(), glm::vec2(4, 4));

  Frame();  // nothing changed: no event
  EXPECT_EQ(_events.size(), 1u);

  // A change of tracking state alone counts as an update. The table arrives in the same frame, so
  // one event must carry both the update and the addition.
  _device.planes[0].tracking = Ar::TrackingState::Limited;
  _device.planes.push_back(Rectangle("table", Ar::PlaneAlignment::HorizontalUp, {0, 0.7f, 1}, {1, 0.6f}, 30));
  Frame();
  ASSERT_EQ(_events.size(), 2u);
  EXPECT_THAT(Ids(_events[1].added), ElementsAre("table"));
  EXPECT_THAT(Ids(_events[1].updated), ElementsAre("floor"));
  EXPECT_EQ(floor->Tracking(), Ar::TrackingState::Limited);
  ExpectNear(_manager->GetPlane("table")->Normal(), {0, 1, 0});

  _device.planes.erase(_device.planes.begin());
  Frame();
  ASSERT_EQ(_events.size(), 3u);
  EXPECT_THAT(_removedSeen, ElementsAre("floor"));  // listeners still see it
  EXPECT_TRUE(floor == nullptr);                   // destroyed right after
  EXPECT_THAT(Ids(_manager->Trackables()), ElementsAre("table"));

  // No frame runs after this: destroying the manager must itself remove the remaining table, while
  // the "Trackables" parent stays, empty.
  Object::Destroy(_manager);
  EXPECT_TRUE(_origin->FindChild("Trackables")->Children().empty());
}

TEST_F(PlaneManagerTest, DetectionModeLeavesOutTheAlignmentsNotAskedFor) {
  // Horizontal takes in surfaces facing down as well as up, so the ceiling stays and only the wall
  // is left out.
  _manager->requestedDetectionMode = Ar::PlaneDetectionMode::Horizontal;
  _device.planes = {Rectangle("wall", Ar::PlaneAlignment::Vertical, {0, 1, 3}, {4, 2.5f}),
                    Rectangle("ceiling", Ar::PlaneAlignment::HorizontalDown, {0, 2.5f, 0}, {4, 4})};
  Frame();
  EXPECT_THAT(Ids(_manager->Trackables()), ::testing::ElementsAre("ceiling"));
}

// The visualizer's fan must face along the plane's normal whichever way the boundary runs.
TEST_F(PlaneManagerTest, VisualizerBuildsTheBoundaryMeshWithUvInMetresAndKeepsItCurrent) {
  struct Case {
    const char* what;
    std::vector<glm::vec2> boundary;
  } cases[] = {
      {"counter-clockwise rectangle", {{-1, -0.5f}, {1, -0.5f}, {1, 0.5f}, {-1, 0.5f}}},
      {"clockwise rectangle", {{-1, 0.5f}, {1, 0.5f}, {1, -0.5f}, {-1, -0.5f}}},
      {"pentagon", {{0, -1}, {1, -0.2f}, {0.6f, 0.9f}, {-0.6f, 0.9f}, {-1, -0.2f}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ar::PlaneData data = Rectangle(c.what, Ar::PlaneAlignment::HorizontalUp, {2, 0, 0}, {1, 1}, 40);
    // The case's outline replaces the 1 by 1 one. The offset and the yaw stay in the pose, so the
    // mesh checks below also show that vertices are in the plane's local space.
    data.boundary = c.boundary;
    _device.planes = {data};
    Frame();
    auto plane = _manager->GetPlane(c.what);
    ASSERT_TRUE(plane);
    auto& object = plane->GameObject();
    object.AddComponent<Engine::MeshFilter>();
    auto renderer = object.AddComponent<Engine::MeshRenderer>();
    // The mesh is checked right after this call with no frame in between, so the visualizer has to
    // build it on being added, from a plane that already exists.
    auto visualizer = object.AddComponent<Ar::ArPlaneMeshVisualizer>();
    auto mesh = object.GetComponent<Engine::MeshFilter>()->mesh;
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh, visualizer->GetMesh());
    ASSERT_EQ(mesh->Positions().size(), c.boundary.size());
    for (std::size_t i = 0; i < c.boundary.size(); ++i) {
      // The boundary's second coordinate becomes local z: (-1, -0.5) is expected at (-1, 0, -0.5).
      ExpectNear(mesh->Positions()[i], {c.boundary[i].x, 0, c.boundary[i].y});
      EXPECT_EQ(mesh->Uv()[i], c.boundary[i]);  // one unit of uv per metre
      ExpectNear(mesh->Normals()[i], {0, 1, 0});
    }
    auto& p = mesh->Positions();
    auto& idx = mesh->Indices();
    // A fan over n corners has n - 2 triangles: 6 indices for a rectangle, 9 for the pentagon.
    ASSERT_EQ(idx.size(), (c.boundary.size() - 2) * 3);
    for (std::size_t k = 0; k < idx.size(); k += 3) {
      // The cross product is negated because the front is the side from which the corners run
      // clockwise. For corners (-1, 0, -0.5), (1, 0, -0.5), (1, 0, 0.5) the edges are (2, 0, 0)
      // and (2, 0, 1), their cross product is (0, -2, 0), and the front comes out as (0, 1, 0).
      glm::vec3 front = -glm::normalize(glm::cross(p[idx[k + 1]] - p[idx[k]], p[idx[k + 2]] - p[idx[k]]));
      ExpectNear(front, {0, 1, 0});
    }

    // The device grows the plane and then loses it: the mesh follows, the renderer hides.
    data.boundary = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
    data.tracking = Ar::TrackingState::None;
    _device.planes = {data};
    Frame();
    // This is the mesh fetched before the change, so it must have been updated in place. The
    // bounds are a center and half sizes: corners at ±2 and ±1 give {2, 0, 1}.
    EXPECT_EQ(mesh->LocalBounds(), (Engine::Bounds{{0, 0, 0}, {2, 0, 1}}));
    EXPECT_FALSE(renderer->Enabled());
    // Emptying the list and running a frame removes this plane, so the next case starts without
    // it.
    _device.planes.clear();
    Frame();
  }
}

}  // namespace
