/*
 * Builds the few objects a renderer test draws and compares the pixels it reads back. A test makes
 * a material first and hands it to a cube or a quad, then adds a camera, while a UI test makes a
 * canvas and hangs rectangles under that canvas's object. Materials take float colours but the
 * pixel checks work in bytes, so Bytes turns the channels a test works out into a Color32 and Near
 * compares that with what was drawn.
 */
#pragma once
// Small scenes for the renderer's tests: a camera, a cube, quads on a material, a canvas with
// rectangles, and pixel checks with a tolerance. Screens are tiny (64 × 48) to keep llvmpipe fast.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace Tervane::GlTest {

using namespace Tervane::Engine;

inline ScreenInfo SmallScreen(int width = 64, int height = 48) {
  ScreenInfo s;
  s.width = width;
  s.height = height;
  s.safeArea = Rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
  return s;
}

// The default rotation is the identity, since glm::quat takes w first.
inline Ref<Camera> MakeCamera(glm::vec3 position, glm::quat rotation = glm::quat(1, 0, 0, 0), float fov = 60) {
  auto object = Object::Create("Camera");
  object->SetTag(Camera::MainCameraTag);
  object->GetTransform().SetPosition(position);
  object->GetTransform().SetRotation(rotation);
  auto camera = object->AddComponent<Camera>();
  camera->fieldOfView = fov;
  return camera;
}

inline std::shared_ptr<Material> MakeMaterial(const char* shader, Color color,
                                              std::shared_ptr<Texture2D> texture = nullptr) {
  auto material = std::make_shared<Material>(Shader::Find(shader));
  material->color = color;
  material->mainTexture = std::move(texture);
  return material;
}

// A unit cube centred on its origin, each face counter-clockwise seen from outside.
inline std::shared_ptr<Mesh> CubeMesh() {
  MeshData data;
  const glm::vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const glm::vec3& n : normals) {
    // u is an edge direction at right angles to n, and v = n × u is the other. For n = (0, 0, 1),
    // u is (0, 1, 0) and v is (-1, 0, 0), so the first corner is (0.5, -0.5, 0.5).
    const glm::vec3 u = std::abs(n.y) > 0 ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 v = glm::cross(n, u);
    // Corners are not shared between faces, because each face needs its own normal: 24 vertices
    // and 36 indices.
    const auto base = static_cast<std::uint32_t>(data.positions.size());
    const glm::vec3 corners[4] = {n * 0.5f - u * 0.5f - v * 0.5f, n * 0.5f + u * 0.5f - v * 0.5f,
                                  n * 0.5f + u * 0.5f + v * 0.5f, n * 0.5f - u * 0.5f + v * 0.5f};
    for (const glm::vec3& c : corners) {
      data.positions.push_back(c);
      data.normals.push_back(n);
      data.uv.push_back({0, 0});
    }
    // Front faces wind so that (c - a) x (b - a) points outwards (the engine's quad does).
    const bool outward = glm::dot(glm::cross(corners[2] - corners[0], corners[1] - corners[0]), n) > 0;
    // On the +z face the cross product comes to (0, 0, -1), against the normal, so the second list
    // swaps the last two corners of each triangle.
    if (outward)
      data.indices.insert(data.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
      data.indices.insert(data.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return std::make_shared<Mesh>(std::move(data));
}

inline Ref<Object> MakeCube(glm::vec3 position, std::shared_ptr<Material> material) {
  auto cube = Object::Create("Cube");
  cube->GetTransform().SetPosition(position);
  cube->AddComponent<MeshFilter>()->mesh = CubeMesh();
  cube->AddComponent<MeshRenderer>()->sharedMaterial = std::move(material);
  return cube;
}

inline Ref<Object> MakeQuad(glm::vec3 position, std::shared_ptr<Material> material, glm::vec3 scale = glm::vec3(1),
                            glm::quat rotation = glm::quat(1, 0, 0, 0)) {
  auto quad = Primitives::CreateQuad();
  // Only the collider component goes; the quad itself stays.
  Object::Destroy(quad->GetComponent<BoxCollider>());
  quad->GetTransform().SetPosition(position);
  quad->GetTransform().SetRotation(rotation);
  quad->GetTransform().SetLocalScale(scale);
  quad->GetComponent<MeshRenderer>()->sharedMaterial = std::move(material);
  return quad;
}

inline Ref<Canvas> MakeCanvas() {
  auto canvas = Object::Create("Canvas")->AddComponent<Canvas>();
  canvas->scaling = CanvasScaling::ConstantPixelSize;  // one canvas unit per pixel
  return canvas;
}

// A rectangle at fixed pixels from the canvas's lower-left corner.
inline Ref<UiRect> MakeRect(Ref<Object> parent, const char* name, Rect pixels) {
  auto rect = Object::Create(name, parent)->AddComponent<UiRect>();
  // The last two points are opposite corners: x 10, y 5, width 20 and height 8 become (10, 5) and
  // (30, 13).
  rect->Set({0, 0}, {0, 0}, {pixels.x, pixels.y}, {pixels.x + pixels.width, pixels.y + pixels.height});
  return rect;
}

// 2 × 2, point filtered: red bottom-left, green bottom-right, blue top-left, white top-right.
inline std::shared_ptr<Texture2D> Quadrants() {
  auto texture = std::make_shared<Texture2D>(2, 2);
  // Point filtering keeps every sample one of the four colours, with no blend where they meet.
  texture->filterMode = TextureFilter::Point;
  texture->SetPixel(0, 0, {255, 0, 0, 255});
  texture->SetPixel(1, 0, {0, 255, 0, 255});
  texture->SetPixel(0, 1, {0, 0, 255, 255});
  texture->SetPixel(1, 1, {255, 255, 255, 255});
  texture->Apply();
  return texture;
}

inline Color32 Bytes(float r, float g, float b) {
  // Clamping comes first so that a value out of range cannot wrap in the byte: 1.2 gives 255, not
  // 50. Then 0.5 gives 127.5, which rounds to 128.
  auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {q(r), q(g), q(b), 255};
}

inline std::string Text(Color32 c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

inline ::testing::AssertionResult Near(Color32 actual, Color32 expected, int tolerance = 2) {
  // A difference equal to the tolerance still passes: with 2, a channel of 102 matches an expected
  // 100 and 103 does not.
  auto off = [&](std::uint8_t a, std::uint8_t e) { return std::abs(int(a) - int(e)) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
      off(actual.a, expected.a))
    return ::testing::AssertionFailure() << Text(actual) << " is not within " << tolerance << " of "
                                         << Text(expected);
  return ::testing::AssertionSuccess();
}

}  // namespace Tervane::GlTest
