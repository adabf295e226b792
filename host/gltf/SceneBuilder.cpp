#include "host/gltf/SceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gltf/EngineFrame.h"
#include "host/gltf/SceneCost.h"

namespace Tervane::Gltf {

// The file is right-handed and the engine left-handed (both +y up, fronts along +z): mirroring
// x converts one into the other.
namespace {

glm::vec3 Mirror(const glm::vec3& v) { return {-v.x, v.y, v.z}; }
glm::quat Mirror(const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); }

// Per-vertex normals from the faces that share the vertex, for primitives given without any.
// In a left-handed frame the same corners give the normal as (c - a) x (b - a): exactly the
// mirror of the right-handed (b - a) x (c - a) of the unmirrored corners.
template <class Index>
std::vector<glm::vec3> FaceNormals(std::span<const glm::vec3> positions, std::span<const Index> indices,
                                   bool leftHanded) {
  std::vector<glm::vec3> normals(positions.size(), glm::vec3(0.0f));
  for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
    const glm::vec3& a = positions[indices[k]];
    const glm::vec3 ab = positions[indices[k + 1]] - a, ac = positions[indices[k + 2]] - a;
    glm::vec3 n = leftHanded ? glm::cross(ac, ab) : glm::cross(ab, ac);
    for (int c = 0; c < 3; ++c) normals[indices[k + c]] += n;
  }
  for (auto& n : normals) {
    float length = glm::length(n);
    n = length > 1e-12f ? n / length : glm::vec3(0.0f, 1.0f, 0.0f);
  }
  return normals;
}

std::vector<glm::vec3> FaceNormals(const Primitive& p, bool leftHanded) {
  return p.indices16.empty() ? FaceNormals(p.positions.Span(), p.indices.Span(), leftHanded)
                             : FaceNormals(p.positions.Span(), p.indices16.Span(), leftHanded);
}

// Tangents for a normal map when the file gives none, in the MikkTSpace convention that glTF
// names: per vertex, the tangent along +u from the faces that share it, made perpendicular to
// the normal, and in w the sign that makes cross(normal, tangent) × w run along the file's +v.
// The engine's v runs the other way (v = 1 - the file's v), hence the turned bitangent.
template <class Index>
std::vector<glm::vec4> GenerateTangents(std::span<const glm::vec3> positions, std::span<const glm::vec3> normals,
                                        std::span<const glm::vec2> uv, std::span<const Index> indices) {
  std::vector<glm::vec3> tangent(positions.size(), glm::vec3(0.0f)), bitangent(positions.size(), glm::vec3(0.0f));
  for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
    const Index a = indices[k], b = indices[k + 1], c = indices[k + 2];
    const glm::vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
    const glm::vec2 d1 = uv[b] - uv[a], d2 = uv[c] - uv[a];
    const float det = d1.x * d2.y - d2.x * d1.y;
    if (!(std::abs(det) > 1e-20f)) continue;
    const float r = 1.0f / det;
    const glm::vec3 t = (e1 * d2.y - e2 * d1.y) * r;
    const glm::vec3 fileV = -(e2 * d1.x - e1 * d2.x) * r;
    for (Index i : {a, b, c}) {
      tangent[i] += t;
      bitangent[i] += fileV;
    }
  }
  std::vector<glm::vec4> out(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const glm::vec3 n = normals[i];
    glm::vec3 t = tangent[i] - n * glm::dot(n, tangent[i]);
    float length = glm::length(t);
    if (!(length > 1e-12f)) {
      // No uv gradient here: any direction across the normal will do.
      t = std::abs(n.x) < 0.9f ? glm::cross(n, glm::vec3(1, 0, 0)) : glm::cross(n, glm::vec3(0, 1, 0));
      length = glm::length(t);
      if (!(length > 1e-12f)) t = glm::vec3(1, 0, 0), length = 1.0f;
    }
    t /= length;
    out[i] = glm::vec4(t, glm::dot(glm::cross(n, t), bitangent[i]) < 0.0f ? -1.0f : 1.0f);
  }
  return out;
}

// KHR_texture_transform's matrix, carried into the engine's uv frame (v = 1 - the file's v).
glm::mat3 EngineUvTransform(const UvTransform& t) {
  const float c = std::cos(t.rotation), s = std::sin(t.rotation);
  // Columns: translation · rotation · scale, as the extension defines it in the file's frame.
  const glm::mat3 file(glm::vec3(c * t.scale.x, -s * t.scale.x, 0), glm::vec3(s * t.scale.y, c * t.scale.y, 0),
                       glm::vec3(t.offset.x, t.offset.y, 1));
  const glm::mat3 flip(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 1, 1));  // its own inverse
  return flip * file * flip;
}

}  // namespace

Engine::Result<bool> InstantiateMainScene(const Model& model, Engine::Transform& parent) {
  Detail::SceneBuilder builder(model);
  auto plan = builder.Prepare();
  if (!plan) return plan.Error();
  SceneInstantiation(PreparedScene(std::move(plan.Value())), parent).Step(std::chrono::steady_clock::time_point::max());
  return true;
}

Engine::Result<bool> InstantiateMainScene(Model&& model, Engine::Transform& parent) {
  auto prepared = PrepareMainScene(std::move(model));
  if (!prepared) return prepared.Error();
  SceneInstantiation(std::move(prepared.Value()), parent).Step(std::chrono::steady_clock::time_point::max());
  return true;
}

Engine::Result<PreparedScene> PrepareMainScene(Model&& model, std::stop_token stop) {
  Detail::SceneBuilder builder(model, true);
  auto plan = builder.Prepare(std::move(stop));
  if (!plan) return plan.Error();
  return PreparedScene(std::move(plan.Value()));
}

PreparedScene::PreparedScene(std::unique_ptr<Detail::ScenePlan> plan) : _plan(std::move(plan)) {}
PreparedScene::PreparedScene(PreparedScene&&) noexcept = default;
PreparedScene& PreparedScene::operator=(PreparedScene&&) noexcept = default;
PreparedScene::~PreparedScene() = default;
std::size_t PreparedScene::ObjectCount() const { return _plan ? _plan->objects.size() : 0; }

SceneInstantiation::SceneInstantiation(PreparedScene scene, Engine::Transform& parent)
    : _scene(std::move(scene)), _parent(parent.Owner().Self()) {
  _made.reserve(_scene.ObjectCount());
}

SceneInstantiation::~SceneInstantiation() = default;

bool SceneInstantiation::Done() const { return !_parent || _made.size() >= _scene.ObjectCount(); }

bool SceneInstantiation::Step(std::chrono::steady_clock::time_point deadline) {
  using namespace Tervane::Engine;
  // Reading the clock costs about as much as making a small object: look every few objects.
  constexpr std::size_t ClockEvery = 16;
  for (std::size_t n = 0; !Done(); ++n) {
    if (n > 0 && n % ClockEvery == 0 && std::chrono::steady_clock::now() >= deadline) break;
    Detail::PlannedObject& planned = _scene._plan->objects[_made.size()];
    const Ref<Object>& under = planned.parent == Detail::PlannedObject::NoParent ? _parent : _made[planned.parent];
    if (!under) {  // destroyed meanwhile: nothing more goes under it
      _made.emplace_back();
      continue;
    }
    auto object = Object::Create(std::move(planned.name), under);
    Transform& t = object->GetTransform();
    t.SetLocalPosition(planned.position);
    t.SetLocalRotation(planned.rotation);
    t.SetLocalScale(planned.scale);
    if (planned.mesh) {
      object->AddComponent<MeshFilter>()->mesh = std::move(planned.mesh);
      object->AddComponent<MeshRenderer>()->sharedMaterial = std::move(planned.material);
    }
    _made.push_back(std::move(object));
  }
  if (Done()) {
    // The render data now belongs to the objects; the plan's copy of the list goes.
    _made = {};
    _made.shrink_to_fit();
    _scene = PreparedScene(std::make_unique<Detail::ScenePlan>());
    return true;
  }
  return false;
}

}  // namespace Tervane::Gltf

namespace Tervane::Gltf::Detail {

using namespace Tervane::Engine;

Result<std::unique_ptr<ScenePlan>> SceneBuilder::Prepare(std::stop_token stop) {
  const Scene* scene = _model.MainScene();
  if (!scene) return Failure{"scene", "the file has no scene to instantiate"};
  _standard = Shader::Find(Shader::MeshStandard);
  if (!_standard) return Failure{"scene", "the engine has no Mesh/Standard shader"};

  // Depth first with an explicit stack: a long chain of nodes must not exhaust the call stack.
  auto plan = std::make_unique<ScenePlan>();
  std::vector<std::pair<std::size_t, std::size_t>> pending;  // node, its parent's plan entry
  for (auto it = scene->nodes.rbegin(); it != scene->nodes.rend(); ++it) pending.emplace_back(*it, PlannedObject::NoParent);
  while (!pending.empty()) {
    if (stop.stop_requested()) return Failure{"scene", "cancelled"};
    auto [index, under] = pending.back();
    pending.pop_back();
    PlanNode(index, under, *plan, pending);
  }
  return plan;
}

void SceneBuilder::PlanNode(std::size_t index, std::size_t parent, ScenePlan& plan,
                            std::vector<std::pair<std::size_t, std::size_t>>& pending) {
  if (index >= _model.nodes.size()) return;
  const Node& node = _model.nodes[index];
  const std::size_t self = plan.objects.size();
  PlannedObject& object = plan.objects.emplace_back();
  object.parent = parent;
  object.name = node.name.empty() ? "Node " + std::to_string(index) : node.name;
  const bool fileFrame = _model.frame == Frame::File;
  object.position = fileFrame ? Mirror(node.translation) : node.translation;
  object.rotation = fileFrame ? Mirror(node.rotation) : node.rotation;
  object.scale = node.scale;

  if (node.mesh && *node.mesh < _model.meshes.size()) {
    const Mesh& mesh = _model.meshes[*node.mesh];
    std::vector<std::size_t> drawn;
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
      if (mesh.primitives[p].topology == Topology::Triangles) drawn.push_back(p);
    // An object holds one mesh: a single primitive goes on the node, several on children.
    if (drawn.size() == 1) {
      PlanPrimitive(plan, self, *node.mesh, drawn[0]);
    } else {
      for (std::size_t k = 0; k < drawn.size(); ++k) {
        PlannedObject& child = plan.objects.emplace_back();
        child.parent = self;
        child.name = "Primitive " + std::to_string(k);
        PlanPrimitive(plan, plan.objects.size() - 1, *node.mesh, drawn[k]);
      }
    }
  }
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) pending.emplace_back(*it, self);
}

void SceneBuilder::PlanPrimitive(ScenePlan& plan, std::size_t object, std::size_t mesh, std::size_t primitive) {
  plan.objects[object].mesh = MeshOf(mesh, primitive);
  plan.objects[object].material = MaterialOf(_model.meshes[mesh].primitives[primitive]);
}

std::shared_ptr<Engine::Mesh> SceneBuilder::MeshOf(std::size_t meshIndex, std::size_t primitiveIndex) {
  auto& cached = _meshes[{meshIndex, primitiveIndex}];
  if (cached) return cached;
  const Gltf::Mesh& source = _model.meshes[meshIndex];
  const Primitive& p = source.primitives[primitiveIndex];
  const Gltf::Material* material = p.material && *p.material < _model.materials.size() ? &_model.materials[*p.material] : nullptr;
  // The coordinates the normal map reads, which generated tangents follow.
  const std::uint32_t normalSet = material && material->normalTexture ? material->normalTexture->texCoord : 0;
  const bool needTangents = Detail::MakesTangents(p, material);

  // Taken from a consumed model (converted where it lies, unless the load made it in the
  // engine's frame already); else sized first and filled by index. Either way loops the compiler
  // turns into vector code. A primitive is built once (the mesh is cached), so nothing reads its
  // data after it was taken.
  const bool fileFrame = _model.frame == Frame::File;
  MeshData data;
  std::vector<glm::vec3> faceNormals;
  if (p.normals.empty()) faceNormals = FaceNormals(p, !fileFrame);
  if (_consumed) {
    Primitive& owned = _consumed->meshes[meshIndex].primitives[primitiveIndex];
    // Views into the model's file (an in-place load) are taken as they are: they hold the
    // engine's frame already.
    data.positions = std::move(owned.positions);
    if (p.normals.empty()) data.normals = std::move(faceNormals);
    else data.normals = std::move(owned.normals);
    data.uv = std::move(owned.texcoords0);
    data.uv2 = std::move(owned.texcoords1);
    data.tangents = std::move(owned.tangents);
    data.colors = std::move(owned.colors0);
    data.indices = std::move(owned.indices);
    data.indices16 = std::move(owned.indices16);
    if (fileFrame) {
      Detail::MirrorXInPlace(data.positions.Edit());
      Detail::MirrorXInPlace(data.normals.Edit());
      Detail::FlipVInPlace(data.uv.Edit());
      Detail::FlipVInPlace(data.uv2.Edit());
      for (glm::vec4& t : data.tangents.Edit()) t = {-t.x, t.y, t.z, -t.w};
    }
  } else if (!fileFrame) {
    data.positions = p.positions;
    if (p.normals.empty()) data.normals = std::move(faceNormals);
    else data.normals = p.normals;
    data.uv = p.texcoords0;
    data.uv2 = p.texcoords1;
    data.tangents = p.tangents;
    data.colors = p.colors0;
    data.indices = p.indices;
    data.indices16 = p.indices16;
  } else {
    std::vector<glm::vec3>& positions = data.positions.Edit();
    positions.resize(p.positions.size());
    for (std::size_t i = 0; i < p.positions.size(); ++i) positions[i] = Mirror(p.positions[i]);
    const std::span<const glm::vec3> from = p.normals.empty() ? std::span<const glm::vec3>(faceNormals) : p.normals.Span();
    std::vector<glm::vec3>& normals = data.normals.Edit();
    normals.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) normals[i] = Mirror(from[i]);
    std::vector<glm::vec2>& uv = data.uv.Edit();
    uv.resize(p.texcoords0.size());
    for (std::size_t i = 0; i < p.texcoords0.size(); ++i)
      uv[i] = {p.texcoords0[i].x, 1.0f - p.texcoords0[i].y};  // the engine's v runs up
    std::vector<glm::vec2>& uv2 = data.uv2.Edit();
    uv2.resize(p.texcoords1.size());
    for (std::size_t i = 0; i < p.texcoords1.size(); ++i) uv2[i] = {p.texcoords1[i].x, 1.0f - p.texcoords1[i].y};
    std::vector<glm::vec4>& tangents = data.tangents.Edit();
    tangents.resize(p.tangents.size());
    for (std::size_t i = 0; i < p.tangents.size(); ++i)
      tangents[i] = {-p.tangents[i].x, p.tangents[i].y, p.tangents[i].z, -p.tangents[i].w};
    data.colors = p.colors0;
    data.indices = p.indices;
    data.indices16 = p.indices16;
  }
  if (needTangents) {
    const std::span<const glm::vec2> uv = normalSet == 0 ? data.uv.Span() : data.uv2.Span();
    data.tangents = data.indices16.empty()
                        ? GenerateTangents(data.positions.Span(), data.normals.Span(), uv, data.indices.Span())
                        : GenerateTangents(data.positions.Span(), data.normals.Span(), uv, data.indices16.Span());
  }
  // Both count a face's front counter-clockwise: the mirrored corners, read in the left-handed
  // frame, keep the order that makes the same side the front, so the indices stay as they are.
  // A double-sided material draws the back faces itself (Mesh/Standard), so nothing is copied.
  if (_consumed) {
    // The model is as the importer made it: every index is below the vertex count, and min and
    // max are the positions' box, in the engine's frame or mirrored into it.
    cached = std::make_shared<Engine::Mesh>();
    const Bounds box = fileFrame ? Bounds::FromMinMax({-p.max.x, p.min.y, p.min.z}, {-p.min.x, p.max.y, p.max.z})
                                 : Bounds::FromMinMax(p.min, p.max);
    cached->SetPreparedData(std::move(data), box);
  } else {
    cached = std::make_shared<Engine::Mesh>(std::move(data));
  }
  cached->name = source.name;
  return cached;
}

std::shared_ptr<Engine::Material> SceneBuilder::MaterialOf(const Primitive& primitive) {
  if (!primitive.material || *primitive.material >= _model.materials.size()) {
    // glTF's default material: white, fully metallic and rough.
    if (!_defaultMaterial) {
      _defaultMaterial = std::make_shared<Engine::Material>(_standard);
      _defaultMaterial->name = "Default";
    }
    return _defaultMaterial;
  }
  auto& cached = _materials[*primitive.material];
  if (cached) return cached;
  const Gltf::Material& source = _model.materials[*primitive.material];
  cached = std::make_shared<Engine::Material>(_standard);
  cached->name = source.name;
  StandardSurface& s = cached->standard;
  s.baseColor = source.baseColorFactor;
  s.metallic = source.metallicFactor;
  s.roughness = source.roughnessFactor;
  s.normalScale = source.normalScale;
  s.occlusionStrength = source.occlusionStrength;
  s.emissive = source.emissiveFactor * source.emissiveStrength;
  s.alphaMode = source.alphaMode == Gltf::AlphaMode::Mask    ? Engine::AlphaMode::Mask
                : source.alphaMode == Gltf::AlphaMode::Blend ? Engine::AlphaMode::Blend
                                                             : Engine::AlphaMode::Opaque;
  s.alphaCutoff = source.alphaCutoff;
  s.doubleSided = source.doubleSided;
  s.unlit = source.unlit;
  using Space = Texture2D::ColorSpace;
  s.baseColorTexture = SlotOf(source.baseColorTexture, Space::Srgb);
  if (!s.unlit) {
    s.metallicRoughnessTexture = SlotOf(source.metallicRoughnessTexture, Space::Linear);
    s.normalTexture = SlotOf(source.normalTexture, Space::Linear);
    s.occlusionTexture = SlotOf(source.occlusionTexture, Space::Linear);
    s.emissiveTexture = SlotOf(source.emissiveTexture, Space::Srgb);
  }
  // The plain fields, for code that reads a material without knowing the surface model.
  cached->mainTexture = s.baseColorTexture.texture;
  cached->color = Color{s.baseColor.r, s.baseColor.g, s.baseColor.b, s.baseColor.a};
  return cached;
}

TextureSlot SceneBuilder::SlotOf(const std::optional<TextureRef>& ref, Texture2D::ColorSpace space) {
  TextureSlot slot;
  // Only the first two coordinate sets are kept: a texture reading another one is left out.
  if (!ref || ref->texCoord > 1) return slot;
  slot.texture = TextureOf(ref->texture, space);
  slot.uvSet = int(ref->texCoord);
  if (ref->transform) slot.uvTransform = EngineUvTransform(*ref->transform);
  return slot;
}

std::shared_ptr<Texture2D> SceneBuilder::TextureOf(std::size_t index, Texture2D::ColorSpace space) {
  if (index >= _model.textures.size()) return nullptr;
  const auto key = std::make_pair(index, space == Texture2D::ColorSpace::Srgb);
  if (auto found = _textures.find(key); found != _textures.end()) return found->second;
  std::shared_ptr<Texture2D> texture;
  const Gltf::Texture& source = _model.textures[index];
  if (source.image && *source.image < _model.images.size()) {
    const Image& image = _model.images[*source.image];
    const std::size_t w = image.width, h = image.height, row = w * 4;
    // An image of a format the importer does not decode loads empty: the surface shows its colour.
    if (w > 0 && h > 0 && image.pixels.size() == row * h && w <= Texture2D::MaxSide && h <= Texture2D::MaxSide) {
      const Filter min = source.sampler.minFilter;
      bool mipmaps = min != Filter::Nearest && min != Filter::Linear;
      texture = std::make_shared<Texture2D>(static_cast<int>(w), static_cast<int>(h), Texture2D::Unfilled{}, mipmaps);
      texture->name = source.name.empty() ? image.name : source.name;
      texture->colorSpace = space;
      // One mode for both axes: the first axis's, unless only the second repeats.
      const Wrap wrap = source.sampler.wrapS == source.sampler.wrapT ? source.sampler.wrapS : Wrap::Repeat;
      texture->wrapMode = wrap == Wrap::ClampToEdge     ? TextureWrap::Clamp
                          : wrap == Wrap::MirroredRepeat ? TextureWrap::Mirror
                                                         : TextureWrap::Repeat;
      texture->filterMode = source.sampler.magFilter == Filter::Nearest ? TextureFilter::Point : TextureFilter::Bilinear;
      // The image's rows run top to bottom, the texture's bottom to top.
      std::span<Color32> out = texture->WritablePixels();
      auto* rgba = reinterpret_cast<std::uint8_t*>(out.data());
      for (std::size_t y = 0; y < h; ++y)
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row), row, rgba + y * row);
      texture->Apply();
    }
  }
  _textures.emplace(key, texture);
  return texture;
}

}  // namespace Tervane::Gltf::Detail
