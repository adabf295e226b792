#include "host/gltf/TextureTransform.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/gltf/Extensions.h"
#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

namespace {

// uv' = translation · rotation · scale · uv, as 2 × 3 rows.
struct UvTransform {
  std::string where;
  double m[2][3] = {{1, 0, 0}, {0, 1, 0}};
};

glm::dvec2 Pair(const JsonObject& json, std::string_view key, glm::dvec2 fallback) {
  auto array = json.Array(key);
  if (!array) return fallback;
  if (array->Size() != 2) Fail(array->Path(), "expected 2 numbers, found " + std::to_string(array->Size()));
  return {array->NumberAt(0), array->NumberAt(1)};
}

UvTransform ReadTransform(const JsonObject& json) {
  const glm::dvec2 offset = Pair(json, "offset", {0.0, 0.0});
  const glm::dvec2 scale = Pair(json, "scale", {1.0, 1.0});
  const double rotation = json.Number("rotation").value_or(0.0);
  UvTransform t;
  t.where = json.Path();
  const double c = std::cos(rotation), s = std::sin(rotation);
  t.m[0][0] = c * scale.x;
  t.m[0][1] = s * scale.y;
  t.m[0][2] = offset.x;
  t.m[1][0] = -s * scale.x;
  t.m[1][1] = c * scale.y;
  t.m[1][2] = offset.y;
  return t;
}

}  // namespace

void ApplyTextureTransforms(const JsonObject& root, Model& model) {
  if (!DeclaresExtension(root, TextureTransformExtension)) return;
  auto materials = root.Array("materials");
  if (!materials) return;
  std::vector<std::optional<UvTransform>> transforms(model.materials.size());
  for (std::size_t i = 0; i < materials->Size() && i < model.materials.size(); ++i) {
    Material& material = model.materials[i];
    if (!material.baseColorTexture) continue;
    auto pbr = materials->ObjectAt(i).Object("pbrMetallicRoughness");
    auto info = pbr ? pbr->Object("baseColorTexture") : std::nullopt;
    auto extensions = info ? info->Object("extensions") : std::nullopt;
    auto json = extensions ? extensions->Object(TextureTransformExtension) : std::nullopt;
    if (!json) continue;
    if (auto texCoord = json->Uint("texCoord"))
      material.baseColorTexture->texCoord = std::uint32_t(std::min<std::uint64_t>(*texCoord, 0xFFFFFFFF));
    if (material.baseColorTexture->texCoord == 0) transforms[i] = ReadTransform(*json);
  }
  for (Mesh& mesh : model.meshes)
    for (Primitive& primitive : mesh.primitives) {
      if (!primitive.material || *primitive.material >= transforms.size()) continue;
      const auto& t = transforms[*primitive.material];
      if (!t) continue;
      for (glm::vec2& uv : primitive.texcoords0) {
        const double u = t->m[0][0] * uv.x + t->m[0][1] * uv.y + t->m[0][2];
        const double v = t->m[1][0] * uv.x + t->m[1][1] * uv.y + t->m[1][2];
        if (!(std::abs(u) <= 3.4e38 && std::abs(v) <= 3.4e38))
          Fail(t->where, "takes the texture coordinate (" + std::to_string(uv.x) + ", " + std::to_string(uv.y) +
                             ") beyond the range of a 32-bit float");
        uv = glm::vec2(float(u), float(v));
      }
    }
}

}  // namespace Tervane::Gltf::Detail
