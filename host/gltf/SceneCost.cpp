#include "host/gltf/SceneCost.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Tervane::Gltf::Detail {

namespace {

// An engine object with its transform, name, handles and place in its parent, rounded up; and
// a primitive's mesh filter and renderer with theirs.
constexpr std::uint64_t ObjectBytes = 1024;
constexpr std::uint64_t PrimitiveBytes = 1024;
constexpr std::uint64_t UploadedVertexBytes = 32;  // position, normal and uv
// Beyond those, uploaded where the primitive has them: tangent, colour, second uv.
constexpr std::uint64_t TangentBytes = 16, ColorBytes = 16, Uv2Bytes = 8;

std::string Indexed(std::string_view array, std::size_t i) { return std::string(array) + "[" + std::to_string(i) + "]"; }

}  // namespace

void ChargeScene(const Model& model, DecodeBudget& budget) {
  const Scene* scene = model.MainScene();
  if (!scene) return;
  std::set<std::pair<std::size_t, std::size_t>> primitives;
  std::set<std::pair<std::size_t, bool>> textures;  // and whether it is read as sRGB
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
    const bool wide = primitive.indices16.empty();
    std::uint64_t indexBytes = wide ? primitive.indices.size() * 4 : primitive.indices16.size() * 2;
    std::uint64_t bytes = 0;
    if (primitive.normals.empty()) bytes += vertices * 12;
    const Material* material =
        primitive.material && *primitive.material < model.materials.size() ? &model.materials[*primitive.material] : nullptr;
    // Tangents made for a normal map the file gives none for (double-sided surfaces are drawn
    // from both sides by their material: nothing is copied for them).
    const bool madeTangents = MakesTangents(primitive, material);
    if (madeTangents) bytes += vertices * (TangentBytes + 2 * 12);  // and the sums it is made from
    const std::uint64_t vertex = UploadedVertexBytes + (madeTangents || !primitive.tangents.empty() ? TangentBytes : 0) +
                                 (primitive.colors0.empty() ? 0 : ColorBytes) + (primitive.texcoords1.empty() ? 0 : Uv2Bytes);
    bytes += 2 * vertices * vertex + indexBytes;
    budget.Take(bytes, where);
    if (material) {
      // A texture read both as colour (sRGB) and as data is made twice.
      auto add = [&](const std::optional<TextureRef>& ref, bool srgb) {
        if (ref && ref->texCoord <= 1) textures.emplace(ref->texture, srgb);
      };
      add(material->baseColorTexture, true);
      if (!material->unlit) {
        add(material->metallicRoughnessTexture, false);
        add(material->normalTexture, false);
        add(material->occlusionTexture, false);
        add(material->emissiveTexture, true);
      }
    }
  }
  for (auto [t, srgb] : textures) {
    if (t >= model.textures.size() || !model.textures[t].image || *model.textures[t].image >= model.images.size())
      continue;
    const Image& image = model.images[*model.textures[t].image];
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height * 4;
    // The engine's texture, and the driver's with a third more for mipmaps.
    budget.Take(pixels + pixels * 4 / 3, Indexed("textures", t));
  }
}

bool MakesTangents(const Primitive& primitive, const Material* material) {
  if (!material || !material->normalTexture || material->unlit || !primitive.tangents.empty()) return false;
  const std::uint32_t set = material->normalTexture->texCoord;
  return set <= 1 && !(set == 0 ? primitive.texcoords0 : primitive.texcoords1).empty();
}

}  // namespace Tervane::Gltf::Detail
