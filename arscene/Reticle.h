#pragma once
// The aim ring of floor placement: a flat white ring with a centre dot, 0.32 m across, drawn from
// a texture made in code. The caller owns the ring and its material and tints the material to
// show whether the ring stands on a detected plane.
//
//   std::shared_ptr<Engine::Material> material;
//   auto ring = Reticle::Create(material);
//   ring->SetActive(false);
//   material->color = {1, 0.6f, 0.2f, 0.9f};
//
// Main thread only. Keeps no state: every call builds a new texture, material or ring.

#include <memory>

#include "platform/engine.h"
#include "platform/render.h"

namespace Tervane::AR {

class Reticle {
 public:
  Reticle() = delete;

  // A new active root quad "Reticle" without a collider (rays for taps pass through it), scaled
  // to 0.32 m, on its own material with RingTexture; the material is handed back in `material`.
  static Engine::Ref<Engine::Object> Create(std::shared_ptr<Engine::Material>& material);
  // 128 x 128 white pixels whose alpha draws a ring at 0.82 of the half size (fading out 0.08 to
  // either side) and a centre dot fading from 0.07 to 0.12; clamped, no mipmaps, applied.
  static std::shared_ptr<Engine::Texture2D> RingTexture();
};

}  // namespace Tervane::AR
