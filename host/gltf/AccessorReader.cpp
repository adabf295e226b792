#include "host/gltf/AccessorReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Tervane::Gltf::Detail {

static_assert(std::endian::native == std::endian::little,
              "accessor data is little-endian and read as it lies");

namespace {

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

float FloatComponent(const std::uint8_t* p, std::uint32_t componentType, bool normalized) {
  switch (componentType) {
    case Float: return Load<float>(p);
    case Byte: {
      float v = Load<std::int8_t>(p);
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case UnsignedByte: {
      float v = Load<std::uint8_t>(p);
      return normalized ? v / 255.0f : v;
    }
    case Short: {
      float v = Load<std::int16_t>(p);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case UnsignedShort: {
      float v = Load<std::uint16_t>(p);
      return normalized ? v / 65535.0f : v;
    }
    case UnsignedInt: return float(Load<std::uint32_t>(p));
  }
  return 0.0f;
}

std::uint32_t UintComponent(const std::uint8_t* p, std::uint32_t componentType) {
  switch (componentType) {
    case UnsignedByte: return Load<std::uint8_t>(p);
    case UnsignedShort: return Load<std::uint16_t>(p);
    case UnsignedInt: return Load<std::uint32_t>(p);
  }
  return 0;
}

}  // namespace

std::vector<std::uint32_t> AccessorReader::SparseIndices(const AccessorData& a) const {
  const SparseData& s = *a.sparse;
  const std::string where = a.path + ".sparse.indices";
  std::span<const std::uint8_t> bytes = ViewBytes(_document, s.indicesView, where);
  std::uint32_t size = ComponentSize(s.indicesComponentType);
  std::vector<std::uint32_t> indices(s.count);
  for (std::uint64_t k = 0; k < s.count; ++k) {
    std::uint32_t index = UintComponent(bytes.data() + s.indicesOffset + k * size, s.indicesComponentType);
    if (k > 0 && index <= indices[k - 1])
      Fail(where, "index " + std::to_string(index) + " at position " + std::to_string(k) +
                      " does not increase on the one before (" + std::to_string(indices[k - 1]) + ")");
    if (index >= a.count)
      Fail(where, "index " + std::to_string(index) + " at position " + std::to_string(k) +
                      " is not below the accessor's count " + std::to_string(a.count));
    indices[k] = index;
  }
  return indices;
}

void AccessorReader::CheckSparseIndices(std::size_t accessor) const {
  const AccessorData& a = _document.accessors[accessor];
  if (!a.sparse) return;
  const BufferViewData& v = _document.bufferViews[a.sparse->indicesView];
  if (_document.buffers[v.buffer].hasData) SparseIndices(a);
}

template <class Out, class Store>
std::vector<Out> AccessorReader::Read(const AccessorData& a, Store store) const {
  _budget.Take(a.count * sizeof(Out), a.path);
  std::vector<Out> out(a.count);
  if (a.bufferView) {
    std::span<const std::uint8_t> bytes = ViewBytes(_document, *a.bufferView, a.path);
    for (std::uint64_t i = 0; i < a.count; ++i)
      store(out[i], bytes.data() + a.byteOffset + i * a.stride);
  }
  // Without a view the elements are zeros, which value-initialisation already gave.
  if (a.sparse) {
    std::vector<std::uint32_t> indices = SparseIndices(a);
    std::span<const std::uint8_t> values = ViewBytes(_document, a.sparse->valuesView, a.path + ".sparse.values");
    for (std::uint64_t k = 0; k < indices.size(); ++k)
      store(out[indices[k]], values.data() + a.sparse->valuesOffset + k * a.elementSize);
  }
  return out;
}

// Plain float components, no sparse values: the elements are copied as they lie (the common
// case of positions, normals and texture coordinates), a block at a time when tightly packed.
template <class Out>
void CopyFloats(const Document& document, const AccessorData& a, std::vector<Out>& out) {
  std::span<const std::uint8_t> bytes = ViewBytes(document, *a.bufferView, a.path);
  const std::uint8_t* first = bytes.data() + a.byteOffset;
  if (a.stride == sizeof(Out)) {
    if (a.count > 0) std::memcpy(out.data(), first, a.count * sizeof(Out));
  } else {
    for (std::uint64_t i = 0; i < a.count; ++i) std::memcpy(&out[i], first + i * a.stride, sizeof(Out));
  }
}

// True when no component is a NaN or an infinity (all exponent bits set); one branch-free pass.
template <class Out>
bool AllFinite(const std::vector<Out>& values) {
  const std::size_t n = values.size() * sizeof(Out) / sizeof(float);
  const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
  std::uint32_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, p + i * sizeof(float), sizeof bits);
    bad |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
  }
  return bad == 0;
}

template <int N>
std::vector<glm::vec<N, float>> AccessorReader::ReadVectors(std::size_t accessor) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != std::uint32_t(N))
    Engine::FailContract(a.path + " read as " + std::to_string(N) + " components, has " +
                         std::to_string(a.components));
  using Out = glm::vec<N, float>;
  std::vector<Out> out;
  if (a.componentType == Float && a.bufferView && !a.sparse) {
    _budget.Take(a.count * sizeof(Out), a.path);
    out.resize(a.count);
    CopyFloats(_document, a, out);
  } else {
    out = Read<Out>(a, [&](Out& v, const std::uint8_t* p) {
      for (int c = 0; c < N; ++c) v[c] = FloatComponent(p + c * a.componentSize, a.componentType, a.normalized);
    });
  }
  if (AllFinite(out)) return out;
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < N; ++c)
      if (!std::isfinite(out[i][c]))
        Fail(a.path, "element " + std::to_string(i) + " has a " +
                         (std::isnan(out[i][c]) ? "NaN" : "infinite") + " component");
  return out;
}

template std::vector<glm::vec<2, float>> AccessorReader::ReadVectors<2>(std::size_t) const;
template std::vector<glm::vec<3, float>> AccessorReader::ReadVectors<3>(std::size_t) const;

std::vector<std::uint32_t> AccessorReader::ReadUints(std::size_t accessor) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != 1)
    Engine::FailContract(a.path + " read as scalars, has " + std::to_string(a.components) + " components");
  if (a.bufferView && !a.sparse) {
    // One component type for the whole accessor: a plain loop per type instead of a switch per element.
    _budget.Take(a.count * sizeof(std::uint32_t), a.path);
    std::vector<std::uint32_t> out(a.count);
    std::span<const std::uint8_t> bytes = ViewBytes(_document, *a.bufferView, a.path);
    const std::uint8_t* first = bytes.data() + a.byteOffset;
    auto widen = [&]<class T>(T) {
      for (std::uint64_t i = 0; i < a.count; ++i) out[i] = Load<T>(first + i * a.stride);
    };
    switch (a.componentType) {
      case UnsignedByte: widen(std::uint8_t{}); break;
      case UnsignedShort: widen(std::uint16_t{}); break;
      case UnsignedInt: widen(std::uint32_t{}); break;
      default: break;  // zeros, as UintComponent gives
    }
    return out;
  }
  return Read<std::uint32_t>(a, [&](std::uint32_t& v, const std::uint8_t* p) {
    v = UintComponent(p, a.componentType);
  });
}

}  // namespace Tervane::Gltf::Detail
