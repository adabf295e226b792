#pragma once
// Buffer views compressed with EXT_meshopt_compression (or its KHR_meshopt_compression form),
// decoded into the buffer each view belongs to before any accessor reads them.
//
//   ReadBufferViews();                                   // the views' own layout, checked
//   DecodeMeshoptViews(root, document, budget);          // then their data, where compressed
//   ReadAccessors();
//
// A view's buffer is usually a "fallback" buffer without data of its own: it gets a block of
// its byteLength (counted against the budget before it is allocated) that the decoded views
// fill. A buffer that has data (the binary chunk, a data: URI) is copied first, and only the
// decoded views' bytes are replaced. Nothing happens unless the file declares the extension.

#include "host/gltf/Document.h"
#include "host/gltf/ImportError.h"
#include "host/gltf/JsonFields.h"

namespace Tervane::Gltf::Detail {

// Throws ImportError naming the view's extension field when the compressed data is out of its
// buffer, its mode, stride, count or filter do not agree with each other or with the view, or
// the decoder refuses the bytes.
void DecodeMeshoptViews(const JsonObject& root, Document& document, DecodeBudget& budget);

}  // namespace Tervane::Gltf::Detail
