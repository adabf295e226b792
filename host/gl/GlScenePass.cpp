/*
 * Draws the camera image as coloured triangles, and the scene's mesh renderers with either the
 * mesh program built here or a Mesh/Standard program from _standard. DrawScene first gathers the
 * drawable renderers into an opaque and a blended list, getting GPU meshes from the cache, then
 * draws the opaque list and after it the blended one from far to near. Both draw methods write
 * depth, so an image drawn first can hide meshes behind it. Create has to succeed before either is
 * used.
 */
#include "host/gl/GlScenePass.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

namespace Tervane::Host {

namespace {

// A uv of (0.25, 0.5) with scale (2, 2) and offset (0.5, 0) becomes (1, 1). The normal leaves here
// at any length; the fragment shader normalises it.
const char* MeshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform vec4 uUvTransform;  // scale in xy, offset in zw
out vec3 vNormal;
out vec2 vUv;
void main() {
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv * uUvTransform.xy + uUvTransform.zw;
  gl_Position = uViewProjection * (uModel * vec4(aPosition, 1.0));
}
)";

// Light directions point the way the light travels, hence the minus sign. With ambient 0.2 and one
// light of 0.8, a surface facing it gets 1.0 and one turned 60 degrees away gets 0.2 + 0.4 = 0.6.
// Lighting leaves alpha alone, and a zero normal receives ambient only. The arrays hold four
// lights at most.
const char* MeshFragment = R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec4 uColor;
uniform bool uLit;
uniform bool uOpaque;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec3 uLightDirection[4];
uniform vec3 uLightColor[4];
out vec4 oColor;
void main() {
  vec4 c = uColor * texture(uTexture, vUv);
  if (uLit) {
    float len = length(vNormal);
    vec3 n = len > 0.0 ? vNormal / len : vec3(0.0);
    vec3 light = uAmbient;
    for (int i = 0; i < 4; ++i) {
      if (i >= uLightCount) break;
      light += uLightColor[i] * max(dot(n, -uLightDirection[i]), 0.0);
    }
    c.rgb *= light;
  }
  oColor = uOpaque ? vec4(c.rgb, 1.0) : c;
}
)";

// There is no model matrix: the image's vertices are multiplied by the view-projection directly,
// so they must already be in world space.
const char* ImageVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProjection;
out vec4 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// The vertex alpha is dropped, so the image is written opaque.
const char* ImageFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vec4(vColor.rgb, 1.0); }
)";

// One renderer's draw, gathered before anything is drawn. The pointers are borrowed and used only
// within DrawScene, during which the cache is not swept.
struct DrawCall {
  const GlResourceCache::GpuMesh* mesh;
  const Engine::Material* material;
  glm::mat4 model;
  float depth;  // camera-space z of the bounds' centre
};

// The inverse transpose up to a positive factor (the shader renormalises), defined even for a
// scale of zero on some axis, as on a flattened quad.
glm::mat3 NormalMatrix(const glm::mat3& m) {
  // The cofactor matrix is the determinant times the inverse transpose, so a negative determinant
  // needs the sign flipped. Scale (2, 1, 1) gives diag(1, 2, 2), twice the true diag(0.5, 1, 1).
  // Scale (1, 1, 0) gives diag(0, 0, 1), which keeps the flattened quad's z normal where an
  // inverse would not exist.
  glm::mat3 cofactor(glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1]));
  return glm::determinant(m) < 0 ? -cofactor : cofactor;
}

}  // namespace

// Returns the first program's error that occurs. The vertex array set up here keeps both attribute
// layouts and the index buffer, so DrawCameraImage only has to replace the buffers' contents.
Engine::Result<GlScenePass> GlScenePass::Create() {
  GlScenePass pass;
  auto mesh = GlProgram::Create("mesh", MeshVertex, MeshFragment);
  if (!mesh) return mesh.Error();
  auto image = GlProgram::Create("camera image", ImageVertex, ImageFragment);
  if (!image) return image.Error();
  pass._mesh = std::move(mesh.Value());
  pass._image = std::move(image.Value());
  pass._imageArray = GlVertexArray(NewVertexArray());
  pass._imageVertices = GlBuffer(NewBuffer());
  pass._imageIndices = GlBuffer(NewBuffer());
  glBindVertexArray(pass._imageArray.Name());
  glBindBuffer(GL_ARRAY_BUFFER, pass._imageVertices.Name());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pass._imageIndices.Name());
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(CameraImageVertex),
                        reinterpret_cast<const void*>(offsetof(CameraImageVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(CameraImageVertex),
                        reinterpret_cast<const void*>(offsetof(CameraImageVertex, color)));
  glBindVertexArray(0);
  // glUniform writes to the program in use, and the value stays with the program, so the sampler
  // is tied to unit 0 just once.
  glUseProgram(pass._mesh.Name());
  glUniform1i(pass._mesh.Uniform("uTexture"), 0);
  return pass;
}

void GlScenePass::DrawCameraImage(const CameraImage& image, const glm::mat4& viewProjection) {
  // Seven floats without padding: 28 bytes per vertex.
  static_assert(sizeof(CameraImageVertex) == 7 * sizeof(float));
  // Checked before any GL call, since an index past the end would make the GPU read outside the
  // vertex buffer.
  for (std::size_t i = 0; i < image.indices.size(); ++i)
    if (image.indices[i] >= image.vertices.size())
      Engine::FailContract("CameraImage: index " + std::to_string(image.indices[i]) + " at " + std::to_string(i) +
                           " of " + std::to_string(image.vertices.size()) + " vertices");
  // Only whole triangles are drawn: 8 indices give 6.
  const GLsizei count = static_cast<GLsizei>(image.indices.size() - image.indices.size() % 3);
  if (count == 0) return;
  glDisable(GL_BLEND);
  // Triangles of either winding are shown.
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glUseProgram(_image.Name());
  glUniformMatrix4fv(_image.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
  glBindVertexArray(_imageArray.Name());
  // The vertex array does not carry the GL_ARRAY_BUFFER binding, so it is bound again for the
  // upload; the index buffer comes with the vertex array.
  glBindBuffer(GL_ARRAY_BUFFER, _imageVertices.Name());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(image.vertices.size() * sizeof(CameraImageVertex)),
               image.vertices.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(image.indices.size() * sizeof(std::uint32_t)),
               image.indices.data(), GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
}

// Returns the number of renderers gathered. Those without a material, a mesh filter or a non-empty
// mesh are skipped and not counted.
int GlScenePass::DrawScene(const CameraImageView& view, const SceneLighting& lighting, GlResourceCache& cache) {
  std::vector<DrawCall> opaque, blended;
  for (const auto& renderer : Engine::MeshRenderer::AllRenderers()) {
    const Engine::Material* material = renderer->sharedMaterial.get();
    if (!material) continue;
    auto filter = renderer->GameObject().GetComponent<Engine::MeshFilter>();
    if (!filter) continue;
    // May upload, which changes GL bindings, so gathering is finished before any draw state is
    // set.
    const GlResourceCache::GpuMesh* mesh = cache.MeshFor(filter->mesh);
    if (!mesh) continue;
    const glm::mat4 model = renderer->GetTransform().LocalToWorld();
    const glm::vec4 centre = view.view * model * glm::vec4(filter->mesh->LocalBounds().center, 1.0f);
    DrawCall call{mesh, material, model, centre.z};
    const bool standard = material->GetShader()->Name() == Engine::Shader::MeshStandard;
    // A Mesh/Standard material decides blending itself through its alphaMode; for other materials
    // the shader decides.
    const bool blend = standard ? material->standard.alphaMode == Engine::AlphaMode::Blend : material->GetShader()->Blended();
    (blend ? blended : opaque).push_back(call);
  }
  // Camera z grows with distance, so the farthest is drawn first and nearer ones blend over it.
  // Depths 2, 5, 2 become 5, 2, 2, the equal ones keeping their gathered order so that they do not
  // swap between frames. The opaque list needs no sorting, as the depth test settles it.
  std::stable_sort(blended.begin(), blended.end(), [](const DrawCall& a, const DrawCall& b) { return a.depth > b.depth; });

  const glm::mat4 viewProjection = view.projection * view.view;
  // These uniforms hold for the whole call and stay with the program when another is used in
  // between, so they are set once.
  glUseProgram(_mesh.Name());
  glUniformMatrix4fv(_mesh.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
  glUniform3fv(_mesh.Uniform("uAmbient"), 1, glm::value_ptr(lighting.ambient));
  glUniform1i(_mesh.Uniform("uLightCount"), lighting.count);
  if (lighting.count > 0) {
    glUniform3fv(_mesh.Uniform("uLightDirection[0]"), lighting.count, glm::value_ptr(lighting.direction[0]));
    glUniform3fv(_mesh.Uniform("uLightColor[0]"), lighting.count, glm::value_ptr(lighting.color[0]));
  }
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);

  StandardFrame frame;
  frame.viewProjection = viewProjection;
  frame.cameraPosition = view.position;
  // Standard programs get the linear ambient, whereas the mesh program above gets
  // lighting.ambient.
  frame.ambient = lighting.linearAmbient;
  frame.lightCount = lighting.count;
  frame.lightDirection = lighting.direction;
  frame.lightColor = lighting.color;
  frame.environment = lighting.environment;
  frame.environmentScale = lighting.environmentScale;
  // The program now in use, tracked to avoid needless switches. `framed` starts empty in each
  // call, so every standard program receives this frame's values at its first draw.
  GlProgram* current = &_mesh;
  std::unordered_map<const GlProgram*, bool> framed;

  // Set for each draw, since the last one may have left other culling or winding. Scale (-1, 1, 1)
  // has determinant -1 and so takes GL_CW.
  auto sides = [](bool both, const glm::mat4& model) {
    if (both) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
    }
    // A mirroring transform turns counter-clockwise fronts clockwise on the screen.
    glFrontFace(glm::determinant(glm::mat3(model)) < 0 ? GL_CW : GL_CCW);
  };

  auto drawStandard = [&](const DrawCall& call) {
    const Engine::StandardSurface& s = call.material->standard;
    // The choice depends on the surface, the mesh and whether there is an environment. Without a
    // program the draw is left out.
    GlProgram* program = _standard.For(s, *call.mesh, frame.environment != nullptr);
    if (!program) return;
    if (program != current) {
      glUseProgram(program->Name());
      current = program;
    }
    if (!framed[program]) {
      _standard.SetFrame(*program, frame);
      framed[program] = true;
    }
    sides(s.doubleSided, call.model);
    _standard.SetObject(*program, call.model, NormalMatrix(glm::mat3(call.model)));
    _standard.SetMaterial(*program, s, cache);
    glBindVertexArray(call.mesh->vertexArray.Name());
    GlResourceCache::SetMissingAttributes(*call.mesh);
    glDrawElements(GL_TRIANGLES, call.mesh->indexCount, call.mesh->indexType, nullptr);
  };

  auto draw = [&](const DrawCall& call, bool blend) {
    const Engine::Material& m = *call.material;
    const Engine::Shader& shader = *m.GetShader();
    if (shader.Name() == Engine::Shader::MeshStandard) return drawStandard(call);
    // A standard draw may have come before this one and left its own program in use.
    if (current != &_mesh) {
      glUseProgram(_mesh.Name());
      current = &_mesh;
    }
    sides(shader.TwoSided(), call.model);
    glUniformMatrix4fv(_mesh.Uniform("uModel"), 1, GL_FALSE, glm::value_ptr(call.model));
    const glm::mat3 normal = NormalMatrix(glm::mat3(call.model));
    glUniformMatrix3fv(_mesh.Uniform("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(normal));
    glUniform4f(_mesh.Uniform("uUvTransform"), m.mainTextureScale.x, m.mainTextureScale.y, m.mainTextureOffset.x,
                m.mainTextureOffset.y);
    glUniform4f(_mesh.Uniform("uColor"), m.color.r, m.color.g, m.color.b, m.color.a);
    glUniform1i(_mesh.Uniform("uLit"), shader.Lit() ? 1 : 0);
    glUniform1i(_mesh.Uniform("uOpaque"), blend ? 0 : 1);
    // Takes the plain copy, so the shader works on the stored values without sRGB decoding.
    cache.BindTexture(m.mainTexture);
    glBindVertexArray(call.mesh->vertexArray.Name());
    GlResourceCache::SetMissingAttributes(*call.mesh);
    glDrawElements(GL_TRIANGLES, call.mesh->indexCount, call.mesh->indexType, nullptr);
  };

  // Opaque meshes come first and write depth, so that blended ones are then hidden behind them.
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (const DrawCall& call : opaque) draw(call, false);

  // A source of 1.0 with alpha 0.25 over 0.4 gives 0.25 + 0.3 = 0.55.
  glEnable(GL_BLEND);
  // Straight alpha; the frame's own alpha stays opaque.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  // Blended meshes are tested against depth but do not write it, so they never cut each other out;
  // their order comes from the sort alone.
  glDepthMask(GL_FALSE);
  // Sprites lying on a surface (plane dots, shadows) lose a depth tie to the opaque surface
  // they share: a floor at the plane's height covers them, however its vertices were rounded.
  glPolygonOffset(1.0f, 256.0f);
  for (const DrawCall& call : blended) {
    // Blended Mesh/Standard meshes are drawn without the offset. For the rest it pushes depth away
    // from the camera, by 256 of the smallest depth steps on a polygon facing the camera and by
    // more on a sloping one.
    const bool sprite = call.material->GetShader()->Name() != Engine::Shader::MeshStandard;
    if (sprite) glEnable(GL_POLYGON_OFFSET_FILL);
    draw(call, true);
    if (sprite) glDisable(GL_POLYGON_OFFSET_FILL);
  }

  // Depth writes must come back on because clearing the depth buffer obeys this mask too. The
  // winding is reset because a mirrored mesh may have been drawn last.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glBindVertexArray(0);
  return static_cast<int>(opaque.size() + blended.size());
}

}  // namespace Tervane::Host
