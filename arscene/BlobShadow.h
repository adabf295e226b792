#pragma once
// A soft, dark, round contact shadow under a model, so that models look as if they stand on the
// floor although the scene's light casts no shadows.
//
//   Engine::Bounds bounds = GlbRuntimeLoader::LocalBounds(*root);
//   BlobShadow::Add(root, bounds);          // a flat child "Shadow" 3 mm above the bounds' bottom
//
// Static, main thread only. The shadow texture and material are built on first use and shared
// by every shadow for the rest of the process; a shadow quad lives and dies with its model.

#include <memory>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::AR {

class BlobShadow {
 public:
  BlobShadow() = delete;

  // Puts a flat quad "Shadow" (no collider, no shadows of its own) under `piece`: centred under
  // the bounds, 3 mm above their bottom, covering the footprint enlarged by 25 % on each axis.
  // `localBounds` is in the piece's own frame. A null or destroyed piece is a contract violation.
  static void Add(const Engine::Ref<Engine::Object>& piece, const Engine::Bounds& localBounds);

 private:
  // Sprite shader (UI shader if missing), the shadow texture, colour black at 0.55 alpha.
  static std::shared_ptr<Engine::Material> SharedMaterial();
  // 64 x 64 white pixels, clamped, whose alpha falls smoothly from 165 at the centre to 0 at the
  // middle of each edge and beyond.
  static std::shared_ptr<Engine::Texture2D> Texture();

  static inline std::shared_ptr<Engine::Texture2D> _texture;
  static inline std::shared_ptr<Engine::Material> _material;
};

}  // namespace Tervane::AR
