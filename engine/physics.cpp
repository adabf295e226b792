/*
 * Casts rays against box colliders and works out world bounds. WorldBox turns a collider into a
 * center, three rotated unit axes and half extents, which both BoxCollider::Raycast and
 * WorldBounds start from. The scene-wide queries gather hits from the active colliders under every
 * root of the current world, then pick the nearest or sort them. Ray's constructor makes the
 * direction unit length, so hit distances are world lengths.
 */
#include "platform/physics.h"

#include <algorithm>
#include <cmath>

namespace Tervane::Engine {

Ray::Ray(const glm::vec3& o, const glm::vec3& d) : origin(o), direction(d) {
  float len = glm::length(d);
  // A zero, infinite or NaN length gives a zero direction, which BoxCollider::Raycast answers with
  // no hit.
  direction = len > 0.0f && std::isfinite(len) ? d / len : glm::vec3(0.0f);
}

Bounds Bounds::FromMinMax(const glm::vec3& min, const glm::vec3& max) {
  return Bounds{(min + max) * 0.5f, (max - min) * 0.5f};
}

void Bounds::Encapsulate(const glm::vec3& point) {
  *this = FromMinMax(glm::min(Min(), point), glm::max(Max(), point));
}

bool Bounds::Contains(const glm::vec3& p) const {
  glm::vec3 lo = Min(), hi = Max();
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

namespace {

struct OrientedBox {
  glm::vec3 center;
  glm::vec3 axes[3];  // unit, world
  glm::vec3 half;     // along each axis, >= 0
};

OrientedBox WorldBox(const BoxCollider& box) {
  const Transform& t = box.GetTransform();
  glm::quat rotation = t.Rotation();
  glm::vec3 scale = glm::abs(t.LossyScale());
  OrientedBox out;
  out.center = t.TransformPoint(box.center);
  out.axes[0] = rotation * glm::vec3(1, 0, 0);
  out.axes[1] = rotation * glm::vec3(0, 1, 0);
  out.axes[2] = rotation * glm::vec3(0, 0, 1);
  // Absolute values keep the half extents from going negative under a mirroring scale: size 2 with
  // scale -3 gives 3.
  out.half = glm::abs(box.size) * scale * 0.5f;
  return out;
}

}  // namespace

std::optional<RaycastHit> BoxCollider::Raycast(const Ray& ray, float maxDistance) const {
  // Written as a negation so that a NaN distance is refused too.
  if (!(maxDistance >= 0.0f) || ray.direction == glm::vec3(0.0f)) return std::nullopt;
  OrientedBox box = WorldBox(*this);
  // Slabs along the box's own axes: the ray enters the box at the largest near distance and
  // leaves it at the smallest far distance.
  float enter = -Physics::Infinity;
  float exit = Physics::Infinity;
  glm::vec3 enterNormal(0.0f);
  glm::vec3 toCenter = box.center - ray.origin;
  for (int i = 0; i < 3; ++i) {
    float e = glm::dot(box.axes[i], toCenter);  // the centre's offset along the axis
    float f = glm::dot(box.axes[i], ray.direction);
    float h = box.half[i];
    // Dividing by a direction this small would give huge or undefined distances. A parallel ray
    // inside the slab is not limited by it, so the other axes decide.
    if (std::abs(f) < 1e-9f) {
      if (std::abs(e) > h) return std::nullopt;  // parallel and outside this slab
      continue;
    }
    float t1 = (e - h) / f;
    float t2 = (e + h) / f;
    // The near face is the one whose outward normal points against the ray.
    glm::vec3 nearNormal = f > 0 ? -box.axes[i] : box.axes[i];
    // A ray running against the axis meets the far side first: e = -5, h = 1, f = -1 gives 6 and
    // 4, swapped to 4 and 6.
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > enter) {
      enter = t1;
      enterNormal = nearNormal;
    }
    exit = std::min(exit, t2);
    if (enter > exit) return std::nullopt;
  }
  // A negative entry means that the box lies behind the ray or that the ray starts inside it;
  // neither counts as a hit.
  if (enter < 0.0f || enter > maxDistance || !std::isfinite(enter)) return std::nullopt;
  RaycastHit hit;
  hit.distance = enter;
  hit.point = ray.GetPoint(enter);
  hit.normal = enterNormal;
  hit.collider = const_cast<BoxCollider*>(this)->Self<BoxCollider>();
  return hit;
}

Bounds BoxCollider::WorldBounds() const {
  OrientedBox box = WorldBox(*this);
  glm::vec3 reach(0.0f);
  // Adds up how far each turned half axis reaches along the world axes: a unit cube turned 45
  // degrees about y reaches about 0.707 in x and z.
  for (int i = 0; i < 3; ++i) reach += glm::abs(box.axes[i]) * box.half[i];
  return Bounds{box.center, reach};
}

namespace Physics {

namespace {
std::vector<RaycastHit> HitsInSceneOrder(const Ray& ray, float maxDistance) {
  std::vector<RaycastHit> hits;
  for (auto& root : World::Current().Roots())
    for (auto& collider : root->GetComponentsInChildren<BoxCollider>(false))
      if (collider->ActiveAndEnabled())
        if (auto hit = collider->Raycast(ray, maxDistance)) hits.push_back(*hit);
  return hits;
}
}  // namespace

std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) {
  std::optional<RaycastHit> best;
  // The strict comparison keeps the first of equally distant hits in scene order, the same one
  // that RaycastAll's stable sort puts first.
  for (auto& hit : HitsInSceneOrder(ray, maxDistance))
    if (!best || hit.distance < best->distance) best = hit;
  return best;
}

std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance) {
  auto hits = HitsInSceneOrder(ray, maxDistance);
  std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
  return hits;
}

}  // namespace Physics

}  // namespace Tervane::Engine
