#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "host/sim/SimRoomImage.h"

using namespace Tervane;
using Host::CameraImage;
using Host::SimRoomImage;

namespace {

// The demo's kind of room: a floor, a low table and three walls; the fourth wall and the
// ceiling are not planes of the scenario.
Host::SimRoom ThreeWalledRoom() {
  using A = Ar::PlaneAlignment;
  Host::SimRoom room;
  room.planes = {
      {.id = "sol", .center = {0, 0, 1.5f}, .size = {6, 7}},
      {.id = "table", .center = {1.6f, 0.45f, 1.6f}, .size = {1, 0.6f}},
      {.id = "fond", .alignment = A::Vertical, .center = {0, 1.3f, 5}, .size = {6, 2.6f}},
      {.id = "gauche", .alignment = A::Vertical, .center = {-3, 1.3f, 1.5f}, .size = {7, 2.6f}, .yaw = -90},
      {.id = "droit", .alignment = A::Vertical, .center = {3, 1.3f, 1.5f}, .size = {7, 2.6f}, .yaw = 90},
  };
  return room;
}

struct Hit {
  float distance;
  Engine::Color colour;
};

// The nearest triangle of the picture along a ray, with the colour at the hit.
std::optional<Hit> Cast(const CameraImage& image, glm::vec3 origin, glm::vec3 direction) {
  std::optional<Hit> best;
  for (std::size_t i = 0; i + 2 < image.indices.size(); i += 3) {
    const auto& a = image.vertices[image.indices[i]];
    const auto& b = image.vertices[image.indices[i + 1]];
    const auto& c = image.vertices[image.indices[i + 2]];
    glm::vec3 e1 = b.position - a.position, e2 = c.position - a.position, p = glm::cross(direction, e2);
    float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-9f) continue;
    glm::vec3 s = origin - a.position;
    float u = glm::dot(s, p) / det;
    glm::vec3 q = glm::cross(s, e1);
    float v = glm::dot(direction, q) / det, t = glm::dot(e2, q) / det;
    if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f || t <= 0) continue;
    if (best && best->distance <= t) continue;
    auto mix = [&](float x, float y, float z) { return (1 - u - v) * x + u * y + v * z; };
    best = Hit{t, {mix(a.color.r, b.color.r, c.color.r), mix(a.color.g, b.color.g, c.color.g),
                   mix(a.color.b, b.color.b, c.color.b), 1}};
  }
  return best;
}

glm::vec3 Direction(float yawDegrees, float pitchDegrees) {
  float yaw = glm::radians(yawDegrees), pitch = glm::radians(pitchDegrees);
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

TEST(SimRoomImage, TheRoomIsClosedWhereverThePhoneLooks) {
  CameraImage image;
  SimRoomImage::Draw(ThreeWalledRoom(), image);
  ASSERT_FALSE(image.vertices.empty());
  for (glm::vec3 phone : {glm::vec3{0, 1.4f, -1}, glm::vec3{2.7f, 0.3f, 4.7f}, glm::vec3{-2.5f, 2.4f, -1.8f}})
    for (float yaw = 0; yaw < 360; yaw += 7.5f)
      for (float pitch = -87.5f; pitch <= 87.5f; pitch += 7.5f) {
        auto hit = Cast(image, phone, Direction(yaw, pitch));
        ASSERT_TRUE(hit) << "nothing seen from (" << phone.x << ", " << phone.y << ", " << phone.z << ") at yaw " << yaw
                         << ", pitch " << pitch;
        EXPECT_LT(hit->distance, 9.3f);  // the room's far corner, not something outside it
      }
}

TEST(SimRoomImage, AWoodenFloorPaintedWallsAWindowAndSoftLight) {
  CameraImage image;
  SimRoomImage::Draw(ThreeWalledRoom(), image);
  const glm::vec3 phone{0, 1.4f, -1};
  auto seen = [&](float yaw, float pitch) {
    auto hit = Cast(image, phone, Direction(yaw, pitch));
    EXPECT_TRUE(hit) << yaw << ", " << pitch;
    return hit ? hit->colour : Engine::Color{};
  };
  auto brightness = [](Engine::Color c) { return (c.r + c.g + c.b) / 3; };

  Engine::Color floor = seen(0, -40);
  EXPECT_GT(floor.r, floor.g + 0.05f) << "wood is warm";
  EXPECT_GT(floor.g, floor.b);
  // The far wall left of the window, and the ceiling: painted, well apart from the white of
  // the overlay's buttons.
  for (auto [yaw, pitch] : {std::pair{-20.0f, 5.0f}, std::pair{90.0f, 0.0f}}) {
    Engine::Color wall = seen(yaw, pitch);
    EXPECT_LT(std::max({wall.r, wall.g, wall.b}), 0.8f) << yaw;
    EXPECT_GT(wall.g, wall.r) << "sage paint at yaw " << yaw;
  }
  // Sky through the window's upper left pane (the window's middle at x = 0.72, 1.5 m up).
  Engine::Color sky = seen(glm::degrees(std::atan2(0.42f, 6.0f)), glm::degrees(std::atan2(0.45f, 6.0f)));
  EXPECT_GT(sky.b, sky.r + 0.1f);
  // The skirting: lighter than the paint just above it.
  auto atWall = [&](float height) {
    return brightness(seen(-90 + 1, glm::degrees(std::atan2(height - 1.4f, 3.0f))));
  };
  EXPECT_GT(atWall(0.05f), atWall(0.2f) + 0.05f);
  // Light falls off: the far corners are darker than the wall in front of the lamp.
  float nearLamp = brightness(seen(-90, 30)), corner = brightness(seen(glm::degrees(std::atan2(-3.0f, 6.0f)), -10));
  EXPECT_GT(nearLamp, corner * 1.15f);
}

TEST(SimRoomImage, ARoomWithoutAFloorIsDrawnPlaneByPlane) {
  Host::SimRoom room;
  room.planes = {{.id = "wall", .alignment = Ar::PlaneAlignment::Vertical, .center = {0, 1, 3}, .size = {2, 2}}};
  CameraImage image;
  SimRoomImage::Draw(room, image);
  EXPECT_FALSE(SimRoomImage::ShellOf(room));
  EXPECT_TRUE(Cast(image, {0, 1, 0}, {0, 0, 1}));
  EXPECT_FALSE(Cast(image, {0, 1, 0}, {0, 0, -1}));
}

}  // namespace
