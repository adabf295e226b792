#include "host/gltf/AccessorReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

#include "host/gltf/EngineFrame.h"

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

template <class From, class To = std::uint32_t>
struct Widen {
  To operator()(const std::uint8_t* p) const { return Load<From>(p); }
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

// L lanes of 32 bits, which GCC and Clang turn into one vector register: 4 everywhere, 8 where
// the processor has AVX2 (the functions using them are then compiled for it).
template <int L>
struct Lanes {
  typedef float Floats __attribute__((vector_size(4 * L)));
  typedef std::uint32_t Words __attribute__((vector_size(4 * L)));
  typedef std::int32_t Mask __attribute__((vector_size(4 * L)));
};

// The box [min, max] in lanes of three words of L lanes (for 4: x0 y0 z0 x1 | y1 z1 x2 y2 |
// z2 x3 y3 z3), grown L points at a time as the plain loop of glm::min and glm::max grows it.
// The lanes can end differently from the plain loop only between values that compare equal
// without being the same, +0 and -0: a box with a zero in it is found again the plain way.
template <int L = 4>
class BoxLanes {
 public:
  using Floats = typename Lanes<L>::Floats;

  [[gnu::always_inline]] BoxLanes(const glm::vec3& min, const glm::vec3& max) : _min(min), _max(max) {
    for (int w = 0; w < 3; ++w)
      for (int k = 0; k < L; ++k) {
        _lo[w][k] = min[(w * L + k) % 3];
        _hi[w][k] = max[(w * L + k) % 3];
      }
  }
  // The plain loop's comparisons, which x86 does in one instruction each (minps, maxps).
  [[gnu::always_inline]] void Extend(int w, const Floats& v) {
    _lo[w] = v < _lo[w] ? v : _lo[w];
    _hi[w] = _hi[w] < v ? v : _hi[w];
  }
  // The box over the points extended and `rest`, which are all the points the box has grown over.
  [[gnu::always_inline]] void Finish(std::span<const glm::vec3> rest, std::span<const glm::vec3> points, glm::vec3& min,
                                     glm::vec3& max) const {
    glm::vec3 boxMin = _min, boxMax = _max;
    for (int w = 0; w < 3; ++w)
      for (int k = 0; k < L; ++k) {
        const int c = (w * L + k) % 3;
        boxMin[c] = _lo[w][k] < boxMin[c] ? _lo[w][k] : boxMin[c];
        boxMax[c] = boxMax[c] < _hi[w][k] ? _hi[w][k] : boxMax[c];
      }
    for (const glm::vec3& p : rest) {
      boxMin = glm::min(boxMin, p);
      boxMax = glm::max(boxMax, p);
    }
    if (glm::any(glm::equal(boxMin, glm::vec3(0.0f))) || glm::any(glm::equal(boxMax, glm::vec3(0.0f)))) {
      boxMin = _min;
      boxMax = _max;
      for (const glm::vec3& p : points) {
        boxMin = glm::min(boxMin, p);
        boxMax = glm::max(boxMax, p);
      }
    }
    min = boxMin;
    max = boxMax;
  }

 private:
  glm::vec3 _min, _max;
  Floats _lo[3], _hi[3];
};

// Grows the box [min, max] over `points`.
void ExtendBox(std::span<const glm::vec3> points, glm::vec3& min, glm::vec3& max) {
  static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(points.data());
  BoxLanes<4> box(min, max);
  std::size_t i = 0;
  for (; i + 4 <= points.size(); i += 4)
    for (int w = 0; w < 3; ++w) {
      Lanes<4>::Floats v;
      std::memcpy(&v, bytes + i * sizeof(glm::vec3) + w * 16, 16);
      box.Extend(w, v);
    }
  box.Finish(points.subspan(i), points, min, max);
}

using Conversion = AccessorReader::Conversion;

// Converts the block of vectors of N components at `p` (n floats) in place as `C` says and finds
// whether they are all finite - and, with `Box`, grows the box [*min, *max] over the converted
// vec3 - in one pass over the block while it is in the cache, 3 L floats (L vec3) - three words
// of lanes - at a time. A NaN stays a NaN and an infinity infinite.
template <int L, int N, Conversion C, bool Box>
[[gnu::always_inline]] inline bool ConvertFiniteLanes(float* p, std::size_t n, glm::vec3* min, glm::vec3* max) {
  static_assert(C == Conversion::None || (C == Conversion::MirrorX) == (N == 3));
  static_assert(!Box || N == 3);
  using Floats = typename Lanes<L>::Floats;
  using Words = typename Lanes<L>::Words;
  using Mask = typename Lanes<L>::Mask;
  constexpr std::uint32_t S = 0x80000000u, E = 0x7F800000u;
  // -x is the flip of the sign bit of every third float; 1 - v is -v + 1 exactly on every
  // second float, and u + -0 is u for every u.
  Words flip[3], exponent;
  Floats add;
  for (int w = 0; w < 3; ++w)
    for (int k = 0; k < L; ++k) {
      const int at = w * L + k;
      const bool x = C == Conversion::MirrorX && at % 3 == 0, v = C == Conversion::FlipV && at % 2 == 1;
      flip[w][k] = x || v ? S : 0u;
      if (w == 0) {
        exponent[k] = E;
        add[k] = k % 2 == 1 ? 1.0f : -0.0f;  // L is even: every word starts on a u
      }
    }
  std::optional<BoxLanes<L>> box;
  if constexpr (Box) box.emplace(*min, *max);
  Mask bad{};
  std::size_t i = 0;
  for (; i + 3 * L <= n; i += 3 * L) {
    for (int w = 0; w < 3; ++w) {
      Words v;
      std::memcpy(&v, p + i + L * w, sizeof v);
      bad |= (v & exponent) == exponent;
      Floats f;
      if constexpr (C == Conversion::FlipV) {
        f = reinterpret_cast<Floats>(v ^ flip[w]) + add;
        std::memcpy(p + i + L * w, &f, sizeof f);
      } else if constexpr (C == Conversion::MirrorX) {
        f = reinterpret_cast<Floats>(v ^ flip[w]);
        std::memcpy(p + i + L * w, &f, sizeof f);
      } else {
        f = reinterpret_cast<Floats>(v);
      }
      if constexpr (Box) box->Extend(w, f);
    }
  }
  const std::size_t lanes = i;
  std::uint32_t badTail = 0;
  for (; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, p + i, sizeof bits);
    badTail |= static_cast<std::uint32_t>((bits & E) == E);
    if constexpr (C == Conversion::MirrorX)
      if (i % 3 == 0) p[i] = -p[i];
    if constexpr (C == Conversion::FlipV)
      if (i % 2 == 1) p[i] = 1.0f - p[i];
  }
  if constexpr (Box) {
    const auto* points = reinterpret_cast<const glm::vec3*>(p);
    box->Finish({points + lanes / 3, points + n / 3}, {points, points + n / 3}, *min, *max);
  }
  std::int32_t any = 0;
  for (int k = 0; k < L; ++k) any |= bad[k];
  return any == 0 && badTail == 0;
}

#if defined(__x86_64__) || defined(__i386__)
template <int N, Conversion C, bool Box>
__attribute__((target("avx2"))) bool ConvertFiniteAvx2(float* p, std::size_t n, glm::vec3* min, glm::vec3* max) {
  return ConvertFiniteLanes<8, N, C, Box>(p, n, min, max);
}
bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// Eight lanes at a time where the processor has AVX2 (the same results: each lane is computed
// alone, and the box's lanes meet in the same comparisons), else four.
template <int N, Conversion C, bool Box>
bool ConvertFinite(float* p, std::size_t n, glm::vec3* min, glm::vec3* max) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) return ConvertFiniteAvx2<N, C, Box>(p, n, min, max);
#endif
  return ConvertFiniteLanes<4, N, C, Box>(p, n, min, max);
}

// The block converted in place, checked and, given min and max, the box grown over it.
template <int N>
bool ConvertFinite(std::span<glm::vec<N, float>> block, Conversion conversion, glm::vec3* min, glm::vec3* max) {
  static_assert(sizeof(glm::vec<N, float>) == N * sizeof(float));
  float* p = &block.data()->x;
  const std::size_t n = block.size() * N;
  if constexpr (N == 3) {
    if (min) {
      if (conversion == Conversion::MirrorX) return ConvertFinite<3, Conversion::MirrorX, true>(p, n, min, max);
      if (conversion == Conversion::None) return ConvertFinite<3, Conversion::None, true>(p, n, min, max);
    } else {
      if (conversion == Conversion::MirrorX) return ConvertFinite<3, Conversion::MirrorX, false>(p, n, min, max);
      if (conversion == Conversion::None) return ConvertFinite<3, Conversion::None, false>(p, n, min, max);
    }
  } else {
    if (conversion == Conversion::FlipV) return ConvertFinite<N, Conversion::FlipV, false>(p, n, min, max);
    if (conversion == Conversion::None) return ConvertFinite<N, Conversion::None, false>(p, n, min, max);
  }
  Engine::FailContract("AccessorReader: a conversion of vec" + std::to_string(N) + " it does not have");
}

template <int N>
void ConvertAll(std::span<glm::vec<N, float>> values, Conversion conversion) {
  if constexpr (N == 3)
    if (conversion == Conversion::MirrorX) MirrorXInPlace(values);
  if constexpr (N == 2)
    if (conversion == Conversion::FlipV) FlipVInPlace(values);
}

}  // namespace

template <int N>
std::vector<glm::vec<N, float>> AccessorReader::ReadVectors(std::size_t accessor, Conversion conversion,
                                                            glm::vec3* min, glm::vec3* max) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != std::uint32_t(N))
    Engine::FailContract(a.path + " read as " + std::to_string(N) + " components, has " +
                         std::to_string(a.components));
  using Out = glm::vec<N, float>;
  std::vector<Out> out;
  if (a.componentType == Float && a.bufferView && !a.sparse) {
    // Plain float components, no sparse values (the common case of positions, normals and
    // texture coordinates): copied as they lie, then checked, converted and bounded in one pass
    // a block at a time, while the block is in the cache.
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
      std::span<Out> block(out.data() + begin, end - begin);
      if constexpr (N == 3)
        if (min && begin == 0) {
          // The box starts at the first point (converted: this may be its only one).
          *min = *max = conversion == Conversion::MirrorX ? glm::vec3(-block[0].x, block[0].y, block[0].z) : block[0];
        }
      if (!ConvertFinite<N>(block, conversion, min, max)) CheckFinite<N>(a, std::span<const Out>(block), begin);
    }
    return out;
  }
  out = Read<Out>(a, [&](Out& v, const std::uint8_t* p) {
    for (int c = 0; c < N; ++c) v[c] = FloatComponent(p + c * a.componentSize, a.componentType, a.normalized);
  });
  CheckFinite<N>(a, std::span<const Out>(out), 0);
  ConvertAll<N>(out, conversion);
  if constexpr (N == 3)
    if (min && !out.empty()) {
      *min = *max = out.front();
      ExtendBox(out, *min, *max);
    }
  return out;
}

template std::vector<glm::vec<2, float>> AccessorReader::ReadVectors<2>(std::size_t, Conversion, glm::vec3*,
                                                                       glm::vec3*) const;
template std::vector<glm::vec<3, float>> AccessorReader::ReadVectors<3>(std::size_t, Conversion, glm::vec3*,
                                                                       glm::vec3*) const;
template std::vector<glm::vec<4, float>> AccessorReader::ReadVectors<4>(std::size_t, Conversion, glm::vec3*,
                                                                       glm::vec3*) const;

std::vector<glm::vec3> AccessorReader::ReadPositions(std::size_t accessor, glm::vec3& min, glm::vec3& max,
                                                     Conversion conversion) const {
  return ReadVectors<3>(accessor, conversion, &min, &max);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> AccessorReader::WritableViewRange(std::size_t index) const {
  if (_writable.empty() || index >= _document.bufferViews.size()) return std::nullopt;
  const BufferViewData& view = _document.bufferViews[index];
  const BufferData& buffer = _document.buffers[view.buffer];
  if (!buffer.hasData) return std::nullopt;
  // Compared as addresses: the buffer's bytes are the writable chunk itself or lie elsewhere.
  const auto from = reinterpret_cast<std::uintptr_t>(buffer.bytes.data());
  const auto chunk = reinterpret_cast<std::uintptr_t>(_writable.data());
  if (from < chunk || from + buffer.bytes.size() > chunk + _writable.size()) return std::nullopt;
  const std::uint64_t begin = (from - chunk) + view.byteOffset;
  return std::pair{begin, begin + view.byteLength};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> AccessorReader::WritableRange(std::size_t accessor) const {
  const AccessorData& a = _document.accessors[accessor];
  if (!a.bufferView || a.count == 0) return std::nullopt;
  auto view = WritableViewRange(*a.bufferView);
  if (!view) return std::nullopt;
  // The accessor's layout was checked against its view when it was read.
  const std::uint64_t begin = view->first + a.byteOffset;
  return std::pair{begin, begin + (a.count - 1) * a.stride + a.elementSize};
}

template <class Element>
bool AccessorReader::CanReadInPlace(std::size_t accessor) const {
  const AccessorData& a = _document.accessors[accessor];
  constexpr bool vector = !std::is_integral_v<Element>;
  const std::uint32_t type = vector ? std::uint32_t(Float) : sizeof(Element) == 2 ? std::uint32_t(UnsignedShort) : std::uint32_t(UnsignedInt);
  const std::uint32_t components = vector ? sizeof(Element) / sizeof(float) : 1;
  if (a.sparse || a.normalized || a.componentType != type || a.components != components || a.stride != sizeof(Element))
    return false;
  auto range = WritableRange(accessor);
  return range && reinterpret_cast<std::uintptr_t>(_writable.data() + range->first) % alignof(Element) == 0;
}

template bool AccessorReader::CanReadInPlace<glm::vec2>(std::size_t) const;
template bool AccessorReader::CanReadInPlace<glm::vec3>(std::size_t) const;
template bool AccessorReader::CanReadInPlace<glm::vec4>(std::size_t) const;
template bool AccessorReader::CanReadInPlace<std::uint16_t>(std::size_t) const;
template bool AccessorReader::CanReadInPlace<std::uint32_t>(std::size_t) const;

template <int N>
std::span<const glm::vec<N, float>> AccessorReader::ConvertInPlace(std::size_t accessor, Conversion conversion,
                                                                   glm::vec3* min, glm::vec3* max) const {
  using Out = glm::vec<N, float>;
  if (!CanReadInPlace<Out>(accessor))
    Engine::FailContract(_document.accessors[accessor].path + " cannot be read in place as vec" + std::to_string(N));
  const AccessorData& a = _document.accessors[accessor];
  // The writable chunk is the file the caller gave away, whose elements are created as the
  // vectors read here (vec of float: implicit-lifetime, 4-byte aligned as checked).
  Out* first = reinterpret_cast<Out*>(_writable.data() + WritableRange(accessor)->first);
  const bool tangent = conversion == Conversion::Tangent;
  if (tangent && N != 4) Engine::FailContract(a.path + ": a tangent conversion of vec" + std::to_string(N));
  for (std::uint64_t begin = 0; begin < a.count; begin += BlockElements) {
    const std::uint64_t end = std::min(a.count, begin + BlockElements);
    std::span<Out> block(first + begin, end - begin);
    if constexpr (N == 3)
      if (min && begin == 0)
        *min = *max = conversion == Conversion::MirrorX ? glm::vec3(-block[0].x, block[0].y, block[0].z) : block[0];
    if (!ConvertFinite<N>(block, tangent ? Conversion::None : conversion, min, max))
      CheckFinite<N>(a, std::span<const Out>(block), begin);
    if constexpr (N == 4)
      if (tangent)
        for (Out& t : block) t = {-t.x, t.y, t.z, -t.w};
  }
  return {first, a.count};
}

template std::span<const glm::vec<2, float>> AccessorReader::ConvertInPlace<2>(std::size_t, Conversion, glm::vec3*,
                                                                              glm::vec3*) const;
template std::span<const glm::vec<3, float>> AccessorReader::ConvertInPlace<3>(std::size_t, Conversion, glm::vec3*,
                                                                              glm::vec3*) const;
template std::span<const glm::vec<4, float>> AccessorReader::ConvertInPlace<4>(std::size_t, Conversion, glm::vec3*,
                                                                              glm::vec3*) const;

template <class Index>
std::span<const Index> AccessorReader::IndicesInPlace(
    std::size_t accessor, std::uint64_t count, const std::function<void(std::span<const Index>, std::size_t)>& check) const {
  if (!CanReadInPlace<Index>(accessor) || count > _document.accessors[accessor].count)
    Engine::FailContract(_document.accessors[accessor].path + " cannot be read in place as " +
                         std::to_string(count) + " indices of " + std::to_string(sizeof(Index) * 8) + " bits");
  const Index* first = reinterpret_cast<const Index*>(_writable.data() + WritableRange(accessor)->first);
  // Every value is checked, also those past `count` that a list leaves out, as the copying reads check them.
  const std::uint64_t all = _document.accessors[accessor].count;
  if (check)
    for (std::uint64_t begin = 0; begin < all; begin += BlockElements)
      check(std::span<const Index>(first + begin, std::min(all, begin + BlockElements) - begin), begin);
  return {first, count};
}

template std::span<const std::uint16_t> AccessorReader::IndicesInPlace<std::uint16_t>(
    std::size_t, std::uint64_t, const std::function<void(std::span<const std::uint16_t>, std::size_t)>&) const;
template std::span<const std::uint32_t> AccessorReader::IndicesInPlace<std::uint32_t>(
    std::size_t, std::uint64_t, const std::function<void(std::span<const std::uint32_t>, std::size_t)>&) const;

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

std::vector<std::uint16_t> AccessorReader::ReadUint16s(std::size_t accessor, const Uint16Check& check) const {
  const AccessorData& a = _document.accessors[accessor];
  if (a.components != 1 || (a.componentType != UnsignedByte && a.componentType != UnsignedShort))
    Engine::FailContract(a.path + " read as 16-bit scalars, is " + std::to_string(a.components) + " of " +
                         ComponentTypeName(a.componentType));
  std::vector<std::uint16_t> out;
  if (a.bufferView && !a.sparse) {
    // Counted as 32-bit values, as ReadUints counts them: both reads refuse the same files.
    _budget.Take(a.count * sizeof(std::uint32_t), a.path);
    std::span<const std::uint8_t> bytes = ViewBytes(_document, *a.bufferView, a.path);
    const std::uint8_t* first = bytes.data() + a.byteOffset;
    auto read = [&]<class T>(T) {
      out.reserve(a.count);
      for (std::uint64_t begin = 0; begin < a.count; begin += BlockElements) {
        const std::uint64_t end = std::min(a.count, begin + BlockElements);
        if (std::is_same_v<T, std::uint16_t> && a.stride == sizeof(T)) {
          // Tightly packed, as index data is: the block's bytes as they lie, in one memmove,
          // which never reads them as objects (the 2-byte alignment is checked).
          const auto* from = reinterpret_cast<const std::uint16_t*>(first + begin * sizeof(T));
          out.insert(out.end(), from, from + (end - begin));
        } else {
          Append<std::uint16_t, Widen<T, std::uint16_t>, sizeof(T)>(out, first, a.stride, a.stride == sizeof(T),
                                                                    begin, end);
        }
        if (check) check(std::span<const std::uint16_t>(out.data() + begin, end - begin), begin);
      }
    };
    if (a.componentType == UnsignedByte)
      read(std::uint8_t{});
    else
      read(std::uint16_t{});
    return out;
  }
  std::vector<std::uint32_t> wide = Read<std::uint32_t>(a, [&](std::uint32_t& v, const std::uint8_t* p) {
    v = UintComponent(p, a.componentType);
  });
  out.assign(wide.begin(), wide.end());  // every value came from 8 or 16 bits
  if (check) check(out, 0);
  return out;
}

}  // namespace Tervane::Gltf::Detail
