// Plane dots: the dot tile's pixels, the shared material, and which planes of the plane manager's
// changes get a dot renderer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arscene/PlaneDots.h"
#include "platform/ar.h"
#include "platform/render.h"

namespace Tervane::ArSceneTests {
namespace {

using namespace Tervane::Engine;
using AR::PlaneDots;

// A device that reports exactly the planes a test puts in it.
class PlaneListDevice final : public Ar::DeviceBackend {
 public:
  // Tests change this list between frames; Planes() hands out a copy, so a change shows when the
  // plane manager next asks.
  std::vector<Ar::PlaneData> planes;
  void StartSession(bool) override {}
  void StopSession() override {}
  Ar::SessionState State() override { return Ar::SessionState::SessionTracking; }
  Ar::Pose CameraPose() override { return {}; }
  Ar::TrackingState CameraTracking() override { return Ar::TrackingState::Tracking; }
  float FieldOfViewY() override { return 60; }
  std::optional<Ar::CameraFrame> LatestFrame() override { return std::nullopt; }
  std::vector<Ar::PlaneData> Planes() override { return planes; }
  std::vector<Ar::DeviceHit> Raycast(const Ray&, Ar::TrackableType) override { return {}; }
};

// A 2 m square two metres ahead. The boundary has four corners, which is where the expected four
// mesh vertices come from.
Ar::PlaneData Plane(std::string id, Ar::PlaneAlignment alignment, float y = 0) {
  Ar::PlaneData d;
  d.id = std::move(id);
  d.alignment = alignment;
  d.pose.position = {0, y, 2};
  d.boundary = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  return d;
}

class PlaneDotsTest : public ::testing::Test {
 protected:
  // The dot handler is added before the recorder, so the count of recorded events also tells how
  // many changes came from the manager; direct calls to OnChanged are not recorded.
  PlaneDotsTest() {
    auto origin = Object::Create("XR Origin");
    origin->AddComponent<Ar::ArOrigin>();
    manager = origin->AddComponent<Ar::ArPlaneManager>();
    manager->trackablesChanged.Add(&PlaneDots::OnChanged);
    manager->trackablesChanged.Add([this](const Ar::PlanesChangedArgs& args) { events.push_back(args); });
  }
  void Frame() { world.RunFrame(FrameInput{}); }
  // The result of GetPlane is dereferenced unchecked, so the id must belong to a plane the manager
  // currently holds.
  Object& PlaneObject(const char* id) { return manager->GetPlane(id)->GameObject(); }
  static int Count(Object& o) {
    int renderers = 0;
    // The search also returns renderers on child objects, so the owner is compared to count only
    // those on `o` itself.
    for (auto& r : o.GetComponentsInChildren<MeshRenderer>(true))
      if (&r->GameObject() == &o) ++renderers;
    return renderers;
  }

  // Members are built in this order before the constructor body runs: the device is installed and
  // the world exists by the time objects are created. Destruction runs backwards, so the world
  // goes while its device is still there.
  PlaneListDevice device;
  Ar::DeviceScope installed{device};
  World world;
  Ref<Ar::ArPlaneManager> manager;
  std::vector<Ar::PlanesChangedArgs> events;
};

TEST_F(PlaneDotsTest, OnlyUpwardPlanesGetTheDotRendererAndMesh) {
  device.planes = {Plane("floor", Ar::PlaneAlignment::HorizontalUp), Plane("wall", Ar::PlaneAlignment::Vertical),
                   Plane("ceiling", Ar::PlaneAlignment::HorizontalDown, 2.5f),
                   Plane("table", Ar::PlaneAlignment::HorizontalUp, 0.7f)};
  Frame();
  // All four planes are new in the same frame and must arrive in a single change.
  ASSERT_EQ(events.size(), 1u);

  for (const char* id : {"floor", "table"}) {
    SCOPED_TRACE(id);
    Object& o = PlaneObject(id);
    auto renderer = o.GetComponent<MeshRenderer>();
    ASSERT_TRUE(renderer);
    EXPECT_FALSE(renderer->castShadows);
    EXPECT_FALSE(renderer->receiveShadows);
    ASSERT_TRUE(o.GetComponent<Ar::ArPlaneMeshVisualizer>());
    auto filter = o.GetComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->mesh);
    EXPECT_EQ(filter->mesh->Positions().size(), 4u) << "the visualizer filled the mesh";
  }
  // These planes still get objects of their own, but none of the three components that draw the
  // dots.
  for (const char* id : {"wall", "ceiling"}) {
    SCOPED_TRACE(id);
    Object& o = PlaneObject(id);
    EXPECT_FALSE(o.GetComponent<MeshRenderer>());
    EXPECT_FALSE(o.GetComponent<MeshFilter>());
    EXPECT_FALSE(o.GetComponent<Ar::ArPlaneMeshVisualizer>());
  }

  auto material = PlaneObject("floor").GetComponent<MeshRenderer>()->sharedMaterial;
  ASSERT_TRUE(material);
  // The pointers are compared, so a second material with equal settings would fail here.
  EXPECT_EQ(PlaneObject("table").GetComponent<MeshRenderer>()->sharedMaterial, material) << "one material";
  EXPECT_EQ(material->GetShader()->Name(), Shader::SpriteDefault);
  EXPECT_EQ(material->color, (Color{1, 1, 1, 0.45f}));
  EXPECT_EQ(material->mainTextureScale, glm::vec2(8, 8));
}

TEST_F(PlaneDotsTest, UpdatedRemovedAndRepeatedPlanesGetNoSecondRenderer) {
  device.planes = {Plane("floor", Ar::PlaneAlignment::HorizontalUp)};
  Frame();
  // This reference is kept so that the last check can see it turn null once the plane has been
  // removed.
  Ref<Object> floor = PlaneObject("floor").Self();
  auto material = floor->GetComponent<MeshRenderer>()->sharedMaterial;

  // Only the outline changes while the id stays, so the manager reports the plane as updated and
  // not as added.
  device.planes[0].boundary = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  Frame();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(events[1].updated.size(), 1u);
  EXPECT_EQ(Count(*floor), 1);

  // Reported as added again, with a destroyed entry beside it.
  auto gone = Object::Create("gone")->AddComponent<Ar::ArPlane>();
  Object::Destroy(gone->GameObject().Self());
  Ar::PlanesChangedArgs again;
  // The floor is listed twice around the dead and null entries, so the handler must skip both of
  // those and cope with a repeat inside one call as well as across calls.
  again.added = {manager->GetPlane("floor"), gone, nullptr, manager->GetPlane("floor")};
  PlaneDots::OnChanged(again);
  EXPECT_EQ(Count(*floor), 1);

  // A later session's planes reuse the material made for the first.
  device.planes.push_back(Plane("rug", Ar::PlaneAlignment::HorizontalUp, 0.01f));
  Frame();
  EXPECT_EQ(PlaneObject("rug").GetComponent<MeshRenderer>()->sharedMaterial, material);

  // This comes last because it destroys the floor object the earlier checks use.
  device.planes.clear();
  Frame();
  EXPECT_FALSE(floor) << "removed with everything added to it";
}

// Row is the texture's y and column its x. The table also pins truncation: row 18, column 17 gives
// 0.4038 * 255 = 102.96, stored as 102, where rounding would store 103.
struct DotPixel {
  int row, column;
  std::uint8_t alpha;
  const char* why;
};

// dx = row + 0.5 - 16, dy = column + 0.5 - 16, r = sqrt(dx^2 + dy^2); alpha is
// clamp((r - 2.2) / -1.2 + 1, 0, 1) * 255 truncated.
const DotPixel DotPixels[] = {
    {15, 15, 255, "r = 0.71: centre"},
    {16, 16, 255, "r = 0.71: centre"},
    {17, 17, 255, "r = 2.12: still inside 2.2"},
    {18, 16, 180, "r = 2.550: 1 - 0.350 / 1.2 = 0.7088"},
    {16, 13, 180, "the same radius the other way"},
    {18, 17, 102, "r = 2.915: 1 - 0.715 / 1.2 = 0.4038"},
    {18, 18, 0, "r = 3.54: past 3.4"},
    {0, 0, 0, "corner"},
    {31, 31, 0, "corner"},
};

TEST_F(PlaneDotsTest, TheDotTileIsWhiteWithOneSoftDotInItsCentre) {
  device.planes = {Plane("floor", Ar::PlaneAlignment::HorizontalUp)};
  Frame();
  auto texture = PlaneObject("floor").GetComponent<MeshRenderer>()->sharedMaterial->mainTexture;
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 32);
  EXPECT_EQ(texture->Height(), 32);
  EXPECT_FALSE(texture->Mipmaps());
  EXPECT_EQ(texture->wrapMode, TextureWrap::Repeat);
  EXPECT_GE(texture->Revision(), 1u) << "applied";
  // Copying each pixel with alpha forced to 0 checks the three colour channels in one comparison
  // and leaves alpha to the table. ASSERT stops at the first wrong pixel instead of reporting up
  // to 1024.
  for (const auto& p : texture->Pixels32()) ASSERT_EQ((Color32{p.r, p.g, p.b, 0}), (Color32{255, 255, 255, 0}));
  for (const auto& p : DotPixels)
    EXPECT_EQ(texture->GetPixel(p.column, p.row).a, p.alpha) << p.why << " (row " << p.row << ", column " << p.column << ")";
}

}  // namespace
}  // namespace Tervane::ArSceneTests
