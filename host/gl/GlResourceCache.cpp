#include "host/gl/GlResourceCache.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>

namespace Tervane::Host {

namespace {

// Positions are at 0 and normals at 1 in every mesh; these where the mesh has them.
constexpr GLuint UvLocation = 2, TangentLocation = 3, ColorLocation = 4, Uv2Location = 5;

// Averaged face normals for a mesh that brings none, so that lit materials still shade it.
template <class Index>
std::vector<glm::vec3> SmoothNormals(const Engine::Mesh& mesh, const Engine::MeshArray<Index>& idx) {
  // Each face normal is added unnormalised. Its length is twice the triangle's area, so large
  // faces weigh more in a shared vertex's average. One or two indices left over after the last
  // whole triangle are ignored.
  const auto& p = mesh.Positions();
  std::vector<glm::vec3> n(p.size(), glm::vec3(0.0f));
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    // Front faces run counter-clockwise seen from in front in a left-handed frame, so the
    // outward normal is (c - a) x (b - a).
    const glm::vec3 a = p[idx[i]], b = p[idx[i + 1]], c = p[idx[i + 2]];
    // With a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) this gives (0, 1, 0) x (1, 0, 0) = (0, 0,
    // -1), towards a viewer looking along +z.
    const glm::vec3 face = glm::cross(c - a, b - a);
    n[idx[i]] += face;
    n[idx[i + 1]] += face;
    n[idx[i + 2]] += face;
  }
  // A vertex that no triangle uses, or whose faces cancel or have no area, sums to zero. Dividing
  // by that length would give NaN, so it gets -z instead.
  for (auto& v : n) {
    const float len = glm::length(v);
    v = len > 0 ? v / len : glm::vec3(0.0f, 0.0f, -1.0f);
  }
  return n;
}

// Picks the index array by the same test as Upload, so the normals belong to the triangles that
// are drawn.
std::vector<glm::vec3> SmoothNormals(const Engine::Mesh& mesh) {
  return mesh.Indices16().empty() ? SmoothNormals(mesh, mesh.Indices()) : SmoothNormals(mesh, mesh.Indices16());
}

}  // namespace

// One white texel leaves a colour unchanged when multiplied by it. The filters must be set: GL's
// default minifying filter expects mipmaps, and without them the texture is incomplete and samples
// as black.
GlResourceCache::GlResourceCache() : _white(NewTexture()) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, _white.Name());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Fills or refills all GPU state of one mesh. The streams below hold bare pointers into the mesh's
// arrays and `generated`, so both must stay alive until glBufferSubData has copied them.
void GlResourceCache::Upload(GpuMesh& gpu, const Engine::Mesh& mesh) {
  const std::vector<glm::vec3> generated = mesh.Normals().empty() ? SmoothNormals(mesh) : std::vector<glm::vec3>{};
  const std::span<const glm::vec3> normals = mesh.Normals().empty() ? std::span<const glm::vec3>(generated) : mesh.Normals().Span();
  gpu.uv = !mesh.Uv().empty();
  gpu.tangents = !mesh.Tangents().empty();
  gpu.colors = !mesh.Colors().empty();
  gpu.uv2 = !mesh.Uv2().empty();
  // Each attribute in a block of its own, one after another in one buffer, handed to GL from the
  // mesh's arrays as they lie: no pass over the vertices on the main thread to interleave them.
  struct Stream {
    GLuint location;
    GLint size;  // floats per vertex
    const void* data;
    std::size_t bytes;
  };
  auto stream = [](GLuint location, GLint size, const auto& array) {
    return Stream{location, size, array.data(), array.size() * sizeof(array[0])};
  };
  // For 100 vertices with uv, the blocks are 1200 bytes of positions, 1200 of normals and 800 of
  // uv, at offsets 0, 1200 and 2400.
  std::vector<Stream> streams = {stream(0, 3, mesh.Positions()), stream(1, 3, normals)};
  if (gpu.uv) streams.push_back(stream(UvLocation, 2, mesh.Uv()));
  if (gpu.tangents) streams.push_back(stream(TangentLocation, 4, mesh.Tangents()));
  if (gpu.colors) streams.push_back(stream(ColorLocation, 4, mesh.Colors()));
  if (gpu.uv2) streams.push_back(stream(Uv2Location, 2, mesh.Uv2()));
  std::size_t total = 0;
  for (const Stream& s : streams) total += s.bytes;

  // The GL names are made once and reused by later uploads, which replace only the contents.
  if (!gpu.vertexArray) {
    gpu.vertexArray = GlVertexArray(NewVertexArray());
    gpu.vertices = GlBuffer(NewBuffer());
    gpu.indices = GlBuffer(NewBuffer());
  }
  glBindVertexArray(gpu.vertexArray.Name());
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vertices.Name());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STATIC_DRAW);
  // An earlier revision may have had attributes that this one lacks. Left enabled, they would read
  // at offsets from the old layout; the loop below turns on those present now.
  for (GLuint location : {UvLocation, TangentLocation, ColorLocation, Uv2Location}) glDisableVertexAttribArray(location);
  std::size_t offset = 0;
  for (const Stream& s : streams) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(s.bytes), s.data);
    glEnableVertexAttribArray(s.location);
    // Records the buffer now bound to GL_ARRAY_BUFFER with this attribute. Stride 0 means the
    // values are tightly packed within their block.
    glVertexAttribPointer(s.location, s.size, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
    offset += s.bytes;
  }
  // The element buffer binding is part of the vertex array, so the vertex array has to be bound
  // here; drawing then needs no index buffer bind.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices.Name());
  // 16-bit indices go up as they are: half the bytes, and GL_UNSIGNED_SHORT draws them.
  if (!mesh.Indices16().empty()) {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices16().size() * sizeof(std::uint16_t)),
                 mesh.Indices16().data(), GL_STATIC_DRAW);
    gpu.indexType = GL_UNSIGNED_SHORT;
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices().size() * sizeof(std::uint32_t)),
                 mesh.Indices().data(), GL_STATIC_DRAW);
    gpu.indexType = GL_UNSIGNED_INT;
  }
  glBindVertexArray(0);
  gpu.indexCount = static_cast<GLsizei>(mesh.IndexCount());
  gpu.revision = mesh.Revision();
}

// These values are context state, not vertex array state, so they are set before a draw. GL's
// initial (0, 0, 0, 1) would give a black vertex colour and a tangent of zero length.
void GlResourceCache::SetMissingAttributes(const GpuMesh& mesh) {
  if (!mesh.uv) glVertexAttrib4f(UvLocation, 0, 0, 0, 1);
  if (!mesh.tangents) glVertexAttrib4f(TangentLocation, 1, 0, 0, 1);
  if (!mesh.colors) glVertexAttrib4f(ColorLocation, 1, 1, 1, 1);
  if (!mesh.uv2) glVertexAttrib4f(Uv2Location, 0, 0, 0, 1);
}

// The pointer survives later insertions, since unordered_map does not move its elements when it
// grows, but not a Sweep that erases the entry.
const GlResourceCache::GpuMesh* GlResourceCache::MeshFor(const std::shared_ptr<Engine::Mesh>& mesh) {
  if (!mesh || mesh->IndexCount() == 0) return nullptr;
  auto [it, added] = _meshes.try_emplace(mesh->Id());
  GpuMesh& gpu = it->second;
  if (added || gpu.revision != mesh->Revision()) {
    gpu.source = mesh;
    Upload(gpu, *mesh);
  }
  return &gpu;
}

// Leaves the texture bound, which ApplySampling relies on. Both formats take the same bytes; the
// sRGB one makes sampling decode them to linear.
void GlResourceCache::Upload(GpuTexture& gpu, const Engine::Texture2D& texture, bool srgb) {
  glBindTexture(GL_TEXTURE_2D, gpu.texture.Name());
  glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, texture.Width(), texture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texture.RgbaBytes().data());
  if (texture.Mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
  gpu.revision = texture.Revision();
  gpu.mipmaps = texture.Mipmaps();
  gpu.srgb = srgb;
}

// Acts on whatever texture is bound, so the caller binds gpu's first. The modes applied are stored
// for BindTexture to compare with later.
void GlResourceCache::ApplySampling(GpuTexture& gpu, const Engine::Texture2D& texture) {
  const GLint wrap = texture.wrapMode == Engine::TextureWrap::Repeat   ? GL_REPEAT
                     : texture.wrapMode == Engine::TextureWrap::Mirror ? GL_MIRRORED_REPEAT
                                                                       : GL_CLAMP_TO_EDGE;
  const bool point = texture.filterMode == Engine::TextureFilter::Point;
  const GLint mag = point ? GL_NEAREST : GL_LINEAR;
  // A mipmap filter on a texture without mipmaps would make it incomplete, so the minifying filter
  // then equals the magnifying one.
  const GLint min = !gpu.mipmaps ? mag : (point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  gpu.wrap = texture.wrapMode;
  gpu.filter = texture.filterMode;
}

// A texture used both ways has two entries: Id 5 gives key 10 for the plain copy and 11 for the
// sRGB one, each with its own revision and sampling state.
void GlResourceCache::BindTexture(const std::shared_ptr<const Engine::Texture2D>& texture, bool decodeSrgb) {
  if (!texture) return BindWhite();
  const bool srgb = decodeSrgb && texture->colorSpace == Engine::Texture2D::ColorSpace::Srgb;
  // Ids are unique and below 2^63: the low bit tells the two copies apart.
  auto [it, added] = _textures.try_emplace(texture->Id() * 2 + (srgb ? 1 : 0));
  GpuTexture& gpu = it->second;
  if (added) {
    gpu.texture = GlTexture(NewTexture());
    gpu.source = texture;
  }
  if (added || gpu.revision != texture->Revision()) {
    // Upload goes first because it binds the texture and sets gpu.mipmaps, from which
    // ApplySampling chooses the filter.
    Upload(gpu, *texture, srgb);
    ApplySampling(gpu, *texture);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, gpu.texture.Name());
  // Wrap and filter are plain fields, changed without Apply().
  if (gpu.wrap != texture->wrapMode || gpu.filter != texture->filterMode) ApplySampling(gpu, *texture);
}

void GlResourceCache::BindWhite() { glBindTexture(GL_TEXTURE_2D, _white.Name()); }

// Pointers obtained from MeshFor must not be used after this for meshes that are gone. Both copies
// of a vanished texture go together, as they share one source.
void GlResourceCache::Sweep() {
  std::erase_if(_meshes, [](const auto& entry) { return entry.second.source.expired(); });
  std::erase_if(_textures, [](const auto& entry) { return entry.second.source.expired(); });
}

}  // namespace Tervane::Host
