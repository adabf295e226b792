/*
 * Checks the camera's mapping between screen pixels and world rays, in both directions, and the
 * choice of the main camera. The fixture puts one untagged camera at (1, 2, 3) on the portrait
 * screen, and tests change its rotation, field of view or clip planes before asking. Pixels count
 * from the bottom-left corner, and an unturned camera looks along +z.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/render.h"

using namespace Tervane::Engine;

namespace {

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// A portrait phone screen, 1080 x 2400: aspect 0.45.
class CameraTest : public ::testing::Test {
 protected:
  CameraTest() {
    _world.SetScreen(ScreenInfo{});
    auto object = Object::Create("Camera");
    object->GetTransform().SetPosition({1, 2, 3});
    _camera = object->AddComponent<Camera>();
  }
  // Declared before the camera reference, so the World is constructed first and destroyed last.
  World _world;
  Ref<Camera> _camera;
};

TEST_F(CameraTest, RaysThroughScreenPointsFollowTheFieldOfViewAndAspect) {
  // Half the default vertical field of view of 60 degrees. The field of view is vertical, so the
  // horizontal extent follows from it by the aspect: 0.57735 * 0.45 = 0.25981.
  const float tanY = std::tan(glm::radians(30.0f));  // 0.57735
  const float tanX = tanY * 1080.0f / 2400.0f;         // 0.25981
  struct Case {
    glm::vec2 pixel;
    // One unit ahead of the camera, so x and y are the tangents of the angles. Pixel 810 lies
    // midway between the centre at 540 and the right edge at 1080, which gives tanX / 2.
    glm::vec3 ahead;  // camera space, before normalising
  } cases[] = {
      {{540, 1200}, {0, 0, 1}},
      {{0, 0}, {-tanX, -tanY, 1}},
      {{1080, 2400}, {tanX, tanY, 1}},
      {{1080, 0}, {tanX, -tanY, 1}},
      {{540, 2400}, {0, tanY, 1}},
      {{810, 1200}, {tanX / 2, 0, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.pixel.x << ", " << c.pixel.y);
    Ray ray = _camera->ScreenPointToRay(c.pixel);
    // The direction is normalised, but the origin checked next uses the plain vector times 0.1:
    // the near plane lies 0.1 deep along the forward axis, so towards a corner the ray starts
    // further than 0.1 from the camera.
    ExpectNear(ray.direction, glm::normalize(c.ahead));
    // The ray starts on the near plane, 0.1 m ahead.
    ExpectNear(ray.origin, glm::vec3(1, 2, 3) + c.ahead * 0.1f);
  }
  // The top edge of the screen is half the vertical field of view above the forward axis.
  Ray top = _camera->ScreenPointToRay({540, 2400});
  EXPECT_NEAR(glm::degrees(std::acos(glm::dot(top.direction, glm::vec3(0, 0, 1)))), 30.0f, 1e-4f);
}

TEST_F(CameraTest, RaysTurnWithTheCameraAndNarrowWithItsFieldOfView) {
  _camera->GetTransform().SetRotation(Euler(30, 90, 0));  // yawed onto +x, looking 30 degrees down
  _camera->fieldOfView = 90;
  // The yaw puts forward on +x and the pitch lowers it: about (0.866, -0.5, 0).
  ExpectNear(_camera->ScreenPointToRay({540, 1200}).direction,
             {std::cos(glm::radians(30.0f)), -std::sin(glm::radians(30.0f)), 0});
  // With 90 degrees the top edge is 45 degrees above forward.
  _camera->GetTransform().SetRotation(glm::quat(1, 0, 0, 0));
  // The tangent of 45 degrees is 1, so up and forward are equal before normalising.
  ExpectNear(_camera->ScreenPointToRay({540, 2400}).direction, glm::normalize(glm::vec3(0, 1, 1)));
}

TEST_F(CameraTest, WorldPointsProjectBackOntoTheirScreenPoints) {
  _camera->GetTransform().SetRotation(Euler(-20, 135, 0));
  for (glm::vec2 pixel : {glm::vec2(540, 1200), glm::vec2(10, 2300), glm::vec2(1000, 80)}) {
    Ray ray = _camera->ScreenPointToRay(pixel);
    glm::vec3 screen = _camera->WorldToScreenPoint(ray.GetPoint(5.0f));
    EXPECT_NEAR(screen.x, pixel.x, 1e-2f);
    EXPECT_NEAR(screen.y, pixel.y, 1e-2f);
    // z is the depth along the forward axis, less than the distance along a slanted ray. The bound
    // of 1 is loose: even towards a corner the cosine is about 0.85, leaving a depth above 4.
    EXPECT_GT(screen.z, 5.0f * 0.2f);
  }
  // A point behind the camera has a negative z, which is how a caller can tell it from one in
  // view.
  EXPECT_LT(_camera->WorldToScreenPoint(_camera->GetTransform().Position() - _camera->GetTransform().Forward()).z, 0);
}

TEST_F(CameraTest, ViewAndProjectionMapTheScreenCornersOntoClipSpaceCorners) {
  _camera->GetTransform().SetRotation(Euler(10, -40, 0));
  _camera->nearClipPlane = 0.2f;
  _camera->farClipPlane = 50.0f;
  // Matrices act on column vectors from right to left, so the view is applied before the
  // projection.
  glm::mat4 viewProjection = _camera->ProjectionMatrix() * _camera->ViewMatrix();
  auto ndc = [&](const glm::vec3& world) {
    glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    // Dividing by w gives coordinates from -1 to 1 on all three axes, with the near plane at z =
    // -1 and the far plane at 1.
    return glm::vec3(clip) / clip.w;
  };
  Ray corner = _camera->ScreenPointToRay({0, 2400});  // top-left
  ExpectNear(ndc(corner.origin), {-1, 1, -1}, 1e-4f);
  // The 50 has to match the farClipPlane set above for this point to land on the far plane.
  glm::vec3 far = _camera->GetTransform().Position() + _camera->GetTransform().Forward() * 50.0f;
  EXPECT_NEAR(ndc(far).z, 1.0f, 1e-4f);
}

TEST_F(CameraTest, MainIsTheFirstActiveEnabledCameraTaggedMainCamera) {
  EXPECT_TRUE(Camera::Main() == nullptr);  // the fixture's camera is untagged

  auto hidden = Object::Create("Hidden");
  hidden->SetTag(Camera::MainCameraTag);
  hidden->AddComponent<Camera>();
  hidden->SetActive(false);
  auto off = Object::Create("Off");
  off->SetTag(Camera::MainCameraTag);
  off->AddComponent<Camera>()->SetEnabled(false);
  EXPECT_TRUE(Camera::Main() == nullptr);

  // "Hidden" and "Off" are older and tagged too, so finding "First" shows that they are passed
  // over. It sits under a parent so that the destruction of the parent can be tested next.
  auto parent = Object::Create("Rig");
  auto first = Object::Create("First", parent);
  first->SetTag(Camera::MainCameraTag);
  auto expected = first->AddComponent<Camera>();
  auto second = Object::Create("Second");
  second->SetTag(Camera::MainCameraTag);
  second->AddComponent<Camera>();
  EXPECT_TRUE(Camera::Main() == expected);

  // Destroying the rig takes its child "First" along, and the next call to Main must already give
  // "Second".
  Object::Destroy(parent);
  EXPECT_EQ(Camera::Main()->GameObject().Name(), "Second");
}

}  // namespace
