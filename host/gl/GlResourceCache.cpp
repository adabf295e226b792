#include "host/gl/GlResourceCache.h"

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

namespace Tervane::Host {

namespace {

struct Vertex {
  glm::vec3 position;
  glm::vec3 normal;
  glm::vec2 uv;
};

// Averaged face normals for a mesh that brings none, so that lit materials still shade it.
template <class Index>
std::vector<glm::vec3> SmoothNormals(const Engine::Mesh& mesh, const std::vector<Index>& idx) {
  const auto& p = mesh.Positions();
  std::vector<glm::vec3> n(p.size(), glm::vec3(0.0f));
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    // Front faces run counter-clockwise seen from in front in a left-handed frame, so the
    // outward normal is (c - a) x (b - a).
    const glm::vec3 a = p[idx[i]], b = p[idx[i + 1]], c = p[idx[i + 2]];
    const glm::vec3 face = glm::cross(c - a, b - a);
    n[idx[i]] += face;
    n[idx[i + 1]] += face;
    n[idx[i + 2]] += face;
  }
  for (auto& v : n) {
    const float len = glm::length(v);
    v = len > 0 ? v / len : glm::vec3(0.0f, 0.0f, -1.0f);
  }
  return n;
}

std::vector<glm::vec3> SmoothNormals(const Engine::Mesh& mesh) {
  return mesh.Indices16().empty() ? SmoothNormals(mesh, mesh.Indices()) : SmoothNormals(mesh, mesh.Indices16());
}

}  // namespace

GlResourceCache::GlResourceCache() : _white(NewTexture()) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, _white.Name());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void GlResourceCache::Upload(GpuMesh& gpu, const Engine::Mesh& mesh) {
  const auto& positions = mesh.Positions();
  const std::vector<glm::vec3> generated = mesh.Normals().empty() ? SmoothNormals(mesh) : std::vector<glm::vec3>{};
  const auto& normals = mesh.Normals().empty() ? generated : mesh.Normals();
  std::vector<Vertex> vertices(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    vertices[i] = Vertex{positions[i], normals[i], mesh.Uv().empty() ? glm::vec2(0.0f) : mesh.Uv()[i]};

  if (!gpu.vertexArray) {
    gpu.vertexArray = GlVertexArray(NewVertexArray());
    gpu.vertices = GlBuffer(NewBuffer());
    gpu.indices = GlBuffer(NewBuffer());
  }
  glBindVertexArray(gpu.vertexArray.Name());
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vertices.Name());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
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
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, uv)));
  glBindVertexArray(0);
  gpu.indexCount = static_cast<GLsizei>(mesh.IndexCount());
  gpu.revision = mesh.Revision();
}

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

void GlResourceCache::Upload(GpuTexture& gpu, const Engine::Texture2D& texture) {
  glBindTexture(GL_TEXTURE_2D, gpu.texture.Name());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texture.RgbaBytes().data());
  if (texture.Mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
  gpu.revision = texture.Revision();
  gpu.mipmaps = texture.Mipmaps();
}

void GlResourceCache::ApplySampling(GpuTexture& gpu, const Engine::Texture2D& texture) {
  const GLint wrap = texture.wrapMode == Engine::TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  const bool point = texture.filterMode == Engine::TextureFilter::Point;
  const GLint mag = point ? GL_NEAREST : GL_LINEAR;
  const GLint min = !gpu.mipmaps ? mag : (point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  gpu.wrap = texture.wrapMode;
  gpu.filter = texture.filterMode;
}

void GlResourceCache::BindTexture(const std::shared_ptr<const Engine::Texture2D>& texture) {
  if (!texture) return BindWhite();
  auto [it, added] = _textures.try_emplace(texture->Id());
  GpuTexture& gpu = it->second;
  if (added) {
    gpu.texture = GlTexture(NewTexture());
    gpu.source = texture;
  }
  if (added || gpu.revision != texture->Revision()) {
    Upload(gpu, *texture);
    ApplySampling(gpu, *texture);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, gpu.texture.Name());
  // Wrap and filter are plain fields, changed without Apply().
  if (gpu.wrap != texture->wrapMode || gpu.filter != texture->filterMode) ApplySampling(gpu, *texture);
}

void GlResourceCache::BindWhite() { glBindTexture(GL_TEXTURE_2D, _white.Name()); }

void GlResourceCache::Sweep() {
  std::erase_if(_meshes, [](const auto& entry) { return entry.second.source.expired(); });
  std::erase_if(_textures, [](const auto& entry) { return entry.second.source.expired(); });
}

}  // namespace Tervane::Host
