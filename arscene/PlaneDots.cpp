/*
 * Gives newly found upward planes a renderer with a shared dot material. OnChanged adds the
 * components to the plane's object, Material builds the material on the first call and returns the
 * same one later, and DotTexture paints the single tile it repeats. The material is kept in a
 * static member, so a change to it shows on every plane.
 */
#include "arscene/PlaneDots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr int TileSize = 32;
constexpr float DotRadius = 2.2f;  // pixels of full alpha around the tile centre
constexpr float DotFade = 1.2f;    // pixels over which the edge fades out
const Color DotColor{1.0f, 1.0f, 1.0f, 0.45f};
constexpr float TilesPerUv = 8.0f;

std::shared_ptr<Texture2D> DotTexture() {
  auto texture = std::make_shared<Texture2D>(TileSize, TileSize, false);
  texture->name = "PlaneDots";
  texture->wrapMode = TextureWrap::Repeat;
  std::vector<Color32> pixels(static_cast<std::size_t>(TileSize) * TileSize);
  const float half = TileSize / 2.0f;
  for (int i = 0; i < TileSize; ++i) {
    for (int j = 0; j < TileSize; ++j) {
      // The half pixel measures from the pixel's centre, which keeps the dot symmetric in a tile
      // of even size.
      float dx = static_cast<float>(i) + 0.5f - half;
      float dy = static_cast<float>(j) + 0.5f - half;
      float r = std::sqrt(dx * dx + dy * dy);
      // Alpha is 1 up to r = 2.2, 0.5 at 2.8 and 0 from 3.4 on.
      float alpha = std::clamp((r - DotRadius) / -DotFade + 1.0f, 0.0f, 1.0f);
      pixels[static_cast<std::size_t>(i) * TileSize + static_cast<std::size_t>(j)] =
          Color32{255, 255, 255, static_cast<std::uint8_t>(alpha * 255.0f)};
    }
  }
  texture->SetPixels32(pixels);
  texture->Apply();
  return texture;
}
}  // namespace

std::shared_ptr<Material> PlaneDots::Material() {
  if (_material) return _material;
  auto shader = Shader::Find(Shader::SpriteDefault);
  if (!shader) shader = Shader::Find(Shader::UiDefault);
  auto material = std::make_shared<Engine::Material>(shader);
  material->name = "PlaneDots";
  material->mainTexture = DotTexture();
  material->color = DotColor;
  // Relies on the texture's Repeat wrap: one uv unit shows 8 dots in each direction.
  material->mainTextureScale = glm::vec2(TilesPerUv, TilesPerUv);
  _material = material;
  return _material;
}

void PlaneDots::OnChanged(const Ar::PlanesChangedArgs& args) {
  for (const Ref<Ar::ArPlane>& plane : args.added) {
    if (!plane || plane->Alignment() != Ar::PlaneAlignment::HorizontalUp) continue;
    Object& object = plane->GameObject();
    // A plane that already has a visualizer is left alone, so its components are not added twice.
    if (object.GetComponent<Ar::ArPlaneMeshVisualizer>()) continue;
    object.AddComponent<MeshFilter>();
    auto renderer = object.AddComponent<MeshRenderer>();
    renderer->sharedMaterial = Material();
    renderer->castShadows = false;
    renderer->receiveShadows = false;
    object.AddComponent<Ar::ArPlaneMeshVisualizer>();
  }
}

}  // namespace Tervane::AR
