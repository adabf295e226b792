#pragma once
// The 3D part of a frame: the camera image behind everything, then the renderers seen by the
// camera. Opaque materials (Mesh/Lit, Mesh/Unlit, and Mesh/Standard when opaque or cut out)
// first, depth-tested and written, back faces culled unless double-sided; then blended ones
// (Sprites/Default, UI/Default, blended Mesh/Standard), depth-tested but not written, farthest
// first by their bounds' centre (ties keep scene order).
//
//   GlScenePass pass = GlScenePass::Create().Value();
//   pass.DrawCameraImage(image, viewProjection);   // then clear the depth buffer
//   pass.DrawScene(view, lighting, cache);
//
// Needs the GL context current; the frame's framebuffer bound with its viewport set.

#include "host/gl/CameraImageSource.h"
#include "host/gl/GlObject.h"
#include "host/gl/GlProgram.h"
#include "host/gl/GlResourceCache.h"
#include "host/gl/GlStandardProgram.h"
#include "platform/render.h"

namespace Tervane::Host {

struct SceneLighting {
  static constexpr int MaxLights = 4;
  glm::vec3 ambient{0.2f};
  int count = 0;
  glm::vec3 direction[MaxLights]{};  // where each light travels, world, unit length
  glm::vec3 color[MaxLights]{};      // colour × intensity
  // Mesh/Standard's share of the light estimate: the ambient colour in linear light, and the
  // environment scaled by environmentScale (none: direct and ambient light only).
  glm::vec3 linearAmbient{0.2f};
  const GlEnvironment* environment = nullptr;
  float environmentScale = 1.0f;
};

class GlScenePass {
 public:
  static Engine::Result<GlScenePass> Create();

  // Contract violation for an index outside the vertices.
  void DrawCameraImage(const CameraImage& image, const glm::mat4& viewProjection);
  // Returns how many renderers it drew.
  int DrawScene(const CameraImageView& view, const SceneLighting& lighting, GlResourceCache& cache);

 private:
  GlProgram _mesh;
  GlStandardPrograms _standard;
  GlProgram _image;
  GlVertexArray _imageArray;
  GlBuffer _imageVertices;
  GlBuffer _imageIndices;
};

}  // namespace Tervane::Host
