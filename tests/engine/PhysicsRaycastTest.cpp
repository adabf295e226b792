/*
 * Casts rays at box colliders and checks which ones are met, how far away and on which face.
 * Physics::Raycast takes no world, so each test first creates a World and keeps it alive while it
 * places boxes and casts. Boxes come from the Box helper, and most expected distances are the
 * centre's distance less half the box's size along the ray.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/physics.h"

using namespace Tervane::Engine;

namespace {

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// The collider keeps its default size, a unit cube, unless the test changes it. SetPosition runs
// after the parent is attached; the returned collider leads back to its object through
// GameObject().
Ref<BoxCollider> Box(const char* name, const glm::vec3& position, Ref<Object> parent = nullptr) {
  auto object = Object::Create(name, parent);
  object->GetTransform().SetPosition(position);
  return object->AddComponent<BoxCollider>();
}

// About 0.7071: both the sine and cosine of 45 degrees and half the diagonal of a unit square,
// which is where a cube turned by 45 degrees has its corner.
const float HalfRoot2 = std::sqrt(0.5f);

TEST(Raycast, MeetsTheEnteredFaceOfMovedTurnedAndScaledBoxes) {
  struct Case {
    const char* what;
    std::function<void(BoxCollider&)> arrange;  // a unit box at (0, 0, 5) to start with
    Ray ray;
    float distance;
    // Points out of the box on the side the ray enters, so it faces against the ray: a ray along
    // +z meets a face with normal -z.
    glm::vec3 normal;
  } cases[] = {
      {"plain", [](BoxCollider&) {}, Ray({0, 0, 0}, {0, 0, 1}), 4.5f, {0, 0, -1}},
      {"from above", [](BoxCollider&) {}, Ray({0, 3, 5}, {0, -1, 0}), 2.5f, {0, 1, 0}},
      {"off-centre collider", [](BoxCollider& b) { b.center = {0, 0, -1}; }, Ray({0, 0, 0}, {0, 0, 1}), 3.5f,
       {0, 0, -1}},
      // Turned 45 degrees about up: the ray 0.1 m right of the corner meets the face whose
      // outward normal is (+x, -z) / sqrt 2, at 5 - sqrt(2) / 2 + 0.1.
      {"turned", [](BoxCollider& b) { b.GetTransform().SetRotation(Euler(0, 45, 0)); }, Ray({0.1f, 0, 0}, {0, 0, 1}),
       5.0f - HalfRoot2 + 0.1f, {HalfRoot2, 0, -HalfRoot2}},
      {"scaled object", [](BoxCollider& b) { b.GetTransform().SetLocalScale({2, 2, 2}); }, Ray({0, 0, 0}, {0, 0, 1}),
       4.0f, {0, 0, -1}},
      {"sized collider", [](BoxCollider& b) { b.size = {1, 1, 3}; }, Ray({0, 0, 0}, {0, 0, 1}), 3.5f, {0, 0, -1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case has its own World and a new box, so one case's arrangement is not carried into
    // the next.
    World world;
    auto box = Box("box", {0, 0, 5});
    c.arrange(*box);
    auto hit = Physics::Raycast(c.ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-4f);
    ExpectNear(hit->normal, c.normal);
    // The point is compared with the ray at the expected distance, so point and distance must
    // agree with each other.
    ExpectNear(hit->point, c.ray.GetPoint(c.distance));
    EXPECT_TRUE(hit->collider == box);
  }
}

TEST(Raycast, ParentTurnAndScaleCarryTheBox) {
  World world;
  auto parent = Object::Create("parent");
  parent->GetTransform().SetRotation(Euler(0, 90, 0));  // local +z onto world +x
  parent->GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
  auto box = Box("child", {0, 0, 0}, parent);
  // The parent's scale halves the local 10 to 5, and its turn carries local +z onto world +x.
  box->GetTransform().SetLocalPosition({0, 0, 10});  // world (5, 0, 0)
  box->size = {1, 1, 4};                             // 2 m long along world x
  auto hit = Physics::Raycast(Ray({0, 0, 0}, {1, 0, 0}));
  ASSERT_TRUE(hit);
  // The length of 4 is halved to 2, so the box reaches from x = 4 to x = 6 and the ray meets it at
  // 4.
  EXPECT_NEAR(hit->distance, 4.0f, 1e-4f);
  ExpectNear(hit->normal, {-1, 0, 0});
  // Half of the 0.5 m height is 0.25, so a ray at 0.3 passes over the box.
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0.3f, 0}, {1, 0, 0})));  // above its 0.5 m height
}

TEST(Raycast, OnlyActiveEnabledCollidersWithinTheDistanceCount) {
  World world;
  // The three colliders that must not count all stand in front of "far", so wrongly including one
  // of them would change the nearest hit.
  auto inactive = Box("inactive", {0, 0, 2});
  inactive->GameObject().SetActive(false);
  auto disabled = Box("disabled", {0, 0, 3});
  disabled->SetEnabled(false);
  auto hiddenParent = Object::Create("hidden");
  hiddenParent->SetActive(false);
  Box("under hidden", {0, 0, 4}, hiddenParent);
  auto far = Box("far", {0, 0, 10});
  Ray ray({0, 0, 0}, {0, 0, 1});

  auto hit = Physics::Raycast(ray);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->collider == far);
  EXPECT_TRUE(Physics::Raycast(ray, 9.5f));  // the face at 9.5 is within reach, inclusive
  EXPECT_FALSE(Physics::Raycast(ray, 9.4f));
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, -1})));
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 0})));  // no direction, no hit

  // No frame or update runs between the destruction and the next cast, so the collider has to stop
  // counting at once.
  Object::Destroy(far->GameObject().Self());
  EXPECT_FALSE(Physics::Raycast(ray));
}

TEST(Raycast, AllHitsComeNearestFirstAndTheNearestWins) {
  World world;
  // Created in the order 9, 3, 6, which is neither rising nor falling, so the sorted result cannot
  // come from the order of creation. The centres lie half a unit further than the names, which
  // puts the near faces at exactly 9, 3 and 6.
  auto nine = Box("nine", {0, 0, 9.5f});
  auto three = Box("three", {0, 0, 3.5f});
  auto six = Box("six", {0, 0, 6.5f});
  Ray ray({0, 0, 0}, {0, 0, 1});
  auto all = Physics::RaycastAll(ray);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].collider == three);
  EXPECT_TRUE(all[1].collider == six);
  EXPECT_TRUE(all[2].collider == nine);
  EXPECT_FLOAT_EQ(all[1].distance, 6.0f);
  EXPECT_EQ(Physics::RaycastAll(ray, 7.0f).size(), 2u);
  EXPECT_TRUE(Physics::Raycast(ray)->collider == three);
}

TEST(Raycast, ARayFromInsideABoxMissesItButHitsWhatLiesBeyond) {
  World world;
  auto room = Box("room", {0, 0, 0});
  // The room reaches 5 units each way from the ray's origin. Neither its wall behind nor the one
  // ahead at z = 5 is reported; the sofa's near face at 2.5 is.
  room->size = {10, 10, 10};
  auto sofa = Box("sofa", {0, 0, 3});
  auto hits = Physics::RaycastAll(Ray({0, 0, 0}, {0, 0, 1}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].collider == sofa);
  // On the surface and heading in, the hit is at distance 0.
  auto onFace = Physics::Raycast(Ray({0, 0, 2.5f}, {0, 0, 1}));
  ASSERT_TRUE(onFace);
  EXPECT_FLOAT_EQ(onFace->distance, 0.0f);
}

TEST(Raycast, AFlatBoxIsHitFromEitherSide) {
  World world;
  auto rug = Box("rug", {0, 0, 0});
  // With no height both faces coincide at y = 0, so the normal has to come from the side of the
  // ray: up for the ray from above, down for the one from below.
  rug->size = {2, 0, 2};
  auto down = Physics::Raycast(Ray({0.5f, 1, 0}, {0, -1, 0}));
  ASSERT_TRUE(down);
  EXPECT_NEAR(down->distance, 1.0f, 1e-5f);
  ExpectNear(down->normal, {0, 1, 0});
  auto up = Physics::Raycast(Ray({0.5f, -2, 0}, {0, 1, 0}));
  ASSERT_TRUE(up);
  ExpectNear(up->normal, {0, -1, 0});
  // The rug reaches 1 unit from its centre, so x = 1.5 is past the edge.
  EXPECT_FALSE(Physics::Raycast(Ray({1.5f, 1, 0}, {0, -1, 0})));
}

}  // namespace
