/*
 * Replaces the contents of compressed buffer views with their decoded elements, so that later
 * reads see ordinary data. For each such view the extension's fields are checked against the
 * source buffer, the view and each other; then the target buffer gets bytes of its own, the
 * decoder writes at the view's offset and a filter may rework the result there. The checks come
 * first because the decoders are told only a count and a stride, not how much room the output has.
 */
#include "host/gltf/MeshoptDecoder.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include "host/gltf/Extensions.h"

namespace Tervane::Gltf::Detail {

namespace {

std::string Str(std::uint64_t v) { return std::to_string(v); }

std::string Indexed(std::string_view array, std::size_t i) {
  return std::string(array) + "[" + Str(i) + "]";
}

// Gives `buffer` bytes of its own that decoded views may be written into, once.
void MakeWritable(Document& document, std::size_t index, DecodeBudget& budget, std::vector<bool>& writable) {
  // A second view into the same buffer must keep what the first one decoded, and is not charged to
  // the budget again.
  if (writable[index]) return;
  BufferData& buffer = document.buffers[index];
  if (!buffer.hasData || buffer.owned.empty()) {
    budget.Take(buffer.byteLength, Indexed("buffers", index));
    std::vector<std::uint8_t> bytes(buffer.byteLength);
    // Keeps the bytes that no compressed view covers; in a buffer without data they stay zero.
    if (buffer.hasData) std::memcpy(bytes.data(), buffer.bytes.data(), buffer.byteLength);
    buffer.owned = std::move(bytes);
  }
  // Without this, bytes would still view the block held before, not the one being decoded into.
  buffer.bytes = buffer.owned;
  buffer.hasData = true;
  writable[index] = true;
}

void DecodeView(const JsonObject& json, std::size_t viewIndex, Document& document, DecodeBudget& budget,
                std::vector<bool>& writable) {
  const std::string viewName = Indexed("bufferViews", viewIndex);
  const std::size_t source = json.RequiredIndex("buffer", document.buffers.size(), "buffers");
  const std::uint64_t offset = json.Uint("byteOffset").value_or(0);
  const std::uint64_t length = json.RequiredUint("byteLength");
  const std::uint64_t stride = json.RequiredUint("byteStride");
  const std::uint64_t count = json.RequiredUint("count");
  auto mode = json.String("mode");
  if (!mode) Fail(json.FieldPath("mode"), "required but absent");
  const std::string filter = json.String("filter").value_or("NONE");

  BufferViewData& view = document.bufferViews[viewIndex];
  // The decoder reads its input while it writes its output, and MakeWritable may replace the
  // target's block, so the two must be different buffers.
  if (source == view.buffer)
    Fail(json.FieldPath("buffer"), "is the buffer the view decodes into (" + Indexed("buffers", source) + ")");
  {
    const BufferData& from = document.buffers[source];
    // CheckedAdd gives nothing on overflow, so a huge offset cannot wrap into range. Offset 100
    // with length 50 ends at 150 and fails in a buffer of 120 bytes.
    auto end = CheckedAdd(offset, length);
    if (!end || *end > from.byteLength)
      Fail(json.FieldPath("byteLength"), "byteOffset " + Str(offset) + " + byteLength " + Str(length) + " exceeds " +
                                             Indexed("buffers", source) + ".byteLength " + Str(from.byteLength));
    if (!from.hasData)
      Fail(json.FieldPath("buffer"), Indexed("buffers", source) +
                                         " has no data (no uri, and not the GLB's binary chunk)");
  }

  if (*mode == "ATTRIBUTES") {
    if (stride < 4 || stride > 256 || stride % 4 != 0)
      Fail(json.FieldPath("byteStride"), Str(stride) + " is not a multiple of 4 from 4 to 256, as ATTRIBUTES needs");
    // A view may leave its stride out, but a different one would have readers step through the
    // elements at the wrong distance.
    if (view.byteStride && *view.byteStride != stride)
      Fail(json.FieldPath("byteStride"), Str(stride) + " differs from " + viewName + ".byteStride " +
                                             Str(*view.byteStride));
  } else if (*mode == "TRIANGLES" || *mode == "INDICES") {
    if (stride != 2 && stride != 4)
      Fail(json.FieldPath("byteStride"), Str(stride) + " is neither 2 nor 4, as " + *mode + " needs");
    // INDICES decodes a plain sequence and has no such limit: a count of 4 passes there and fails
    // here.
    if (*mode == "TRIANGLES" && count % 3 != 0)
      Fail(json.FieldPath("count"), Str(count) + " is not a multiple of 3, as TRIANGLES needs");
    if (filter != "NONE")
      Fail(json.FieldPath("filter"), "\"" + filter + "\" given for " + *mode + "; filters apply to ATTRIBUTES only");
  } else {
    Fail(json.FieldPath("mode"), "\"" + *mode + "\" is not ATTRIBUTES, TRIANGLES or INDICES");
  }
  // Each filter name selects the condition that makes it fail; the last one is true only for
  // unknown names. OCTAHEDRAL with stride 12 fails, while EXPONENTIAL with 12 passes.
  if (filter == "OCTAHEDRAL" ? stride != 4 && stride != 8
      : filter == "QUATERNION" ? stride != 8
      : filter != "NONE" && filter != "EXPONENTIAL")
    Fail(json.FieldPath("filter"), "\"" + filter + "\" with byteStride " + Str(stride) +
                                       " is not NONE, OCTAHEDRAL (stride 4 or 8), QUATERNION (stride 8) or EXPONENTIAL");
  // The decoded elements are the view's bytes exactly.
  auto size = CheckedMul(count, stride);
  // This equality keeps the decoder's output inside the view: 100 elements of stride 12 need a
  // byteLength of exactly 1200. An overflowing product fails as well.
  if (count == 0 || !size || *size != view.byteLength)
    Fail(json.FieldPath("count"), "count " + Str(count) + " × byteStride " + Str(stride) + " is not " + viewName +
                                      ".byteLength " + Str(view.byteLength));
  // The decoders and filters store whole 16- and 32-bit values from where the view starts.
  const std::uint64_t align = *mode == "ATTRIBUTES" ? 4 : stride;
  // A view at offset 6 can take 2-byte indices but not 4-byte ones, since 6 % 4 is 2.
  if (view.byteOffset % align != 0)
    Fail(viewName + ".byteOffset", Str(view.byteOffset) + " is not a multiple of " + Str(align) + ", as decoded " +
                                       *mode + " need");

  // Must come before out is taken, because it may replace the block that out points into.
  MakeWritable(document, view.buffer, budget, writable);
  std::uint8_t* out = document.buffers[view.buffer].owned.data() + view.byteOffset;
  const std::uint8_t* in = document.buffers[source].bytes.data() + offset;
  int result = 0;
  if (*mode == "ATTRIBUTES")
    result = meshopt_decodeVertexBuffer(out, count, stride, in, length);
  else if (*mode == "TRIANGLES")
    result = meshopt_decodeIndexBuffer(out, count, stride, in, length);
  else
    result = meshopt_decodeIndexSequence(out, count, stride, in, length);
  // Checked before the filters run, since a failed decode may leave the elements partly written.
  if (result != 0)
    Fail(json.Path(), "the " + Str(length) + " compressed bytes do not decode as " + *mode + " of " + Str(count) +
                          " elements of " + Str(stride) + " bytes (decoder error " + std::to_string(result) + ")");
  // Filters rewrite the decoded elements where they lie, with the same count and stride; NONE
  // leaves them as decoded.
  if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(out, count, stride);
  else if (filter == "QUATERNION") meshopt_decodeFilterQuat(out, count, stride);
  else if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(out, count, stride);
}

}  // namespace

void DecodeMeshoptViews(const JsonObject& root, Document& document, DecodeBudget& budget) {
  std::vector<std::string_view> names;
  // Only declared names are looked up below, so an extension object whose name the file does not
  // declare is ignored.
  for (std::string_view name : {MeshoptExtension, MeshoptKhrExtension})
    if (DeclaresExtension(root, name)) names.push_back(name);
  if (names.empty()) return;
  auto views = root.Array("bufferViews");
  if (!views) return;
  // One flag per buffer, kept across the whole loop so that views sharing a buffer share its
  // block.
  std::vector<bool> writable(document.buffers.size(), false);
  for (std::size_t i = 0; i < views->Size() && i < document.bufferViews.size(); ++i) {
    auto extensions = views->ObjectAt(i).Object("extensions");
    if (!extensions) continue;
    std::optional<JsonObject> compressed;
    for (std::string_view name : names)
      if (auto json = extensions->Object(name)) {
        // Getting here twice for one view takes two declared names, so names[1] exists.
        if (compressed) Fail(extensions->Path(), "has both " + std::string(names[0]) + " and " + std::string(names[1]));
        compressed = json;
      }
    if (compressed) DecodeView(*compressed, i, document, budget, writable);
  }
}

}  // namespace Tervane::Gltf::Detail
