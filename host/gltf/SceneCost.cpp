#include "host/gltf/SceneCost.h"

#include <set>
#include <utility>
#include <vector>

namespace Tervane::Gltf::Detail {

namespace {

// An engine object with its transform, name, handles and place in its parent, rounded up; and
// a primitive's mesh filter and renderer with theirs.
constexpr std::uint64_t ObjectBytes = 1024;
constexpr std::uint64_t PrimitiveBytes = 1024;
constexpr std::uint64_t UploadedVertexBytes = 32;  // position, normal and uv, interleaved

std::string Indexed(std::string_view array, std::size_t i) { return std::string(array) + "[" + std::to_string(i) + "]"; }

}  // namespace

void ChargeScene(const Model& model, DecodeBudget& budget) {
  const Scene* scene = model.MainScene();
  if (!scene) return;
  std::set<std::pair<std::size_t, std::size_t>> primitives;
  std::set<std::size_t> textures;
  std::vector<std::size_t> stack(scene->nodes.rbegin(), scene->nodes.rend());
  while (!stack.empty()) {
    const std::size_t index = stack.back();
    stack.pop_back();
    if (index >= model.nodes.size()) continue;
    const Node& node = model.nodes[index];
    budget.Take(ObjectBytes, Indexed("nodes", index));
    if (node.mesh && *node.mesh < model.meshes.size()) {
      const Mesh& mesh = model.meshes[*node.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
        if (mesh.primitives[p].topology == Topology::Triangles) {
          budget.Take(PrimitiveBytes, Indexed("nodes", index));
          primitives.emplace(*node.mesh, p);
        }
    }
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
  for (auto [m, p] : primitives) {
    const Primitive& primitive = model.meshes[m].primitives[p];
    const std::string where = Indexed("meshes", m) + ".primitives[" + std::to_string(p) + "]";
    std::uint64_t vertices = primitive.positions.size();
    const std::uint64_t uvs = primitive.texcoords0.size();
    const bool wide = primitive.indices16.empty();
    std::uint64_t indexBytes = wide ? primitive.indices.size() * 4 : primitive.indices16.size() * 2;
    std::uint64_t bytes = 0;
    if (primitive.normals.empty()) bytes += vertices * 12;
    const Material* material =
        primitive.material && *primitive.material < model.materials.size() ? &model.materials[*primitive.material] : nullptr;
    if (material && material->doubleSided) {
      // Every array doubles; growing one allocates its new size while the old one still lives.
      bytes += 2 * (vertices * 24 + uvs * 8);
      if (!wide && 2 * vertices > 0x10000) indexBytes *= 2;  // the indices widen to 32 bits
      bytes += 2 * indexBytes;
      vertices *= 2;
      indexBytes *= 2;
    }
    bytes += 2 * vertices * UploadedVertexBytes + indexBytes;
    budget.Take(bytes, where);
    if (material && material->baseColorTexture) textures.insert(material->baseColorTexture->texture);
  }
  for (std::size_t t : textures) {
    if (t >= model.textures.size() || !model.textures[t].image || *model.textures[t].image >= model.images.size())
      continue;
    const Image& image = model.images[*model.textures[t].image];
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height * 4;
    // The flipped copy, the engine's texture, and the driver's with a third more for mipmaps.
    budget.Take(pixels + pixels + pixels * 4 / 3, Indexed("textures", t));
  }
}

}  // namespace Tervane::Gltf::Detail
