#include "host/sim/SimRoomImage.h"

#include <algorithm>
#include <limits>

namespace Tervane::Host {

namespace {

// A light from above and slightly in front, so floors, table tops and walls differ in shade.
constexpr glm::vec3 LightFrom{0.3f, 0.9f, -0.3f};

Engine::Color Shade(Engine::Color c, const glm::vec3& normal) {
  float lit = 0.55f + 0.45f * std::max(0.0f, glm::dot(glm::normalize(normal), glm::normalize(LightFrom)));
  return {c.r * lit, c.g * lit, c.b * lit, 1};
}

void AddRectangle(CameraImage& image, const Ar::Pose& pose, glm::vec2 half, Engine::Color colour) {
  // Every plane, walls included, spans its pose's local x and z, its normal along local +y.
  glm::vec3 u = pose.rotation * glm::vec3(half.x, 0, 0);
  glm::vec3 v = pose.rotation * glm::vec3(0, 0, half.y);
  glm::vec3 normal = pose.rotation * glm::vec3(0, 1, 0);
  Engine::Color c = Shade(colour, normal);
  auto base = static_cast<std::uint32_t>(image.vertices.size());
  for (glm::vec3 corner : {pose.position - u - v, pose.position + u - v, pose.position + u + v, pose.position - u + v})
    image.vertices.push_back({corner, c});
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) image.indices.push_back(base + i);
}

}  // namespace

Engine::Color SimRoomImage::ColourOf(const SimPlane& plane, bool lowestFloor) {
  switch (plane.alignment) {
    case Ar::PlaneAlignment::HorizontalUp:
      return lowestFloor ? Engine::Color{0.62f, 0.47f, 0.33f, 1} : Engine::Color{0.80f, 0.72f, 0.60f, 1};
    case Ar::PlaneAlignment::HorizontalDown:
      return {0.93f, 0.93f, 0.91f, 1};
    default:
      return {0.86f, 0.84f, 0.80f, 1};
  }
}

bool SimRoomImage::FillCameraImage(const CameraImageView&, CameraImage& image) {
  if (!_device.Config().device.cameraFrames) return false;
  auto state = _device.State();
  if (state != Ar::SessionState::SessionTracking && state != Ar::SessionState::SessionInitializing) return false;
  const auto& planes = _device.Config().room.planes;
  float lowest = std::numeric_limits<float>::infinity();
  for (auto& p : planes)
    if (p.alignment == Ar::PlaneAlignment::HorizontalUp) lowest = std::min(lowest, p.center.y);
  for (auto& p : planes) {
    bool floor = p.alignment == Ar::PlaneAlignment::HorizontalUp && p.center.y == lowest;
    AddRectangle(image, SimulatedArDevice::PoseOf(p), p.size * 0.5f, ColourOf(p, floor));
  }
  return true;
}

}  // namespace Tervane::Host
