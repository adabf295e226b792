/*
 * Turns the JSON and binary chunks of a GLB into a Model, checking indices, ranges and sizes on
 * the way, and fails by throwing ImportError through Fail. Run drives one pass in dependency
 * order: buffers, views and accessors fill _document, then images, textures, materials, meshes,
 * nodes and scenes fill _model, so that a reference can be tested against a table already sized.
 * The shared _budget is charged as data is decoded, and _parents, written with the nodes, serves
 * the later graph and scene checks. For the engine's frame, geometry is mirrored in x while it is
 * read, and arrays that PlanInPlace finds free of conflicts are converted inside the file's own
 * bytes and viewed there instead of copied.
 */
#include "host/gltf/Importer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "host/gltf/DataUri.h"
#include "host/gltf/DracoDecoder.h"
#include "host/gltf/EngineFrame.h"
#include "host/gltf/Extensions.h"
#include "host/gltf/ImageDecoder.h"
#include "host/gltf/MeshoptDecoder.h"
#include "host/gltf/SceneCost.h"
#include "host/gltf/TextureTransform.h"

namespace Tervane::Gltf::Detail {

namespace {

constexpr std::uint32_t ArrayBuffer = 34962;
constexpr std::uint32_t ElementArrayBuffer = 34963;

std::string Str(std::uint64_t v) { return std::to_string(v); }

std::string Indexed(std::string_view array, std::size_t i) {
  return std::string(array) + "[" + Str(i) + "]";
}

// Keeps a hostile URI from flooding a log line.
std::string Quoted(std::string_view text) {
  constexpr std::size_t Max = 120;
  return "\"" + std::string(text.substr(0, Max)) + (text.size() > Max ? "…\"" : "\"");
}

// Used for buffers and images alike, so both refuse a path or a web address with the same wording.
[[noreturn]] void RefuseExternal(const std::string& where, std::string_view uri) {
  Fail(where, "external URI " + Quoted(uri) +
                  " refused: only data: URIs and the GLB's binary chunk are read");
}

// Returns 0 for a type it does not know. ReadAccessor stores that 0 instead of failing, and
// VertexAttribute later refuses it because it matches no wanted count.
std::uint32_t ComponentCount(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  return 0;
}

// Returns 0 for scalars and vectors, which the size functions below use as their test for "not a
// matrix". The matrix types are square, so the same number is also the count of rows.
std::uint32_t MatrixColumns(std::string_view type) {
  return type == "MAT2" ? 2 : type == "MAT3" ? 3 : type == "MAT4" ? 4 : 0;
}

// Matrix columns of 1- and 2-byte components start on 4-byte boundaries.
std::uint64_t ElementSize(std::string_view type, std::uint32_t components, std::uint32_t size) {
  // A MAT3 of bytes has columns of 3 bytes, rounded up to 4, so the element takes 12 bytes and not
  // 9. A MAT3 of shorts has columns of 6 bytes, rounded up to 8, giving 24.
  std::uint32_t columns = MatrixColumns(type);
  if (columns == 0) return std::uint64_t(components) * size;
  std::uint64_t column = (std::uint64_t(columns) * size + 3) / 4 * 4;
  return column * columns;
}

// The bytes the last element occupies: a matrix's last column needs no padding after it.
std::uint64_t LastElementSize(std::string_view type, std::uint64_t elementSize, std::uint32_t size) {
  // Takes one column's padding off the full element size. For a MAT3 of bytes that is 12 − (12 / 3
  // − 3 × 1) = 11, so a view that stops right after the last real byte is still accepted.
  std::uint32_t columns = MatrixColumns(type);
  if (columns == 0) return elementSize;
  return elementSize - (elementSize / columns - std::uint64_t(columns) * size);
}

// Reads exactly N numbers, and a shorter or longer array fails. The array is dereferenced without
// a test, so a caller must first have seen with Has that the field is there.
template <std::size_t N>
std::array<double, N> Numbers(const JsonObject& json, std::string_view key) {
  std::array<double, N> out{};
  JsonArray array = *json.Array(key);
  if (array.Size() != N)
    Fail(array.Path(), "expected " + Str(N) + " numbers, found " + Str(array.Size()));
  for (std::size_t i = 0; i < N; ++i) out[i] = array.NumberAt(i);
  return out;
}

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
};

// Accepts two runs of digits around one dot. "2" fails for want of a dot, and "2.0.1" fails
// because what follows the first dot is "0.1", which is not all digits.
Version ReadVersion(const std::string& text, const std::string& where) {
  Version v;
  std::size_t dot = text.find('.');
  // At most 9 digits keeps the value far below the 64-bit limit, so the std::stoull calls below
  // can neither overflow nor meet a character they cannot read.
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string::npos || !digits(std::string_view(text).substr(0, dot)) ||
      !digits(std::string_view(text).substr(dot + 1)))
    Fail(where, Quoted(text) + " is not a version of the form \"2.0\"");
  v.major = std::stoull(text.substr(0, dot));
  v.minor = std::stoull(text.substr(dot + 1));
  return v;
}

struct Format {
  std::uint32_t componentType;
  bool normalized;
};

std::string FormatName(const AccessorData& a) {
  return a.type + " of " + ComponentTypeName(a.componentType) + (a.normalized ? " normalized" : "");
}

// Translation, rotation and scale of an affine matrix without shear, or nothing.
bool Decompose(const glm::dmat4& m, glm::dvec3& t, glm::dquat& r, glm::dvec3& s) {
  // The tolerances grow with the largest entry, translation included, because rounding errors grow
  // with it too. The floor of 1 keeps them from vanishing for a matrix of tiny values.
  double largest = 0.0;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) largest = std::max(largest, std::abs(m[c][row]));
  const double tolerance = 1e-5 * std::max(1.0, largest);
  // glm indexes by column and then row, so m[c][3] is the bottom row. It must be 0, 0, 0, 1, or
  // the matrix projects and has no translation, rotation and scale.
  if (std::abs(m[0][3]) > tolerance || std::abs(m[1][3]) > tolerance ||
      std::abs(m[2][3]) > tolerance || std::abs(m[3][3] - 1.0) > tolerance)
    return false;
  t = glm::dvec3(m[3]);
  glm::dvec3 axes[3] = {glm::dvec3(m[0]), glm::dvec3(m[1]), glm::dvec3(m[2])};
  for (int i = 0; i < 3; ++i) s[i] = glm::length(axes[i]);
  // A negative triple product means that the matrix mirrors, which a quaternion cannot express.
  // The mirror goes into the x scale, and the division by s[0] below then turns that axis round,
  // leaving a right-handed basis. A matrix that mirrors y thus comes back as a negative x scale
  // with a half turn, which is the same transform.
  if (glm::dot(axes[0], glm::cross(axes[1], axes[2])) < 0.0) s[0] = -s[0];
  // A zero scale leaves its axis free: complete the basis from the others.
  const double tiny = 1e-12 * std::max(1.0, largest);
  int zero = 0;
  // Axes with a usable length become unit vectors. One that is too short has no direction left,
  // and dividing by its length would give infinities or noise.
  for (int i = 0; i < 3; ++i) {
    if (std::abs(s[i]) > tiny)
      axes[i] /= s[i];
    else
      ++zero;
  }
  if (zero > 0) {
    glm::dvec3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // What is left of a collapsed axis is cleared, so that the tests of length against 0.5 below
    // tell known unit axes from missing ones.
    for (int i = 0; i < 3; ++i)
      if (std::abs(s[i]) <= tiny) axes[i] = glm::dvec3(0.0);
    // The first pass fills an axis whose two neighbours are known, and the second handles two or
    // three missing axes. With all three missing, axis 0 takes (1, 0, 0), axis 1 finds that
    // candidate used up and takes (0, 1, 0), and axis 2 is their cross product, which gives the
    // identity.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 3; ++i) {
        if (glm::length(axes[i]) > 0.5) continue;
        // Taking the neighbours in cyclic order makes their cross product the right-handed third
        // axis: y × z for x, z × x for y, x × y for z.
        glm::dvec3 a = axes[(i + 1) % 3], b = axes[(i + 2) % 3];
        if (glm::length(a) > 0.5 && glm::length(b) > 0.5)
          axes[i] = glm::normalize(glm::cross(a, b));
        else if (pass == 1) {
          glm::dvec3 other = glm::length(a) > 0.5 ? a : b;
          // Takes the part of a coordinate axis that is perpendicular to the known one. Some
          // candidate passes the 0.5 test: a unit vector has a component of at most 0.577 along at
          // least one coordinate axis, which leaves a perpendicular part of at least 0.816.
          for (const glm::dvec3& candidate : basis) {
            glm::dvec3 c = candidate - other * glm::dot(candidate, other);
            if (glm::length(c) > 0.5) {
              axes[i] = glm::normalize(c);
              break;
            }
          }
        }
      }
  }
  // A sheared matrix also yields a quaternion here, just not one that describes it. The shear
  // shows up only when the transform is rebuilt from the parts and compared with the input, entry
  // by entry.
  glm::dmat3 rotation(axes[0], axes[1], axes[2]);
  r = glm::normalize(glm::quat_cast(rotation));
  glm::dmat4 rebuilt = glm::translate(glm::dmat4(1.0), t) * glm::mat4_cast(r) *
                       glm::scale(glm::dmat4(1.0), s);
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      if (!(std::abs(rebuilt[c][row] - m[c][row]) <= 1e-4 * std::max(1.0, largest))) return false;  // NaN too
  return true;
}

// A transform value as the 32-bit float the model keeps.
float ToFloat(double v, const std::string& where) {
  // The comparison is written as a negated "at most", so that a NaN, which fails every comparison,
  // is refused together with values that are too large.
  if (!(std::abs(v) <= double(std::numeric_limits<float>::max())))
    Fail(where, std::to_string(v) + " is beyond the range of a 32-bit float");
  return float(v);
}

glm::vec3 ToVec3(const glm::dvec3& v, const std::string& where) {
  return glm::vec3(ToFloat(v.x, where), ToFloat(v.y, where), ToFloat(v.z, where));
}

// Strips, fans and loops of `raw` become lists in `out`; a trailing partial triangle or line is
// dropped. `reserve` counts and reserves room in `out` for the indices a conversion writes.
template <class Index, class Reserve>
void ToLists(std::uint64_t mode, std::vector<Index>& raw, std::vector<Index>& out, Reserve reserve) {
  // The modes are glTF's: 0 points, 1 lines, 2 line loop, 3 line strip, 4 triangles, 5 triangle
  // strip, 6 triangle fan. ReadPrimitive has refused anything above 6 before it calls this. The
  // list modes move `raw` into `out`, so a caller must not use `raw` afterwards.
  const std::size_t n = raw.size();
  switch (mode) {
    case 0: out = std::move(raw); break;
    // Integer division rounds down to whole lines, and below to whole triangles: 7 indices become
    // 6 in either case.
    case 1: raw.resize(n / 2 * 2); out = std::move(raw); break;
    case 4: raw.resize(n / 3 * 3); out = std::move(raw); break;
    case 2:
    case 3:
      if (n >= 2) {
        // A strip of n points has n − 1 segments and a loop one more, the closing one. For n = 4
        // that is 6 indices for the strip and 8 for the loop.
        reserve((n - 1 + (mode == 2)) * 2);
        for (std::size_t i = 0; i + 1 < n; ++i) out.insert(out.end(), {raw[i], raw[i + 1]});
        if (mode == 2) out.insert(out.end(), {raw[n - 1], raw[0]});
      }
      break;
    case 5:
      // Fewer than three indices make no triangle, and testing first also keeps the unsigned n − 2
      // from wrapping to a huge reservation.
      if (n >= 3) {
        reserve((n - 2) * 3);
        // Every second triangle of a strip winds the other way, so its first two indices are
        // swapped to keep all faces on the same side. The strip 0, 1, 2, 3 becomes (0, 1, 2) and
        // (2, 1, 3).
        for (std::size_t i = 0; i + 2 < n; ++i)
          if (i % 2 == 0) out.insert(out.end(), {raw[i], raw[i + 1], raw[i + 2]});
          else out.insert(out.end(), {raw[i + 1], raw[i], raw[i + 2]});
      }
      break;
    case 6:
      if (n >= 3) {
        reserve((n - 2) * 3);
        // All triangles of a fan share its first index: 0, 1, 2, 3 becomes (0, 1, 2) and (0, 2,
        // 3).
        for (std::size_t i = 1; i + 1 < n; ++i) out.insert(out.end(), {raw[0], raw[i], raw[i + 1]});
      }
      break;
  }
}

// Mirrors a point or direction in the plane x = 0.
glm::vec3 MirrorX(const glm::vec3& v) { return {-v.x, v.y, v.z}; }
// Mirroring x keeps a turn about x and reverses turns about y and z, so the y and z parts change
// sign. A quarter turn about y, (x, y, z, w) = (0, 0.707, 0, 0.707), becomes (0, −0.707, 0,
// 0.707). The constructor takes w first.
glm::quat MirrorX(const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); }

}  // namespace

// Sets up reading in place, which needs the file's own bytes, the engine's frame and a binary
// chunk that is not empty. Without these _file stays null, PlanInPlace then does nothing and
// geometry is read by copy.
Importer::Importer(const GlbChunks& chunks, std::uint64_t maxDecodedBytes, Frame frame,
                   std::shared_ptr<std::vector<std::uint8_t>> file, std::stop_token stop)
    : _chunks(chunks), _frame(frame), _budget(maxDecodedBytes), _accessors(_document, _budget), _stop(std::move(stop)) {
  if (!file || frame != Frame::Engine || !chunks.bin || chunks.bin->empty()) return;
  const auto* first = file->data();
  // The views handed out later keep `file` alive and nothing else, so the chunk has to lie inside
  // that vector. A chunk from other memory is a mistake of the caller and not of the model, hence
  // a contract failure instead of an ImportError.
  if (chunks.bin->data() < first || chunks.bin->data() + chunks.bin->size() > first + file->size())
    Engine::FailContract("Importer: the binary chunk does not lie in the file given with it");
  // The chunk is a span of const bytes. Its offset is applied to the file's own pointer to get a
  // writable span of the same bytes.
  _accessors.SetWritable(std::span<std::uint8_t>(file->data() + (chunks.bin->data() - first), chunks.bin->size()));
  _file = std::move(file);
}

// Runs once for each Importer: the model is moved out at the end, and reading in place changes the
// file's bytes.
Model Importer::Run() {
  const std::string where = "GLB JSON chunk";
  std::span<const std::uint8_t> json = _chunks.json;
  if (json.size() > MaxJsonBytes)
    Fail(where, Str(json.size()) + " bytes exceed the limit of " + Str(MaxJsonBytes));
  if (json.size() >= 3 && json[0] == 0xEF && json[1] == 0xBB && json[2] == 0xBF)
    Fail(where, "starts with a byte order mark, which JSON in a GLB must not have");
  // The parsed tree takes about ten bytes for each byte of the text, and the parser six more
  // while it works (its index of the text's structure and its padded copy).
  constexpr std::uint64_t TreeBytesPerByte = 10, ParserBytesPerByte = 6;
  // Charged before parsing, so text that is too large for the budget fails before the parser
  // allocates. One MiB of text takes 16 MiB here, of which 6 are given back after the parse and 10
  // stay charged for the tree.
  _budget.Take(json.size() * (TreeBytesPerByte + ParserBytesPerByte), where);
  simdjson::dom::element root;
  {
    // A parser of its own: its padded copy of the text and its index of the text's structure
    // are released here, before the vertex data is read, and only the tree is kept.
    simdjson::dom::parser parser;
    if (auto error = parser.parse_into_document(_json, json.data(), json.size()).get(root); error != simdjson::SUCCESS)
      Fail(where, std::string("not valid JSON: ") + simdjson::error_message(error));
  }
  _budget.Give(json.size() * ParserBytesPerByte);
  if (!root.is_object()) Fail(where, "the top level is not a JSON object");
  // value_unsafe skips simdjson's type check, which is_object has just made. The object refers
  // into _json, so that document has to outlive all use of _root.
  _root = JsonObject(root.get_object().value_unsafe(), "");

  // The order matters. Extensions come before meshes because _quantization decides which vertex
  // types are allowed. Views are checked against buffers, accessors against views, textures
  // against images and samplers, materials against textures, and nodes against meshes. Images are
  // decoded after the materials, which show the ones in use. Scenes come after the nodes, whose
  // parents tell which of them are roots.
  ReadAsset();
  ReadExtensions();
  _model.frame = _frame;
  _flipUvWhileReading = _frame == Frame::Engine;
  ReadBuffers();
  ReadBufferViews();
  CheckStop();
  DecodeMeshoptViews(*_root, _document, _budget);
  ReadAccessors();
  CheckStop();
  DecodeDracoPrimitives(*_root, _document, _budget);
  ReadImages();
  ReadSamplers();
  ReadTextures();
  ReadMaterials();
  DecodeUsedImages();
  ReadMeshes();
  ReadNodes();
  CheckNodeGraph();
  ReadScenes();
  // Comes last because it is given the finished model, with its meshes, nodes and scenes in place.
  ChargeScene(_model, _budget);
  // _model is a member, so without std::move the return would copy all of its data.
  return std::move(_model);
}

std::optional<JsonArray> Importer::TopArray(std::string_view key) const { return _root->Array(key); }

void Importer::ReadAsset() {
  auto asset = _root->Object("asset");
  if (!asset) Fail("asset", "required but absent");
  auto versionText = asset->String("version");
  if (!versionText) Fail("asset.version", "required but absent");
  Version version = ReadVersion(*versionText, "asset.version");
  // A higher minor version passes this test: "2.1" is read, while "1.0" and "3.0" are refused.
  if (version.major != 2)
    Fail("asset.version", Quoted(*versionText) + ": only glTF 2.x is read");
  if (auto minText = asset->String("minVersion")) {
    Version min = ReadVersion(*minText, "asset.minVersion");
    // Compares major first and minor only when the majors are equal. With version "2.0", a
    // minVersion of "2.1" fails and one of "2.0" passes.
    if (min.major > version.major || (min.major == version.major && min.minor > version.minor))
      Fail("asset.minVersion", Quoted(*minText) + " is above the version " + Quoted(*versionText));
  }
}

void Importer::ReadExtensions() {
  // An absent list holds no names, so callers need not test for it.
  auto has = [](const std::optional<JsonArray>& list, std::string_view name) {
    if (!list) return false;
    for (std::size_t i = 0; i < list->Size(); ++i)
      if (list->StringAt(i) == name) return true;
    return false;
  };
  auto used = _root->Array("extensionsUsed");
  auto required = _root->Array("extensionsRequired");
  // The strings are dropped. The loop is there so that each entry is read once as a string, since
  // the search below stops at its first match.
  if (used)
    for (std::size_t i = 0; i < used->Size(); ++i) used->StringAt(i);
  // An unknown name in extensionsUsed is let through, as such a file can still be read without the
  // extension. An unknown name here means that it cannot, so the load ends.
  if (required)
    for (std::size_t i = 0; i < required->Size(); ++i) {
      std::string name = required->StringAt(i);
      bool supported = std::any_of(std::begin(SupportedRequiredExtensions),
                                   std::end(SupportedRequiredExtensions),
                                   [&](const char* s) { return name == s; });
      if (!supported)
        Fail(required->ElementPath(i), "required extension " + Quoted(name) + " is not supported");
    }
  // Either list is enough to allow the integer vertex types that VertexAttribute would otherwise
  // refuse.
  _quantization = has(used, "KHR_mesh_quantization") || has(required, "KHR_mesh_quantization");
}

void Importer::ReadBuffers() {
  auto array = TopArray("buffers");
  if (!array) return;
  // Sized once: spans into `owned` stay valid because the vector never reallocates.
  _document.buffers.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    BufferData& buffer = _document.buffers[i];
    // byteLength is the buffer's size for all later range checks. The bytes behind it may be more,
    // as with the padding at the end of a binary chunk, but fewer are an error.
    buffer.byteLength = json.RequiredUint("byteLength");
    if (buffer.byteLength == 0) Fail(json.FieldPath("byteLength"), "must be at least 1");
    if (auto uri = json.String("uri")) {
      if (!IsDataUri(*uri)) RefuseExternal(json.FieldPath("uri"), *uri);
      buffer.owned = DecodeDataUri(*uri, json.FieldPath("uri")).bytes;
      if (buffer.owned.size() < buffer.byteLength)
        Fail(json.FieldPath("byteLength"), Str(buffer.byteLength) + ", but the data: URI holds " +
                                               Str(buffer.owned.size()) + " bytes");
      // The span points into the buffer's own vector, so `owned` must not be changed or replaced
      // from here on.
      buffer.bytes = buffer.owned;
      buffer.hasData = true;
    } else if (i == 0) {
      // Only the first buffer can stand for the GLB's binary chunk. A later one without a uri is
      // accepted with its declared length but gets no bytes, and hasData is not set for it.
      if (!_chunks.bin) Fail(json.Path(), "has no uri, and the GLB has no binary chunk");
      if (_chunks.bin->size() < buffer.byteLength)
        Fail(json.FieldPath("byteLength"), Str(buffer.byteLength) + " exceeds the binary chunk's " +
                                               Str(_chunks.bin->size()) + " bytes");
      buffer.bytes = *_chunks.bin;
      buffer.hasData = true;
    }
  }
}

void Importer::ReadBufferViews() {
  auto array = TopArray("bufferViews");
  if (!array) return;
  // The entries keep the positions they have in the JSON, because accessors and images refer to
  // views by index.
  _document.bufferViews.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    BufferViewData& view = _document.bufferViews[i];
    view.buffer = json.RequiredIndex("buffer", _document.buffers.size(), "buffers");
    view.byteOffset = json.Uint("byteOffset").value_or(0);
    view.byteLength = json.RequiredUint("byteLength");
    if (view.byteLength == 0) Fail(json.FieldPath("byteLength"), "must be at least 1");
    std::uint64_t bufferLength = _document.buffers[view.buffer].byteLength;
    // The sum is checked for overflow, as an offset close to 2^64 could wrap round to a small end
    // and pass the range test.
    auto end = CheckedAdd(view.byteOffset, view.byteLength);
    if (!end || *end > bufferLength)
      Fail(json.FieldPath("byteLength"),
           "byteOffset " + Str(view.byteOffset) + " + byteLength " + Str(view.byteLength) +
               " exceeds " + Indexed("buffers", view.buffer) + ".byteLength " + Str(bufferLength));
    // An absent byteStride stays unset, which means tightly packed. The rule leaves 4, 8, 12 and
    // so on up to 252, so 10 fails, and so does 256.
    if (auto stride = json.Uint("byteStride")) {
      if (*stride < 4 || *stride > 252 || *stride % 4 != 0)
        Fail(json.FieldPath("byteStride"), Str(*stride) + " is not a multiple of 4 from 4 to 252");
      if (*stride > view.byteLength)
        Fail(json.FieldPath("byteStride"), Str(*stride) + " exceeds the view's byteLength " + Str(view.byteLength));
      view.byteStride = std::uint32_t(*stride);
    }
    if (auto target = json.Uint("target")) {
      if (*target != ArrayBuffer && *target != ElementArrayBuffer)
        Fail(json.FieldPath("target"), Str(*target) + " is neither 34962 nor 34963");
      view.target = std::uint32_t(*target);
      // Indices are read as one tight run. ReadPrimitive makes the same test again, since a view
      // need not declare a target.
      if (*target == ElementArrayBuffer && view.byteStride)
        Fail(json.FieldPath("byteStride"), "not allowed on a view of index data (target 34963)");
    }
  }
}

void Importer::ReadAccessors() {
  auto array = TopArray("accessors");
  if (!array) return;
  _document.accessors.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    AccessorData& a = _document.accessors[i];
    a.path = array->ElementPath(i);
    ReadAccessor(array->ObjectAt(i), a);
  }
  // A second pass, so that the accessors have all been read and range-checked before the contents
  // of their sparse indices are looked at.
  for (std::size_t i = 0; i < _document.accessors.size(); ++i) _accessors.CheckSparseIndices(i);
}

void Importer::ReadAccessor(const JsonObject& json, AccessorData& a) {
  a.bufferView = json.Index("bufferView", _document.bufferViews.size(), "bufferViews");
  if (json.Has("byteOffset") && !a.bufferView)
    Fail(json.FieldPath("byteOffset"), "given without a bufferView");
  a.byteOffset = json.Uint("byteOffset").value_or(0);
  // Clamped before the cast to 32 bits, because a plain cast would drop the high bits: 4294972422,
  // which is 2^32 + 5126, would pass as 5126, the code for FLOAT.
  a.componentType = std::uint32_t(std::min<std::uint64_t>(json.RequiredUint("componentType"), 0xFFFFFFFF));
  a.componentSize = ComponentSize(a.componentType);
  if (a.componentSize == 0)
    Fail(json.FieldPath("componentType"),
         Str(a.componentType) + " is not one of 5120, 5121, 5122, 5123, 5125, 5126");
  a.normalized = json.Bool("normalized").value_or(false);
  // Normalizing maps an integer range to 0 to 1 or −1 to 1. glTF does not define it for floats or
  // for 32-bit integers.
  if (a.normalized && (a.componentType == Float || a.componentType == UnsignedInt))
    Fail(json.FieldPath("normalized"), "true is not allowed for " + ComponentTypeName(a.componentType));
  a.count = json.RequiredUint("count");
  if (a.count == 0) Fail(json.FieldPath("count"), "must be at least 1");
  auto type = json.String("type");
  if (!type) Fail(json.FieldPath("type"), "required but absent");
  a.type = *type;
  a.components = ComponentCount(a.type);
  // An accessor of a type this importer does not know fails only where it is used.
  if (a.components == 0) return;
  a.elementSize = ElementSize(a.type, a.components, a.componentSize);
  // Tightly packed unless the view gives a byteStride, which replaces this below.
  a.stride = a.elementSize;

  // Compares with the budget's whole limit and takes nothing from it. A count that could not fit
  // even an empty budget ends here, and the products of count and size further down stay small
  // enough for 64 bits.
  auto bytes = CheckedMul(a.count, a.elementSize);
  if (!bytes || *bytes > _budget.Limit())
    Fail(json.FieldPath("count"), Str(a.count) + " elements of " + Str(a.elementSize) +
                                      " bytes exceed the memory limit of " + Str(_budget.Limit()) + " bytes for one model");
  if (a.bufferView) {
    const BufferViewData& view = _document.bufferViews[*a.bufferView];
    const std::string viewName = Indexed("bufferViews", *a.bufferView);
    // The offset has to be aligned both within the view and, by the next test, within the buffer.
    // A view at byte 2 with an accessor offset of 4 passes this test for floats but fails the
    // next, as 6 is not a multiple of 4.
    if (a.byteOffset % a.componentSize != 0)
      Fail(json.FieldPath("byteOffset"), Str(a.byteOffset) + " is not a multiple of the component size " +
                                             Str(a.componentSize));
    if ((view.byteOffset + a.byteOffset) % a.componentSize != 0)
      Fail(json.FieldPath("byteOffset"), viewName + ".byteOffset " + Str(view.byteOffset) + " + " +
                                             Str(a.byteOffset) + " is not a multiple of the component size " +
                                             Str(a.componentSize));
    if (view.byteStride) {
      // A stride below the element size would make neighbouring elements overlap.
      if (*view.byteStride < a.elementSize)
        Fail(json.FieldPath("bufferView"), viewName + ".byteStride " + Str(*view.byteStride) +
                                               " is smaller than the element size " + Str(a.elementSize) +
                                               " of " + FormatName(a));
      a.stride = *view.byteStride;
    }
    // count >= 1 and stride <= 252 keep this within 64 bits after the count check above.
    std::uint64_t last = LastElementSize(a.type, a.elementSize, a.componentSize);
    // The last element counts with its own size and not a whole stride. For 3 elements of 12
    // bytes, stride 16 and offset 4, that is 4 + 16 × 2 + 12 = 48, where counting three strides
    // would ask for 52.
    std::uint64_t need = a.byteOffset + a.stride * (a.count - 1) + last;
    // The offset is also tested by itself: a huge one could wrap the sum above to a small `need`,
    // but it cannot be below the view's length at the same time.
    if (a.byteOffset > view.byteLength || need > view.byteLength)
      Fail(json.FieldPath("byteOffset"), Str(a.byteOffset) + " + stride " + Str(a.stride) + " × (count " +
                                             Str(a.count) + " − 1) + element " + Str(last) +
                                             " = " + Str(need) + " exceeds " + viewName + ".byteLength " +
                                             Str(view.byteLength));
  }
  // Comes last because the sparse checks use the accessor's count, element size and component
  // size, which are set above.
  if (auto sparse = json.Object("sparse")) ReadSparse(*sparse, a);
}

void Importer::ReadSparse(const JsonObject& json, AccessorData& a) {
  SparseData s;
  s.count = json.RequiredUint("count");
  // No more elements can be replaced than the accessor has. This also bounds the products in
  // checkPart, since the accessor's full size has already been held against the memory limit.
  if (s.count == 0 || s.count > a.count)
    Fail(json.FieldPath("count"), Str(s.count) + " is not from 1 to the accessor's count " + Str(a.count));
  auto indices = json.Object("indices");
  if (!indices) Fail(json.FieldPath("indices"), "required but absent");
  auto values = json.Object("values");
  if (!values) Fail(json.FieldPath("values"), "required but absent");
  s.indicesView = indices->RequiredIndex("bufferView", _document.bufferViews.size(), "bufferViews");
  s.indicesOffset = indices->Uint("byteOffset").value_or(0);
  // Clamped for the same reason as the accessor's own component type.
  s.indicesComponentType = std::uint32_t(std::min<std::uint64_t>(indices->RequiredUint("componentType"), 0xFFFFFFFF));
  if (s.indicesComponentType != UnsignedByte && s.indicesComponentType != UnsignedShort &&
      s.indicesComponentType != UnsignedInt)
    Fail(indices->FieldPath("componentType"), Str(s.indicesComponentType) + " is not one of 5121, 5123, 5125");
  s.valuesView = values->RequiredIndex("bufferView", _document.bufferViews.size(), "bufferViews");
  s.valuesOffset = values->Uint("byteOffset").value_or(0);

  // The same checks for both halves of the sparse data, which differ in element size and
  // alignment. Three VEC3 of FLOAT at offset 8 need 8 + 3 × 36 / 3 = 44 bytes of their view.
  auto checkPart = [&](const JsonObject& part, std::size_t viewIndex, std::uint64_t offset,
                       std::uint64_t elementSize, std::uint64_t alignment) {
    const BufferViewData& view = _document.bufferViews[viewIndex];
    const std::string viewName = Indexed("bufferViews", viewIndex);
    if (view.byteStride)
      Fail(part.FieldPath("bufferView"), viewName + " has a byteStride; sparse data must be tightly packed");
    if ((view.byteOffset + offset) % alignment != 0)
      Fail(part.FieldPath("byteOffset"), viewName + ".byteOffset " + Str(view.byteOffset) + " + " +
                                             Str(offset) + " is not a multiple of " + Str(alignment));
    auto need = CheckedAdd(offset, s.count * elementSize);  // s.count * elementSize <= a's size
    if (!need || *need > view.byteLength)
      Fail(part.FieldPath("byteOffset"), Str(offset) + " + count " + Str(s.count) + " × " + Str(elementSize) +
                                             " exceeds " + viewName + ".byteLength " + Str(view.byteLength));
  };
  std::uint32_t indexSize = ComponentSize(s.indicesComponentType);
  checkPart(*indices, s.indicesView, s.indicesOffset, indexSize, indexSize);
  // The replacing values have the accessor's own format, so its element size and component size
  // apply. The indices have a format of their own.
  checkPart(*values, s.valuesView, s.valuesOffset, a.elementSize, a.componentSize);
  a.sparse = s;
}

// Finds each image's bytes without decoding them. DecodeUsedImages does that once the materials
// are known, so _imageSources stays parallel to _model.images until then.
void Importer::ReadImages() {
  auto array = TopArray("images");
  if (!array) return;
  _model.images.resize(array->Size());
  _imageSources.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Image& image = _model.images[i];
    ImageSource& source = _imageSources[i];
    source.where = json.Path();
    image.name = json.String("name").value_or("");
    auto uri = json.String("uri");
    auto view = json.Index("bufferView", _document.bufferViews.size(), "bufferViews");
    if (uri && view) Fail(json.Path(), "has both a uri and a bufferView");
    if (!uri && !view) Fail(json.Path(), "has neither a uri nor a bufferView");
    auto mimeType = json.String("mimeType");
    if (uri) {
      if (!IsDataUri(*uri)) RefuseExternal(json.FieldPath("uri"), *uri);
      DataUri data = DecodeDataUri(*uri, json.FieldPath("uri"));
      // The image types glTF allows (the last two through extensions; KTX2 loads empty here).
      static constexpr std::string_view ImageTypes[] = {"image/png", "image/jpeg", "image/webp", "image/ktx2"};
      // The type is tested before anything is kept, so a data: URI of text or of unknown type
      // fails here and not in a decoder.
      if (std::find(std::begin(ImageTypes), std::end(ImageTypes), data.mediaType) == std::end(ImageTypes))
        Fail(json.FieldPath("uri"), "data: URI of type " + Quoted(data.mediaType) + " is not an image type of glTF");
      source.owned = std::move(data.bytes);
      // The span refers to the vector in the same entry. _imageSources got its full size above, so
      // the entries do not move while these spans are in use.
      source.bytes = source.owned;
      source.mediaType = data.mediaType;
    } else {
      // A data: URI names its own type, but bytes in a view have nothing else to tell it, so glTF
      // requires mimeType for them.
      if (!mimeType) Fail(json.FieldPath("mimeType"), "required with a bufferView");
      if (_document.bufferViews[*view].byteStride)
        Fail(json.FieldPath("bufferView"), Indexed("bufferViews", *view) + " has a byteStride");
      source.bytes = ViewBytes(_document, *view, json.FieldPath("bufferView"));
      source.mediaType = *mimeType;
    }
  }
}

void Importer::DecodeUsedImages() {
  // Follows materials to textures to images and marks what they reach. An unmarked image keeps its
  // name and its place in the list but gets no pixels and costs no budget. An image that several
  // textures share is decoded once.
  std::vector<bool> used(_model.images.size(), false);
  for (const Material& material : _model.materials)
    for (const auto* ref : {&material.baseColorTexture, &material.metallicRoughnessTexture, &material.normalTexture,
                            &material.occlusionTexture, &material.emissiveTexture})
      if (*ref && (*ref)->texture < _model.textures.size())
        if (auto image = _model.textures[(*ref)->texture].image; image && *image < used.size()) used[*image] = true;
  for (std::size_t i = 0; i < _model.images.size(); ++i) {
    ImageSource& source = _imageSources[i];
    // Decoding can take long, so a stop request is looked for before each image that will be
    // decoded.
    if (used[i]) CheckStop();
    if (used[i]) DecodeImage(source.bytes, source.mediaType, source.where, _budget, _model.images[i]);
    source = ImageSource{};  // a data: URI's bytes are not needed any more
  }
}

void Importer::ReadSamplers() {
  auto array = TopArray("samplers");
  if (!array) return;
  _samplers.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Sampler& sampler = _samplers[i];
    // `mipmaps` is true for minFilter alone: the four mipmap filters make no sense for
    // magnification, so 9987 is read as a minFilter and refused as a magFilter. An absent filter
    // stays Unset, so the choice is left to whoever uses the sampler.
    auto filter = [&](std::string_view key, bool mipmaps) {
      auto value = json.Uint(key);
      if (!value) return Filter::Unset;
      switch (*value) {
        case 9728: return Filter::Nearest;
        case 9729: return Filter::Linear;
      }
      if (mipmaps) switch (*value) {
          case 9984: return Filter::NearestMipmapNearest;
          case 9985: return Filter::LinearMipmapNearest;
          case 9986: return Filter::NearestMipmapLinear;
          case 9987: return Filter::LinearMipmapLinear;
        }
      Fail(json.FieldPath(key), Str(*value) + " is not a filter");
    };
    // Repeat is glTF's default for a wrap mode that is not given.
    auto wrap = [&](std::string_view key) {
      auto value = json.Uint(key);
      if (!value) return Wrap::Repeat;
      switch (*value) {
        case 10497: return Wrap::Repeat;
        case 33071: return Wrap::ClampToEdge;
        case 33648: return Wrap::MirroredRepeat;
      }
      Fail(json.FieldPath(key), Str(*value) + " is not a wrap mode");
    };
    sampler.magFilter = filter("magFilter", false);
    sampler.minFilter = filter("minFilter", true);
    sampler.wrapS = wrap("wrapS");
    sampler.wrapT = wrap("wrapT");
  }
}

void Importer::ReadTextures() {
  auto array = TopArray("textures");
  if (!array) return;
  _model.textures.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Texture& texture = _model.textures[i];
    texture.name = json.String("name").value_or("");
    // Optional in glTF: a texture may have no image of its own, or only one given by an extension.
    texture.image = json.Index("source", _model.images.size(), "images");
    // A WebP source replaces the core one, which is there for readers without WebP.
    if (auto extensions = json.Object("extensions"); extensions && DeclaresExtension(*_root, WebpExtension))
      if (auto webp = extensions->Object(WebpExtension))
        texture.image = webp->RequiredIndex("source", _model.images.size(), "images");
    // The sampler is copied into the texture, so the model needs no list of samplers. A texture
    // without one keeps the defaults of Sampler.
    if (auto sampler = json.Index("sampler", _samplers.size(), "samplers")) texture.sampler = _samplers[*sampler];
  }
}

void Importer::ReadMaterials() {
  auto array = TopArray("materials");
  if (!array) return;
  _model.materials.resize(array->Size());
  // Reads what all texture references have in common. The extra number that a normal or occlusion
  // texture carries is read by the caller from the same object.
  auto textureInfo = [&](const JsonObject& owner, std::string_view key) -> std::optional<TextureRef> {
    auto info = owner.Object(key);
    if (!info) return std::nullopt;
    TextureRef ref;
    ref.texture = info->RequiredIndex("index", _model.textures.size(), "textures");
    // Clamped, so that a set number beyond 32 bits stays a large one and does not wrap round to
    // set 0 or 1.
    ref.texCoord = std::uint32_t(std::min<std::uint64_t>(info->Uint("texCoord").value_or(0), 0xFFFFFFFF));
    ref.transform = ReadTextureTransform(*_root, *info, ref.texCoord);
    return ref;
  };
  // A factor that must lie in [lo, hi].
  auto factor = [](const JsonObject& owner, std::string_view key, float fallback, double lo, double hi) {
    // The range is tested on the double before it is narrowed, and an absent field gives the
    // fallback without a test.
    auto value = owner.Number(key);
    if (!value) return fallback;
    if (!(*value >= lo && *value <= hi))
      Fail(owner.FieldPath(key), std::to_string(*value) + " is not from " + std::to_string(lo) + " to " +
                                     std::to_string(hi));
    return float(*value);
  };
  // Just below the largest 32-bit float, about 3.4028e38, so that a value within this bound stays
  // finite when `factor` narrows it.
  constexpr double Unbounded = 3.4e38;
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Material& material = _model.materials[i];
    material.name = json.String("name").value_or("");
    if (auto pbr = json.Object("pbrMetallicRoughness")) {
      if (pbr->Has("baseColorFactor")) {
        auto f = Numbers<4>(*pbr, "baseColorFactor");
        for (std::size_t c = 0; c < 4; ++c) {
          if (!(f[c] >= 0.0 && f[c] <= 1.0))
            Fail(pbr->FieldPath("baseColorFactor") + "[" + Str(c) + "]", "not from 0 to 1");
          material.baseColorFactor[int(c)] = float(f[c]);
        }
      }
      material.baseColorTexture = textureInfo(*pbr, "baseColorTexture");
      material.metallicFactor = factor(*pbr, "metallicFactor", 1.0f, 0.0, 1.0);
      material.roughnessFactor = factor(*pbr, "roughnessFactor", 1.0f, 0.0, 1.0);
      material.metallicRoughnessTexture = textureInfo(*pbr, "metallicRoughnessTexture");
    }
    material.normalTexture = textureInfo(json, "normalTexture");
    // The object can be dereferenced here because textureInfo has just found it. The same holds
    // for the occlusion texture below.
    if (material.normalTexture) material.normalScale = factor(*json.Object("normalTexture"), "scale", 1.0f, -Unbounded, Unbounded);
    material.occlusionTexture = textureInfo(json, "occlusionTexture");
    if (material.occlusionTexture)
      material.occlusionStrength = factor(*json.Object("occlusionTexture"), "strength", 1.0f, 0.0, 1.0);
    material.emissiveTexture = textureInfo(json, "emissiveTexture");
    if (json.Has("emissiveFactor")) {
      auto f = Numbers<3>(json, "emissiveFactor");
      for (std::size_t c = 0; c < 3; ++c) {
        if (!(f[c] >= 0.0 && f[c] <= 1.0)) Fail(json.FieldPath("emissiveFactor") + "[" + Str(c) + "]", "not from 0 to 1");
        material.emissiveFactor[int(c)] = float(f[c]);
      }
    }
    if (auto mode = json.String("alphaMode")) {
      if (*mode == "OPAQUE")
        material.alphaMode = AlphaMode::Opaque;
      else if (*mode == "MASK")
        material.alphaMode = AlphaMode::Mask;
      else if (*mode == "BLEND")
        material.alphaMode = AlphaMode::Blend;
      else
        Fail(json.FieldPath("alphaMode"), Quoted(*mode) + " is not OPAQUE, MASK or BLEND");
    }
    if (auto cutoff = json.Number("alphaCutoff")) {
      // There is no upper bound of 1: glTF allows a larger cutoff, with which no alpha from 0 to 1
      // passes. ToFloat still refuses what a float cannot hold.
      if (*cutoff < 0.0) Fail(json.FieldPath("alphaCutoff"), "is negative");
      material.alphaCutoff = ToFloat(*cutoff, json.FieldPath("alphaCutoff"));
    }
    material.doubleSided = json.Bool("doubleSided").value_or(false);
    if (auto extensions = json.Object("extensions")) {
      // This extension has no fields that are read. An empty object is enough to make the material
      // unlit.
      material.unlit = extensions->Object("KHR_materials_unlit").has_value();
      if (auto strength = extensions->Object("KHR_materials_emissive_strength"))
        material.emissiveStrength = factor(*strength, "emissiveStrength", 1.0f, 0.0, Unbounded);
    }
  }
}

namespace {

// Kinds are part of the key by which a planned read is found again. Vectors use components × 10
// plus the conversion, so 2 to 4 components give 20 to 49 as long as the conversions stay below
// 10. Indices use 100 plus their width in bytes, 102 or 104, and 0 marks a read by copy.
constexpr int IndexKind = 100;
int VectorKind(int components, AccessorReader::Conversion conversion) { return components * 10 + int(conversion); }

}  // namespace

// Which accessor reads of the primitives can be views: every read the primitives will make is
// listed with the bytes it covers; a read that could be a view becomes one unless another read
// of other bytes or of another kind overlaps its bytes (interleaved attributes, a view read two
// ways). A malformed mesh ends the plan with nothing in place: the reads then fail as usual.
void Importer::PlanInPlace() {
  // _file is set by the constructor only when in-place reading is possible, so this one test
  // covers the frame and the binary chunk as well.
  if (!_file) return;
  using Conversion = AccessorReader::Conversion;
  struct Use {
    std::uint64_t begin, end;
    InPlaceKey key;  // kind 0: read by copy
  };
  std::vector<Use> uses;
  // A read by copy matters to the plan too: if its bytes were converted in place first, it would
  // pick up values already mirrored or flipped. No range means that the data lies outside the
  // writable bytes, where nothing can clash.
  auto copied = [&](std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
    if (range) uses.push_back({range->first, range->second, {}});
  };
  auto use = [&](std::size_t accessor, int kind, bool inPlace) {
    if (accessor >= _document.accessors.size()) return;
    const AccessorData& a = _document.accessors[accessor];
    auto range = _accessors.WritableRange(accessor);
    if (inPlace && range) {
      uses.push_back({range->first, range->second, {range->first, range->second, kind}});
      return;
    }
    copied(range);
    // A sparse accessor read by copy also reads its index and value views, so those bytes must not
    // be changed under it either.
    if (a.sparse) {
      copied(_accessors.WritableViewRange(a.sparse->indicesView));
      copied(_accessors.WritableViewRange(a.sparse->valuesView));
    }
  };
  try {
    auto meshes = TopArray("meshes");
    if (!meshes) return;
    for (std::size_t m = 0; m < meshes->Size(); ++m) {
      auto primitives = meshes->ObjectAt(m).Array("primitives");
      if (!primitives) return;
      for (std::size_t p = 0; p < primitives->Size(); ++p) {
        JsonObject json = primitives->ObjectAt(p);
        auto attributes = json.Object("attributes");
        // Skips what ReadPrimitive skips: a primitive without positions is dropped there before
        // any of its data is read.
        if (!attributes || !attributes->Has("POSITION")) continue;
        auto accessorOf = [&](std::string_view name) -> std::optional<std::size_t> {
          if (!attributes->Has(name)) return std::nullopt;
          return CheckIndex(ReadUint(*attributes->Get(name), attributes->FieldPath(name)), _document.accessors.size(),
                            "accessors", attributes->FieldPath(name));
        };
        // The last parameter is there for its type alone, which gives the number of components.
        // The value passed is not used.
        auto vectors = [&]<class V>(std::string_view name, Conversion conversion, V) {
          if (auto a = accessorOf(name)) use(*a, VectorKind(V::length(), conversion), _accessors.CanReadInPlace<V>(*a));
        };
        // The conversions listed here have to match those that ReadPrimitive passes to
        // VectorsInPlace. They are part of the key, so with a different one the lookup would miss
        // and the data would be copied.
        vectors("POSITION", Conversion::MirrorX, glm::vec3{});
        vectors("NORMAL", Conversion::MirrorX, glm::vec3{});
        vectors("TEXCOORD_0", Conversion::FlipV, glm::vec2{});
        vectors("TEXCOORD_1", Conversion::FlipV, glm::vec2{});
        vectors("TANGENT", Conversion::Tangent, glm::vec4{});
        vectors("COLOR_0", Conversion::None, glm::vec4{});
        if (auto indices = json.Index("indices", _document.accessors.size(), "accessors")) {
          // Only a triangle list can be used as it lies in the file. The other modes go through
          // ToLists, which writes or trims an array of its own.
          const bool list = json.Uint("mode").value_or(4) == 4;
          // Indices of one byte take the 16-bit branch, as they do in ReadPrimitive for the
          // engine's frame.
          const bool wide = _document.accessors[*indices].componentType == UnsignedInt;
          const bool inPlace = list && (wide ? _accessors.CanReadInPlace<std::uint32_t>(*indices)
                                             : _accessors.CanReadInPlace<std::uint16_t>(*indices));
          use(*indices, IndexKind + (wide ? 4 : 2), inPlace);
        }
      }
    }
  } catch (const ImportError&) {
    // _inPlace is filled only after this loop, so leaving here means that no read is planned.
    // ReadPrimitive then meets the same fault and reports it with its path.
    return;
  }
  // Sorting by start puts overlapping ranges next to each other, so a single sweep finds the runs.
  std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.begin < b.begin; });
  // Runs of overlapping uses; a run of one key (however many accessors share it) is in place.
  std::uint64_t viewed = 0;
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i + 1;
    std::uint64_t end = uses[i].end;
    bool alone = uses[i].key.kind != 0;
    // The run grows as long as the next use begins before the furthest end so far. Uses of 0–120,
    // 100–200 and 200–300 give one run of the first two and one of the third, since touching
    // ranges do not overlap. One use with another key, or read by copy, spoils the whole run.
    for (; j < uses.size() && uses[j].begin < end; ++j) {
      end = std::max(end, uses[j].end);
      alone = alone && uses[j].key == uses[i].key;
    }
    if (alone) {
      // The empty value means planned but not yet converted. The first VectorsInPlace call for
      // this key fills it in.
      _inPlace.emplace(uses[i].key, std::nullopt);
      // A run that is in place has one key and thus one range, so its bytes count once however
      // many uses share them. For a binary chunk of 1000 bytes, 500 viewed bytes keep the plan and
      // 499 discard it.
      viewed += uses[i].end - uses[i].begin;
    }
    i = j;
  }
  // The file stays for as long as a mesh views it: worth it only when most of its binary chunk
  // is viewed, not for one of mostly images, which are decoded into textures of their own.
  if (viewed < _chunks.bin->size() / 2) _inPlace.clear();
}

// Gives a view of the accessor's elements inside the file, or nothing when the plan does not hold
// this read, in which case the caller copies. `min` and `max` are passed together, for positions,
// or both left null.
template <int N>
std::optional<Engine::MeshArray<glm::vec<N, float>>> Importer::VectorsInPlace(std::size_t accessor,
                                                                              AccessorReader::Conversion conversion,
                                                                              glm::vec3* min, glm::vec3* max) {
  using Out = glm::vec<N, float>;
  if (_inPlace.empty() || !_accessors.CanReadInPlace<Out>(accessor)) return std::nullopt;
  auto range = _accessors.WritableRange(accessor);
  auto planned = _inPlace.find({range->first, range->second, VectorKind(N, conversion)});
  if (planned == _inPlace.end()) return std::nullopt;
  std::optional<InPlaceRead>& read = planned->second;
  const std::uint64_t count = _document.accessors[accessor].count;
  // Conversion happens once for each key, and later calls reuse the result. Mirroring the same
  // bytes a second time would turn them back to the file's frame.
  if (!read) {
    std::span<const Out> converted = _accessors.ConvertInPlace<N>(accessor, conversion, min, max);
    // Remembers whether bounds were asked for, because a later call that shares these bytes may
    // need them.
    read = InPlaceRead{converted.data(), min ? *min : glm::vec3(0.0f), max ? *max : glm::vec3(0.0f), min != nullptr};
  }
  std::span<const Out> elements(static_cast<const Out*>(read->elements), count);
  if constexpr (N == 3)
    if (min) {
      if (!read->bounded) {
        // Converted before by a read that did not bound them (normals sharing the positions' bytes).
        read->min = read->max = elements[0];
        // The elements are already converted, so these bounds are in the engine's frame, like
        // those of a fresh conversion.
        for (const glm::vec3& v : elements) {
          read->min = glm::min(read->min, v);
          read->max = glm::max(read->max, v);
        }
        read->bounded = true;
      }
      *min = read->min;
      *max = read->max;
    }
  // The array shares ownership of the file, so its bytes live on after the importer is gone.
  return Engine::MeshArray<Out>::View(_file, elements);
}

template <class Index>
std::optional<Engine::MeshArray<Index>> Importer::IndicesInPlace(
    std::size_t accessor, std::uint64_t mode, const std::function<void(std::span<const Index>, std::size_t)>& check) {
  // An empty plan ends this at once, which covers a load without a file or in the file's own
  // frame. The mode is tested again because one accessor may serve a triangle list in one
  // primitive and a strip in another.
  if (_inPlace.empty() || mode != 4 || !_accessors.CanReadInPlace<Index>(accessor)) return std::nullopt;
  auto range = _accessors.WritableRange(accessor);
  if (!_inPlace.contains({range->first, range->second, IndexKind + int(sizeof(Index))})) return std::nullopt;
  // The count is rounded down to whole triangles, as ToLists does for copied indices: a list of 8
  // is viewed as 6.
  const std::uint64_t count = _document.accessors[accessor].count;
  // Checked at every use: the check depends on the primitive's vertex count.
  return Engine::MeshArray<Index>::View(_file, _accessors.IndicesInPlace<Index>(accessor, count / 3 * 3, check));
}

void Importer::ReadMeshes() {
  auto array = TopArray("meshes");
  if (!array) return;
  // Must come before the first primitive is read, since converting one array in place could spoil
  // the bytes of another that was not yet known to overlap it.
  PlanInPlace();
  _model.meshes.resize(array->Size());
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Mesh& mesh = _model.meshes[i];
    mesh.name = json.String("name").value_or("");
    auto primitives = json.Array("primitives");
    if (!primitives) Fail(json.FieldPath("primitives"), "required but absent");
    // A primitive without positions is left out, so a mesh may end up with fewer primitives than
    // the JSON lists, or none. The mesh itself stays, which keeps the mesh indices of the nodes
    // valid.
    for (std::size_t p = 0; p < primitives->Size(); ++p)
      if (auto primitive = ReadPrimitive(primitives->ObjectAt(p)))
        mesh.primitives.push_back(std::move(*primitive));
  }
}

// Checks that an attribute's accessor has the wanted shape and alignment and returns its index.
// The attribute must be present, as the field is dereferenced without a test. Plain FLOAT is
// accepted for each attribute, and `integerTypes` adds to it.
std::size_t Importer::VertexAttribute(const JsonObject& attributes, std::string_view name,
                                      std::uint32_t components, bool quantizable,
                                      std::initializer_list<std::pair<std::uint32_t, int>> integerTypes) const {
  const std::string where = attributes.FieldPath(name);
  std::size_t index = CheckIndex(ReadUint(*attributes.Get(name), where), _document.accessors.size(),
                                 "accessors", where);
  const AccessorData& a = _document.accessors[index];
  // integerTypes: {component type, 0 = plain, 1 = normalized, 2 = either}; quantizable ones
  // need KHR_mesh_quantization.
  bool allowed = a.componentType == Float && !a.normalized;
  // Rule 1 wants `normalized` to be true and rule 0 wants it false. A normalized byte therefore
  // passes rules 1 and 2, and a plain byte passes 0 and 2.
  for (auto [type, rule] : integerTypes)
    if (a.componentType == type && (rule == 2 || (rule == 1) == a.normalized)) allowed = true;
  if (a.components != components || !allowed) {
    std::string want = std::string(components == 4 ? "VEC4" : components == 3 ? "VEC3" : "VEC2") + " of FLOAT";
    if (!quantizable || !_quantization) want += " (integer types need KHR_mesh_quantization)";
    Fail(where, Indexed("accessors", index) + " is " + FormatName(a) + "; " + std::string(name) +
                    " needs " + want);
  }
  // glTF wants vertex data on 4-byte boundaries, whatever its component size. A tightly packed
  // VEC3 of bytes has a stride of 3 and fails, so its view must declare a byteStride of 4 or
  // another multiple of 4.
  if (a.bufferView) {
    const BufferViewData& view = _document.bufferViews[*a.bufferView];
    if ((view.byteOffset + a.byteOffset) % 4 != 0 || a.stride % 4 != 0)
      Fail(where, Indexed("accessors", index) + " is not aligned to 4 bytes (offset " +
                      Str(view.byteOffset + a.byteOffset) + ", stride " + Str(a.stride) + ")");
  }
  return index;
}

// A stop request ends the load in the same way as a bad file, by an ImportError, so the calling
// code needs no second way out. It is noticed only where this is called: between the larger steps,
// before each primitive and before each image decoded.
void Importer::CheckStop() const {
  if (_stop.stop_requested()) Fail("model", "cancelled");
}

std::optional<Primitive> Importer::ReadPrimitive(const JsonObject& json) {
  CheckStop();
  auto attributes = json.Object("attributes");
  if (!attributes) Fail(json.FieldPath("attributes"), "required but absent");
  std::optional<std::uint64_t> vertexCount;
  std::string firstName;
  // Goes through all attributes, also those that are not read below, since glTF wants one vertex
  // count for the whole primitive. The later code relies on this when it takes the number of
  // positions as the number of vertices.
  for (auto [key, value] : attributes->Raw()) {
    const std::string where = attributes->FieldPath(key);
    std::size_t index = CheckIndex(ReadUint(value, where), _document.accessors.size(), "accessors", where);
    std::uint64_t count = _document.accessors[index].count;
    if (vertexCount && count != *vertexCount)
      Fail(where, Indexed("accessors", index) + " has count " + Str(count) + ", " + firstName + " has " +
                      Str(*vertexCount));
    vertexCount = count;
    firstName = std::string(key);
  }
  std::uint64_t mode = json.Uint("mode").value_or(4);
  if (mode > 6) Fail(json.FieldPath("mode"), Str(mode) + " is not a drawing mode (0 to 6)");
  auto indicesIndex = json.Index("indices", _document.accessors.size(), "accessors");
  auto material = json.Index("material", _model.materials.size(), "materials");
  // Tested after the checks above, so faults in counts, mode, indices or material are reported
  // even for a primitive that is then dropped.
  if (!attributes->Has("POSITION")) return std::nullopt;

  Primitive primitive;
  primitive.material = material;
  // Strips, fans and loops count as their list form, because ToLists rewrites their indices before
  // the primitive is returned.
  if (mode == 4 || mode == 5 || mode == 6) primitive.topology = Topology::Triangles;
  else if (mode == 0) primitive.topology = Topology::Points;
  else primitive.topology = Topology::Lines;

  constexpr int Normalized = 1, Either = 2;
  const bool q = _quantization;
  // KHR_mesh_quantization adds the integer types. Without it the list is empty and FLOAT alone is
  // accepted.
  std::size_t positions = VertexAttribute(*attributes, "POSITION", 3, true,
      q ? std::initializer_list<std::pair<std::uint32_t, int>>{{Byte, Either}, {UnsignedByte, Either}, {Short, Either}, {UnsignedShort, Either}}
        : std::initializer_list<std::pair<std::uint32_t, int>>{});
  const bool engine = _frame == Frame::Engine;
  using Conversion = AccessorReader::Conversion;
  // MirrorX can be fixed here: a plan exists only in the engine's frame, so in the file's frame
  // this gives nothing and the copying read below picks the conversion by frame.
  if (auto view = VectorsInPlace<3>(positions, Conversion::MirrorX, &primitive.min, &primitive.max))
    primitive.positions = std::move(*view);
  else
    primitive.positions = _accessors.ReadPositions(positions, primitive.min, primitive.max,
                                                   engine ? Conversion::MirrorX : Conversion::None);
  if (attributes->Has("NORMAL")) {
    // Integer normals must be normalized, as their components stand for −1 to 1. Positions may
    // also be plain integers, which a node's scale can bring to size.
    std::size_t normals = VertexAttribute(*attributes, "NORMAL", 3, true,
        q ? std::initializer_list<std::pair<std::uint32_t, int>>{{Byte, Normalized}, {Short, Normalized}}
          : std::initializer_list<std::pair<std::uint32_t, int>>{});
    if (auto view = VectorsInPlace<3>(normals, Conversion::MirrorX)) primitive.normals = std::move(*view);
    else primitive.normals = _accessors.ReadVectors<3>(normals, engine ? Conversion::MirrorX : Conversion::None);
  }
  if (attributes->Has("TEXCOORD_0")) {
    // Normalized unsigned integers are part of core glTF for texture coordinates. The signed and
    // the plain ones need the extension.
    std::size_t uvs = VertexAttribute(*attributes, "TEXCOORD_0", 2, true,
        q ? std::initializer_list<std::pair<std::uint32_t, int>>{{Byte, Either}, {UnsignedByte, Either}, {Short, Either}, {UnsignedShort, Either}}
          : std::initializer_list<std::pair<std::uint32_t, int>>{{UnsignedByte, Normalized}, {UnsignedShort, Normalized}});
    if (auto view = VectorsInPlace<2>(uvs, Conversion::FlipV)) primitive.texcoords0 = std::move(*view);
    else primitive.texcoords0 = _accessors.ReadVectors<2>(uvs, _flipUvWhileReading ? Conversion::FlipV : Conversion::None);
  }
  if (attributes->Has("TEXCOORD_1")) {
    std::size_t uvs = VertexAttribute(*attributes, "TEXCOORD_1", 2, true,
        q ? std::initializer_list<std::pair<std::uint32_t, int>>{{Byte, Either}, {UnsignedByte, Either}, {Short, Either}, {UnsignedShort, Either}}
          : std::initializer_list<std::pair<std::uint32_t, int>>{{UnsignedByte, Normalized}, {UnsignedShort, Normalized}});
    if (auto view = VectorsInPlace<2>(uvs, Conversion::FlipV)) primitive.texcoords1 = std::move(*view);
    else primitive.texcoords1 = _accessors.ReadVectors<2>(uvs, _flipUvWhileReading ? Conversion::FlipV : Conversion::None);
  }
  if (attributes->Has("TANGENT")) {
    std::size_t tangents = VertexAttribute(*attributes, "TANGENT", 4, true,
        q ? std::initializer_list<std::pair<std::uint32_t, int>>{{Byte, Normalized}, {Short, Normalized}}
          : std::initializer_list<std::pair<std::uint32_t, int>>{});
    if (auto view = VectorsInPlace<4>(tangents, Conversion::Tangent)) {
      primitive.tangents = std::move(*view);
    } else {
      std::vector<glm::vec4> read = _accessors.ReadVectors<4>(tangents);
      // Mirroring x reverses the sign of a cross product, so w, the sign of the bitangent, has to
      // flip together with x for the bitangent to be mirrored as well. A tangent of (1, 0, 0, 1)
      // becomes (−1, 0, 0, −1). ReadVectors was given no conversion above, so this is done here.
      if (engine)
        for (glm::vec4& t : read) t = {-t.x, t.y, t.z, -t.w};
      primitive.tangents = std::move(read);
    }
  }
  if (attributes->Has("COLOR_0")) {
    const std::string where = attributes->FieldPath("COLOR_0");
    std::size_t index = CheckIndex(ReadUint(*attributes->Get("COLOR_0"), where), _document.accessors.size(),
                                   "accessors", where);
    const std::uint32_t components = _document.accessors[index].components;
    // A colour may have three or four components. For any other count, four are asked for, so the
    // check fails with a message about VEC4.
    std::size_t colors = VertexAttribute(*attributes, "COLOR_0", components == 3 ? 3 : 4, false,
                                         {{UnsignedByte, Normalized}, {UnsignedShort, Normalized}});
    if (components == 3) {
      std::vector<glm::vec3> rgb = _accessors.ReadVectors<3>(colors);
      // The widened copy is a second allocation of 16 bytes for each vertex, so it is charged by
      // itself before it is made. The added alpha of 1 means opaque.
      _budget.Take(rgb.size() * sizeof(glm::vec4), where);
      std::vector<glm::vec4>& rgba = primitive.colors0.Edit();
      rgba.reserve(rgb.size());
      for (const glm::vec3& c : rgb) rgba.emplace_back(c, 1.0f);
    } else if (auto view = VectorsInPlace<4>(colors, Conversion::None)) {
      primitive.colors0 = std::move(*view);
    } else {
      primitive.colors0 = _accessors.ReadVectors<4>(colors);
    }
  }

  const std::uint64_t vertices = primitive.positions.size();
  auto reserveIn = [&](auto& out) {
    // Handed to ToLists, which calls it with the exact number of indices before it writes any. A
    // triangle strip of 100 indices becomes 98 × 3 = 294, charged as 1176 bytes.
    return [&](std::size_t count) {
      _budget.Take(count * sizeof(std::uint32_t), json.Path());  // as 32-bit, in either frame
      out.reserve(count);
    };
  };
  if (indicesIndex) {
    const std::string where = json.FieldPath("indices");
    const AccessorData& a = _document.accessors[*indicesIndex];
    const std::string name = Indexed("accessors", *indicesIndex);
    if (a.type != "SCALAR" || a.normalized ||
        (a.componentType != UnsignedByte && a.componentType != UnsignedShort && a.componentType != UnsignedInt))
      Fail(where, name + " is " + FormatName(a) +
                      "; indices need SCALAR of UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT");
    if (a.bufferView && _document.bufferViews[*a.bufferView].byteStride)
      Fail(where, name + " uses " + Indexed("bufferViews", *a.bufferView) +
                      ", which has a byteStride; index data must be tightly packed");
    // The restart value follows the type in the file and not the width the indices are read into:
    // a byte index of 255 is refused even when it is held in 16 bits.
    const std::uint32_t restart = a.componentType == UnsignedByte    ? 0xFFu
                                  : a.componentType == UnsignedShort ? 0xFFFFu
                                                                     : 0xFFFFFFFFu;
    // Checked a block at a time as it is read: a branch-free pass in the indices' own width
    // (vector code) finds whether any index of the block is bad; only then the loop that names
    // it. A good index is at most the last vertex (positions are never empty) and below the
    // restart value, the largest of its width: one comparison with the smaller bound says both.
    const std::uint64_t limit = std::min<std::uint64_t>(vertices - 1, restart - 1);
    auto check = [&]<class Index>(std::span<const Index> block, std::size_t first) {
      const auto highest = static_cast<Index>(limit);  // `restart` is of Index's width or less
      Index bad = 0;
      for (Index index : block) bad |= static_cast<Index>(index > highest);
      // Runs only for a block already known to hold a bad index. It tests for the restart value
      // first, so that such an index gets its own message and not the one about the vertex count.
      for (std::size_t k = 0; bad != 0 && k < block.size(); ++k) {
        if (block[k] == restart)
          Fail(where, name + " element " + Str(first + k) + " is " + Str(block[k]) +
                          ", the primitive restart value, which glTF does not allow");
        if (block[k] >= vertices)
          Fail(where, name + " element " + Str(first + k) + " is " + Str(block[k]) +
                          ", not below the vertex count " + Str(vertices));
      }
    };
    // Viewed where they lie when the plan allows, else read and turned into lists.
    auto take = [&]<class Index>(Engine::MeshArray<Index>& out, auto read) {
      auto checkBlock = [&](std::span<const Index> block, std::size_t first) { check(block, first); };
      if (auto view = IndicesInPlace<Index>(*indicesIndex, mode, checkBlock)) {
        out = std::move(*view);
        return;
      }
      std::vector<Index> raw = read(checkBlock);
      std::vector<Index> lists;
      ToLists(mode, raw, lists, reserveIn(lists));
      out = std::move(lists);
    };
    // The engine's frame keeps 8- and 16-bit indices in a 16-bit array. 32-bit indices, and all
    // indices in the file's own frame, go into the 32-bit one.
    if (engine && a.componentType != UnsignedInt)
      take(primitive.indices16, [&](const auto& c) { return _accessors.ReadUint16s(*indicesIndex, c); });
    else
      take(primitive.indices, [&](const auto& c) { return _accessors.ReadUints(*indicesIndex, c); });
    return primitive;
  }
  // Without indices the vertices are drawn in order, so 0, 1, 2 and so on is written out and
  // converted like a list from the file. A fan of 4 vertices gives 0, 1, 2, 0, 2, 3.
  _budget.Take(vertices * sizeof(std::uint32_t), json.Path());
  std::vector<std::uint32_t> raw(vertices);
  for (std::uint32_t i = 0; i < vertices; ++i) raw[i] = i;
  std::vector<std::uint32_t> lists;
  ToLists(mode, raw, lists, reserveIn(lists));
  primitive.indices = std::move(lists);
  return primitive;
}

void Importer::ReadNodes() {
  auto array = TopArray("nodes");
  if (!array) return;
  if (array->Size() > MaxNodes)
    Fail("nodes", Str(array->Size()) + " nodes exceed the limit of " + Str(MaxNodes));
  _model.nodes.resize(array->Size());
  // Filled in along with the children below, then used by CheckNodeGraph and ReadScenes, so both
  // must run after this.
  _parents.assign(array->Size(), std::nullopt);
  for (std::size_t i = 0; i < array->Size(); ++i) {
    JsonObject json = array->ObjectAt(i);
    Node& node = _model.nodes[i];
    ReadNode(json, node);
    // Done after ReadNode, so it covers a node given by a matrix as well as one given by parts.
    // The scale needs no change, because scaling along the axes gives the same result before and
    // after a mirroring in x.
    if (_frame == Frame::Engine) {
      node.translation = MirrorX(node.translation);
      node.rotation = MirrorX(node.rotation);
    }
    if (auto children = json.Array("children"))
      for (std::size_t c = 0; c < children->Size(); ++c) {
        std::size_t child = children->IndexAt(c, _model.nodes.size(), "nodes");
        if (child == i) Fail(children->ElementPath(c), "the node is its own child");
        // At most one parent for each node: a second one would make the graph more than a set of
        // trees, and the walks in CheckNodeGraph follow a single parent. A child listed twice by
        // the same node fails here too.
        if (_parents[child])
          Fail(children->ElementPath(c), Indexed("nodes", child) + " is already a child of " +
                                             Indexed("nodes", *_parents[child]));
        _parents[child] = i;
        node.children.push_back(child);
      }
  }
}

void Importer::ReadNode(const JsonObject& json, Node& node) {
  node.name = json.String("name").value_or("");
  node.mesh = json.Index("mesh", _model.meshes.size(), "meshes");
  bool trs = json.Has("translation") || json.Has("rotation") || json.Has("scale");
  if (json.Has("matrix")) {
    if (trs) Fail(json.FieldPath("matrix"), "given together with translation, rotation or scale");
    auto values = Numbers<16>(json, "matrix");
    glm::dmat4 m;
    // glTF stores matrices column by column, as glm does: entry 12 goes to m[3][0], the x of the
    // translation.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = values[std::size_t(i)];
    glm::dvec3 t, s;
    glm::dquat r;
    if (!Decompose(m, t, r, s))
      Fail(json.FieldPath("matrix"), "not a translation, rotation and scale (it shears or projects)");
    node.translation = ToVec3(t, json.FieldPath("matrix"));
    node.rotation = glm::quat(r);
    node.scale = ToVec3(s, json.FieldPath("matrix"));
    return;
  }
  if (json.Has("translation")) {
    auto t = Numbers<3>(json, "translation");
    node.translation = ToVec3({t[0], t[1], t[2]}, json.FieldPath("translation"));
  }
  if (json.Has("rotation")) {
    auto r = Numbers<4>(json, "rotation");  // x, y, z, w
    double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    // A small deviation, such as a length of 1.0005 from rounding in an exporter, is accepted and
    // then removed by normalizing. A larger one is refused, and so is a quaternion of all zeros,
    // which has no direction to normalize.
    if (std::abs(length - 1.0) > 1e-3)
      Fail(json.FieldPath("rotation"), "a quaternion of length " + std::to_string(length) + ", not 1");
    // glTF lists w last and the glm constructor takes it first, hence r[3] in front.
    node.rotation = glm::normalize(glm::quat(float(r[3]), float(r[0]), float(r[1]), float(r[2])));
  }
  if (json.Has("scale")) {
    auto s = Numbers<3>(json, "scale");
    node.scale = ToVec3({s[0], s[1], s[2]}, json.FieldPath("scale"));
  }
}

void Importer::CheckNodeGraph() {
  // Each node has at most one parent, so a loop shows as a walk up the parents that comes back
  // to where it started. 0 = not seen, 1 = on the current walk, 2 = known to reach a root.
  std::vector<std::uint8_t> state(_model.nodes.size(), 0);
  for (std::size_t start = 0; start < _model.nodes.size(); ++start) {
    std::size_t at = start;
    // Stops in one of three ways: at a root, at a node an earlier walk has cleared, or at a node
    // of this same walk, which means a loop.
    while (state[at] == 0) {
      state[at] = 1;
      if (!_parents[at]) break;
      at = *_parents[at];
    }
    // State 1 with a parent that is not cleared can only be a node met twice on this walk: a root
    // has no parent, and a cleared node has state 2. If node 0 is the parent of 1 and 1 the parent
    // of 0, the walk from 0 returns to 0 and fails here.
    if (state[at] == 1 && _parents[at] && state[*_parents[at]] != 2)
      Fail(Indexed("nodes", at) + ".children", "a loop: the node is its own ancestor");
    // Goes over the same walk again and clears it, so later walks stop as soon as they reach it.
    // Each node is thus marked once, and the work grows with the number of nodes and not with
    // their depth.
    for (std::size_t n = start; state[n] == 1; n = *_parents[n]) {
      state[n] = 2;
      if (!_parents[n]) break;
    }
  }
  // Depths, a root being 1: a node's comes from its parent's, found by walking up to the first
  // node whose depth is known, then down again along the walk.
  std::vector<std::uint32_t> depth(_model.nodes.size(), 0);
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < _model.nodes.size(); ++start) {
    walk.clear();
    std::size_t at = start;
    // Relies on the loop check above: in a graph with a loop this walk would not end.
    while (depth[at] == 0) {
      walk.push_back(at);
      if (!_parents[at]) break;
      at = *_parents[at];
    }
    // This is 0 when the walk ended at a root, which is itself the last entry of `walk` and so
    // gets depth 1. Otherwise it is the known depth of the node above the walk. In the chain 0, 1,
    // 2, starting from 2, the walk is 2, 1, 0 and the depths become 3, 2, 1.
    std::uint32_t d = depth[at];
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      depth[*it] = ++d;
      if (d > MaxNodeDepth)
        Fail(Indexed("nodes", *it), "lies " + Str(d) + " levels deep (nodes[].children), beyond the limit of " +
                                        Str(MaxNodeDepth));
    }
  }
}

void Importer::ReadScenes() {
  auto array = TopArray("scenes");
  // Holds, for each node, the last scene that listed it, with SIZE_MAX for none. A repeat within
  // one scene is found without clearing anything between scenes, and the same root may still
  // appear in several scenes.
  std::vector<std::size_t> listedIn(_model.nodes.size(), SIZE_MAX);
  if (array) {
    _model.scenes.resize(array->Size());
    for (std::size_t i = 0; i < array->Size(); ++i) {
      JsonObject json = array->ObjectAt(i);
      Scene& scene = _model.scenes[i];
      scene.name = json.String("name").value_or("");
      auto nodes = json.Array("nodes");
      if (!nodes) continue;
      for (std::size_t k = 0; k < nodes->Size(); ++k) {
        std::size_t node = nodes->IndexAt(k, _model.nodes.size(), "nodes");
        // glTF lets a scene list root nodes only. A child listed here would be reached twice, once
        // by itself and once through its parent.
        if (_parents[node])
          Fail(nodes->ElementPath(k), Indexed("nodes", node) + " is a child of " +
                                          Indexed("nodes", *_parents[node]) + ", not a root");
        if (listedIn[node] == i) Fail(nodes->ElementPath(k), Indexed("nodes", node) + " is listed twice");
        listedIn[node] = i;
        scene.nodes.push_back(node);
      }
    }
  }
  // Read after the scenes, so that the index is checked against their real number.
  _model.mainScene = _root->Index("scene", _model.scenes.size(), "scenes");
  // When the file names no main scene, the first one is taken. Without scenes it stays unset.
  if (!_model.mainScene && !_model.scenes.empty()) _model.mainScene = 0;
}

}  // namespace Tervane::Gltf::Detail
