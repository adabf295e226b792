#pragma once
// The checked binary layout of a file: buffers, buffer views and accessors, read from the JSON
// before any accessor data is touched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tervane::Gltf::Detail {

enum ComponentType : std::uint32_t {
  Byte = 5120,
  UnsignedByte = 5121,
  Short = 5122,
  UnsignedShort = 5123,
  UnsignedInt = 5125,
  Float = 5126,
};

struct BufferData {
  std::uint64_t byteLength = 0;
  // The GLB's binary chunk in place, or `owned` for a data: URI. A buffer with neither (no uri,
  // not the first buffer) has no data: its views may be declared but never read.
  std::span<const std::uint8_t> bytes;
  std::vector<std::uint8_t> owned;
  bool hasData = false;
};

struct BufferViewData {
  std::size_t buffer = 0;
  std::uint64_t byteOffset = 0;
  std::uint64_t byteLength = 0;
  std::optional<std::uint32_t> byteStride;
  std::optional<std::uint32_t> target;
};

struct SparseData {
  std::uint64_t count = 0;
  std::size_t indicesView = 0;
  std::uint64_t indicesOffset = 0;
  std::uint32_t indicesComponentType = 0;
  std::size_t valuesView = 0;
  std::uint64_t valuesOffset = 0;
};

struct AccessorData {
  std::string path;  // "accessors[3]"
  std::optional<std::size_t> bufferView;
  std::uint64_t byteOffset = 0;
  std::uint64_t count = 0;
  std::uint32_t componentType = 0;
  std::string type;          // "VEC3", or a name the importer does not know
  std::uint32_t components = 0;  // 0 for an unknown type: such an accessor cannot be read
  std::uint32_t componentSize = 0;
  std::uint64_t elementSize = 0;  // with the column padding of small matrices
  std::uint64_t stride = 0;       // the view's byteStride, or elementSize
  bool normalized = false;
  std::optional<SparseData> sparse;
};

struct Document {
  std::vector<BufferData> buffers;
  std::vector<BufferViewData> bufferViews;
  std::vector<AccessorData> accessors;
};

std::uint32_t ComponentSize(std::uint32_t componentType);  // 0 for an unknown type
// The bytes of a checked buffer view; throws ImportError at `where` when its buffer has no data.
std::span<const std::uint8_t> ViewBytes(const Document& document, std::size_t view,
                                        const std::string& where);
std::string ComponentTypeName(std::uint32_t componentType);

}  // namespace Tervane::Gltf::Detail
