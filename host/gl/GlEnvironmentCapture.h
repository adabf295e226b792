#pragma once
// The room's environment for image-based light: the camera image source (the virtual room)
// drawn into the six faces of a cube map from one point, once, then prefiltered for roughness
// (GGX importance sampling, one mip level per roughness step) and reduced to the irradiance's
// spherical harmonics (on the CPU, from the faces read back).
//
//   GlEnvironmentCapture capture = GlEnvironmentCapture::Create().Value();
//   if (capture.Capture(source, eye, background, scenePass)) lighting.environment = &capture.Environment();
//
// Needs the GL context current; leaves the framebuffer binding at 0 and the viewport changed.

#include <array>
#include <cstdint>
#include <vector>

#include "host/gl/CameraImageSource.h"
#include "host/gl/GlObject.h"
#include "host/gl/GlProgram.h"
#include "host/gl/GlStandardProgram.h"
#include "platform/render.h"

namespace Tervane::Host {

class GlScenePass;

class GlEnvironmentCapture {
 public:
  static constexpr int Side = 64;  // pixels per face edge; the room is a few plain planes
  static constexpr int Mips = 7;   // 64 down to 1: roughness 0, 1/6, ..., 1

  static Engine::Result<GlEnvironmentCapture> Create();

  // Draws the source's picture around `eye` (world) on `background`, prefilters it and finds
  // its irradiance. False (nothing changed) when the source gives no picture now.
  bool Capture(CameraImageSource& source, const glm::vec3& eye, const Engine::Color& background, GlScenePass& pass);

  const GlEnvironment& Environment() const { return _environment; }
  // The captured faces as drawn (display sRGB, RGBA8, Side × Side, rows in the cube map's own t
  // order), in GL's face order +x, -x, +y, -y, +z, -z; empty before the first capture.
  const std::array<std::vector<std::uint8_t>, 6>& Faces() const { return _faces; }
  // World direction to clip space for face `face` (0..5) as GL's cube maps lay it out.
  static glm::mat4 FaceViewProjection(int face, const glm::vec3& eye);

 private:
  GlProgram _prefilter;
  GlVertexArray _empty;
  GlTexture _raw;
  GlTexture _filtered;
  GlFramebuffer _framebuffer;
  GlRenderbuffer _depth;
  GlEnvironment _environment;
  std::array<std::vector<std::uint8_t>, 6> _faces;
};

}  // namespace Tervane::Host
