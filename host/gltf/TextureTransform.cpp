/*
 * Reads the texture transform of one texture reference into a UvTransform, after checking that the
 * root declares the extension. Each number is range-checked as a double before it is narrowed to
 * float, and a failure names the JSON path of the value at fault.
 */
#include "host/gltf/TextureTransform.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/gltf/Extensions.h"
#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

namespace {

float Finite(double v, const std::string& where) {
  // The negated test also catches NaN, which compares false with everything and would slip past a
  // plain "greater than".
  if (!(std::abs(v) <= 3.4e38)) Fail(where, std::to_string(v) + " is beyond the range of a 32-bit float");
  return float(v);
}

glm::vec2 Pair(const JsonObject& json, std::string_view key, glm::vec2 fallback) {
  auto array = json.Array(key);
  if (!array) return fallback;
  if (array->Size() != 2) Fail(array->Path(), "expected 2 numbers, found " + std::to_string(array->Size()));
  return {Finite(array->NumberAt(0), array->ElementPath(0)), Finite(array->NumberAt(1), array->ElementPath(1))};
}

}  // namespace

std::optional<UvTransform> ReadTextureTransform(const JsonObject& root, const JsonObject& info,
                                                std::uint32_t& texCoord) {
  if (!DeclaresExtension(root, TextureTransformExtension)) return std::nullopt;
  auto extensions = info.Object("extensions");
  auto json = extensions ? extensions->Object(TextureTransformExtension) : std::nullopt;
  if (!json) return std::nullopt;
  UvTransform t;
  t.offset = Pair(*json, "offset", t.offset);
  t.scale = Pair(*json, "scale", t.scale);
  t.rotation = Finite(json->Number("rotation").value_or(0.0), json->FieldPath("rotation"));
  // Without this field the caller's set stands. Clamping keeps 4294967296 from wrapping to 0, the
  // first set.
  if (auto set = json->Uint("texCoord")) texCoord = std::uint32_t(std::min<std::uint64_t>(*set, 0xFFFFFFFF));
  return t;
}

}  // namespace Tervane::Gltf::Detail
