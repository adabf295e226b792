/*
 * Loads one GLB model through the app's own loader and reports whether it loads, what it holds and
 * what may go wrong on a phone. CheckModel puts a KeepingClient before a file or network client,
 * runs engine frames until the load ends, and keeps the bytes that passed. Those bytes are then
 * read again for the header facts, the counts and a timed import. The results gather in one
 * Report, and the order matters: facts before CountModel, bounds before CheckHouse, and Warn after
 * the measuring but before PrintText or PrintJson.
 */
#include "app/CheckModel.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandReport.h"
#include "arlink/ArHousePieceList.h"
#include "arlink/ArRoomList.h"
#include "arlink/DeepLinkHandler.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePieces.h"
#include "host/gltf/GlbContainer.h"
#include "host/gltf/ImportError.h"
#include "host/headless/CommandLine.h"
#include "host/http/CurlClient.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/render.h"

// A pieces file: what a page sends in a house link, {"rooms": {"items": [...]}, "pieces":
// {"items": [...]}} (as examples/models/maison.json), or the pieces value alone {"items": [...]}.
namespace Tervane::AppCommands {
// Holds both accepted shapes in one record: "items" is filled by the short form, "pieces" by the
// full one. CheckHouse takes pieces.items unless it is empty, and items then.
struct PiecesFile {
  AR::ArRoomList rooms;
  AR::ArHousePieceList pieces;
  std::vector<AR::ArHousePiece> items;
};
}  // namespace Tervane::AppCommands

// Must stand before the first use of ReadRecord<PiecesFile> below, as a specialisation has to be
// declared before the template is instantiated for that type.
template <>
struct Tervane::Engine::Json::Fields<Tervane::AppCommands::PiecesFile> {
  using R = Tervane::AppCommands::PiecesFile;
  // The strings are the keys in the user's file, so renaming one breaks existing pieces files
  // while renaming a member does not.
  static constexpr auto List =
      std::tuple{Field{"rooms", &R::rooms}, Field{"pieces", &R::pieces}, Field{"items", &R::items}};
};

namespace Tervane::AppCommands {

namespace {

namespace fs = std::filesystem;
using namespace Tervane::Engine;
using Host::JsonObject;
using Host::JsonString;
using Bytes = std::vector<std::uint8_t>;

// Phones on a weak and on a good mobile connection.
constexpr double SlowMbits = 1.5;
// Both reports spell the two rates out in their labels and JSON keys ("1.5 Mbit/s",
// "secondsAt20Mbit"), so a change to a rate has to be made there too.
constexpr double FastMbits = 20.0;
// Beyond these a model is worth a second look on a phone (warnings, not refusals).
constexpr double SlowDownloadWarnSeconds = 30.0;
// Exceeding the limit is what warns; a model of exactly 500,000 triangles passes.
constexpr std::uint64_t TrianglesWarn = 500'000;
// Compared with the longer side, so 4096 x 4096 passes and 4097 x 16 warns.
constexpr std::uint32_t TextureSideWarn = 4096;
// 256 MiB, 268,435,456 bytes, compared with the mipmapped total of CountGpu.
constexpr std::uint64_t GpuBytesWarn = 256ull << 20;
// Standing on the floor: the lowest point at y 0 within this.
constexpr float FloorTolerance = 0.01f;
// A house is walked at y 0: its floor slabs may reach that far below.
constexpr float HouseSlabDepth = 0.30f;
// A piece's measured footprint against the w and d of its record.
constexpr float PieceSizeTolerance = 0.02f;
// A furniture model's centre this far from its origin turns and lands beside the aim point.
constexpr float CentreWarn = 0.05f;

// ---- the HTTP side: the app's loader asks its client for the model --------------------------

// A request already done, with the file's bytes: a local file goes through the loader as a
// download that ended at once.
class FileRequest final : public Http::Request {
 public:
  // Status 200 makes the file look like a download that succeeded; the url is only carried along
  // in the response.
  FileRequest(std::string url, Bytes body) {
    _response.url = std::move(url);
    _response.status = 200;
    _response.body = std::move(body);
  }
  bool Done() const override { return true; }
  const Http::Response& Result() const override { return _response; }
  // Received equals expected from the start, so progress reads as complete at the first look.
  std::uint64_t BytesReceived() const override { return _response.body.size(); }
  std::optional<std::uint64_t> BytesExpected() const override { return _response.body.size(); }

 private:
  Http::Response _response;
};

// Answers any address with the same bytes. Each request gets its own copy, so the client can be
// asked more than once.
class FileClient final : public Http::Client {
 public:
  explicit FileClient(Bytes bytes) : _bytes(std::move(bytes)) {}
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    return std::make_unique<FileRequest>(url, _bytes);
  }
  // Nothing is in flight, as each request is born done.
  void Poll() override {}

 private:
  Bytes _bytes;
};

// What a download through another client brought, seen on the way: the body, and how long it took.
struct Seen {
  // The body is set only by a finished request whose result is Ok; the seconds are set by any
  // finished one, so a failed download still has a time.
  std::optional<Bytes> body;
  std::optional<double> seconds;
};

// Passes everything through to the inner request and, the first time that one is done, copies the
// result into Seen. Seen is held by reference and must outlive the request.
class KeepingRequest final : public Http::Request {
 public:
  KeepingRequest(std::unique_ptr<Http::Request> inner, Seen& seen)
      : _inner(std::move(inner)), _seen(seen), _start(std::chrono::steady_clock::now()) {}
  // The capture hangs on this call: a request nobody asks about leaves Seen empty. It is const in
  // the interface, hence the mutable flag, which keeps later calls from copying the body again or
  // stretching the time.
  bool Done() const override {
    bool done = _inner->Done();
    if (done && !_kept) {
      _kept = true;
      // Measured up to the poll that notices the end, so it can run over by about one turn of the
      // loading loop.
      _seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
      // A copy and not a move, because the loader still reads the body through Result().
      if (_inner->Result().Ok()) _seen.body = _inner->Result().body;
    }
    return done;
  }
  const Http::Response& Result() const override { return _inner->Result(); }
  std::uint64_t BytesReceived() const override { return _inner->BytesReceived(); }
  std::optional<std::uint64_t> BytesExpected() const override { return _inner->BytesExpected(); }

 private:
  std::unique_ptr<Http::Request> _inner;
  Seen& _seen;
  std::chrono::steady_clock::time_point _start;
  mutable bool _kept = false;
};

// Owns neither the inner client nor Seen; both must live longer than it. With several requests,
// the one that finishes last is what Seen holds.
class KeepingClient final : public Http::Client {
 public:
  KeepingClient(Http::Client& inner, Seen& seen) : _inner(inner), _seen(seen) {}
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    // The inner Get runs before the wrapper is constructed, so the clock starts once the request
    // has been made.
    return std::make_unique<KeepingRequest>(_inner.Get(url), _seen);
  }
  void Poll() override { _inner.Poll(); }

 private:
  Http::Client& _inner;
  Seen& _seen;
};

// ---- what the file says of itself ------------------------------------------------------------

struct FileFacts {
  // Filled by ReadFacts from the JSON chunk alone. While readable is false the other members are
  // empty, which means unknown and not "none".
  std::vector<std::string> used, required;
  std::vector<std::string> imageFormats;  // per image: its mimeType, else what its bytes begin with
  std::string generator;
  bool readable = false;
};

// simdjson's get returns an error code, so a true result means failure. A missing key or a value
// that is no array gives an empty list, and entries that are not strings are skipped. The strings
// are copied, since the views point into the parser's memory.
std::vector<std::string> Strings(simdjson::dom::element root, const char* key) {
  std::vector<std::string> out;
  simdjson::dom::array array;
  if (root[key].get_array().get(array)) return out;
  for (simdjson::dom::element e : array) {
    std::string_view s;
    if (!e.get_string().get(s)) out.emplace_back(s);
  }
  return out;
}

// Reads the header apart from the app's loader, so a file the app refuses can still show its
// extensions and generator. A broken container or unreadable JSON gives facts with readable false
// and no exception for the caller.
FileFacts ReadFacts(const Bytes& bytes) {
  FileFacts facts;
  Gltf::Detail::GlbChunks chunks;
  try {
    chunks = Gltf::Detail::ReadGlbContainer(bytes);
  } catch (const Gltf::Detail::ImportError&) {
    return facts;
  }
  simdjson::dom::parser parser;
  // padded_string copies the chunk and adds the spare bytes that simdjson may read beyond the end
  // of its input.
  simdjson::padded_string json(reinterpret_cast<const char*>(chunks.json.data()), chunks.json.size());
  // An element is only a view into the parser's document, so the parser must stay alive while root
  // is used.
  simdjson::dom::element root;
  if (parser.parse(json).get(root) || !root.is_object()) return facts;
  facts.readable = true;
  facts.used = Strings(root, "extensionsUsed");
  facts.required = Strings(root, "extensionsRequired");
  std::string_view generator;
  if (!root["asset"]["generator"].get_string().get(generator)) facts.generator = generator;
  simdjson::dom::array images;
  // Each image adds one entry, an empty one when its format is unknown, because CountModel pairs
  // this list with the model's images by index.
  if (!root["images"].get_array().get(images))
    for (simdjson::dom::element image : images) {
      // mimeType wins, then the type inside a data URI. In "data:image/png;base64,..." the first
      // ';' is at 14, so 9 characters are taken from position 5: "image/png".
      std::string_view mime, uri;
      if (!image["mimeType"].get_string().get(mime))
        facts.imageFormats.emplace_back(mime);
      else if (!image["uri"].get_string().get(uri) && uri.starts_with("data:"))
        facts.imageFormats.emplace_back(uri.substr(5, uri.find_first_of(";,") - 5));
      else
        facts.imageFormats.emplace_back("");
    }
  return facts;
}

// The std::string on the left makes this a comparison of characters and not of pointers.
bool Supported(const std::string& extension) {
  return std::any_of(std::begin(Gltf::SupportedRequiredExtensions), std::end(Gltf::SupportedRequiredExtensions),
                     [&](const char* s) { return extension == s; });
}

// ---- the report ------------------------------------------------------------------------------

struct LogLine {
  LogLevel level;
  std::string text;
};

// Lines and points count in primitives and vertices as well as in undrawnPrimitives; only the
// triangles leave them out.
struct Counts {
  std::size_t nodes = 0, meshes = 0, primitives = 0, undrawnPrimitives = 0;
  std::uint64_t triangles = 0, vertices = 0;
};

struct MaterialFacts {
  std::string name;
  std::vector<std::string> features;
};

// A width of 0 marks an image that was not decoded; Warn relies on it.
struct ImageFacts {
  std::uint32_t width = 0, height = 0;
  std::string format;
  std::uint64_t decodedBytes = 0;
};

// One row for a record of the pieces file or for a "piece:" child without one. For the latter
// usable keeps its default and w and d stay 0, so readers must look at inFile first.
struct PieceCheck {
  std::string id, name;
  bool inFile = true;  // false: a "piece:" child with no record in the pieces file
  bool usable = true, found = false, attached = false;
  // The second component holds the depth along z although glm calls it y.
  std::optional<glm::vec2> measured;  // the piece's own footprint, x and z
  float w = 0, d = 0;
};

// x and z are the plan's own numbers, not mirrored; only the test for inside turns x round.
struct RoomCheck {
  std::string name;
  float x = 0, z = 0;
  bool inside = false;
};

// Filled in stages by CheckModel and its helpers, then only read by the printers. An empty
// optional means the thing was not measured, which is not the same as zero.
struct Report {
  std::string source;
  bool loads = false;
  std::string errorLine;
  std::vector<LogLine> log;
  std::string kind = "furniture";
  std::uint64_t fileBytes = 0;
  std::optional<double> downloadSeconds;  // measured, for an address
  FileFacts facts;
  Counts counts;
  std::vector<MaterialFacts> materials;
  std::size_t textures = 0;
  std::vector<ImageFacts> images;
  std::uint64_t decodedBytes = 0, gpuBytes = 0;
  std::optional<Bounds> bounds;
  std::optional<double> importSeconds;
  std::optional<double> peakMiB, residentBeforeMiB;
  std::vector<PieceCheck> pieces;
  std::vector<RoomCheck> rooms;
  // Empty when there is no pieces file, so that the text can leave the count out.
  std::optional<int> attached;
  std::vector<std::string> warnings;
  std::string hint;  // for a model that does not load, when the cause is plain
};

// With 3 decimals the threshold is 0.0005: -0.0004 would round to "-0.000" and is replaced by 0,
// while -0.0006 prints as "-0.001".
std::string Fixed(double v, int decimals) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(decimals);
  s << (std::abs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v);  // no "-0.000"
  return s.str();
}

// Switches unit at 1,048,576 bytes: 1536 gives "1.5 KiB" and 3,145,728 gives "3.00 MiB".
std::string MiB(std::uint64_t bytes) {
  if (bytes < (1u << 20)) return Fixed(static_cast<double>(bytes) / 1024, 1) + " KiB";
  return Fixed(static_cast<double>(bytes) / (1 << 20), 2) + " MiB";
}

// The field is the start of a status line with its colon, such as "VmRSS:". stod skips the blanks
// and stops before the unit; the kernel gives kB, so 2048 becomes 2.0. Where the file does not
// exist the loop does not run and the result is empty.
std::optional<double> StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return std::nullopt;
}

// Lets the next VmHWM read give the peak from now on (Linux: "5" resets the peak resident size).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Counts what the file holds, not what the scene built from it holds. r.facts must be filled
// already, for the image formats.
void CountModel(const Gltf::Model& model, Report& r) {
  r.counts.nodes = model.nodes.size();
  r.counts.meshes = model.meshes.size();
  for (const Gltf::Mesh& mesh : model.meshes)
    for (const Gltf::Primitive& p : mesh.primitives) {
      ++r.counts.primitives;
      r.counts.vertices += p.positions.size();
      // Three indices make a triangle, so 36 indices count as 12.
      if (p.topology == Gltf::Topology::Triangles)
        r.counts.triangles += p.indices.size() / 3;
      else
        ++r.counts.undrawnPrimitives;
    }
  for (const Gltf::Material& m : model.materials) {
    MaterialFacts f{m.name, {}};
    f.features.push_back(m.unlit ? "unlit" : "lit");
    if (m.baseColorTexture) f.features.push_back("base colour texture");
    if (m.baseColorFactor != glm::vec4(1.0f)) f.features.push_back("base colour factor");
    // Left out for unlit materials, whose look does not depend on these two factors.
    if (!m.unlit) f.features.push_back("metallic " + Num(m.metallicFactor) + ", roughness " + Num(m.roughnessFactor));
    if (m.metallicRoughnessTexture) f.features.push_back("metallic-roughness texture");
    if (m.normalTexture) f.features.push_back("normal map");
    if (m.occlusionTexture) f.features.push_back("occlusion texture");
    if (m.emissiveTexture) f.features.push_back("emissive texture");
    // Separate from the emissive texture above: a material may list either, both or neither.
    if (m.emissiveFactor != glm::vec3(0.0f)) f.features.push_back("emissive");
    if (m.alphaMode == Gltf::AlphaMode::Mask) f.features.push_back("alpha mask " + Num(m.alphaCutoff));
    if (m.alphaMode == Gltf::AlphaMode::Blend) f.features.push_back("alpha blend");
    if (m.doubleSided) f.features.push_back("double-sided");
    r.materials.push_back(std::move(f));
  }
  r.textures = model.textures.size();
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    const Gltf::Image& image = model.images[i];
    // The index is checked because the facts may be unreadable or hold fewer images; the format is
    // then empty.
    ImageFacts f{image.width, image.height, i < r.facts.imageFormats.size() ? r.facts.imageFormats[i] : "",
                 image.pixels.size()};
    r.decodedBytes += f.decodedBytes;
    r.images.push_back(std::move(f));
  }
}

// The textures the built scene hands the renderer: RGBA8, a third more with mipmaps. The contact
// shadow's texture is the app's own, one for every model.
void CountGpu(const Object& root, Report& r) {
  // Keyed by texture id, so a texture shared by several materials or slots is counted once, as it
  // is stored once.
  std::set<std::uint64_t> seen;
  auto count = [&](const std::shared_ptr<Texture2D>& t) {
    if (!t || t->name == "BlobShadow" || !seen.insert(t->Id()).second) return;
    // Widened to 64 bits before multiplying, so large sides cannot overflow an int.
    std::uint64_t bytes = static_cast<std::uint64_t>(t->Width()) * static_cast<std::uint64_t>(t->Height()) * 4;
    // A 1024 x 1024 texture takes 4,194,304 bytes, or 5,592,405 with its mipmaps.
    r.gpuBytes += t->Mipmaps() ? bytes * 4 / 3 : bytes;
  };
  for (const Ref<MeshRenderer>& renderer : root.GetComponentsInChildren<MeshRenderer>(true)) {
    if (!renderer->sharedMaterial) continue;
    const Material& m = *renderer->sharedMaterial;
    count(m.mainTexture);
    // The main texture may also sit in one of these slots; the id set keeps it from counting
    // twice.
    for (const TextureSlot* slot : {&m.standard.baseColorTexture, &m.standard.metallicRoughnessTexture,
                                    &m.standard.normalTexture, &m.standard.occlusionTexture, &m.standard.emissiveTexture})
      count(slot->texture);
  }
}

void CheckHouse(const Ref<Object>& root, const std::optional<PiecesFile>& file, Report& r) {
  // Every "piece:" child, as the house pieces find them (the last of a name wins).
  std::map<std::string, Ref<Object>> named;
  // A depth-first walk with its own stack. Children are pushed in reverse so that they are popped
  // in their order in the model, which is what makes the last of a name win in the map.
  std::vector<Ref<Object>> stack{root};
  while (!stack.empty()) {
    Ref<Object> o = stack.back();
    stack.pop_back();
    // The 6 is the length of "piece:", so "piece:sofa" is filed under "sofa". The root itself is
    // not taken for a piece.
    if (o != root && o->Name().starts_with("piece:")) named[o->Name().substr(6)] = o;
    auto children = o->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  std::vector<AR::ArHousePiece> records;
  if (file) {
    records = file->pieces.items.empty() ? file->items : file->pieces.items;
    // This is the app's own attaching and changes shared state: it fills HousePieces::Pieces,
    // which CheckModel empties again with Clear at the end.
    r.attached = AR::HousePieces::Attach(root, records);
    std::set<std::string> attached;
    // Entries may be null and are skipped.
    for (const Ref<AR::HousePiece>& piece : AR::HousePieces::Pieces)
      if (piece) attached.insert(piece->Id());
    for (const AR::ArHousePiece& record : records) {
      PieceCheck c;
      c.id = record.id;
      c.name = record.name;
      c.usable = AR::HousePieces::Usable(record);
      c.w = record.w;
      c.d = record.d;
      // Two records with the same id each get a row and both point to the same child.
      auto found = named.find(record.id);
      c.found = found != named.end();
      c.attached = attached.contains(record.id);
      if (c.found) {
        Bounds b = AR::GlbRuntimeLoader::LocalBounds(*found->second);
        // Extents are half sizes: 0.9 along x means a piece 1.8 m wide.
        c.measured = glm::vec2(b.extents.x * 2, b.extents.z * 2);
      }
      r.pieces.push_back(std::move(c));
    }
    // A maquette's plan is drawn at real size inside its scaled nodes: its rooms are not checked.
    for (const AR::ArRoom& room : r.kind == "house" ? file->rooms.items : std::vector<AR::ArRoom>{}) {
      // Plan (x, z) lies at (-x, z) in the imported house, the file's x being mirrored.
      RoomCheck c{room.name, room.x, room.z, false};
      // Without bounds the room keeps inside false and is reported as outside.
      if (r.bounds) {
        glm::vec3 lo = r.bounds->center - r.bounds->extents, hi = r.bounds->center + r.bounds->extents;
        // For a house reaching from x -5 to 0, a room at plan x 2 is tested at -2 and lies inside.
        // The edges count as inside, and the height is not looked at.
        c.inside = -room.x >= lo.x && -room.x <= hi.x && room.z >= lo.z && room.z <= hi.z;
      }
      r.rooms.push_back(std::move(c));
    }
  }
  // Without a pieces file this set is empty, so each "piece:" child is listed as having no record.
  std::set<std::string> inFile;
  for (const AR::ArHousePiece& record : records) inFile.insert(record.id);
  for (const auto& [id, object] : named) {
    if (inFile.contains(id)) continue;
    PieceCheck c;
    c.id = id;
    c.inFile = false;
    c.found = true;
    Bounds b = AR::GlbRuntimeLoader::LocalBounds(*object);
    c.measured = glm::vec2(b.extents.x * 2, b.extents.z * 2);
    r.pieces.push_back(std::move(c));
  }
}

// Furniture and maquettes must have their lowest point within 0.01 m of 0, on either side. A house
// may go down to -0.30: at -0.20 it passes where a sofa would not. No bounds means not on the
// floor.
bool OnFloor(const Report& r) {
  if (!r.bounds) return false;
  const float lowest = r.bounds->center.y - r.bounds->extents.y;
  if (r.kind == "house") return lowest <= FloorTolerance && lowest >= -HouseSlabDepth;
  return std::abs(lowest) <= FloorTolerance;
}

// Derives the warnings from the finished report and measures nothing itself, so it has to run
// after the other steps. With --strict a single warning changes the exit code, so each new one
// here can fail a script that passed before.
void Warn(Report& r) {
  auto& w = r.warnings;
  // Looked at before the test for loads, so a model that failed gets these too. An extension that
  // is also required is left out here.
  for (const std::string& e : r.facts.used)
    if (!Supported(e) && std::find(r.facts.required.begin(), r.facts.required.end(), e) == r.facts.required.end())
      w.push_back("extension " + e + " is used but the app does not read it: the model is drawn without it");
  // What follows needs figures that exist only for a loaded model.
  if (!r.loads) return;
  // Bytes times 8 over bits per second: 6,000,000 bytes take 32 s and warn; the limit of 30 s is
  // reached at 5,625,000 bytes.
  const double slow = static_cast<double>(r.fileBytes) * 8 / (SlowMbits * 1e6);
  if (slow > SlowDownloadWarnSeconds)
    w.push_back("the download takes " + Fixed(slow, 0) + " s at 1.5 Mbit/s");
  if (r.counts.triangles > TrianglesWarn)
    w.push_back(std::to_string(r.counts.triangles) + " triangles: more than " + std::to_string(TrianglesWarn) +
                " is heavy for a phone");
  if (r.counts.undrawnPrimitives)
    w.push_back(std::to_string(r.counts.undrawnPrimitives) + " primitive(s) of lines or points: the app draws none");
  for (std::size_t i = 0; i < r.images.size(); ++i) {
    const ImageFacts& im = r.images[i];
    // Tested first, so that an image that was not decoded gets this message and is not measured by
    // its sides.
    if (im.width == 0)
      w.push_back("image " + std::to_string(i) + " (" + (im.format.empty() ? "unknown format" : im.format) +
                  ") is not PNG, JPEG or WebP: its textures are drawn without it");
    else if (std::max(im.width, im.height) > TextureSideWarn)
      w.push_back("image " + std::to_string(i) + " is " + std::to_string(im.width) + " x " + std::to_string(im.height) +
                  ": more than " + std::to_string(TextureSideWarn) + " pixels on a side is heavy for a phone");
  }
  if (r.gpuBytes > GpuBytesWarn) w.push_back("the textures take " + MiB(r.gpuBytes) + " of GPU memory");
  if (r.counts.meshes == 0) w.push_back("no mesh: the app shows nothing but a 0.5 m box to touch");
  // Size and floor say nothing about a model without meshes, which has had its own warning just
  // above.
  if (r.bounds && r.counts.meshes) {
    const glm::vec3 size = r.bounds->extents * 2.0f;
    const float lowest = r.bounds->center.y - r.bounds->extents.y;
    const float largest = std::max({size.x, size.y, size.z});
    if (!OnFloor(r))
      w.push_back("its lowest point is at y " + Fixed(lowest, 3) + " m, not 0: it " +
                  (lowest > 0 ? "floats above" : "sinks into") + " the floor" +
                  (r.kind == "house" ? " (a house's floor slabs may go down to -0.30 m)" : ""));
    if (r.kind == "house") {
      // The larger horizontal side stands for the width, so a house turned by a quarter is judged
      // the same.
      const float foot = std::max(size.x, size.z);
      if (foot < 3 || foot > 40 || size.y < 2 || size.y > 15)
        w.push_back("its size (" + Fixed(size.x, 2) + " x " + Fixed(size.y, 2) + " x " + Fixed(size.z, 2) +
                    " m) is not a plausible house (3 to 40 m wide, 2 to 15 m high)" +
                    (largest > 100 ? ": is it in centimetres?" : ""));
    } else {
      // The unit hints come from the size: a 0.9 m chair written in centimetres measures 90, which
      // is over 40. Sizes from 4 to 40 get the warning without a guess at the cause.
      if (largest > 4 || largest < 0.1f)
        w.push_back("its size (" + Fixed(size.x, 2) + " x " + Fixed(size.y, 2) + " x " + Fixed(size.z, 2) + " m) is not a plausible " +
                    (r.kind == "maquette" ? "maquette to put on a table or the floor" : "piece of furniture") + " (0.1 to 4 m)" +
                    (largest > 40           ? ": is it in centimetres (or millimetres)?"
                     : largest < 0.1f       ? ": is it in decimetres, or scaled down?"
                                            : ""));
      // Distance in the floor plane only: a centre at x 0.06 and z 0.08 is 0.10 m off and warns
      // for furniture. A house or a maquette is not held to this.
      const float off = std::hypot(r.bounds->center.x, r.bounds->center.z);
      if (off > CentreWarn && r.kind == "furniture")
        w.push_back("its centre is " + Fixed(off, 2) +
                    " m from its origin: the app puts the origin on the aim point and turns the model about it");
    }
  }
  // The tests go from the most basic cause to the finest, and the first that applies ends the
  // chain. A piece thus gets at most one warning, and its size is compared only once it is
  // attached: w 1.80 against a measured 1.83 differs by more than 0.02 and warns.
  for (const PieceCheck& p : r.pieces) {
    if (!p.inFile) {
      w.push_back("piece:" + p.id + " has no record in the pieces file: it cannot be moved");
    } else if (!p.usable) {
      w.push_back("piece " + p.id + ": its record cannot be used (no id, a room of fewer than 4 numbers, or a number "
                  "out of range)");
    } else if (!p.found) {
      w.push_back("piece " + p.id + ": the model has no child named piece:" + p.id);
    } else if (!p.attached) {
      w.push_back("piece " + p.id + ": not attached by the app");
    } else if (p.measured && (std::abs(p.measured->x - p.w) > PieceSizeTolerance ||
                              std::abs(p.measured->y - p.d) > PieceSizeTolerance)) {
      w.push_back("piece " + p.id + ": the record says w " + Num(p.w) + " d " + Num(p.d) + ", the model measures " +
                  Fixed(p.measured->x, 3) + " x " + Fixed(p.measured->y, 3) + " m");
    }
  }
  // The list is filled only for a house with a pieces file, so other kinds get no room warnings.
  for (const RoomCheck& room : r.rooms)
    if (!room.inside)
      w.push_back("room \"" + room.name + "\" (x " + Num(room.x) + ", z " + Num(room.z) + ") lies outside the house");
}

// Source, verdict, download, warnings and log are printed for a failed load too; the figures in
// between need a model that loads.
void PrintText(const Report& r) {
  std::cout << "model: " << r.source << "\n";
  if (r.loads) {
    std::cout << "verdict: the app loads it" << (r.warnings.empty() ? "" : " (with warnings)") << "\n";
  } else {
    std::cout << "verdict: the app does not load it\n"
              << "  the app logs: " << r.errorLine << "\n"
              << "  as a link's first model the user sees: \"" << AR::DeepLinkHandler::FirstModelFailed << "\"\n"
              << "  as a later model: \"" << AR::DeepLinkHandler::LaterModelFailed << "\"\n";
    if (!r.hint.empty()) std::cout << "  hint: " << r.hint << "\n";
  }
  // An empty list reads "none", so a line does not end after its colon.
  auto list = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : ", ") + e;
    return s.empty() ? std::string("none") : s;
  };
  // Skipped when the header could not be read, since "none" would then be a false statement.
  if (r.facts.readable) {
    std::cout << "extensions used: " << list(r.facts.used) << "\n"
              << "extensions required: " << list(r.facts.required) << "\n";
    if (!r.facts.generator.empty()) std::cout << "made by: " << r.facts.generator << "\n";
  }
  std::cout << "download: " << r.fileBytes << " bytes (" << MiB(r.fileBytes) << "), "
            << Fixed(static_cast<double>(r.fileBytes) * 8 / (SlowMbits * 1e6), 1) << " s at 1.5 Mbit/s, "
            << Fixed(static_cast<double>(r.fileBytes) * 8 / (FastMbits * 1e6), 2) << " s at 20 Mbit/s";
  if (r.downloadSeconds) std::cout << " (" << Fixed(*r.downloadSeconds, 2) << " s here)";
  std::cout << "\n";
  if (r.loads) {
    const Counts& c = r.counts;
    std::cout << "nodes: " << c.nodes << ", meshes: " << c.meshes << " (" << c.primitives << " primitive(s)), triangles: "
              << c.triangles << ", vertices: " << c.vertices << "\n";
    std::cout << "materials: " << r.materials.size() << "\n";
    for (const MaterialFacts& m : r.materials)
      std::cout << "  " << (m.name.empty() ? "(no name)" : m.name) << ": " << list(m.features) << "\n";
    std::cout << "textures: " << r.textures << ", images: " << r.images.size() << ", decoded " << MiB(r.decodedBytes)
              << ", GPU " << MiB(r.gpuBytes) << "\n";
    for (std::size_t i = 0; i < r.images.size(); ++i)
      std::cout << "  image " << i << ": " << r.images[i].width << " x " << r.images[i].height << " "
                << (r.images[i].format.empty() ? "(format not given)" : r.images[i].format) << "\n";
    if (r.bounds) {
      const glm::vec3 size = r.bounds->extents * 2.0f;
      std::cout << "size: " << Fixed(size.x, 3) << " x " << Fixed(size.y, 3) << " x " << Fixed(size.z, 3)
                << " m (width x height x depth), checked as " << (r.kind == "house" ? "a house" : r.kind == "maquette" ? "a maquette" : "furniture") << "\n";
      const float lowest = r.bounds->center.y - r.bounds->extents.y;
      std::cout << "floor: lowest point at y " << Fixed(lowest, 3) << " m"
                << (OnFloor(r) ? " (stands on the floor)" : "") << "\n";
      // In the file's own axes: the importer mirrors x.
      std::cout << "centre: x " << Fixed(-r.bounds->center.x, 3) << ", y " << Fixed(r.bounds->center.y, 3) << ", z "
                << Fixed(r.bounds->center.z, 3) << " m (the file's axes)\n";
    }
    // Empty sections are left out of the text, while the JSON keeps them as arrays for a loaded
    // model.
    if (!r.rooms.empty()) {
      std::cout << "rooms: " << r.rooms.size() << "\n";
      for (const RoomCheck& room : r.rooms)
        std::cout << "  " << room.name << ": x " << Num(room.x) << ", z " << Num(room.z)
                  << (room.inside ? " (inside the house)" : " (outside the house)") << "\n";
    }
    if (!r.pieces.empty()) {
      std::cout << "pieces: " << r.pieces.size();
      if (r.attached) std::cout << ", " << *r.attached << " can be moved";
      std::cout << "\n";
      for (const PieceCheck& p : r.pieces) {
        std::cout << "  " << p.id;
        if (p.measured) std::cout << ": " << Fixed(p.measured->x, 3) << " x " << Fixed(p.measured->y, 3) << " m";
        if (p.inFile) std::cout << " (record: w " << Num(p.w) << ", d " << Num(p.d) << ")";
        // The order matters: a child without a record is also not attached, and the first matching
        // reason is the useful one.
        std::cout << (!p.inFile ? " - not in the pieces file" : !p.found ? " - not in the model" : p.attached ? " - movable" : " - not movable")
                  << "\n";
      }
    }
    // The memory figures fall back to 0 where the process status cannot be read.
    if (r.importSeconds)
      std::cout << "import here: " << Fixed(*r.importSeconds * 1000, 2) << " ms, peak resident memory "
                << Fixed(r.peakMiB.value_or(0), 1) << " MiB (" << Fixed(r.residentBeforeMiB.value_or(0), 1)
                << " MiB before)\n";
  }
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  // Delays the heading until there is a line to put under it.
  bool header = false;
  for (const LogLine& l : r.log) {
    if (!header) std::cout << "the app logs:\n";
    header = true;
    std::cout << "  " << LevelName(l.level) << ": " << l.text << "\n";
  }
}

// An overload of the reader above, told apart by its arguments: this one quotes each string and
// joins them into a JSON array.
std::string Strings(const std::vector<std::string>& v) {
  std::vector<std::string> q;
  for (const std::string& s : v) q.push_back(JsonString(s));
  return JsonArray(q);
}

// Writes one object on one line. The model's figures are present only when it loads, so a script
// should look at "loads" before it reads them.
void PrintJson(const Report& r) {
  JsonObject o;
  o.Add("model", r.source).Add("loads", r.loads);
  if (r.loads) {
    o.AddNull("error").AddNull("userSees");
  } else {
    o.Add("error", r.errorLine);
    if (!r.hint.empty()) o.Add("hint", r.hint);
    o.AddRaw("userSees", JsonObject()
                             .Add("firstModel", AR::DeepLinkHandler::FirstModelFailed)
                             .Add("laterModel", AR::DeepLinkHandler::LaterModelFailed)
                             .Text());
  }
  // Written whether or not the header was readable; the lists are empty in the latter case.
  o.AddRaw("extensionsUsed", Strings(r.facts.used)).AddRaw("extensionsRequired", Strings(r.facts.required));
  JsonObject download;
  download.Add("bytes", static_cast<std::int64_t>(r.fileBytes))
      .Add("secondsAt1_5Mbit", static_cast<double>(r.fileBytes) * 8 / (SlowMbits * 1e6))
      .Add("secondsAt20Mbit", static_cast<double>(r.fileBytes) * 8 / (FastMbits * 1e6));
  if (r.downloadSeconds)
    download.Add("secondsHere", *r.downloadSeconds);
  else
    download.AddNull("secondsHere");
  o.AddRaw("download", download.Text());
  if (r.loads) {
    const Counts& c = r.counts;
    o.Add("nodes", static_cast<std::int64_t>(c.nodes))
        .Add("meshes", static_cast<std::int64_t>(c.meshes))
        .Add("primitives", static_cast<std::int64_t>(c.primitives))
        .Add("triangles", static_cast<std::int64_t>(c.triangles))
        .Add("vertices", static_cast<std::int64_t>(c.vertices));
    std::vector<std::string> materials;
    for (const MaterialFacts& m : r.materials)
      materials.push_back(JsonObject().Add("name", m.name).AddRaw("features", Strings(m.features)).Text());
    o.AddRaw("materials", JsonArray(materials));
    std::vector<std::string> images;
    for (const ImageFacts& im : r.images)
      images.push_back(JsonObject()
                           .Add("width", static_cast<std::int64_t>(im.width))
                           .Add("height", static_cast<std::int64_t>(im.height))
                           .Add("format", im.format)
                           .Text());
    o.AddRaw("textures", JsonObject()
                             .Add("count", static_cast<std::int64_t>(r.textures))
                             .AddRaw("images", JsonArray(images))
                             .Add("decodedBytes", static_cast<std::int64_t>(r.decodedBytes))
                             .Add("gpuBytes", static_cast<std::int64_t>(r.gpuBytes))
                             .Text());
    if (r.bounds) {
      const glm::vec3 size = r.bounds->extents * 2.0f;
      const float lowest = r.bounds->center.y - r.bounds->extents.y;
      // Width, height and depth in that order. The centre below has its x negated, to be in the
      // file's own axes as in the text report.
      o.AddRaw("size", JsonArray({Num(size.x), Num(size.y), Num(size.z)}))
          .Add("kind", r.kind)
          .AddRaw("lowestY", Num(lowest))
          .Add("onFloor", OnFloor(r))
          .AddRaw("centre", JsonArray({Num(-r.bounds->center.x), Num(r.bounds->center.y), Num(r.bounds->center.z)}));
    }
    std::vector<std::string> rooms;
    for (const RoomCheck& room : r.rooms)
      rooms.push_back(
          JsonObject().Add("name", room.name).AddRaw("x", Num(room.x)).AddRaw("z", Num(room.z)).Add("inside", room.inside).Text());
    o.AddRaw("rooms", JsonArray(rooms));
    std::vector<std::string> pieces;
    for (const PieceCheck& p : r.pieces) {
      JsonObject j;
      j.Add("id", p.id).Add("inPiecesFile", p.inFile).Add("inModel", p.found).Add("movable", p.attached);
      if (p.measured)
        j.AddRaw("measured", JsonArray({Num(p.measured->x), Num(p.measured->y)}));
      else
        j.AddNull("measured");
      // Without a record these would be the default zeros, so the keys are left out.
      if (p.inFile) j.AddRaw("w", Num(p.w)).AddRaw("d", Num(p.d));
      pieces.push_back(j.Text());
    }
    o.AddRaw("pieces", JsonArray(pieces));
    if (r.importSeconds)
      o.Add("importSeconds", *r.importSeconds).Add("peakResidentMiB", r.peakMiB.value_or(0));
  }
  std::vector<std::string> log;
  for (const LogLine& l : r.log) log.push_back(JsonObject().Add("level", LevelName(l.level)).Add("text", l.text).Text());
  o.AddRaw("warnings", Strings(r.warnings)).AddRaw("log", JsonArray(log));
  std::cout << o.Text() << "\n";
}

// Gives nothing when the file cannot be opened. An empty file gives an empty vector instead, so it
// goes on to the loader, which judges it as the app would.
std::optional<Bytes> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra brackets round the first iterator keep this from being read as the declaration of a
  // function.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// The client is borrowed and used for addresses only; null means a CurlClient is made here. Bad
// arguments and unreadable local files are refused before the world is created. The result is 1
// for a model that does not load, or for any warning under --strict, and 0 otherwise.
int CheckModel(int argc, char** argv, Http::Client* client) {
  Host::CommandLine line("tervane check-model",
                         "FILE.glb|https://… [--json] [--strict] [--as furniture|house|maquette] [--pieces FILE.json]");
  line.Flag("--json").Flag("--strict").Value("--as", "furniture, house or maquette").Value("--pieces", "a pieces file");
  if (auto code = line.Read(argc, argv)) return *code;
  if (line.Arguments().size() != 1) return line.Refuse("one model, please");

  Report r;
  r.source = line.Arguments()[0];
  // The prefix alone decides; anything else is taken for a path on disk.
  const bool address = r.source.starts_with("https://") || r.source.starts_with("http://");

  std::optional<PiecesFile> piecesFile;
  if (auto path = line.Get("--pieces")) {
    auto text = ReadFile(*path);
    if (!text) return line.Refuse("cannot read the pieces file " + *path);
    // The view borrows the bytes of text, which must stay alive until the read is over.
    auto read = Json::ReadRecord<PiecesFile>(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!read) return line.Refuse("the pieces file " + *path + " is not readable: " + read.Error().Text());
    if (!read.Value()) return line.Refuse("the pieces file " + *path + " is empty");
    piecesFile = std::move(*read.Value());
  }
  // A pieces file implies a house, but --as comes after and wins: with "--as maquette" the pieces
  // are still checked and the rooms are not.
  if (piecesFile) r.kind = "house";
  if (auto as = line.Get("--as")) {
    if (*as != "furniture" && *as != "house" && *as != "maquette")
      return line.Refuse("--as takes furniture, house or maquette, not \"" + *as + "\"");
    r.kind = *as;
  }

  // Stays empty for an address until the download has passed through the KeepingClient.
  std::optional<Bytes> fileBytes;
  if (!address) {
    fileBytes = ReadFile(r.source);
    if (!fileBytes || fs::is_directory(r.source)) return line.Refuse("cannot read " + r.source);
  }

  World world;
  // On while the app's own steps run, off before the repeated imports made only for the figures.
  bool recording = true;
  world.AddLogSink([&](LogLevel level, std::string_view text) {
    if (recording) r.log.push_back({level, std::string(text)});
  });

  // The model goes the app's way: the loader's download (here a file that is all there, or the
  // address through the app's HTTP client) and its build.
  Seen seen;
  // Stays null when the caller's client is used, so that one is not freed here.
  std::unique_ptr<Http::Client> own;
  if (fileBytes) {
    // A copy, as the bytes are needed again below for the hint, the facts and the second import.
    own = std::make_unique<FileClient>(*fileBytes);
  } else if (!client) {
    own = std::make_unique<Host::CurlClient>();
  }
  Http::Client& inner = own ? *own : *client;
  KeepingClient keeping(inner, seen);
  // The pointer is to a local object, so it has to be taken back before this function returns.
  Http::SetCurrentClient(&keeping);

  Ref<Object> holder = Object::Create("CheckModel");
  Ref<AR::GlbRuntimeLoader> loader = holder->AddComponent<AR::GlbRuntimeLoader>();
  Ref<Object> model;
  try {
    Task<Ref<Object>> task = loader->LoadAsync(r.source, piecesFile ? "Maison" : "Modele");
    // Poll moves the transfer on and RunFrame moves the engine on; without either the load could
    // wait without end.
    while (!task.Done()) {
      keeping.Poll();
      world.RunFrame(FrameInput{});
      // Only a network load has something to wait for. The second look at Done saves the pause
      // after the last frame.
      if (!task.Done() && address) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An exception kept by the task comes out here and lands in the catch below, like one thrown
    // by LoadAsync itself.
    model = task.await_resume();
  } catch (const std::exception& e) {
    // As the AR mode controller logs a load that threw.
    Log::Error("DeepLinkHandler: model load failed - " + AR::DeepLinkHandler::Describe(e));
  }
  // A null model counts as a failure even when nothing was thrown.
  r.loads = static_cast<bool>(model);
  // The first error is kept, being nearest to the cause; later ones still appear in the log.
  for (const LogLine& l : r.log)
    if (l.level == LogLevel::Error && r.errorLine.empty()) r.errorLine = l.text;
  if (!r.loads && r.errorLine.empty()) r.errorLine = "(no log line)";
  // A GLB file begins with the letters glTF, a JSON text with a brace. This runs before the
  // downloaded bytes are taken over, so it looks at local files only.
  if (!r.loads && fileBytes && !fileBytes->empty() && (*fileBytes)[0] == '{')
    r.hint = "this is a glTF JSON text: the app reads only GLB files (one binary file, textures and buffers inside)";

  // From here on fileBytes means the same for a file and an address: what the loader was given. It
  // stays empty after a failed download, and the size is then 0.
  if (seen.body) fileBytes = std::move(seen.body);
  // For a local file the time would only measure the polling, so it is dropped.
  if (address) r.downloadSeconds = seen.seconds;
  r.fileBytes = fileBytes ? fileBytes->size() : 0;
  // Must come before CountModel, which takes the image formats from these facts.
  if (fileBytes) r.facts = ReadFacts(*fileBytes);

  if (model) {
    // The model's own bounds, as the loader measured them before it added the contact shadow.
    for (const Ref<Object>& child : model->Children())
      if (child->Name() == "Shadow") Object::Destroy(child);
    r.bounds = AR::GlbRuntimeLoader::LocalBounds(*model);
    CountGpu(*model, r);
    // Needs the bounds set just above for its room test.
    if (r.kind != "furniture") CheckHouse(model, piecesFile, r);
    // The bytes are about to be parsed and built again; with the sink still on, the app's lines
    // would appear more than once.
    recording = false;
    if (auto counted = Gltf::Load(*fileBytes)) CountModel(counted.Value(), r);
    // The import once more on its own, timed, with the peak resident memory it reaches.
    r.residentBeforeMiB = StatusMiB("VmRSS:");
    // Comes after the resident size is read and before the import; otherwise the peak would
    // include that of the first load.
    ResetPeak();
    auto start = std::chrono::steady_clock::now();
    // Starts from bytes already in memory, so the time holds no download.
    Ref<Object> again = AR::GlbRuntimeLoader::BuildModel(*fileBytes, "");
    r.importSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMiB = StatusMiB("VmHWM:");
    Object::Destroy(again);
  }
  recording = false;
  // Empties the shared list that Attach filled, so that a later run in the same process does not
  // meet pieces of this model.
  AR::HousePieces::Clear();
  Http::SetCurrentClient(nullptr);

  // The last step before printing, as both printers and the exit code read the warnings.
  Warn(r);
  if (line.Has("--json"))
    PrintJson(r);
  else
    PrintText(r);
  if (!r.loads) return 1;
  // Warnings count as failure only when asked for; a model that does not load has already returned
  // 1.
  return line.Has("--strict") && !r.warnings.empty() ? 1 : 0;
}

}  // namespace Tervane::AppCommands
