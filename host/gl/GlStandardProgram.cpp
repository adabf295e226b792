/*
 * Turns a surface, its mesh and the presence of an environment into a bit mask, and keeps one GLSL
 * program per mask. The mask becomes #define lines placed before a shared vertex and fragment
 * source, so a variant compiles just the parts it uses. For hands out the program; SetFrame,
 * SetMaterial and SetObject then fill its uniforms through glUniform calls, which act on the
 * program in use, so the caller makes it current first. Units 0 to 4 hold the material's textures
 * and unit 5 the environment's cube map.
 */
#include "host/gl/GlStandardProgram.h"

#include <string>

#include <glm/gtc/type_ptr.hpp>

namespace Tervane::Host {

namespace {

// The bits double as the key of _programs and _failed, so surfaces with equal masks share a
// program: a base texture with a cut-out alpha gives 1 + 64 = 65. A new bit also needs its name in
// Defines, or its variant compiles to the same source as without it.
enum Feature : std::uint32_t {
  BaseTexture = 1u << 0,
  MetallicRoughnessTexture = 1u << 1,
  NormalTexture = 1u << 2,
  OcclusionTexture = 1u << 3,
  EmissiveTexture = 1u << 4,
  AlphaMask = 1u << 6,
  Unlit = 1u << 7,
  Environment = 1u << 8,
  DoubleSided = 1u << 9,
  AlphaBlend = 1u << 10,
};

// Has no #version line because Defines supplies it. Tangents follow the surface and take the model
// matrix, while normals need their own matrix to stay perpendicular under uneven scaling. Neither
// is normalised here; the fragment stage does that after interpolation.
const char* Vertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aTangent;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec2 aUv2;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vPosition;
out vec3 vNormal;
out vec4 vTangent;
out vec4 vColor;
out vec2 vUv;
out vec2 vUv2;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vPosition = world.xyz;
  vNormal = uNormalMatrix * aNormal;
  // The bitangent is cross(n, t) × w; a mirroring transform turns the cross product round.
  float mirrored = determinant(mat3(uModel)) < 0.0 ? -1.0 : 1.0;
  vTangent = vec4(mat3(uModel) * aTangent.xyz, aTangent.w * mirrored);
  vColor = aColor;
  vUv = aUv;
  vUv2 = aUv2;
  gl_Position = uViewProjection * world;
}
)";

// The numbers given to UvOf are the texture slots in the order SetMaterial fills them. Unlit
// returns before any lighting. The roughness floor of 0.03 keeps a2 above zero; at zero, a half
// vector along the normal would make the distribution 0 / 0. The floor on nDotV likewise keeps the
// visibility term's divisor from vanishing. A back face flips its normal before the normal map is
// applied, so the mapped normal faces the viewer's side too. Occlusion dims the indirect light and
// leaves direct light and emission alone.
const char* Fragment = R"(
precision highp float;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vTangent;
in vec4 vColor;
in vec2 vUv;
in vec2 vUv2;
uniform vec4 uBaseColor;
uniform vec2 uMetallicRoughness;
uniform float uNormalScale;
uniform float uOcclusionStrength;
uniform vec3 uEmissive;
uniform float uAlphaCutoff;
uniform vec3 uCameraPosition;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec3 uLightDirection[4];
uniform vec3 uLightColor[4];
uniform float uEnvironmentScale;
uniform vec3 uSh[9];
uniform float uEnvironmentMips;
uniform samplerCube uEnvironment;
// Per texture: which uv set, and its transform.
uniform sampler2D uBaseTexture;
uniform sampler2D uMetallicRoughnessTexture;
uniform sampler2D uNormalTexture;
uniform sampler2D uOcclusionTexture;
uniform sampler2D uEmissiveTexture;
uniform mat3 uUvTransform[5];
uniform int uUvSet[5];
out vec4 oColor;

const float Pi = 3.14159265358979;

vec2 UvOf(int slot) {
  vec2 uv = uUvSet[slot] == 1 ? vUv2 : vUv;
  return (uUvTransform[slot] * vec3(uv, 1.0)).xy;
}

vec3 PbrNeutral(vec3 color) {
  const float startCompression = 0.8 - 0.04;
  const float desaturation = 0.15;
  float x = min(color.r, min(color.g, color.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  color -= offset;
  float peak = max(color.r, max(color.g, color.b));
  if (peak < startCompression) return color;
  const float d = 1.0 - startCompression;
  float newPeak = 1.0 - d * d / (peak + d - startCompression);
  color *= newPeak / peak;
  float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
  return mix(color, vec3(newPeak), g);
}

vec3 ToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

vec3 Irradiance(vec3 n) {
  return uSh[0] * 0.282095
       + uSh[1] * 0.488603 * n.y + uSh[2] * 0.488603 * n.z + uSh[3] * 0.488603 * n.x
       + uSh[4] * 1.092548 * n.x * n.y + uSh[5] * 1.092548 * n.y * n.z
       + uSh[6] * 0.315392 * (3.0 * n.z * n.z - 1.0)
       + uSh[7] * 1.092548 * n.x * n.z + uSh[8] * 0.546274 * (n.x * n.x - n.y * n.y);
}

// The analytic fit of the split-sum's scale and bias (Karis).
vec2 EnvironmentBrdf(float nDotV, float roughness) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nDotV)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

void main() {
  vec4 base = uBaseColor * vColor;
#ifdef BASE_TEXTURE
  base *= texture(uBaseTexture, UvOf(0));
#endif
#ifdef ALPHA_MASK
  if (base.a < uAlphaCutoff) discard;
  base.a = 1.0;
#endif
#ifndef ALPHA_BLEND
  base.a = 1.0;
#endif
#ifdef UNLIT
  oColor = vec4(ToSrgb(PbrNeutral(base.rgb)), base.a);
  return;
#else
  float metallic = uMetallicRoughness.x;
  float roughness = uMetallicRoughness.y;
#ifdef METALLIC_ROUGHNESS_TEXTURE
  vec4 mr = texture(uMetallicRoughnessTexture, UvOf(1));
  roughness *= mr.g;
  metallic *= mr.b;
#endif
  roughness = clamp(roughness, 0.03, 1.0);
  metallic = clamp(metallic, 0.0, 1.0);

  float len = length(vNormal);
  vec3 n = len > 0.0 ? vNormal / len : vec3(0.0, 1.0, 0.0);
  vec3 v = normalize(uCameraPosition - vPosition);
#ifdef NORMAL_TEXTURE
  vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
  t = length(t) > 0.0 ? normalize(t) : vec3(1.0, 0.0, 0.0);
  vec3 b = cross(n, t) * (vTangent.w < 0.0 ? -1.0 : 1.0);
#endif
#ifdef DOUBLE_SIDED
  if (!gl_FrontFacing) {
    n = -n;
#ifdef NORMAL_TEXTURE
    t = -t;
    b = -b;
#endif
  }
#endif
#ifdef NORMAL_TEXTURE
  vec3 tn = texture(uNormalTexture, UvOf(2)).xyz * 2.0 - 1.0;
  tn.xy *= uNormalScale;
  n = normalize(mat3(t, b, n) * tn);
#endif
  vec3 diffuseColor = base.rgb * (1.0 - metallic);
  vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
  float a = roughness * roughness;
  float a2 = a * a;
  float nDotV = clamp(abs(dot(n, v)), 0.0001, 1.0);

  vec3 color = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    if (i >= uLightCount) break;
    vec3 l = -uLightDirection[i];
    float nDotL = clamp(dot(n, l), 0.0, 1.0);
    if (nDotL <= 0.0) continue;
    vec3 h = normalize(l + v);
    float nDotH = clamp(dot(n, h), 0.0, 1.0);
    float vDotH = clamp(dot(v, h), 0.0, 1.0);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - vDotH, 5.0);
    float dd = nDotH * nDotH * (a2 - 1.0) + 1.0;
    float distribution = a2 / (Pi * dd * dd);
    float visibility = 0.5 / (nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2) + nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2));
    // A light of colour 1 lights a white Lambert surface facing it to 1: its irradiance is pi.
    vec3 brdf = (1.0 - f) * diffuseColor / Pi + f * distribution * visibility;
    color += brdf * uLightColor[i] * Pi * nDotL;
  }

  float occlusion = 1.0;
#ifdef OCCLUSION_TEXTURE
  occlusion = 1.0 + uOcclusionStrength * (texture(uOcclusionTexture, UvOf(3)).r - 1.0);
#endif
  vec3 indirect = diffuseColor * uAmbient;
#ifdef ENVIRONMENT
  // Split sum with the energy lost to single scattering given back (Fdez-Aguera).
  vec2 ab = EnvironmentBrdf(nDotV, roughness);
  vec3 fssEss = f0 * ab.x + ab.y;
  float ess = ab.x + ab.y;
  float ems = 1.0 - ess;
  vec3 fAvg = f0 + (1.0 - f0) / 21.0;
  vec3 fmsEms = ems * fssEss * fAvg / (1.0 - ems * fAvg);
  vec3 kD = diffuseColor * (1.0 - fssEss - fmsEms);
  vec3 r = reflect(-v, n);
  vec3 radiance = textureLod(uEnvironment, r, roughness * (uEnvironmentMips - 1.0)).rgb;
  vec3 irradiance = max(Irradiance(n), vec3(0.0));
  indirect += uEnvironmentScale * (fssEss * radiance + (fmsEms + kD) * irradiance);
#endif
  color += indirect * occlusion;
  vec3 emissive = uEmissive;
#ifdef EMISSIVE_TEXTURE
  emissive *= texture(uEmissiveTexture, UvOf(4)).rgb;
#endif
  color += emissive;
  oColor = vec4(ToSrgb(PbrNeutral(color)), base.a);
#endif
}
)";

// Unlit returns early because that shader never reads the lighting inputs; leaving their bits out
// avoids building identical variants. An unlit opaque surface with a base texture is 1 + 128 = 129
// whether or not it also has a normal map.
std::uint32_t FeaturesOf(const Engine::StandardSurface& s, const GlResourceCache::GpuMesh& mesh, bool environment) {
  std::uint32_t f = 0;
  if (s.baseColorTexture) f |= BaseTexture;
  if (s.alphaMode == Engine::AlphaMode::Mask) f |= AlphaMask;
  if (s.alphaMode == Engine::AlphaMode::Blend) f |= AlphaBlend;
  if (s.unlit) return f | Unlit;
  if (s.metallicRoughnessTexture) f |= MetallicRoughnessTexture;
  // Normal mapping needs the mesh's tangents to orient the texture; without them the variant
  // shades with the plain vertex normal.
  if (s.normalTexture && mesh.tangents) f |= NormalTexture;
  if (s.occlusionTexture) f |= OcclusionTexture;
  if (s.emissiveTexture) f |= EmissiveTexture;
  if (s.doubleSided) f |= DoubleSided;
  if (environment) f |= Environment;
  return f;
}

// GLSL wants #version ahead of everything else, so it opens the text and the defines follow. A
// mask of 65 yields the version line, then BASE_TEXTURE and ALPHA_MASK.
std::string Defines(std::uint32_t f) {
  std::string out = "#version 300 es\n";
  const std::pair<Feature, const char*> names[] = {
      {BaseTexture, "BASE_TEXTURE"},       {MetallicRoughnessTexture, "METALLIC_ROUGHNESS_TEXTURE"},
      {NormalTexture, "NORMAL_TEXTURE"},   {OcclusionTexture, "OCCLUSION_TEXTURE"},
      {EmissiveTexture, "EMISSIVE_TEXTURE"},
      {AlphaMask, "ALPHA_MASK"},           {Unlit, "UNLIT"},
      {Environment, "ENVIRONMENT"},        {DoubleSided, "DOUBLE_SIDED"},
      {AlphaBlend, "ALPHA_BLEND"}};
  for (auto [bit, name] : names)
    if (f & bit) out += std::string("#define ") + name + "\n";
  return out;
}

}  // namespace

// The program is owned by _programs through a unique_ptr, so the returned pointer stays valid when
// the map grows. A cached hit leaves GL's current program as it was; callers can't rely on this
// call to select it.
GlProgram* GlStandardPrograms::For(const Engine::StandardSurface& surface, const GlResourceCache::GpuMesh& mesh,
                                   bool environment) {
  const std::uint32_t features = FeaturesOf(surface, mesh, environment);
  if (auto found = _programs.find(features); found != _programs.end()) return found->second.get();
  // A variant that failed once is not compiled or logged again on later draws.
  if (_failed.count(features)) return nullptr;
  const std::string head = Defines(features);
  const std::string vertex = head + Vertex, fragment = head + Fragment;
  auto made = GlProgram::Create("standard", vertex.c_str(), fragment.c_str());
  if (!made) {
    Engine::Log::Error("GlRenderer: the standard shader (features " + std::to_string(features) +
                       ") does not build: " + made.Error().Text());
    _failed[features] = true;
    return nullptr;
  }
  auto program = std::make_unique<GlProgram>(std::move(made.Value()));
  // Sampler units are set through glUniform1i, which needs the program in use. They are part of
  // the program's state, so setting them at build time is enough.
  glUseProgram(program->Name());
  const char* samplers[] = {"uBaseTexture", "uMetallicRoughnessTexture", "uNormalTexture", "uOcclusionTexture",
                            "uEmissiveTexture"};
  // Sampler i reads unit i, so this list and the slots in SetMaterial must keep the same order.
  for (int i = 0; i < 5; ++i) glUniform1i(program->Uniform(samplers[i]), i);
  // The cube map needs a unit of its own: GL rejects a draw whose 2D and cube samplers point at
  // the same unit.
  glUniform1i(program->Uniform("uEnvironment"), EnvironmentUnit);
  return (_programs[features] = std::move(program)).get();
}

// Uniforms belong to a program, so each variant used in a frame needs this call. The shader's
// light arrays hold four entries, which bounds lightCount.
void GlStandardPrograms::SetFrame(GlProgram& p, const StandardFrame& frame) {
  glUniformMatrix4fv(p.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(frame.viewProjection));
  glUniform3fv(p.Uniform("uCameraPosition"), 1, glm::value_ptr(frame.cameraPosition));
  glUniform3fv(p.Uniform("uAmbient"), 1, glm::value_ptr(frame.ambient));
  glUniform1i(p.Uniform("uLightCount"), frame.lightCount);
  // With no lights the two pointers may be null, so they are not dereferenced; the zero count
  // already ends the shader's loop.
  if (frame.lightCount > 0) {
    glUniform3fv(p.Uniform("uLightDirection[0]"), frame.lightCount, glm::value_ptr(frame.lightDirection[0]));
    glUniform3fv(p.Uniform("uLightColor[0]"), frame.lightCount, glm::value_ptr(frame.lightColor[0]));
  }
  // The environment uniforms exist just in variants built with the Environment bit, so the flag
  // passed to For has to agree with this pointer.
  if (frame.environment) {
    glUniform1f(p.Uniform("uEnvironmentScale"), frame.environmentScale);
    glUniform3fv(p.Uniform("uSh[0]"), 9, glm::value_ptr(frame.environment->sh[0]));
    // The shader picks level roughness × (mips - 1): with 5 mips, a roughness of 0.5 reads level
    // 2.
    glUniform1f(p.Uniform("uEnvironmentMips"), static_cast<float>(frame.environment->mips));
    glActiveTexture(GL_TEXTURE0 + EnvironmentUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, frame.environment->cubeMap);
    // Unit 0 is made active again so that a later bind that names no unit doesn't replace the cube
    // map.
    glActiveTexture(GL_TEXTURE0);
  }
}

void GlStandardPrograms::SetMaterial(GlProgram& p, const Engine::StandardSurface& s, GlResourceCache& cache) {
  glUniform4fv(p.Uniform("uBaseColor"), 1, glm::value_ptr(s.baseColor));
  glUniform2f(p.Uniform("uMetallicRoughness"), s.metallic, s.roughness);
  glUniform1f(p.Uniform("uNormalScale"), s.normalScale);
  glUniform1f(p.Uniform("uOcclusionStrength"), s.occlusionStrength);
  glUniform3fv(p.Uniform("uEmissive"), 1, glm::value_ptr(s.emissive));
  glUniform1f(p.Uniform("uAlphaCutoff"), s.alphaCutoff);
  const Engine::TextureSlot* slots[] = {&s.baseColorTexture, &s.metallicRoughnessTexture, &s.normalTexture,
                                        &s.occlusionTexture, &s.emissiveTexture};
  glm::mat3 transforms[5];
  GLint sets[5];
  // Transforms and uv sets are copied for empty slots too, because both arrays are uploaded whole.
  for (int i = 0; i < 5; ++i) {
    transforms[i] = slots[i]->uvTransform;
    sets[i] = slots[i]->uvSet;
    // An empty slot leaves its unit's earlier texture bound. That has no effect, since FeaturesOf
    // tests the same slot and the variant then has no code sampling it.
    if (!*slots[i]) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    cache.BindTexture(slots[i]->texture, true);
  }
  glActiveTexture(GL_TEXTURE0);
  glUniformMatrix3fv(p.Uniform("uUvTransform[0]"), 5, GL_FALSE, glm::value_ptr(transforms[0]));
  glUniform1iv(p.Uniform("uUvSet[0]"), 5, sets);
}

// Called per object, after the program is in use. The fragment stage normalises the normal, so a
// uniform positive scale in normalMatrix doesn't change the shading.
void GlStandardPrograms::SetObject(GlProgram& p, const glm::mat4& model, const glm::mat3& normalMatrix) {
  glUniformMatrix4fv(p.Uniform("uModel"), 1, GL_FALSE, glm::value_ptr(model));
  glUniformMatrix3fv(p.Uniform("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(normalMatrix));
}

}  // namespace Tervane::Host
