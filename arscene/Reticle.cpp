/*
 * Builds the aiming ring as a textured quad. Create makes the quad, removes its collider, and
 * gives it a fresh material whose texture comes from RingTexture. The shape lies in the texture's
 * alpha alone and the pixels are white, so the material's colour sets the tint.
 */
#include "arscene/Reticle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

std::shared_ptr<Texture2D> Reticle::RingTexture() {
  constexpr int Size = 128;
  auto texture = std::make_shared<Texture2D>(Size, Size, false);
  texture->name = "ReticleRing";
  texture->wrapMode = TextureWrap::Clamp;
  std::vector<Color32> pixels(static_cast<std::size_t>(Size) * Size);
  for (int i = 0; i < Size; ++i) {
    for (int j = 0; j < Size; ++j) {
      // Maps pixel centres to -1..1, so r is 1 at the middle of each edge.
      float u = ((static_cast<float>(i) + 0.5f) / Size) * 2.0f - 1.0f;
      float v = ((static_cast<float>(j) + 0.5f) / Size) * 2.0f - 1.0f;
      float r = std::sqrt(u * u + v * v);
      // Alpha is 1 at r = 0.82, 0.5 at 0.86 and 0 from 0.90 on, and likewise inwards.
      float ring = 1.0f - std::min(std::abs(r - 0.82f) / 0.08f, 1.0f);
      float dot = 1.0f - std::clamp((r - 0.07f) / 0.05f, 0.0f, 1.0f);
      // Ring and dot never overlap, since the dot ends at 0.12 and the ring starts at 0.74; the
      // maximum just joins them.
      float alpha = std::clamp(std::max(ring, dot), 0.0f, 1.0f);
      pixels[static_cast<std::size_t>(i) * Size + static_cast<std::size_t>(j)] =
          Color32{255, 255, 255, static_cast<std::uint8_t>(alpha * 255.0f)};
    }
  }
  texture->SetPixels32(pixels);
  texture->Apply();
  return texture;
}

Ref<Object> Reticle::Create(std::shared_ptr<Material>& material) {
  auto quad = Primitives::CreateQuad();
  quad->SetName("Reticle");
  Object::Destroy(quad->GetComponent<BoxCollider>());
  quad->GetTransform().SetLocalScale({0.32f, 0.32f, 1.0f});

  auto shader = Shader::Find(Shader::SpriteDefault);
  if (!shader) shader = Shader::Find(Shader::UiDefault);
  // Replaces whatever pointer the caller passed in.
  material = std::make_shared<Material>(shader);
  material->name = "ReticleMaterial";
  material->mainTexture = RingTexture();

  auto renderer = quad->GetComponent<MeshRenderer>();
  renderer->sharedMaterial = material;
  renderer->castShadows = false;
  renderer->receiveShadows = false;
  return quad;
}

}  // namespace Tervane::AR
