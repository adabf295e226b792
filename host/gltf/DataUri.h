#pragma once
// "data:" URIs (base64 or percent-encoded content), the only URIs the importer reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tervane::Gltf::Detail {

bool IsDataUri(std::string_view uri);

struct DataUri {
  std::string mediaType;  // as written, possibly empty
  std::vector<std::uint8_t> bytes;
};

// Throws ImportError at `where` for anything but "data:[<type/subtype>][;attribute=value]*[;base64],"
// followed by well-formed base64 or percent-encoded octets.
DataUri DecodeDataUri(std::string_view uri, const std::string& where);

}  // namespace Tervane::Gltf::Detail
