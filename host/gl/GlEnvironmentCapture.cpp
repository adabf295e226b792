/*
 * Draws six 90 degree views around a point into a raw cube map, then turns them into reflection
 * mips and irradiance coefficients for lighting. FaceRows is the shared convention: drawing,
 * prefiltering and the harmonics all take their face axes from it, so a change there moves them
 * together. Create allocates the textures and the program once; Capture fills them. The raw faces
 * feed two paths, the GPU prefilter through the mip chain of _raw and the CPU projection through
 * the bytes kept in _faces. Both decode display sRGB to linear light themselves, because _raw
 * stores plain bytes.
 */
#include "host/gl/GlEnvironmentCapture.h"

#include <cmath>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "host/gl/GlScenePass.h"

namespace Tervane::Host {

namespace {

// Rows giving (sc, tc, ma) of a direction for each face, as GL's cube map selection defines
// them: the texel (s, t) of the face holds the direction whose sc / ma and tc / ma are 2s - 1
// and 2t - 1.
const glm::mat3 FaceRows[6] = {
    glm::transpose(glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, -1, 0), glm::vec3(1, 0, 0))),   // +x
    glm::transpose(glm::mat3(glm::vec3(0, 0, 1), glm::vec3(0, -1, 0), glm::vec3(-1, 0, 0))),   // -x
    glm::transpose(glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 1, 0))),     // +y
    glm::transpose(glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, -1, 0))),   // -y
    glm::transpose(glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1))),    // +z
    glm::transpose(glm::mat3(glm::vec3(-1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, -1))),  // -z
};

// One triangle covers the whole target without a vertex buffer: vertex ids 0, 1 and 2 give (-1,
// -1), (3, -1) and (-1, 3), and the parts outside the clip square are cut off. vNdc therefore runs
// from -1 to 1 over the face, which is the sc and tc range that FaceRows expects.
const char* FullScreenVertex = R"(#version 300 es
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Averages the light reflected around n, with the view direction taken to be n itself. Under that
// assumption the cosine terms of the GGX density cancel and the pdf is the distribution divided by
// 4. A sample with a low pdf stands for a wide cone, so it reads a coarser mip, which keeps 96
// samples from leaving bright speckles. Roughness 0 is a separate branch because a2 would be 0 and
// the pdf with it. The output is linear; the sRGB target encodes it on writing.
const char* PrefilterFragment = R"(#version 300 es
precision highp float;
in vec2 vNdc;
uniform samplerCube uSource;
uniform mat3 uFaceToWorld;
uniform float uRoughness;
uniform float uSourceSide;
out vec4 oColor;
const float Pi = 3.14159265358979;
const uint Samples = 96u;
vec3 Decode(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c)); }
vec2 Hammersley(uint i) {
  uint b = i;
  b = (b << 16u) | (b >> 16u);
  b = ((b & 0x55555555u) << 1u) | ((b & 0xAAAAAAAAu) >> 1u);
  b = ((b & 0x33333333u) << 2u) | ((b & 0xCCCCCCCCu) >> 2u);
  b = ((b & 0x0F0F0F0Fu) << 4u) | ((b & 0xF0F0F0F0u) >> 4u);
  b = ((b & 0x00FF00FFu) << 8u) | ((b & 0xFF00FF00u) >> 8u);
  return vec2(float(i) / float(Samples), float(b) * 2.3283064365386963e-10);
}
void main() {
  vec3 n = normalize(uFaceToWorld * vec3(vNdc, 1.0));
  if (uRoughness <= 0.0) {
    oColor = vec4(Decode(textureLod(uSource, n, 0.0).rgb), 1.0);
    return;
  }
  vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  vec3 tx = normalize(cross(up, n));
  vec3 ty = cross(n, tx);
  float a = uRoughness * uRoughness;
  float a2 = a * a;
  float texel = 4.0 * Pi / (6.0 * uSourceSide * uSourceSide);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (uint i = 0u; i < Samples; ++i) {
    vec2 xi = Hammersley(i);
    float phi = 2.0 * Pi * xi.x;
    float cosT = sqrt((1.0 - xi.y) / (1.0 + (a2 - 1.0) * xi.y));
    float sinT = sqrt(1.0 - cosT * cosT);
    vec3 h = tx * (sinT * cos(phi)) + ty * (sinT * sin(phi)) + n * cosT;
    vec3 l = 2.0 * dot(n, h) * h - n;
    float nDotL = dot(n, l);
    if (nDotL <= 0.0) continue;
    float d = cosT * cosT * (a2 - 1.0) + 1.0;
    float pdf = a2 / (Pi * d * d) / 4.0;
    float lod = max(0.5 * log2(1.0 / (float(Samples) * pdf * texel)) + 1.0, 0.0);
    sum += Decode(textureLod(uSource, l, lod).rgb) * nDotL;
    weight += nDotL;
  }
  oColor = vec4(sum / max(weight, 1e-6), 1.0);
}
)";

// The sRGB curve on the CPU, matching Decode in the shader so that both paths see the same light.
// Byte 10 (0.039) still falls on the straight part, byte 11 (0.043) on the power part.
float Decode(std::uint8_t v) {
  const float c = float(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// The rows in FaceRows turn a world offset into (sc, tc, ma), and the projection then divides by
// ma. With ma as w and a scale of 1 on both axes the view spans exactly 90 degrees, so the six
// faces meet without gap or overlap.
glm::mat4 GlEnvironmentCapture::FaceViewProjection(int face, const glm::vec3& eye) {
  const glm::mat3& r = FaceRows[face];
  glm::mat4 view(r);
  // The eye is rotated before it is negated because the translation applies after the rotation;
  // this puts the eye at the origin.
  view[3] = glm::vec4(-(r * eye), 1.0f);
  const float n = 0.05f, f = 100.0f;
  glm::mat4 projection(0.0f);
  projection[0][0] = 1;
  projection[1][1] = 1;
  // Maps ma = 0.05 to depth -1 and ma = 100 to +1 after the divide. Depth grows along +ma here,
  // unlike the usual GL view space that looks down -z.
  projection[2][2] = (f + n) / (f - n);
  projection[2][3] = 1;
  projection[3][2] = -2 * f * n / (f - n);
  return projection * view;
}

Engine::Result<GlEnvironmentCapture> GlEnvironmentCapture::Create() {
  GlEnvironmentCapture c;
  auto program = GlProgram::Create("environment prefilter", FullScreenVertex, PrefilterFragment);
  if (!program) return program.Error();
  c._prefilter = std::move(program.Value());
  c._empty = GlVertexArray(NewVertexArray());
  c._raw = GlTexture(NewTexture());
  c._filtered = GlTexture(NewTexture());
  c._framebuffer = GlFramebuffer(NewFramebuffer());
  c._depth = GlRenderbuffer(NewRenderbuffer());
  glBindTexture(GL_TEXTURE_CUBE_MAP, c._raw.Name());
  // The full chain is allocated up front, since glGenerateMipmap fills it and the prefilter
  // samples its lower levels.
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, Mips, GL_RGBA8, Side, Side);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_CUBE_MAP, c._filtered.Name());
  // sRGB storage: eight bits hold the room's linear light without banding in the darks, and
  // sampling gives linear values.
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, Mips, GL_SRGB8_ALPHA8, Side, Side);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, c._depth.Name());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Side, Side);
  // The environment holds only the texture's name, while _filtered owns it. Moving the capture
  // object keeps the name valid, as the handle moves along with it.
  c._environment.cubeMap = c._filtered.Name();
  c._environment.mips = Mips;
  if (GLenum e = glGetError(); e != GL_NO_ERROR)
    return Engine::Failure{"GlEnvironmentCapture", std::string("setting up failed: ") + GlErrorName(e)};
  return c;
}

bool GlEnvironmentCapture::Capture(CameraImageSource& source, const glm::vec3& eye, const Engine::Color& background,
                                   GlScenePass& pass) {
  // All six images are fetched before any GL call, so a source that fails on a later face leaves
  // the previous capture whole.
  std::array<CameraImage, 6> images;
  for (int face = 0; face < 6; ++face) {
    CameraImageView view;
    view.position = eye;
    view.rotation = glm::quat_cast(glm::transpose(FaceRows[face]));
    view.fieldOfViewY = 90;
    view.aspect = 1;
    view.width = view.height = Side;
    const glm::mat4 vp = FaceViewProjection(face, eye);
    view.view = glm::mat4(FaceRows[face]);
    view.view[3] = glm::vec4(-(FaceRows[face] * eye), 1.0f);
    // FaceViewProjection returns the product, so the view is divided out again to give the source
    // a projection that matches the matrix used for drawing.
    view.projection = vp * glm::inverse(view.view);
    if (!source.FillCameraImage(view, images[std::size_t(face)])) return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.Name());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depth.Name());
  glViewport(0, 0, Side, Side);
  // Clears obey the scissor box and the write masks, so state left by an earlier pass could leave
  // parts of a face uncleared.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  for (int face = 0; face < 6; ++face) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face),
                           _raw.Name(), 0);
    glClearColor(background.r, background.g, background.b, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    pass.DrawCameraImage(images[std::size_t(face)], FaceViewProjection(face, eye));
    auto& pixels = _faces[std::size_t(face)];
    pixels.resize(std::size_t(Side) * Side * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Row 0 of the read is the row at t = 0, which lets the harmonics loop below use y directly as
    // the t index.
    glReadPixels(0, 0, Side, Side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, _raw.Name());
  // Must follow the drawing of all six faces, because the lower levels are averages of what level
  // 0 holds now.
  glGenerateMipmap(GL_TEXTURE_CUBE_MAP);

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(_prefilter.Name());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, _raw.Name());
  glUniform1i(_prefilter.Uniform("uSource"), 0);
  glUniform1f(_prefilter.Uniform("uSourceSide"), float(Side));
  glBindVertexArray(_empty.Name());
  for (int mip = 0; mip < Mips; ++mip) {
    // The viewport shrinks with the level: mip 3 is 8 x 8 pixels and gets roughness 3 / 6 = 0.5.
    const int side = std::max(1, Side >> mip);
    glViewport(0, 0, side, side);
    glUniform1f(_prefilter.Uniform("uRoughness"), float(mip) / float(Mips - 1));
    for (int face = 0; face < 6; ++face) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face),
                             _filtered.Name(), mip);
      // The rows are orthonormal, so the transpose is the inverse and leads from face axes back to
      // the world.
      const glm::mat3 faceToWorld = glm::transpose(FaceRows[face]);
      glUniformMatrix3fv(_prefilter.Uniform("uFaceToWorld"), 1, GL_FALSE, glm::value_ptr(faceToWorld));
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  }
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_DEPTH_TEST);

  // Irradiance: the radiance projected on the first nine spherical harmonics, each texel
  // weighted by its solid angle, then convolved with the cosine lobe and divided by pi.
  glm::dvec3 sh[9]{};
  for (int face = 0; face < 6; ++face) {
    const glm::mat3 faceToWorld = glm::transpose(FaceRows[face]);
    const auto& pixels = _faces[std::size_t(face)];
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x) {
        // Texel centres, hence the half: x = 0 gives -0.984 and x = 63 gives 0.984.
        const float sc = 2.0f * (float(x) + 0.5f) / Side - 1.0f, tc = 2.0f * (float(y) + 0.5f) / Side - 1.0f;
        const float r2 = 1.0f + sc * sc + tc * tc;
        // The texel's area on the face, (2 / Side) squared, divided by the cube of its distance. A
        // texel near the middle weighs about 0.00098 and one in a corner about 0.00019; the
        // weights of all faces add up to nearly 4 pi.
        const double weight = (4.0 / (double(Side) * Side)) / (r2 * std::sqrt(r2));
        const glm::vec3 d = glm::normalize(faceToWorld * glm::vec3(sc, tc, 1.0f));
        const std::uint8_t* p = pixels.data() + (std::size_t(y) * Side + std::size_t(x)) * 4;
        const glm::dvec3 l(Decode(p[0]), Decode(p[1]), Decode(p[2]));
        // Order of the coefficients: the constant, then y, z, x, then the five quadratic terms.
        // Code that evaluates sh has to use the same order and constants.
        const double basis[9] = {0.282095,
                                 0.488603 * d.y,
                                 0.488603 * d.z,
                                 0.488603 * d.x,
                                 1.092548 * d.x * d.y,
                                 1.092548 * d.y * d.z,
                                 0.315392 * (3.0 * d.z * d.z - 1.0),
                                 1.092548 * d.x * d.z,
                                 0.546274 * (d.x * d.x - d.y * d.y)};
        for (int i = 0; i < 9; ++i) sh[i] += l * (basis[i] * weight);
      }
  }
  // With uniform light of 1, sh[0] becomes 0.282095 x 4 pi = 3.545, and multiplying by the basis
  // value 0.282095 gives 1 again.
  const double band[9] = {1.0, 2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 0.25, 0.25, 0.25, 0.25, 0.25};  // A_l / pi
  for (int i = 0; i < 9; ++i) _environment.sh[i] = glm::vec3(sh[i] * band[i]);
  return true;
}

}  // namespace Tervane::Host
