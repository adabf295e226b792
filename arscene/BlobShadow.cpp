/*
 * Draws a fake contact shadow as a textured quad laid flat under a model. Add places the quad and
 * gives it the shared material, which in turn asks for the shared texture; both are made once and
 * then returned from the static pointers. A change to either therefore shows under every model.
 */
#include "arscene/BlobShadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr int TextureSize = 64;
constexpr float EdgeAlpha = 0.35f;   // the falloff blends towards this, so the centre keeps 0.65
constexpr float Lift = 0.003f;       // metres above the bottom of the bounds
constexpr float Spread = 1.25f;      // footprint enlargement on x and z
const Color ShadowColor{0.0f, 0.0f, 0.0f, 0.55f};
}  // namespace

std::shared_ptr<Texture2D> BlobShadow::Texture() {
  if (_texture) return _texture;
  _texture = std::make_shared<Texture2D>(TextureSize, TextureSize, false);
  _texture->name = "BlobShadow";
  _texture->wrapMode = TextureWrap::Clamp;
  std::vector<Color32> pixels(static_cast<std::size_t>(TextureSize) * TextureSize);
  for (int i = 0; i < TextureSize; ++i) {
    for (int j = 0; j < TextureSize; ++j) {
      // Samples at pixel centres, mapped to -1..1 across the texture; the result is symmetric, so
      // it does not matter which index runs along rows.
      float u = ((static_cast<float>(i) + 0.5f) / TextureSize) * 2.0f - 1.0f;
      float v = ((static_cast<float>(j) + 0.5f) / TextureSize) * 2.0f - 1.0f;
      float r = std::min(std::sqrt(u * u + v * v), 1.0f);
      // Smoothstep: the slope is zero at the centre and at the rim, so neither shows a visible
      // ring. For r = 0.5, s is 0.5 and alpha is 1 - (0.5 + 0.5 x 0.35) = 0.325, stored as 82.
      float s = 3.0f * r * r - 2.0f * r * r * r;
      float alpha = std::clamp(1.0f - (s + (1.0f - s) * EdgeAlpha), 0.0f, 1.0f);
      pixels[static_cast<std::size_t>(i) * TextureSize + static_cast<std::size_t>(j)] =
          Color32{255, 255, 255, static_cast<std::uint8_t>(alpha * 255.0f)};
    }
  }
  _texture->SetPixels32(pixels);
  _texture->Apply();
  return _texture;
}

std::shared_ptr<Material> BlobShadow::SharedMaterial() {
  if (_material) return _material;
  auto shader = Shader::Find(Shader::SpriteDefault);
  if (!shader) shader = Shader::Find(Shader::UiDefault);
  auto material = std::make_shared<Material>(shader);
  material->name = "BlobShadow";
  material->mainTexture = Texture();
  material->color = ShadowColor;
  _material = material;
  return _material;
}

void BlobShadow::Add(const Ref<Object>& piece, const Bounds& localBounds) {
  if (!piece) FailContract("BlobShadow.Add: the piece is null or destroyed");
  auto quad = Primitives::CreateQuad();
  quad->SetName("Shadow");
  // Left in place, the quad's collider would make the shadow a target for physics rays.
  Object::Destroy(quad->GetComponent<BoxCollider>());
  quad->SetParent(piece, false);

  auto& t = quad->GetTransform();
  const glm::vec3& c = localBounds.center;
  const glm::vec3& e = localBounds.extents;
  t.SetLocalRotation(Euler(90.0f, 0.0f, 0.0f));
  // Centre minus extent is the bottom of the bounds; the small lift keeps the quad from flickering
  // against a floor at the same height.
  t.SetLocalPosition({c.x, c.y - e.y + Lift, c.z});
  // After the quarter turn about x the quad's own y runs along the floor's z, so the depth goes
  // into the second component. Extents of 0.4 and 0.3 give a quad of 1.0 by 0.75.
  t.SetLocalScale({e.x * 2.0f * Spread, e.z * 2.0f * Spread, 1.0f});

  auto renderer = quad->GetComponent<MeshRenderer>();
  renderer->sharedMaterial = SharedMaterial();
  renderer->castShadows = false;
  renderer->receiveShadows = false;
}

}  // namespace Tervane::AR
