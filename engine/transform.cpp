#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine.h"

namespace Tervane::Engine {

glm::quat AngleAxis(float degrees, const glm::vec3& axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

glm::quat Euler(float x, float y, float z) {
  // z about forward first, then x about right, then y about up.
  return AngleAxis(y, {0, 1, 0}) * AngleAxis(x, {1, 0, 0}) * AngleAxis(z, {0, 0, 1});
}

glm::quat Euler(const glm::vec3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

namespace {
float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 360.0f) d -= 360.0f;
  return d;
}
}  // namespace

glm::vec3 EulerAngles(const glm::quat& q) {
  // Inverse of Euler(): R = Ry * Rx * Rz. With m = mat3(R) (column-major, m[col][row]):
  // m[2][1] = -sin(x); m[2][0] = cos(x) sin(y); m[2][2] = cos(x) cos(y);
  // m[0][1] = cos(x) sin(z); m[1][1] = cos(x) cos(z).
  glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Looking straight up or down: only y + z (or y - z) is defined; put it all in y.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
  float len = glm::length(forward);
  if (len < 1e-9f) return glm::quat(1, 0, 0, 0);
  glm::vec3 f = forward / len;
  glm::vec3 r = glm::cross(up, f);
  if (glm::length(r) < 1e-6f) {
    // Up is parallel to forward: pick any right that is perpendicular.
    r = glm::cross(glm::abs(f.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0), f);
  }
  r = glm::normalize(r);
  glm::vec3 u = glm::cross(f, r);
  return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

// The walks up the parents are loops: a model's node chain may be deep, and depth must cost
// time, not call stack.
namespace {
glm::mat4 LocalMatrix(const Transform& t) {
  return glm::translate(glm::mat4(1.0f), t.LocalPosition()) * glm::mat4_cast(t.LocalRotation()) *
         glm::scale(glm::mat4(1.0f), t.LocalScale());
}
}  // namespace

glm::mat4 Transform::LocalToWorld() const {
  glm::mat4 m = LocalMatrix(*this);
  for (auto parent = _owner.Parent(); parent; parent = parent->Parent()) m = LocalMatrix(parent->GetTransform()) * m;
  return m;
}

glm::mat4 Transform::WorldToLocal() const { return glm::inverse(LocalToWorld()); }

glm::vec3 Transform::Position() const {
  auto parent = _owner.Parent();
  return parent ? parent->GetTransform().TransformPoint(_localPosition) : _localPosition;
}

glm::quat Transform::Rotation() const {
  glm::quat q = _localRotation;
  for (auto parent = _owner.Parent(); parent; parent = parent->Parent())
    q = glm::normalize(parent->GetTransform()._localRotation * q);
  return q;
}

glm::vec3 Transform::LossyScale() const {
  glm::vec3 s = _localScale;
  for (auto parent = _owner.Parent(); parent; parent = parent->Parent()) s = parent->GetTransform()._localScale * s;
  return s;
}

void Transform::SetPosition(const glm::vec3& world) {
  auto parent = _owner.Parent();
  _localPosition = parent ? parent->GetTransform().InverseTransformPoint(world) : world;
}

void Transform::SetRotation(const glm::quat& world) {
  auto parent = _owner.Parent();
  _localRotation = glm::normalize(parent ? glm::inverse(parent->GetTransform().Rotation()) * world : world);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(LocalToWorld() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(WorldToLocal() * glm::vec4(world, 1.0f));
}

glm::vec3 Transform::TransformDirection(const glm::vec3& local) const { return Rotation() * local; }

}  // namespace Tervane::Engine
