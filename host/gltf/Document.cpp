/*
 * Tells how wide a component type is, what it is called and which bytes a buffer view covers, for
 * the code that reads accessors.
 */
#include "host/gltf/Document.h"

#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

std::uint32_t ComponentSize(std::uint32_t componentType) {
  switch (componentType) {
    case Byte:
    case UnsignedByte: return 1;
    case Short:
    case UnsignedShort: return 2;
    case UnsignedInt:
    case Float: return 4;
  }
  return 0;
}

std::string ComponentTypeName(std::uint32_t componentType) {
  switch (componentType) {
    case Byte: return "BYTE";
    case UnsignedByte: return "UNSIGNED_BYTE";
    case Short: return "SHORT";
    case UnsignedShort: return "UNSIGNED_SHORT";
    case UnsignedInt: return "UNSIGNED_INT";
    case Float: return "FLOAT";
  }
  return std::to_string(componentType);
}

std::span<const std::uint8_t> ViewBytes(const Document& document, std::size_t view,
                                        const std::string& where) {
  // Neither the two lookups nor the subspan below checks its range: `view`, its buffer index and
  // its extent must have been validated when the layout was read. The result points into the
  // buffer's storage, so it must not outlive it.
  const BufferViewData& v = document.bufferViews[view];
  const BufferData& b = document.buffers[v.buffer];
  if (!b.hasData)
    Fail(where, "reads bufferViews[" + std::to_string(view) + "] of buffers[" +
                    std::to_string(v.buffer) + "], which has no data (no uri, and not the GLB's binary chunk)");
  return b.bytes.subspan(v.byteOffset, v.byteLength);
}

}  // namespace Tervane::Gltf::Detail
