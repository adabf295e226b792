#pragma once
// Mesh/Standard: glTF 2.0's metallic-roughness surface (the BRDF of the format's appendix:
// Lambert diffuse, GGX distribution, height-correlated Smith visibility, Schlick Fresnel), lit
// by the scene's directional lights and ambient light and, when one is given, by the room's
// environment (irradiance as spherical harmonics, specular from a cube map prefiltered for
// roughness with the analytic split-sum term and multiple-scattering compensation). The result
// goes through the Khronos PBR Neutral tone map and out as sRGB. GLSL ES 3.00 only.
//
//   GlStandardPrograms programs;
//   GlProgram* program = programs.For(material.standard);   // built on first use
//   programs.SetFrame(*program, frame);                      // once per program and frame
//   programs.SetMaterial(*program, material.standard, cache);
//
// Each material feature (each texture, vertex colours, mask, unlit, the environment) picks a
// variant of the program, built once and kept. Needs the GL context current.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <glm/glm.hpp>

#include "host/gl/GlObject.h"
#include "host/gl/GlProgram.h"
#include "host/gl/GlResourceCache.h"
#include "platform/render.h"

namespace Tervane::Host {

// The room's light for image-based lighting: a cube map whose mip level k holds the radiance
// prefiltered for roughness k / (mips - 1), and the irradiance's nine spherical-harmonic
// coefficients (RGB, already convolved with the cosine lobe and divided by pi, so that
// diffuse = albedo × Σ sh[i] Y_i(n)). Both are linear.
struct GlEnvironment {
  GLuint cubeMap = 0;
  int mips = 1;
  glm::vec3 sh[9]{};
};

struct StandardFrame {
  glm::mat4 viewProjection{1.0f};
  glm::vec3 cameraPosition{0.0f};
  glm::vec3 ambient{0.0f};  // linear; lights a white surface to this
  int lightCount = 0;
  const glm::vec3* lightDirection = nullptr;  // where each light travels
  const glm::vec3* lightColor = nullptr;      // colour × intensity; 1 lights a white surface facing it to 1
  const GlEnvironment* environment = nullptr;
  float environmentScale = 1.0f;  // the light estimate's share
};

class GlStandardPrograms {
 public:
  static constexpr int EnvironmentUnit = 5;

  // Null (after a log line) when the variant does not build, which is a fault of this code.
  GlProgram* For(const Engine::StandardSurface& surface, const GlResourceCache::GpuMesh& mesh, bool environment);
  void SetFrame(GlProgram& program, const StandardFrame& frame);
  void SetMaterial(GlProgram& program, const Engine::StandardSurface& surface, GlResourceCache& cache);
  void SetObject(GlProgram& program, const glm::mat4& model, const glm::mat3& normalMatrix);

 private:
  std::unordered_map<std::uint32_t, std::unique_ptr<GlProgram>> _programs;
  std::unordered_map<std::uint32_t, bool> _failed;
};

}  // namespace Tervane::Host
