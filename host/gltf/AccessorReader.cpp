#include "host/gltf/AccessorReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <iterator>
#include <type_traits>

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

namespace {

// Elements per block of the one-pass reads: a block just written (24 KiB of vec3) is still in
// the first-level cache when it is checked and visited.
constexpr std::uint64_t BlockElements = 2048;

// The elements of an accessor as they lie in its view, converted by `Convert`; appending a range
// of these to a vector with reserved room writes each element once, without zero-filling first.
// `Stride` is the distance between elements when known at compile time (tightly packed data,
// which the compiler then copies with vector instructions), else 0 for the runtime `stride`.
template <class Out, class Convert, std::uint64_t Stride = 0>
class Elements {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Out;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Out;

  Elements(const std::uint8_t* first, std::uint64_t stride, std::uint64_t index)
      : _first(first), _stride(stride), _index(index) {}
  // Only the element's own bytes are read: the range was checked against the view up front.
  Out operator*() const { return Convert{}(_first + _index * (Stride != 0 ? Stride : _stride)); }
  Elements& operator++() { ++_index; return *this; }
  Elements operator++(int) { Elements old = *this; ++_index; return old; }
  Elements& operator--() { --_index; return *this; }
  Elements& operator+=(difference_type n) { _index += static_cast<std::uint64_t>(n); return *this; }
  Elements& operator-=(difference_type n) { _index -= static_cast<std::uint64_t>(n); return *this; }
  Elements operator+(difference_type n) const { return Elements(_first, _stride, _index + static_cast<std::uint64_t>(n)); }
  Elements operator-(difference_type n) const { return Elements(_first, _stride, _index - static_cast<std::uint64_t>(n)); }
  difference_type operator-(const Elements& other) const { return static_cast<difference_type>(_index - other._index); }
  Out operator[](difference_type n) const { return *(*this + n); }
  bool operator==(const Elements& other) const { return _index == other._index; }
  auto operator<=>(const Elements& other) const { return _index <=> other._index; }

 private:
  const std::uint8_t* _first;
  std::uint64_t _stride;
  std::uint64_t _index;
};

template <class From>
struct Widen {
  std::uint32_t operator()(const std::uint8_t* p) const { return Load<From>(p); }
};

// Appends elements [begin, end) of the accessor's data starting at `first` to `out`, which has
// room for them; `packed` says that the elements lie `PackedStride` bytes apart.
template <class Out, class Convert, std::uint64_t PackedStride>
void Append(std::vector<Out>& out, const std::uint8_t* first, std::uint64_t stride, bool packed, std::uint64_t begin,
            std::uint64_t end) {
  if (packed) {
    using Packed = Elements<Out, Convert, PackedStride>;
    out.insert(out.end(), Packed(first, stride, begin), Packed(first, stride, end));
  } else {
    out.insert(out.end(), Elements<Out, Convert>(first, stride, begin), Elements<Out, Convert>(first, stride, end));
  }
}

// True when no component is a NaN or an infinity (all exponent bits set); one branch-free pass.
template <class Out>
bool AllFinite(std::span<const Out> values) {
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

// Fails naming the first element of `values` (the accessor's elements from `first` on) that has
// a NaN or an infinite component.
template <int N>
void CheckFinite(const AccessorData& a, std::span<const glm::vec<N, float>> values, std::uint64_t first) {
  if (AllFinite(values)) return;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (int c = 0; c < N; ++c)
      if (!std::isfinite(values[i][c]))
        Fail(a.path, "element " + std::to_string(first + i) + " has a " +
                         (std::isnan(values[i][c]) ? "NaN" : "infinite") + " component");
}

// Four lanes of 32 bits, which GCC and Clang turn into one vector register.
using Floats = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));

// `a` where `take` is set, else `b`.
Floats Select(Mask take, Floats a, Floats b) {
  return reinterpret_cast<Floats>((reinterpret_cast<Mask>(a) & take) | (reinterpret_cast<Mask>(b) & ~take));
}

// Grows the box [min, max] over `points` as the plain loop of glm::min and glm::max does, but
// four points (three words of lanes: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3) at a time. The
// lanes can end differently from the plain loop only between values that compare equal without
// being the same, +0 and -0: a box with a zero in it is found again the plain way.
void ExtendBox(std::span<const glm::vec3> points, glm::vec3& min, glm::vec3& max) {
  static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(points.data());
  const std::size_t n = points.size();
  Floats lo[3], hi[3];
  for (int w = 0; w < 3; ++w)
    for (int k = 0; k < 4; ++k) {
      lo[w][k] = min[(w * 4 + k) % 3];
      hi[w][k] = max[(w * 4 + k) % 3];
    }
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int w = 0; w < 3; ++w) {
      Floats v;
      std::memcpy(&v, bytes + i * sizeof(glm::vec3) + w * 16, 16);
      lo[w] = Select(v < lo[w], v, lo[w]);
      hi[w] = Select(hi[w] < v, v, hi[w]);
    }
  }
  glm::vec3 boxMin = min, boxMax = max;
  for (int w = 0; w < 3; ++w)
    for (int k = 0; k < 4; ++k) {
      const int c = (w * 4 + k) % 3;
      boxMin[c] = lo[w][k] < boxMin[c] ? lo[w][k] : boxMin[c];
      boxMax[c] = boxMax[c] < hi[w][k] ? hi[w][k] : boxMax[c];
    }
  for (; i < n; ++i) {
    boxMin = glm::min(boxMin, points[i]);
    boxMax = glm::max(boxMax, points[i]);
  }
  if (glm::any(glm::equal(boxMin, glm::vec3(0.0f))) || glm::any(glm::equal(boxMax, glm::vec3(0.0f)))) {
    boxMin = min;
    boxMax = max;
    for (const glm::vec3& p : points) {
      boxMin = glm::min(boxMin, p);
      boxMax = glm::max(boxMax, p);
    }
  }
  min = boxMin;
  max = boxMax;
}

}  // namespace

template <int N>
std::vector<glm::vec<N, float>> AccessorReader::ReadVectors(
    std::size_t accessor, const std::function<void(std::span<const glm::vec<N, float>>)>& visit) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != std::uint32_t(N))
    Engine::FailContract(a.path + " read as " + std::to_string(N) + " components, has " +
                         std::to_string(a.components));
  using Out = glm::vec<N, float>;
  std::vector<Out> out;
  if (a.componentType == Float && a.bufferView && !a.sparse) {
    // Plain float components, no sparse values (the common case of positions, normals and
    // texture coordinates): copied as they lie, checked and visited a block at a time.
    _budget.Take(a.count * sizeof(Out), a.path);
    std::span<const std::uint8_t> bytes = ViewBytes(_document, *a.bufferView, a.path);
    const std::uint8_t* first = bytes.data() + a.byteOffset;
    out.reserve(a.count);
    for (std::uint64_t begin = 0; begin < a.count; begin += BlockElements) {
      const std::uint64_t end = std::min(a.count, begin + BlockElements);
      if (a.stride == sizeof(Out)) {
        // Tightly packed: the block's bytes are copied as they lie (one memmove, which never
        // reads them as Out objects, so the 4-byte alignment the accessor checks is enough).
        static_assert(sizeof(Out) == N * sizeof(float) && std::is_trivially_copyable_v<Out>);
        const auto* from = reinterpret_cast<const Out*>(first + begin * sizeof(Out));
        out.insert(out.end(), from, from + (end - begin));
      } else {
        // Interleaved: the block is zeroed first, in the cache, then filled element by element.
        out.resize(end);
        for (std::uint64_t i = begin; i < end; ++i) std::memcpy(&out[i], first + i * a.stride, sizeof(Out));
      }
      std::span<const Out> block(out.data() + begin, end - begin);
      CheckFinite<N>(a, block, begin);
      if (visit) visit(block);
    }
    return out;
  }
  out = Read<Out>(a, [&](Out& v, const std::uint8_t* p) {
    for (int c = 0; c < N; ++c) v[c] = FloatComponent(p + c * a.componentSize, a.componentType, a.normalized);
  });
  CheckFinite<N>(a, std::span<const Out>(out), 0);
  if (visit) visit(out);
  return out;
}

template std::vector<glm::vec<2, float>> AccessorReader::ReadVectors<2>(
    std::size_t, const std::function<void(std::span<const glm::vec<2, float>>)>&) const;
template std::vector<glm::vec<3, float>> AccessorReader::ReadVectors<3>(
    std::size_t, const std::function<void(std::span<const glm::vec<3, float>>)>&) const;

std::vector<glm::vec3> AccessorReader::ReadPositions(std::size_t accessor, glm::vec3& min, glm::vec3& max) const {
  bool first = true;
  return ReadVectors<3>(accessor, [&](std::span<const glm::vec3> block) {
    if (block.empty()) return;
    if (first) min = max = block.front();
    first = false;
    ExtendBox(block, min, max);
  });
}

std::vector<std::uint32_t> AccessorReader::ReadUints(std::size_t accessor, const UintCheck& check) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != 1)
    Engine::FailContract(a.path + " read as scalars, has " + std::to_string(a.components) + " components");
  std::vector<std::uint32_t> out;
  if (a.bufferView && !a.sparse) {
    // One component type for the whole accessor: a plain loop per type instead of a switch per
    // element, checked a block at a time while the block is in the cache.
    _budget.Take(a.count * sizeof(std::uint32_t), a.path);
    std::span<const std::uint8_t> bytes = ViewBytes(_document, *a.bufferView, a.path);
    const std::uint8_t* first = bytes.data() + a.byteOffset;
    auto widen = [&]<class T>(T) {
      out.reserve(a.count);
      for (std::uint64_t begin = 0; begin < a.count; begin += BlockElements) {
        const std::uint64_t end = std::min(a.count, begin + BlockElements);
        Append<std::uint32_t, Widen<T>, sizeof(T)>(out, first, a.stride, a.stride == sizeof(T), begin, end);
        if (check) check(std::span<const std::uint32_t>(out.data() + begin, end - begin), begin);
      }
    };
    switch (a.componentType) {
      case UnsignedByte: widen(std::uint8_t{}); break;
      case UnsignedShort: widen(std::uint16_t{}); break;
      case UnsignedInt: widen(std::uint32_t{}); break;
      default:  // zeros, as UintComponent gives
        out.assign(a.count, 0);
        if (check) check(out, 0);
        break;
    }
    return out;
  }
  out = Read<std::uint32_t>(a, [&](std::uint32_t& v, const std::uint8_t* p) {
    v = UintComponent(p, a.componentType);
  });
  if (check) check(out, 0);
  return out;
}

}  // namespace Tervane::Gltf::Detail
