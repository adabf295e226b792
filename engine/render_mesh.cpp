#include <atomic>
#include <string>

#include "platform/render.h"

namespace Tervane::Engine {

namespace {
std::uint64_t NextMeshId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}
}  // namespace

Mesh::Mesh() : _id(NextMeshId()) {}

Mesh::Mesh(MeshData data) : Mesh() { SetData(std::move(data)); }

void Mesh::SetData(MeshData data) {
  const std::size_t n = data.positions.size();
  if (!data.normals.empty() && data.normals.size() != n)
    FailContract("Mesh::SetData: " + std::to_string(data.normals.size()) + " normals for " + std::to_string(n) +
                 " positions");
  if (!data.uv.empty() && data.uv.size() != n)
    FailContract("Mesh::SetData: " + std::to_string(data.uv.size()) + " uv for " + std::to_string(n) + " positions");
  if (data.indices.size() % 3 != 0)
    FailContract("Mesh::SetData: " + std::to_string(data.indices.size()) + " indices is not whole triangles");
  for (std::size_t i = 0; i < data.indices.size(); ++i)
    if (data.indices[i] >= n)
      FailContract("Mesh::SetData: index " + std::to_string(data.indices[i]) + " at " + std::to_string(i) + " of " +
                   std::to_string(n) + " positions");
  _data = std::move(data);
  if (_data.positions.empty()) {
    _bounds = Bounds{};
  } else {
    glm::vec3 lo = _data.positions[0], hi = lo;
    for (auto& p : _data.positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    _bounds = Bounds::FromMinMax(lo, hi);
  }
  ++_revision;
}

Bounds MeshRenderer::WorldBounds() const {
  const Transform& t = GetTransform();
  auto filter = GameObject().GetComponent<MeshFilter>();
  if (!filter || !filter->mesh || filter->mesh->Positions().empty()) return Bounds{t.Position(), glm::vec3(0.0f)};
  const Bounds& local = filter->mesh->LocalBounds();
  glm::mat4 m = t.LocalToWorld();
  Bounds out;
  for (int i = 0; i < 8; ++i) {
    glm::vec3 sign((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    glm::vec3 corner = glm::vec3(m * glm::vec4(local.center + local.extents * sign, 1.0f));
    if (i == 0)
      out = Bounds{corner, glm::vec3(0.0f)};
    else
      out.Encapsulate(corner);
  }
  return out;
}

namespace Primitives {

Ref<Object> CreateQuad() {
  auto quad = Object::Create("Quad");
  MeshData data;
  data.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
  data.normals.assign(4, glm::vec3(0.0f, 0.0f, -1.0f));
  data.uv = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
  // Counter-clockwise seen from -z, where +x is on the right.
  data.indices = {0, 1, 3, 0, 3, 2};
  auto mesh = std::make_shared<Mesh>(std::move(data));
  mesh->name = "Quad";
  quad->AddComponent<MeshFilter>()->mesh = std::move(mesh);
  auto renderer = quad->AddComponent<MeshRenderer>();
  renderer->sharedMaterial = std::make_shared<Material>(Shader::Find(Shader::MeshLit));
  renderer->sharedMaterial->name = "Default";
  auto collider = quad->AddComponent<BoxCollider>();
  collider->size = {1.0f, 1.0f, 0.0f};
  return quad;
}

}  // namespace Primitives

}  // namespace Tervane::Engine
