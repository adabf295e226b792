/*
 * Decodes the Draco payloads of mesh primitives and rebinds the accessors they replace to the
 * results. DecodeDracoPrimitives walks the meshes and hands each compressed primitive to a single
 * Decoded, whose Primitive decodes the payload under the memory budget, claims the target
 * accessors and has Attribute or Indices convert the values. Converted values gather in one byte
 * block, with `_outputs` recording which part belongs to which accessor. Only the final Bind
 * changes the document: it moves that block into a new buffer and gives each output a view. The
 * accessors must be read beforehand, since claims are kept per accessor.
 */
#include "host/gltf/DracoDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <draco/compression/decode.h>

#include "host/gltf/AllocationCap.h"
#include "host/gltf/Extensions.h"

namespace Tervane::Gltf::Detail {

namespace {

std::string Str(std::uint64_t v) { return std::to_string(v); }

std::string Indexed(std::string_view array, std::size_t i) {
  return std::string(array) + "[" + Str(i) + "]";
}

// Decoded values for one accessor, at `offset` in the block all decoded data shares.
struct Output {
  std::size_t accessor = 0;
  // Kept as an offset, not a pointer, because the block may move each time it grows.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t stride = 0;
  // Index elements are packed at their component size, and Bind never sets a byteStride on their
  // view.
  bool indices = false;
};

// What a Draco bufferView and attribute id were decoded into, so that primitives sharing an
// accessor must share its source too.
struct Source {
  std::size_t view = 0;
  std::uint64_t id = 0;  // the attribute's unique id; UINT64_MAX for the indices
  bool operator==(const Source&) const = default;
};

class Decoded {
 public:
  Decoded(Document& document, DecodeBudget& budget)
      : _document(document), _budget(budget), _sources(document.accessors.size()) {}

  void Primitive(const JsonObject& primitive, const JsonObject& extension);
  void Bind();

 private:
  // Room for `count` elements of `stride` bytes, counted against the budget first.
  std::uint8_t* Reserve(std::size_t accessor, std::uint64_t count, std::uint64_t stride, bool indices,
                        const std::string& where);
  // False when `accessor` already has this data from another primitive.
  bool Claim(std::size_t accessor, const Source& source, const std::string& where);
  void Attribute(const draco::PointCloud& geometry, const draco::PointAttribute& attribute, std::size_t accessor,
                 const std::string& where);
  void Indices(const draco::Mesh& mesh, std::size_t accessor, const std::string& where);

  Document& _document;
  DecodeBudget& _budget;
  // One slot per accessor of the document, empty until a primitive claims it.
  std::vector<std::optional<Source>> _sources;
  std::vector<std::uint8_t> _bytes;
  std::vector<Output> _outputs;
};

// The first claim of an accessor wins and is remembered. If two primitives both use accessors[3]
// from view 2 and id 0, the first gets true and converts, the second gets false and reuses the
// values; a claim from view 5 fails, as one accessor cannot hold two sets of values.
bool Decoded::Claim(std::size_t accessor, const Source& source, const std::string& where) {
  auto& claimed = _sources[accessor];
  if (!claimed) {
    claimed = source;
    return true;
  }
  if (*claimed == source) return false;
  Fail(where, Indexed("accessors", accessor) + " is already decoded from other Draco data (" +
                  Indexed("bufferViews", claimed->view) + ")");
}

std::uint8_t* Decoded::Reserve(std::size_t accessor, std::uint64_t count, std::uint64_t stride, bool indices,
                               const std::string& where) {
  // count × stride was checked against the budget's limit with the accessor (stride ≤ 16 here).
  const std::uint64_t length = count * stride;
  // Charged before the resize, so a request over the budget is refused before any memory is taken
  // for it.
  _budget.Take(length, where);
  // Rounds the start up to a multiple of 4: with 10 bytes in the block, the next output begins at
  // 12.
  const std::uint64_t offset = (_bytes.size() + 3) / 4 * 4;
  _bytes.resize(offset + length);
  _outputs.push_back({accessor, offset, length, stride, indices});
  // Valid only until the next Reserve, whose resize may reallocate the block; callers fill their
  // output before anything else is reserved.
  return _bytes.data() + offset;
}

// One component of a decoded value, read from its bytes by the attribute's own data type: a
// boolean is read as the byte it is (the decoder hands back any byte there), never as `bool`.
// Integers come exactly (64-bit ones as the nearest double, which the range checks below still
// refuse when they do not fit).
struct Component {
  double value = 0.0;
  bool floating = false;
  double max = 0.0;  // of an integer type, for normalization
};

std::optional<Component> ReadComponent(const std::uint8_t* at, draco::DataType type) {
  // The argument only selects T. The bytes are copied out with memcpy because `at` need not be
  // aligned for T.
  auto get = [&]<class T>(T) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return Component{double(v), std::is_floating_point_v<T>, std::is_floating_point_v<T> ? 0.0 : double(std::numeric_limits<T>::max())};
  };
  switch (type) {
    case draco::DT_INT8: return get(std::int8_t{});
    case draco::DT_UINT8: return get(std::uint8_t{});
    case draco::DT_BOOL: return get(std::uint8_t{});
    case draco::DT_INT16: return get(std::int16_t{});
    case draco::DT_UINT16: return get(std::uint16_t{});
    case draco::DT_INT32: return get(std::int32_t{});
    case draco::DT_UINT32: return get(std::uint32_t{});
    case draco::DT_INT64: return get(std::int64_t{});
    case draco::DT_UINT64: return get(std::uint64_t{});
    case draco::DT_FLOAT32: return get(float{});
    case draco::DT_FLOAT64: return get(double{});
    default: return std::nullopt;
  }
}

// The decoder's own conversions (normalized integers to [0, 1] or [-1, 1], normalized floats in
// [0, 1] to the full integer range, others as they are), with every value checked to fit its
// target first: a NaN or an out-of-range float never reaches an integer cast.
template <class T>
std::optional<T> ConvertComponent(const Component& c, bool normalized) {
  if constexpr (std::is_floating_point_v<T>) {
    // Signed types reach one step further below zero than above: -128 / 127 is about -1.008, so
    // the result is clamped to -1.
    double v = normalized && !c.floating ? std::max(c.value / c.max, -1.0) : c.value;
    // Infinities and NaN pass through to a floating target; only a finite double beyond T's range
    // is refused, since casting it would be undefined.
    if (std::isfinite(v) && std::abs(v) > double(std::numeric_limits<T>::max())) return std::nullopt;
    return T(v);
  } else {
    double v = c.value;
    if (c.floating && normalized) {
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too.
      if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;
      // Scales and rounds to nearest: for an unsigned byte, 0.5 gives 0.5 * 255 + 0.5 = 128, and
      // 1.0 gives floor(255.5) = 255.
      v = std::floor(v * double(std::numeric_limits<T>::max()) + 0.5);
    }
    // The integer targets used here have at most 32 bits, so both limits are exact as doubles. A
    // fraction inside the range is truncated by the cast, 3.7 becoming 3, while 255.5 for an
    // unsigned byte is refused.
    if (!(v >= double(std::numeric_limits<T>::lowest()) && v <= double(std::numeric_limits<T>::max())))
      return std::nullopt;
    return T(v);
  }
}

// Writes one element per point, `stride` bytes apart, and stops with false at the first value that
// cannot be read or converted. `out` may then be partly filled, which is why the caller must treat
// false as fatal. It needs room for `points` * `stride` bytes.
template <class T>
bool ConvertAll(const draco::PointAttribute& attribute, std::uint32_t points, int components, std::uint64_t stride,
                std::uint8_t* out) {
  const std::int64_t componentSize = draco::DataTypeLength(attribute.data_type());
  const draco::DataBuffer* buffer = attribute.buffer();
  // DataTypeLength is not positive for an invalid type, and a source stride shorter than the
  // components read would make neighbouring values overlap.
  if (componentSize <= 0 || !buffer || attribute.byte_stride() < componentSize * components) return false;
  for (std::uint32_t i = 0; i < points; ++i) {
    // Several points may share one stored value, so the mapping is followed for each point and
    // shared values are written out repeatedly, giving the accessor one element per vertex.
    draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(i));
    if (index.value() >= attribute.size()) return false;
    const std::int64_t start = attribute.byte_offset() + attribute.byte_stride() * std::int64_t(index.value());
    // Checks the end of the whole element once, so the component reads below need no bounds test
    // of their own.
    if (start < 0 || std::uint64_t(start + componentSize * components) > buffer->data_size()) return false;
    for (int k = 0; k < components; ++k) {
      auto component = ReadComponent(buffer->data() + start + k * componentSize, attribute.data_type());
      if (!component) return false;
      auto value = ConvertComponent<T>(*component, attribute.normalized());
      if (!value) return false;
      // Components sit side by side at the target's size. Bytes between the last one and the next
      // element keep the zeros that the resize in Reserve put there.
      std::memcpy(out + i * stride + std::size_t(k) * sizeof(T), &*value, sizeof(T));
    }
  }
  return true;
}

void Decoded::Attribute(const draco::PointCloud& geometry, const draco::PointAttribute& attribute,
                        std::size_t accessor, const std::string& where) {
  const AccessorData& a = _document.accessors[accessor];
  const std::string name = Indexed("accessors", accessor);
  // A MAT2 has four components and would pass the count test alone, hence the separate test of the
  // type's name.
  if (a.components == 0 || a.components > 4 || a.type.rfind("MAT", 0) == 0)
    Fail(where, name + " is of type \"" + a.type + "\"; Draco data is read for SCALAR and VEC2 to VEC4");
  if (attribute.num_components() != a.components)
    Fail(where, "the Draco attribute has " + Str(attribute.num_components()) + " components, " + name + " is " +
                    a.type);
  const std::uint32_t points = geometry.num_points();
  if (points != a.count)
    Fail(where, "the Draco data holds " + Str(points) + " vertices, but " + name + ".count is " + Str(a.count));
  // An explicit mapping must cover every point, or mapped_index in ConvertAll would look past the
  // end of the map.
  if (!attribute.is_mapping_identity() && attribute.indices_map_size() < points)
    Fail(where, "the Draco attribute maps " + Str(attribute.indices_map_size()) + " of its " + Str(points) +
                    " vertices");
  // Vertex elements start on 4-byte boundaries, as the importer reads vertex attributes.
  const std::uint64_t stride = (std::uint64_t(a.components) * a.componentSize + 3) / 4 * 4;
  // Three unsigned shorts take 6 bytes, giving a stride of (6 + 3) / 4 * 4 = 8; three floats stay
  // at 12. The count has been matched by now, so `points` is the accessor's own checked count.
  std::uint8_t* out = Reserve(accessor, points, stride, false, where);
  const int n = int(a.components);
  bool ok = false;
  // T is the type the accessor declares, not the one Draco stored. A component type outside the
  // list leaves `ok` false and fails below.
  switch (a.componentType) {
    case Float: ok = ConvertAll<float>(attribute, points, n, stride, out); break;
    case Byte: ok = ConvertAll<std::int8_t>(attribute, points, n, stride, out); break;
    case UnsignedByte: ok = ConvertAll<std::uint8_t>(attribute, points, n, stride, out); break;
    case Short: ok = ConvertAll<std::int16_t>(attribute, points, n, stride, out); break;
    case UnsignedShort: ok = ConvertAll<std::uint16_t>(attribute, points, n, stride, out); break;
    case UnsignedInt: ok = ConvertAll<std::uint32_t>(attribute, points, n, stride, out); break;
  }
  if (!ok)
    Fail(where, "the Draco attribute's values do not convert to " + ComponentTypeName(a.componentType) + " of " +
                    name);
}

void Decoded::Indices(const draco::Mesh& mesh, std::size_t accessor, const std::string& where) {
  const AccessorData& a = _document.accessors[accessor];
  const std::string name = Indexed("accessors", accessor);
  // Widened before multiplying, as three times a 32-bit face count can exceed 32 bits.
  const std::uint64_t count = std::uint64_t(mesh.num_faces()) * 3;
  if (count != a.count)
    Fail(where, "the Draco data holds " + Str(mesh.num_faces()) + " triangles (" + Str(count) + " indices), but " +
                    name + ".count is " + Str(a.count));
  // The last case is UNSIGNED_INT: Primitive lets only the three unsigned types get here.
  const std::uint64_t max = a.componentType == UnsignedByte ? 0xFF : a.componentType == UnsignedShort ? 0xFFFF : 0xFFFFFFFF;
  std::uint8_t* out = Reserve(accessor, count, a.componentSize, true, where);
  for (std::uint32_t f = 0; f < mesh.num_faces(); ++f) {
    const draco::Mesh::Face& face = mesh.face(draco::FaceIndex(f));
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint32_t v = face[k].value();
      if (v > max)
        Fail(where, "the Draco index " + Str(v) + " does not fit the " + ComponentTypeName(a.componentType) +
                        " of " + name);
      // Corner 1 of face 2 is index 2 * 3 + 1 = 7, which starts at byte 14 when the accessor holds
      // unsigned shorts.
      std::uint8_t* at = out + (f * 3 + k) * a.componentSize;
      if (a.componentType == UnsignedByte) *at = std::uint8_t(v);
      else if (a.componentType == UnsignedShort) {
        std::uint16_t s = std::uint16_t(v);
        std::memcpy(at, &s, 2);
      } else
        std::memcpy(at, &v, 4);
    }
  }
}

void Decoded::Primitive(const JsonObject& primitive, const JsonObject& extension) {
  const std::string where = extension.Path();
  auto attributes = primitive.Object("attributes");
  if (!attributes) return;  // the primitive's own read names what is missing
  const std::size_t view = extension.RequiredIndex("bufferView", _document.bufferViews.size(), "bufferViews");
  auto dracoAttributes = extension.Object("attributes");
  if (!dracoAttributes) Fail(extension.FieldPath("attributes"), "required but absent");
  std::span<const std::uint8_t> bytes = ViewBytes(_document, view, extension.FieldPath("bufferView"));

  // The payload's counts say what the decoder allocates, and where they sit depends on the
  // encoding method and the bitstream's version: rather than read them ahead, the decoder runs
  // under a cap of what is left of the budget, and the geometry it makes is charged until it goes.
  std::unique_ptr<draco::PointCloud> geometry;
  const draco::Mesh* mesh = nullptr;
  std::string error;
  bool refused = false;
  std::uint64_t held = 0;
  const std::uint64_t left = _budget.Left();
  // Failures inside the block are only recorded, and are thrown after it, when `cap` is out of
  // scope.
  try {
    AllocationCap cap(left);
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    draco::Decoder decoder;
    if (!type.ok()) {
      error = "the Draco data is unreadable: " + type.status().error_msg_string();
    } else if (type.value() == draco::TRIANGULAR_MESH) {
      auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
      if (!decoded.ok()) error = "the Draco mesh is unreadable: " + decoded.status().error_msg_string();
      else {
        // Taken before ownership moves into `geometry`, which holds the mesh through its
        // PointCloud base. The pointer stays valid as long as `geometry` does, and remains null
        // for a point cloud, which the index handling below relies on.
        mesh = decoded.value().get();
        geometry = std::move(decoded).value();
      }
    } else if (type.value() == draco::POINT_CLOUD) {
      auto decoded = decoder.DecodePointCloudFromBuffer(&buffer);
      if (!decoded.ok()) error = "the Draco point cloud is unreadable: " + decoded.status().error_msg_string();
      else geometry = std::move(decoded).value();
    } else {
      error = "the Draco data holds neither a mesh nor a point cloud";
    }
    // Has to be read here, because the cap ends with the block.
    held = cap.Live();
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  if (refused)
    Fail(where, "decoding the Draco data would take more than the " + Str(left) +
                    " bytes left of the memory limit of " + Str(_budget.Limit()) + " bytes for one model");
  if (!error.empty()) Fail(where, error);
  if (!geometry) Fail(where, "the Draco data decoded to nothing");
  _budget.Take(held, where);
  // Created only once Take has succeeded, so a refused charge is never given back. The destructor
  // runs on every way out, a throwing Fail included, and until then the outputs reserved below
  // compete with the geometry for the same budget.
  struct GiveBack {
    DecodeBudget& budget;
    std::uint64_t bytes;
    ~GiveBack() { budget.Give(bytes); }
  } giveBack{_budget, held};

  // Driven by the extension's names: each must also be an attribute of the primitive, but an
  // attribute the extension does not name is left with the accessor data it has.
  for (auto [key, value] : dracoAttributes->Raw()) {
    const std::string at = dracoAttributes->FieldPath(key);
    const std::uint64_t id = ReadUint(value, at);
    auto accessorValue = attributes->Get(key);
    if (!accessorValue)
      Fail(at, "names " + std::string(key) + ", which the primitive's attributes do not have");
    const std::size_t accessor = CheckIndex(ReadUint(*accessorValue, attributes->FieldPath(key)),
                                            _document.accessors.size(), "accessors", attributes->FieldPath(key));
    // Draco ids are 32-bit. Without the range test, an id of 4294967296 would be cut to 0 and
    // silently pick another attribute.
    const draco::PointAttribute* attribute =
        id <= std::numeric_limits<std::uint32_t>::max() ? geometry->GetAttributeByUniqueId(std::uint32_t(id)) : nullptr;
    if (!attribute) Fail(at, "the Draco data has no attribute with the id " + Str(id));
    if (Claim(accessor, {view, id}, at)) Attribute(*geometry, *attribute, accessor, at);
  }

  auto indices = primitive.Index("indices", _document.accessors.size(), "accessors");
  // A mesh without any faces is accepted without indices, as there is no connectivity to lose.
  if (mesh && mesh->num_faces() > 0 && !indices)
    Fail(where, "the Draco data is a triangle mesh, but the primitive has no indices");
  if (!indices) return;
  const AccessorData& a = _document.accessors[*indices];
  // Another format fails as the primitive's indices are read, with the usual message.
  if (a.type != "SCALAR" || a.normalized ||
      (a.componentType != UnsignedByte && a.componentType != UnsignedShort && a.componentType != UnsignedInt))
    return;
  if (!mesh) Fail(where, "the Draco data is a point cloud, but the primitive has indices");
  // UINT64_MAX cannot collide with an attribute, whose id must fit 32 bits to get this far. An
  // accessor used both as indices and as an attribute is therefore refused by Claim.
  if (Claim(*indices, {view, std::numeric_limits<std::uint64_t>::max()}, primitive.FieldPath("indices")))
    Indices(*mesh, *indices, primitive.FieldPath("indices"));
}

void Decoded::Bind() {
  // Leaves the document without an empty extra buffer when nothing was decoded.
  if (_outputs.empty()) return;
  const std::size_t bufferIndex = _document.buffers.size();
  BufferData buffer;
  buffer.byteLength = _bytes.size();
  buffer.owned = std::move(_bytes);
  buffer.hasData = true;
  // Moving a buffer keeps its owned block where it is, so the spans of the others stay valid.
  _document.buffers.push_back(std::move(buffer));
  BufferData& added = _document.buffers.back();
  added.bytes = added.owned;
  for (const Output& o : _outputs) {
    BufferViewData view;
    view.buffer = bufferIndex;
    view.byteOffset = o.offset;
    view.byteLength = o.length;
    AccessorData& a = _document.accessors[o.accessor];
    // A stride is stored only where padding made it differ from the element size: three unsigned
    // bytes take 3 bytes but lie 4 apart, so their view gets 4, while three floats need none.
    if (!o.indices && o.stride != a.elementSize) view.byteStride = std::uint32_t(o.stride);
    // The current size is the index the view will have once it is pushed at the end of this pass.
    a.bufferView = _document.bufferViews.size();
    // The view starts exactly at this output, so the offset the accessor had into its former view
    // no longer applies.
    a.byteOffset = 0;
    a.stride = o.stride;
    _document.bufferViews.push_back(view);
  }
}

}  // namespace

void DecodeDracoPrimitives(const JsonObject& root, Document& document, DecodeBudget& budget) {
  if (!DeclaresExtension(root, DracoExtension)) return;
  auto meshes = root.Array("meshes");
  if (!meshes) return;
  // Shared by all meshes, so that an accessor used by primitives of different meshes is decoded
  // once and conflicting sources are noticed.
  Decoded decoded(document, budget);
  for (std::size_t m = 0; m < meshes->Size(); ++m) {
    auto primitives = meshes->ObjectAt(m).Array("primitives");
    if (!primitives) continue;
    for (std::size_t p = 0; p < primitives->Size(); ++p) {
      JsonObject primitive = primitives->ObjectAt(p);
      auto extensions = primitive.Object("extensions");
      if (!extensions) continue;
      if (auto extension = extensions->Object(DracoExtension)) decoded.Primitive(primitive, *extension);
    }
  }
  // Waits until no more output can be reserved, since Bind moves the block away. If a primitive
  // fails, this is not reached and the document keeps its layout.
  decoded.Bind();
}

}  // namespace Tervane::Gltf::Detail
