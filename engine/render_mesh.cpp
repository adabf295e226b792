/*
 * Checks vertex and index arrays before a mesh takes them over, keeps a local box and a revision
 * count in step with the data, and carries that box into world space for a renderer. Both setters
 * compare the counts first and store the data last, so the stored arrays, box and revision change
 * together. SetData also checks the indices and computes the box in each build, while
 * SetPreparedData does so only without NDEBUG. The quad builder reaches the same checks through
 * the Mesh constructor.
 */
#include <atomic>
#include <string>

#include "platform/render.h"

namespace Tervane::Engine {

namespace {
// The atomic increment gives meshes built on different threads different ids, starting at 1.
std::uint64_t NextMeshId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}
}  // namespace

Mesh::Mesh() : _id(NextMeshId()) {}

// The default constructor runs first, so the id is already set when SetData checks the arrays.
Mesh::Mesh(MeshData data) : Mesh() { SetData(std::move(data)); }

namespace {

// The position count n is the reference. An optional array is either empty or exactly n long: with
// 4 positions, 0 or 4 tangents pass and 3 fail.
void CheckCounts(const char* caller, const MeshData& data) {
  const std::size_t n = data.positions.size();
  if (!data.normals.empty() && data.normals.size() != n)
    FailContract(std::string(caller) + ": " + std::to_string(data.normals.size()) + " normals for " +
                 std::to_string(n) + " positions");
  if (!data.uv.empty() && data.uv.size() != n)
    FailContract(std::string(caller) + ": " + std::to_string(data.uv.size()) + " uv for " + std::to_string(n) +
                 " positions");
  auto check = [&](std::size_t count, const char* what) {
    if (count != 0 && count != n)
      FailContract(std::string(caller) + ": " + std::to_string(count) + " " + what + " for " + std::to_string(n) +
                   " positions");
  };
  check(data.uv2.size(), "uv2");
  check(data.tangents.size(), "tangents");
  check(data.colors.size(), "colors");
  if (!data.indices.empty() && !data.indices16.empty())
    FailContract(std::string(caller) + ": both " + std::to_string(data.indices.size()) + " 32-bit and " +
                 std::to_string(data.indices16.size()) + " 16-bit indices");
  // With at most one index array filled, the sum is the length of the one in use. 0 and 6 pass, 7
  // leaves a partial triangle.
  const std::size_t count = data.indices.size() + data.indices16.size();
  if (count % 3 != 0)
    FailContract(std::string(caller) + ": " + std::to_string(count) + " indices is not whole triangles");
}

template <class Index>
void CheckIndices(const char* caller, const MeshArray<Index>& indices, std::size_t n) {
  for (std::size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= n)
      FailContract(std::string(caller) + ": index " + std::to_string(indices[i]) + " at " + std::to_string(i) +
                   " of " + std::to_string(n) + " positions");
}

void CheckIndices(const char* caller, const MeshData& data) {
  CheckIndices(caller, data.indices, data.positions.size());
  CheckIndices(caller, data.indices16, data.positions.size());
}

// Starting from the first position keeps the origin out of the box unless the mesh reaches it. The
// empty case has to return before positions[0] is read.
Bounds BoundsOf(const MeshArray<glm::vec3>& positions) {
  if (positions.empty()) return Bounds{};
  glm::vec3 lo = positions[0], hi = lo;
  for (auto& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Bounds::FromMinMax(lo, hi);
}

}  // namespace

void Mesh::SetData(MeshData data) {
  CheckCounts("Mesh::SetData", data);
  CheckIndices("Mesh::SetData", data);
  _data = std::move(data);
  // The box is read from _data because the parameter has just been moved from.
  _bounds = BoundsOf(_data.positions);
  ++_revision;
}

// For callers that already know the box. With NDEBUG defined, neither the indices nor the box are
// compared with the positions, so the caller must supply matching ones.
void Mesh::SetPreparedData(MeshData data, const Bounds& bounds) {
  CheckCounts("Mesh::SetPreparedData", data);
#ifndef NDEBUG
  CheckIndices("Mesh::SetPreparedData", data);
  const Bounds found = BoundsOf(data.positions);
  if (!(found == bounds))
    FailContract("Mesh::SetPreparedData: the bounds given are not the box around the positions");
#endif
  _data = std::move(data);
  _bounds = _data.positions.empty() ? Bounds{} : bounds;
  ++_revision;
}

Bounds MeshRenderer::WorldBounds() const {
  const Transform& t = GetTransform();
  auto filter = GameObject().GetComponent<MeshFilter>();
  // With nothing to measure, the result is a box of zero size at the object's position.
  if (!filter || !filter->mesh || filter->mesh->Positions().empty()) return Bounds{t.Position(), glm::vec3(0.0f)};
  const Bounds& local = filter->mesh->LocalBounds();
  glm::mat4 m = t.LocalToWorld();
  Bounds out;
  // A rotation can make any corner the outermost, so all eight are transformed. Bits 0, 1 and 2 of
  // i pick the signs of x, y and z: i = 5 gives (+1, -1, +1). The first corner replaces the
  // default box, which would otherwise be included in the result.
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
  // Bottom left, bottom right, top left, top right: the uv list and the indices below depend on
  // this order.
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
