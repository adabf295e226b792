/*
 * Collects materials, meshes and nodes, then serialises them in one pass into a GLB byte vector.
 * The adding methods return indices that later calls refer to, so a material has to be added
 * before the mesh that uses it, and a mesh before its node. Bad values are rejected as they are
 * added, but the shape of the node graph is judged only when the bytes are requested. At that
 * point mesh data goes into a binary layout first, because the JSON needs the accessor numbers and
 * buffer size that come out of it.
 */
#include "tools/modelgen/GlbWriter.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <stdexcept>

#include "tools/modelgen/JsonText.h"

namespace Tervane::ModelGen {

namespace {

// PutU32 writes the low byte first, so 0x46546C67 lands in the output as 67 6C 54 46, which reads
// "glTF".
constexpr std::uint32_t GlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t JsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t BinChunk = 0x004E4942;   // "BIN\0"
// The numeric codes glTF takes over from OpenGL: the two buffers are a view's target, the three
// types an accessor's componentType.
constexpr std::uint32_t ArrayBuffer = 34962;
constexpr std::uint32_t ElementArrayBuffer = 34963;
constexpr std::uint32_t Float = 5126;
constexpr std::uint32_t UnsignedShort = 5123;
constexpr std::uint32_t UnsignedInt = 5125;
// 0xFFFF is the primitive-restart value of 16-bit indices: a larger mesh takes 32-bit ones.
constexpr std::size_t MaxShortIndexedVertices = 0xFFFF;

std::string Where(const std::string& what, std::size_t index) { return what + "[" + std::to_string(index) + "]"; }

// Shifting, rather than copying memory, makes the output little-endian whatever the host's byte
// order.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& out, float v) { PutU32(out, std::bit_cast<std::uint32_t>(v)); }

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Adds 0 to 3 bytes: a size of 6 becomes 8, and a size of 8 stays as it is.
void Pad(std::vector<std::uint8_t>& out, std::uint8_t fill) {
  while (out.size() % 4) out.push_back(fill);
}

// The BIN chunk's buffer with its views and accessors, written into the JSON at the end.
class BinaryLayout {
 public:
  // With bounds set, values must not be empty, since the minimum and maximum start from front();
  // CheckPrimitive has already refused a primitive without positions.
  std::size_t Vec3(const std::vector<glm::vec3>& values, bool bounds) {
    std::size_t offset = Begin();
    for (const auto& v : values) {
      PutF32(_bin, v.x);
      PutF32(_bin, v.y);
      PutF32(_bin, v.z);
    }
    JsonText accessor;
    accessor.BeginObject();
    // The view has to be made after the loop above: its length is whatever was appended since
    // offset.
    Common(accessor, View(offset, ArrayBuffer), Float, values.size(), "VEC3");
    if (bounds) {
      glm::vec3 lo = values.front(), hi = values.front();
      for (const auto& v : values) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
      }
      accessor.Key("min").BeginArray().Number(lo.x).Number(lo.y).Number(lo.z).EndArray();
      accessor.Key("max").BeginArray().Number(hi.x).Number(hi.y).Number(hi.z).EndArray();
    }
    return Finish(accessor);
  }

  std::size_t Vec2(const std::vector<glm::vec2>& values) {
    std::size_t offset = Begin();
    for (const auto& v : values) {
      PutF32(_bin, v.x);
      PutF32(_bin, v.y);
    }
    JsonText accessor;
    accessor.BeginObject();
    Common(accessor, View(offset, ArrayBuffer), Float, values.size(), "VEC2");
    return Finish(accessor);
  }

  std::size_t Indices(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    std::size_t offset = Begin();
    // Narrowing loses nothing, because CheckPrimitive keeps every index below the vertex count.
    // With 65535 vertices the highest index is 65534, one short of the restart value; one more
    // vertex switches the whole list to 32 bits.
    bool shorts = vertexCount <= MaxShortIndexedVertices;
    for (std::uint32_t i : indices) {
      if (shorts)
        PutU16(_bin, static_cast<std::uint16_t>(i));
      else
        PutU32(_bin, i);
    }
    JsonText accessor;
    accessor.BeginObject();
    Common(accessor, View(offset, ElementArrayBuffer), shorts ? UnsignedShort : UnsignedInt, indices.size(), "SCALAR");
    return Finish(accessor);
  }

  const std::vector<std::string>& Accessors() const { return _accessors; }
  const std::vector<std::string>& Views() const { return _views; }
  // The buffer, padded to a multiple of 4 with zeros.
  std::vector<std::uint8_t> Buffer() const {
    std::vector<std::uint8_t> out = _bin;
    Pad(out, 0);
    return out;
  }

 private:
  // Aligns the start of the next block. Three 16-bit indices take 6 bytes, so the block after them
  // starts at 8; the 2 filler bytes belong to no view, as the earlier view was measured before
  // they were added.
  std::size_t Begin() {
    Pad(_bin, 0);
    return _bin.size();
  }

  // Covers the bytes from offset to the current end of the buffer, so nothing else may be appended
  // between a block's data and this call.
  std::size_t View(std::size_t offset, std::uint32_t target) {
    JsonText view;
    view.BeginObject().Key("buffer").Integer(0).Key("byteOffset").Integer(offset);
    view.Key("byteLength").Integer(_bin.size() - offset).Key("target").Integer(target).EndObject();
    _views.push_back(view.Text());
    return _views.size() - 1;
  }

  static void Common(JsonText& accessor, std::size_t view, std::uint32_t componentType, std::size_t count,
                     const char* type) {
    accessor.Key("bufferView").Integer(view).Key("componentType").Integer(componentType);
    accessor.Key("count").Integer(count).Key("type").String(type);
  }

  // Closes the object its caller opened and returns the accessor's index, the number a primitive's
  // attributes and indices refer to.
  std::size_t Finish(JsonText& accessor) {
    accessor.EndObject();
    _accessors.push_back(accessor.Text());
    return _accessors.size() - 1;
  }

  std::vector<std::uint8_t> _bin;
  std::vector<std::string> _views;
  std::vector<std::string> _accessors;
};

// Throws on the first rule broken. The later steps rely on these checks: Vec3 reads the first
// position, and Indices narrows values without looking at them.
void CheckPrimitive(const GlbWriter::Primitive& p, const std::string& where, std::size_t materials) {
  if (p.positions.empty()) throw std::logic_error("GlbWriter: " + where + " has no positions");
  if (p.normals.size() != p.positions.size())
    throw std::logic_error("GlbWriter: " + where + " has " + std::to_string(p.normals.size()) + " normals for " +
                           std::to_string(p.positions.size()) + " positions");
  if (!p.texcoords.empty() && p.texcoords.size() != p.positions.size())
    throw std::logic_error("GlbWriter: " + where + " has " + std::to_string(p.texcoords.size()) +
                           " texcoords for " + std::to_string(p.positions.size()) + " positions");
  // Zero is a multiple of 3, so the empty list needs its own test.
  if (p.indices.empty() || p.indices.size() % 3)
    throw std::logic_error("GlbWriter: " + where + " has " + std::to_string(p.indices.size()) +
                           " indices, not a positive multiple of 3");
  for (std::uint32_t i : p.indices)
    if (i >= p.positions.size())
      throw std::logic_error("GlbWriter: " + where + " has index " + std::to_string(i) + " for " +
                             std::to_string(p.positions.size()) + " positions");
  if (p.material >= materials)
    throw std::logic_error("GlbWriter: " + where + " uses material " + std::to_string(p.material) + " of " +
                           std::to_string(materials));
}

}  // namespace

// The name is the key. A known name returns its existing index only if all the values are exactly
// equal, with no tolerance, so callers sharing a material must compute its colour the same way.
std::size_t GlbWriter::AddMaterial(const std::string& name, glm::vec4 baseColor, float metallic, float roughness) {
  for (std::size_t i = 0; i < _materials.size(); ++i) {
    const Material& m = _materials[i];
    if (m.name != name) continue;
    if (m.baseColor != baseColor || m.metallic != metallic || m.roughness != roughness)
      throw std::logic_error("GlbWriter: material \"" + name + "\" added twice with different values");
    return i;
  }
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  for (float c : {baseColor.r, baseColor.g, baseColor.b, baseColor.a, metallic, roughness})
    if (!(c >= 0.0f && c <= 1.0f))
      throw std::logic_error("GlbWriter: material \"" + name + "\" has a factor outside 0..1: " + std::to_string(c));
  _materials.push_back({name, baseColor, metallic, roughness});
  return _materials.size() - 1;
}

// All primitives are checked before anything is stored, so a throw leaves the mesh list unchanged.
std::size_t GlbWriter::AddMesh(std::string name, std::vector<Primitive> primitives) {
  if (primitives.empty()) throw std::logic_error("GlbWriter: mesh \"" + name + "\" has no primitive");
  for (std::size_t p = 0; p < primitives.size(); ++p)
    CheckPrimitive(primitives[p], Where("mesh \"" + name + "\" primitives", p), _materials.size());
  _meshes.push_back({std::move(name), std::move(primitives)});
  return _meshes.size() - 1;
}

// The mesh must already exist, but children listed in the node are not checked here; CheckTree
// does that, so they may name nodes added later.
std::size_t GlbWriter::AddNode(Node node) {
  if (node.mesh && *node.mesh >= _meshes.size())
    throw std::logic_error("GlbWriter: node \"" + node.name + "\" uses mesh " + std::to_string(*node.mesh) + " of " +
                           std::to_string(_meshes.size()));
  float length = glm::length(glm::vec4(node.rotation.x, node.rotation.y, node.rotation.z, node.rotation.w));
  if (std::abs(length - 1.0f) > 1e-5f)
    throw std::logic_error("GlbWriter: node \"" + node.name + "\" has a rotation of length " + std::to_string(length));
  _nodes.push_back(std::move(node));
  return _nodes.size() - 1;
}

// Refuses only unknown nodes and a node as its own child. A second parent or a longer loop goes
// unnoticed until CheckTree runs.
void GlbWriter::AddChild(std::size_t parent, std::size_t child) {
  if (parent >= _nodes.size() || child >= _nodes.size() || parent == child)
    throw std::logic_error("GlbWriter: cannot make node " + std::to_string(child) + " a child of node " +
                           std::to_string(parent) + " (" + std::to_string(_nodes.size()) + " nodes)");
  _nodes[parent].children.push_back(child);
}

// A later call replaces the earlier scene. The roots are not checked until Bytes.
void GlbWriter::SetScene(std::string name, std::vector<std::size_t> roots) {
  _sceneName = std::move(name);
  _sceneRoots = std::move(roots);
}

// The node graph must be a forest whose roots are exactly the scene's roots, so that every
// node is drawn once.
void GlbWriter::CheckTree() const {
  if (!_sceneRoots) throw std::logic_error("GlbWriter: no scene was set");
  // Counts how often each node is listed as a child, so the same child listed twice under one
  // parent is also refused.
  std::vector<int> parents(_nodes.size(), 0);
  for (std::size_t n = 0; n < _nodes.size(); ++n)
    for (std::size_t c : _nodes[n].children) {
      if (c >= _nodes.size())
        throw std::logic_error("GlbWriter: node " + std::to_string(n) + " has child " + std::to_string(c) + " of " +
                               std::to_string(_nodes.size()));
      if (++parents[c] > 1) throw std::logic_error("GlbWriter: node " + std::to_string(c) + " has two parents");
    }
  std::vector<bool> reached(_nodes.size(), false);
  std::vector<std::size_t> stack;
  for (std::size_t r : *_sceneRoots) {
    // The range test comes first because the other two index by r; reached[r] catches a root given
    // twice.
    if (r >= _nodes.size() || parents[r] != 0 || reached[r])
      throw std::logic_error("GlbWriter: scene root " + std::to_string(r) + " is not a distinct root node");
    reached[r] = true;
    stack.push_back(r);
  }
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    for (std::size_t c : _nodes[n].children) {
      if (reached[c]) throw std::logic_error("GlbWriter: node " + std::to_string(c) + " is in a cycle");
      reached[c] = true;
      stack.push_back(c);
    }
  }
  // This also finds loops cut off from the roots: if nodes 1 and 2 are each other's child, both
  // have a single parent, yet the walk never gets to them.
  for (std::size_t n = 0; n < _nodes.size(); ++n)
    if (!reached[n]) throw std::logic_error("GlbWriter: node \"" + _nodes[n].name + "\" is not in the scene");
}

// The layout is local and the writer is not modified, so more can be added afterwards and Bytes
// called again.
std::vector<std::uint8_t> GlbWriter::Bytes() const {
  CheckTree();
  BinaryLayout layout;
  std::vector<std::string> meshes;
  for (const Mesh& mesh : _meshes) {
    JsonText m;
    m.BeginObject().Key("name").String(mesh.name).Key("primitives").BeginArray();
    for (const Primitive& p : mesh.primitives) {
      m.BeginObject().Key("attributes").BeginObject();
      // Call order fixes the accessor numbers: a first primitive gets 0 for positions, 1 for
      // normals, then 2 for indices, or 2 for texcoords and 3 for indices. Only positions carry
      // bounds, which glTF requires for them.
      m.Key("POSITION").Integer(layout.Vec3(p.positions, true));
      m.Key("NORMAL").Integer(layout.Vec3(p.normals, false));
      if (!p.texcoords.empty()) m.Key("TEXCOORD_0").Integer(layout.Vec2(p.texcoords));
      m.EndObject();
      m.Key("indices").Integer(layout.Indices(p.indices, p.positions.size()));
      m.Key("material").Integer(p.material).EndObject();
    }
    m.EndArray().EndObject();
    meshes.push_back(m.Text());
  }
  // Taken once all meshes are laid out, and already padded, so the byteLength in the JSON equals
  // the BIN chunk's length.
  const std::vector<std::uint8_t> buffer = layout.Buffer();

  JsonText json;
  json.BeginObject();
  json.Key("asset").BeginObject().Key("version").String("2.0").Key("generator").String("tervane_modelgen").EndObject();
  json.Key("scene").Integer(0);
  json.Key("scenes").BeginArray().BeginObject().Key("name").String(_sceneName).Key("nodes").BeginArray();
  // CheckTree has thrown if no scene was set, so the optional holds a value here.
  for (std::size_t r : *_sceneRoots) json.Integer(r);
  json.EndArray().EndObject().EndArray();

  json.Key("nodes").BeginArray();
  for (const Node& n : _nodes) {
    json.BeginObject().Key("name").String(n.name);
    // Transforms equal to glTF's defaults are left out; a reader fills in the same values.
    if (n.translation != glm::vec3(0.0f))
      json.Key("translation").BeginArray().Number(n.translation.x).Number(n.translation.y).Number(n.translation.z).EndArray();
    // The glm constructor takes w first, whereas glTF wants x, y, z, w, hence the order of the
    // numbers below.
    if (n.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
      json.Key("rotation")
          .BeginArray()
          .Number(n.rotation.x)
          .Number(n.rotation.y)
          .Number(n.rotation.z)
          .Number(n.rotation.w)
          .EndArray();
    if (n.scale != glm::vec3(1.0f))
      json.Key("scale").BeginArray().Number(n.scale.x).Number(n.scale.y).Number(n.scale.z).EndArray();
    if (n.mesh) json.Key("mesh").Integer(*n.mesh);
    if (!n.children.empty()) {
      json.Key("children").BeginArray();
      for (std::size_t c : n.children) json.Integer(c);
      json.EndArray();
    }
    json.EndObject();
  }
  json.EndArray();

  // glTF does not allow these top-level arrays to be empty, so each is left out when it has no
  // entries.
  if (!meshes.empty()) {
    json.Key("meshes").BeginArray();
    for (const auto& m : meshes) json.Raw(m);
    json.EndArray();
  }
  if (!_materials.empty()) {
    json.Key("materials").BeginArray();
    for (const Material& m : _materials) {
      json.BeginObject().Key("name").String(m.name).Key("pbrMetallicRoughness").BeginObject();
      json.Key("baseColorFactor").BeginArray();
      for (int c = 0; c < 4; ++c) json.Number(m.baseColor[c]);
      json.EndArray().Key("metallicFactor").Number(m.metallic).Key("roughnessFactor").Number(m.roughness);
      json.EndObject().EndObject();
    }
    json.EndArray();
  }
  // Every mesh has positions, so the buffer is empty exactly when there are no meshes; the BIN
  // chunk is then dropped as well.
  if (!buffer.empty()) {
    json.Key("accessors").BeginArray();
    for (const auto& a : layout.Accessors()) json.Raw(a);
    json.EndArray();
    json.Key("bufferViews").BeginArray();
    for (const auto& v : layout.Views()) json.Raw(v);
    json.EndArray();
    // A first buffer without a uri stands for the GLB's own BIN chunk.
    json.Key("buffers").BeginArray().BeginObject().Key("byteLength").Integer(buffer.size()).EndObject().EndArray();
  }
  json.EndObject();

  std::vector<std::uint8_t> jsonChunk(json.Text().begin(), json.Text().end());
  // Spaces, unlike zeros, are still valid JSON after the closing brace.
  Pad(jsonChunk, ' ');
  std::vector<std::uint8_t> out;
  // 12 bytes of file header, plus 8 of header per chunk: 400 bytes of JSON and 100 of buffer give
  // 12 + 8 + 400 + 8 + 100 = 528, or 420 without a buffer.
  std::size_t total = 12 + 8 + jsonChunk.size() + (buffer.empty() ? 0 : 8 + buffer.size());
  // The lengths are 32-bit fields. Each chunk is smaller than the total, so this one test covers
  // all the casts below.
  if (total > 0xFFFFFFFFu) throw std::logic_error("GlbWriter: " + std::to_string(total) + " bytes do not fit a GLB");
  out.reserve(total);
  PutU32(out, GlbMagic);
  PutU32(out, 2);
  PutU32(out, static_cast<std::uint32_t>(total));
  // A chunk's length counts its padding but not its own 8-byte header.
  PutU32(out, static_cast<std::uint32_t>(jsonChunk.size()));
  PutU32(out, JsonChunk);
  out.insert(out.end(), jsonChunk.begin(), jsonChunk.end());
  if (!buffer.empty()) {
    PutU32(out, static_cast<std::uint32_t>(buffer.size()));
    PutU32(out, BinChunk);
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

}  // namespace Tervane::ModelGen
