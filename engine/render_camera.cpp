/*
 * Finds the main camera, converts between screen pixels and world space, builds the view and
 * projection matrices, and holds the scene's ambient light settings. Cameras look along their own
 * +z; fieldOfView is the vertical angle in degrees, and the horizontal extent follows from the
 * screen's aspect. Awake enters a camera in a shared list and the destructor takes it out, so Main
 * can usually answer without walking the scene.
 */
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render.h"

namespace Tervane::Engine {

namespace {

template <class T>
std::vector<Ref<T>> ActiveInScene() {
  std::vector<Ref<T>> out;
  for (auto& root : World::Current().Roots())
    for (auto& c : root->GetComponentsInChildren<T>(false))
      if (c->ActiveAndEnabled()) out.push_back(c);
  return out;
}

struct Lighting {
  AmbientMode mode = AmbientMode::Environment;
  Color ambient{0.2f, 0.2f, 0.2f, 1.0f};
};
Lighting& SceneLighting() {
  static Lighting lighting;
  return lighting;
}

}  // namespace

// ---- camera --------------------------------------------------------------------------------

namespace {
// Every camera made and not yet reclaimed (main thread only): Main looks through these instead
// of the whole scene, which it walks only when several cameras could be the main one.
std::vector<Camera*>& LiveCameras() {
  static std::vector<Camera*> cameras;
  return cameras;
}
}  // namespace

void Camera::Awake() {
  // The shared list spans worlds, so each camera remembers its own for Main to compare with the
  // current one.
  _world = &World::Current();
  LiveCameras().push_back(this);
}

// The list holds raw pointers, so a camera left in it would have Main read freed memory. Erasing
// one that was never added does nothing.
Camera::~Camera() { std::erase(LiveCameras(), this); }

Ref<Camera> Camera::Main() {
  World& world = World::Current();
  Camera* only = nullptr;
  int candidates = 0;
  for (Camera* c : LiveCameras())
    if (c->_world == &world && c->ActiveAndEnabled() && c->GameObject().Tag() == MainCameraTag) {
      only = c;
      ++candidates;
    }
  if (candidates == 0) return nullptr;
  if (candidates == 1) return only->Self<Camera>();
  // The list is in order of Awake, not scene order, so several candidates need the walk: the first
  // in scene order wins.
  for (auto& root : world.Roots())
    for (auto& c : root->GetComponentsInChildren<Camera>(false))
      if (c->ActiveAndEnabled() && c->GameObject().Tag() == MainCameraTag) return c;
  return nullptr;
}

std::vector<Ref<Camera>> Camera::AllCameras() { return ActiveInScene<Camera>(); }

float Camera::Aspect() const {
  int h = Screen::Height();
  return h > 0 ? static_cast<float>(Screen::Width()) / static_cast<float>(h) : 1.0f;
}

Ray Camera::ScreenPointToRay(const glm::vec2& pixel) const {
  // At least 1, so that a screen without a size does not divide by zero.
  float w = static_cast<float>(std::max(Screen::Width(), 1));
  float h = static_cast<float>(std::max(Screen::Height(), 1));
  float tanY = std::tan(glm::radians(fieldOfView) * 0.5f);
  float tanX = tanY * Aspect();
  // The point on the plane one metre ahead, in camera space.
  glm::vec3 ahead((pixel.x / w * 2.0f - 1.0f) * tanX, (pixel.y / h * 2.0f - 1.0f) * tanY, 1.0f);
  const Transform& t = GetTransform();
  glm::quat rotation = t.Rotation();
  // The z of ahead is 1, so scaling it by nearClipPlane starts the ray on the near plane. Hit
  // distances therefore count from there, not from the camera.
  return Ray(t.Position() + rotation * (ahead * nearClipPlane), rotation * ahead);
}

// Gives pixels in x and y and the depth along the view direction in z. A point straight ahead
// lands at half the width and height; one behind the camera has a negative z and mirrored x and y.
glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  const Transform& t = GetTransform();
  glm::vec3 p = glm::inverse(t.Rotation()) * (world - t.Position());
  float tanY = std::tan(glm::radians(fieldOfView) * 0.5f);
  float tanX = tanY * Aspect();
  float w = static_cast<float>(Screen::Width());
  float h = static_cast<float>(Screen::Height());
  // A point level with the camera has no projection, and the divisions below would fail on it.
  if (p.z == 0.0f) return {0.0f, 0.0f, 0.0f};
  return {(p.x / (p.z * tanX) + 1.0f) * 0.5f * w, (p.y / (p.z * tanY) + 1.0f) * 0.5f * h, p.z};
}

// Built from position and rotation without scale, so a scaled camera object does not stretch the
// view.
glm::mat4 Camera::ViewMatrix() const {
  const Transform& t = GetTransform();
  glm::mat4 cameraToWorld = glm::translate(glm::mat4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
  return glm::inverse(cameraToWorld);
}

// The NO form maps depth to -1 at the near plane and 1 at the far plane, as OpenGL clip space
// expects by default.
glm::mat4 Camera::ProjectionMatrix() const {
  // Camera space looks along +z, so the left-handed perspective keeps x right and y up.
  return glm::perspectiveLH_NO(glm::radians(fieldOfView), Aspect(), nearClipPlane, farClipPlane);
}

// ---- lights --------------------------------------------------------------------------------

std::vector<Ref<DirectionalLight>> DirectionalLight::AllLights() { return ActiveInScene<DirectionalLight>(); }

namespace RenderSettings {
AmbientMode GetAmbientMode() { return SceneLighting().mode; }
void SetAmbientMode(AmbientMode mode) { SceneLighting().mode = mode; }
Color AmbientLight() { return SceneLighting().ambient; }
void SetAmbientLight(const Color& color) { SceneLighting().ambient = color; }
void Reset() { SceneLighting() = Lighting{}; }
}  // namespace RenderSettings

std::vector<Ref<MeshRenderer>> MeshRenderer::AllRenderers() { return ActiveInScene<MeshRenderer>(); }

}  // namespace Tervane::Engine
