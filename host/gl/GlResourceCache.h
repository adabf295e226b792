#pragma once
// GPU copies of the engine's meshes and textures, made on first use and remade when the
// source's Revision() changes (a texture at Apply(), a mesh at SetData()). Entries whose source
// is gone are dropped by Sweep() after each frame.
//
//   GlResourceCache cache;
//   if (const GlResourceCache::GpuMesh* gpu = cache.MeshFor(filter->mesh)) {
//     glBindVertexArray(gpu->vertexArray.Name());
//     glDrawElements(GL_TRIANGLES, gpu->indexCount, gpu->indexType, nullptr);
//   }
//   cache.BindTexture(material->mainTexture);   // the texture, or plain white without one
//
// Needs the GL context current for every call and for its destruction. A texture's pixels are
// taken as they stand when it is first drawn, and again at each later Apply().

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "host/gl/GlObject.h"
#include "platform/render.h"

namespace Tervane::Host {

class GlResourceCache {
 public:
  // Vertex attributes: 0 position, 1 normal, and where the mesh has them 2 uv, 3 tangent,
  // 4 colour, 5 uv2 (disabled otherwise: the shader then reads the generic value that
  // SetMissingAttributes sets), each attribute a block of its own in `vertices`.
  struct GpuMesh {
    bool uv = false, tangents = false, colors = false, uv2 = false;
    GlVertexArray vertexArray;
    GlBuffer vertices;
    GlBuffer indices;
    GLsizei indexCount = 0;
    GLenum indexType = GL_UNSIGNED_INT;  // GL_UNSIGNED_SHORT for a mesh given 16-bit indices
    std::uint64_t revision = 0;
    std::weak_ptr<const Engine::Mesh> source;
  };

  GlResourceCache();

  // Null for a null or empty mesh.
  const GpuMesh* MeshFor(const std::shared_ptr<Engine::Mesh>& mesh);
  // Binds to GL_TEXTURE_2D on the active unit, with the texture's wrap and filter modes. With
  // `decodeSrgb`, a texture whose colorSpace is Srgb is kept as an sRGB texture, so that
  // sampling gives linear values (a separate GPU copy from the plain one).
  void BindTexture(const std::shared_ptr<const Engine::Texture2D>& texture, bool decodeSrgb = false);
  // The generic values of the attributes a mesh lacks: uv (0, 0), tangent +x, white, uv2 (0, 0).
  static void SetMissingAttributes(const GpuMesh& mesh);
  void BindWhite();
  void Sweep();

  std::size_t MeshCount() const { return _meshes.size(); }
  std::size_t TextureCount() const { return _textures.size(); }

 private:
  struct GpuTexture {
    GlTexture texture;
    std::uint64_t revision = 0;
    Engine::TextureWrap wrap = Engine::TextureWrap::Repeat;
    Engine::TextureFilter filter = Engine::TextureFilter::Bilinear;
    bool mipmaps = false;
    bool srgb = false;
    std::weak_ptr<const Engine::Texture2D> source;
  };

  static void Upload(GpuMesh& gpu, const Engine::Mesh& mesh);
  static void Upload(GpuTexture& gpu, const Engine::Texture2D& texture, bool srgb);
  static void ApplySampling(GpuTexture& gpu, const Engine::Texture2D& texture);

  std::unordered_map<std::uint64_t, GpuMesh> _meshes;
  std::unordered_map<std::uint64_t, GpuTexture> _textures;
  GlTexture _white;
};

}  // namespace Tervane::Host
