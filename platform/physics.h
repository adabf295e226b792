#pragma once
// Physics: box colliders and rays against them, plus the small geometry values (rays, bounds)
// that physics and rendering share.
//
//   auto box = object->AddComponent<Engine::BoxCollider>();
//   box->center = bounds.center;
//   box->size = bounds.extents * 2.0f;
//   auto ray = Engine::Camera::Main()->ScreenPointToRay(touch.position);   // platform/render.h
//   if (auto hit = Engine::Physics::Raycast(ray, 50.0f))
//     Engine::Log::Info("hit " + hit->collider->GameObject().Name());
//
// Main thread only, like the rest of the engine. Queries read the scene as it is at the call:
// there is no separate physics step, so a collider moved a moment ago is hit where it now is.

#include <limits>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "platform/engine.h"

namespace Tervane::Engine {

// A half-line: points origin + direction * t for t >= 0. The constructor makes the direction
// unit length (a zero direction stays zero, and such a ray hits nothing), so t is a distance in
// metres.
struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};

  Ray() = default;
  Ray(const glm::vec3& origin, const glm::vec3& direction);
  glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// An axis-aligned box as centre and extents (half sizes), in whatever frame its user states.
struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};

  glm::vec3 Min() const { return center - extents; }
  glm::vec3 Max() const { return center + extents; }
  glm::vec3 Size() const { return extents * 2.0f; }
  static Bounds FromMinMax(const glm::vec3& min, const glm::vec3& max);
  // Grows the box to contain the point.
  void Encapsulate(const glm::vec3& point);
  bool Contains(const glm::vec3& point) const;  // faces included
  bool operator==(const Bounds&) const = default;
};

class BoxCollider;

struct RaycastHit {
  glm::vec3 point{0.0f};    // world
  glm::vec3 normal{0.0f};   // world, unit length: the outward normal of the face entered
  float distance = 0;       // metres along the ray
  Ref<BoxCollider> collider;
};

// A box in its object's frame: `center` and `size` are local, so the box turns, moves and
// scales with the object's world transform (an oriented box; a parent's non-uniform scale
// under a rotation, which would shear it, is taken as a plain scale along the box's axes).
// A size of 0 on an axis is allowed: the box is then a flat rectangle (the quad's collider).
class BoxCollider : public Component {
 public:
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};

  // The ray against this box alone, ignoring whether the collider is active and enabled.
  // A ray only hits faces it enters from outside: one that starts inside the box (not on its
  // surface) does not hit it, the usual slab convention with an entry distance t >= 0.
  std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) const;
  // The world-space axis-aligned box that encloses the oriented box.
  Bounds WorldBounds() const;
};

namespace Physics {
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

// The nearest hit on an active and enabled collider within maxDistance (inclusive), if any.
// Equal distances go to the collider met first in the scene (roots in creation order, depth
// first).
std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = Infinity);
// Every such hit, one per collider, nearest first (ties in scene order).
std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Infinity);
}  // namespace Physics

}  // namespace Tervane::Engine
