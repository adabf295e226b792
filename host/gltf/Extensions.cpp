/*
 * Looks a name up in the file's two top-level extension lists, stopping at the first match; an
 * absent list is skipped.
 */
#include "host/gltf/Extensions.h"

namespace Tervane::Gltf::Detail {

bool DeclaresExtension(const JsonObject& root, std::string_view name) {
  for (std::string_view key : {"extensionsUsed", "extensionsRequired"})
    if (auto list = root.Array(key))
      for (std::size_t i = 0; i < list->Size(); ++i)
        if (list->StringAt(i) == name) return true;
  return false;
}

}  // namespace Tervane::Gltf::Detail
