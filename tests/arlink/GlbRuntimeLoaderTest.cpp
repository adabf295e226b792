// The model loader: LocalBounds over hand-built hierarchies, real loads of GLBs written here and
// served over HTTPS on loopback, and the order of loads against a client whose requests end when
// a test says.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arlink/DeepLinkHandler.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/PlacedObjectController.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"
#include "platform/http.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::ArLinkTests {
namespace {

using namespace Tervane::Engine;
using AR::GlbRuntimeLoader;
using Bytes = std::vector<std::uint8_t>;

// Compares axis by axis with non-fatal checks, so one wrong axis still lets the others report. The
// default tolerance of 1e-4 absorbs float rounding in rotations and in numbers that passed through
// JSON text.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, const char* what = "", float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x " << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y " << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z " << what;
}

// ---- a minimal GLB writer -------------------------------------------------------------------

// Meshes of boxes (one primitive per box, indexed, no normals) or of single triangles with
// normals, nodes with names and translations, and a main scene.
class GlbWriter {
 public:
  int Box(glm::vec3 min, glm::vec3 max) {
    std::vector<glm::vec3> corners;
    // Corner i takes its x, y and z from bits 0, 1 and 2 of i: corner 5 (binary 101) is (max.x,
    // min.y, max.z). The index list below depends on this numbering.
    for (int i = 0; i < 8; ++i) corners.push_back({(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z});
    // Two triangles for each of the six faces, wound counter-clockwise seen from outside. For 0,
    // 2, 1 the edges run along +y and +x, whose cross product points to -z, out of the min.z face.
    const std::vector<std::uint32_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // The empty normal list makes Primitive leave out the NORMAL attribute altogether, so the
    // importer also meets meshes without normals.
    return Primitive(corners, {}, indices);
  }
  // A triangle with a normal; its front is the side its corners run counter-clockwise from.
  int Triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 normal, std::optional<int> material = {}) {
    return Primitive({a, b, c}, {normal, normal, normal}, {0, 1, 2}, material);
  }
  // A material of a linear base colour.
  int Material(glm::vec4 color, bool doubleSided) {
    _materials.push_back("{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + Num(color.r) + "," + Num(color.g) + "," +
                         Num(color.b) + "," + Num(color.a) + "]},\"doubleSided\":" + (doubleSided ? "true" : "false") + "}");
    // Like the other builders this returns the entry's position in its list. For materials, meshes
    // and nodes that position is also the index glTF uses to refer to them.
    return static_cast<int>(_materials.size()) - 1;
  }
  // A mesh made of the given primitives (from Box or Triangle).
  int Mesh(std::vector<int> primitives) {
    // A primitive has no top-level array in glTF, so its finished JSON text is copied into the
    // mesh. The numbers passed in are positions in this writer's own list, and one primitive may
    // go into several meshes.
    std::string json = "{\"primitives\":[";
    for (std::size_t i = 0; i < primitives.size(); ++i) json += (i ? "," : "") + _primitives[primitives[i]];
    _meshes.push_back(json + "]}");
    return static_cast<int>(_meshes.size()) - 1;
  }
  // Children are given by index, so they have to be added before their parent. The name goes into
  // the JSON unescaped and must therefore hold no quote or backslash.
  int Node(const std::string& name, glm::vec3 translation, std::optional<int> mesh = {}, std::vector<int> children = {}) {
    std::string json = "{\"name\":\"" + name + "\",\"translation\":[" + Num(translation.x) + "," + Num(translation.y) +
                       "," + Num(translation.z) + "]";
    if (mesh) json += ",\"mesh\":" + std::to_string(*mesh);
    if (!children.empty()) {
      json += ",\"children\":[";
      for (std::size_t i = 0; i < children.size(); ++i) json += (i ? "," : "") + std::to_string(children[i]);
      json += "]";
    }
    _nodes.push_back(json + "}");
    return static_cast<int>(_nodes.size()) - 1;
  }
  // The file; without roots it has no scene at all.
  Bytes Write(const std::vector<int>& roots) const {
    std::string json = "{\"asset\":{\"version\":\"2.0\"}";
    // The scene entry is left out entirely when there are no roots, while nodes and meshes are
    // still written. SceneLessGlb relies on that to get a file that parses but has nothing to
    // instantiate.
    if (!roots.empty()) {
      json += ",\"scene\":0,\"scenes\":[{\"nodes\":[";
      for (std::size_t i = 0; i < roots.size(); ++i) json += (i ? "," : "") + std::to_string(roots[i]);
      json += "]}]";
    }
    // Each List call brings its own leading comma or yields nothing, so the pieces can be joined
    // in any combination behind the asset entry without a stray comma.
    json += List("nodes", _nodes) + List("meshes", _meshes) + List("accessors", _accessors) +
            List("bufferViews", _views) + List("materials", _materials);
    // The buffer has no uri, which in a GLB means its bytes are the binary chunk of the same file.
    // Its length already includes the padding Accessor added.
    if (!_bin.empty()) json += ",\"buffers\":[{\"byteLength\":" + std::to_string(_bin.size()) + "}]";
    // GLB chunks must end on a 4-byte boundary, and the JSON chunk is padded with spaces, which a
    // JSON parser ignores. A text of 101 bytes grows to 104 before any length is computed from it.
    json += "}";
    while (json.size() % 4) json += ' ';

    Bytes out;
    // Writes the lowest byte first, as GLB requires, whatever the byte order of the machine:
    // 0x46546C67 comes out as 67 6C 54 46, which reads "glTF".
    auto u32 = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The 12-byte file header, an 8-byte header for the JSON chunk, and another 8 only if there is
    // binary data. With 104 bytes of JSON and the 240 of one box (96 for corners, 144 for indices)
    // the total is 372.
    const std::size_t total = 12 + 8 + json.size() + (_bin.empty() ? 0 : 8 + _bin.size());
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(static_cast<std::uint32_t>(total));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);  // JSON
    out.insert(out.end(), json.begin(), json.end());
    // A file without accessors, such as EmptyGlb, ends after its JSON chunk; it then has neither a
    // buffers entry nor a binary chunk, and the total above agrees.
    if (!_bin.empty()) {
      u32(static_cast<std::uint32_t>(_bin.size()));
      u32(0x004E4942);  // BIN
      out.insert(out.end(), _bin.begin(), _bin.end());
    }
    return out;
  }

 private:
  // Fixed notation with six decimals, so 0.8f becomes 0.800000. What is cut off lies well below
  // the tolerance of ExpectNear.
  static std::string Num(float v) { return std::to_string(v); }
  static std::string List(const char* key, const std::vector<std::string>& items) {
    // An empty list must vanish rather than become an empty array, since glTF does not allow these
    // top-level arrays to be empty.
    if (items.empty()) return "";
    std::string json = std::string(",\"") + key + "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + items[i];
    return json + "]";
  }
  // Appends the values to the shared binary data and describes them with one buffer view and one
  // accessor. The count is passed separately because the values are loose components: eight
  // corners arrive as 24 floats but count as 8. The bytes are copied as they lie in memory, which
  // matches glTF on a little-endian machine.
  template <class T>
  int Accessor(const std::vector<T>& values, const char* type, int componentType, std::size_t count) {
    // Taken before the data grows. It is a multiple of 4, because the padding below runs after
    // each block, and so meets the alignment glTF asks of 4-byte components.
    std::size_t offset = _bin.size();
    _bin.resize(offset + values.size() * sizeof(T));
    std::memcpy(_bin.data() + offset, values.data(), values.size() * sizeof(T));
    while (_bin.size() % 4) _bin.push_back(0);
    // The length is that of the values alone; padding bytes belong to the buffer but not to the
    // view.
    _views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                     ",\"byteLength\":" + std::to_string(values.size() * sizeof(T)) + "}");
    // Every accessor gets a view of its own, pushed just before, so the last view is the right
    // one.
    _accessors.push_back("{\"bufferView\":" + std::to_string(_views.size() - 1) + ",\"componentType\":" +
                         std::to_string(componentType) + ",\"count\":" + std::to_string(count) + ",\"type\":\"" +
                         type + "\"}");
    return static_cast<int>(_accessors.size()) - 1;
  }
  // Each call to Accessor adds to the binary data, so a primitive's positions, normals and indices
  // follow one another there in that order. The JSON kept in _primitives refers to them by
  // accessor index.
  int Primitive(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals,
                const std::vector<std::uint32_t>& indices, std::optional<int> material = {}) {
    std::vector<float> p;
    // Vectors are flattened to plain floats so that Accessor copies tightly packed components.
    for (auto& v : positions) p.insert(p.end(), {v.x, v.y, v.z});
    std::string json = "{\"attributes\":{\"POSITION\":" + std::to_string(Accessor(p, "VEC3", 5126, positions.size()));
    if (!normals.empty()) {
      std::vector<float> n;
      for (auto& v : normals) n.insert(n.end(), {v.x, v.y, v.z});
      json += ",\"NORMAL\":" + std::to_string(Accessor(n, "VEC3", 5126, normals.size()));
    }
    json += "},\"indices\":" + std::to_string(Accessor(indices, "SCALAR", 5125, indices.size()));
    if (material) json += ",\"material\":" + std::to_string(*material);
    json += "}";
    _primitives.push_back(json);
    return static_cast<int>(_primitives.size()) - 1;
  }

  // Entries are only ever appended. Indices handed out earlier are already written into other
  // entries' JSON, so removing or reordering anything here would make them point elsewhere.
  std::vector<std::string> _primitives, _meshes, _nodes, _accessors, _views, _materials;
  Bytes _bin;
};

// A sofa 1 m wide, 0.8 m high and 0.5 m deep standing on its origin, as a node "Body".
Bytes SofaGlb() {
  GlbWriter w;
  // The box starts at y 0, so its bounds are centred at (0, 0.4, 0) with size (1, 0.8, 0.5); the
  // collider and shadow checks are worked out from these numbers.
  int body = w.Node("Body", {0, 0, 0}, w.Mesh({w.Box({-0.5f, 0, -0.25f}, {0.5f, 0.8f, 0.25f})}));
  return w.Write({body});
}

// A rug of no height, 2 m by 1 m, drawn 1 m along the file's +x.
Bytes RugGlb() {
  GlbWriter w;
  // The box spans x -1 to 1 around a node at x 1, so the rug covers x 0 to 2 in the file. An
  // offset on one side only is what makes the mirroring visible in the collider's centre.
  int rug = w.Node("Rug", {1, 0, 0}, w.Mesh({w.Box({-1, 0, -0.5f}, {1, 0, 0.5f})}));
  return w.Write({rug});
}

// Nodes but no mesh: nothing to bound.
Bytes EmptyGlb() {
  GlbWriter w;
  return w.Write({w.Node("Empty", {0, 0, 0})});
}

// A file that parses but has no scene to instantiate.
Bytes SceneLessGlb() {
  GlbWriter w;
  w.Node("Orphan", {0, 0, 0}, w.Mesh({w.Box({0, 0, 0}, {1, 1, 1})}));
  return w.Write({});
}

// Copies by range, so zero bytes inside the GLB survive; building the string from a C pointer
// would cut it at the first one.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Gives each test a fresh world, a loader on an object of its own and a record of the log. The
// world is a member, so it exists before the constructor body creates the loader's object.
class LoaderRig : public ::testing::Test {
 protected:
  explicit LoaderRig(HostHooks hooks = {}) : world(std::move(hooks)) {
    world.AddLogSink([this](LogLevel level, std::string_view text) {
      // The level is put in front, as in "error: ...", so one string comparison checks both
      // severity and text.
      logs.push_back(std::string(LevelName(level)) + ": " + std::string(text));
    });
    loader = Object::Create("Loader")->AddComponent<GlbRuntimeLoader>();
  }

  // Names of the root objects, the loader's own included. Tests compare the list before and after
  // a failed load to see that nothing was left in the world.
  std::vector<std::string> Roots() const {
    std::vector<std::string> names;
    for (auto& r : world.Roots()) names.push_back(r->Name());
    return names;
  }

  World world;
  Ref<GlbRuntimeLoader> loader;
  std::vector<std::string> logs;
};

// ---- LocalBounds ----------------------------------------------------------------------------

std::shared_ptr<Mesh> UnitCubeOnItsBase() {
  // A cube with only positions, x and z from -0.5 to 0.5 and y from 0 to 1. Bounds need no indices
  // or normals, and the uneven y range shows up any mistake about the pivot.
  MeshData d;
  for (int i = 0; i < 8; ++i) d.positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f});
  return std::make_shared<Mesh>(d);
}

TEST_F(LoaderRig, LocalBoundsCoverTurnedScaledAndInactiveMeshesInTheRootsFrame) {
  // The root's own pose must not matter: bounds are in its frame.
  auto root = Object::Create("Root");
  root->GetTransform().SetPosition({10, -3, 7});
  root->GetTransform().SetRotation(Euler(20, 45, 10));
  root->GetTransform().SetLocalScale({2, 2, 2});
  // A model is hidden when the loader hands it over, so inactive objects have to be measured like
  // active ones.
  root->SetActive(false);

  // Scaled (1, 2, 3) then turned a quarter about y (+z onto +x), 2 m along x:
  // x 0.5 .. 3.5, y 0 .. 2, z -0.5 .. 0.5.
  auto turned = Object::Create("Turned", root);
  // The scale gives z -1.5 to 1.5 and y 0 to 2. The turn lays the long z side along x, and the
  // offset of 2 moves it to 0.5 to 3.5; the old x side of 1 m becomes the z range.
  turned->GetTransform().SetLocalPosition({2, 0, 0});
  turned->GetTransform().SetLocalRotation(Euler(0, 90, 0));
  turned->GetTransform().SetLocalScale({1, 2, 3});
  turned->AddComponent<MeshFilter>()->mesh = UnitCubeOnItsBase();

  // Under a parent scaled by 2 at z -4, inactive itself: x -1 .. 1, y 0 .. 2, z -5 .. -3.
  auto group = Object::Create("Group", root);
  group->GetTransform().SetLocalPosition({0, 0, -4});
  group->GetTransform().SetLocalScale({2, 2, 2});
  auto inner = Object::Create("Inner", group);
  inner->AddComponent<MeshFilter>()->mesh = UnitCubeOnItsBase();
  inner->SetActive(false);

  // A filter whose mesh was never set has to be passed over without failing.
  Object::Create("No mesh", root)->AddComponent<MeshFilter>();

  Bounds b = GlbRuntimeLoader::LocalBounds(*root);
  // The result joins both pieces: min x and min z come from the scaled group, max x and max z from
  // the turned piece, and both reach from y 0 to y 2.
  ExpectNear(b.Min(), {-1, 0, -5}, "min");
  ExpectNear(b.Max(), {3.5f, 2, 0.5f}, "max");

  // The root's own mesh counts too.
  root->AddComponent<MeshFilter>()->mesh = UnitCubeOnItsBase();
  b = GlbRuntimeLoader::LocalBounds(*root);
  ExpectNear(b.Min(), {-1, 0, -5}, "min with the root's mesh");

  auto bare = Object::Create("Bare");
  Object::Create("Child", bare)->AddComponent<MeshFilter>();
  // Bounds takes a centre and half sizes, so y 0.25 with 0.25 either way spans 0 to 0.5. The exact
  // comparison works because this is a fixed fallback and not a computed value.
  EXPECT_EQ(GlbRuntimeLoader::LocalBounds(*bare), (Bounds{{0, 0.25f, 0}, {0.25f, 0.25f, 0.25f}}))
      << "no mesh: a 0.5 m cube standing on the origin";
}

// ---- bookkeeping ----------------------------------------------------------------------------

TEST_F(LoaderRig, PlacedListsEachModelOnceAndLoadedModelPrefersThePendingOne) {
  auto a = Object::Create("A");
  auto b = Object::Create("B");
  EXPECT_FALSE(loader->LoadedModel());
  loader->MarkPlaced(a);
  loader->MarkPlaced(b);
  loader->MarkPlaced(a);
  loader->MarkPlaced(nullptr);
  ASSERT_EQ(loader->Placed.size(), 2u);
  EXPECT_TRUE(loader->Placed[0] == a);
  // Nothing is pending, so the answer comes from the placed list. Marking A a second time must not
  // move it to the end, or A would be returned here.
  EXPECT_TRUE(loader->LoadedModel() == b) << "the last first-placed";

  loader->Remove(nullptr);
  loader->Remove(b);
  // No frame has run since Remove, so a reference to a destroyed object has to test false at once.
  EXPECT_FALSE(b);
  ASSERT_EQ(loader->Placed.size(), 1u);
  EXPECT_TRUE(loader->LoadedModel() == a);

  auto controller = a->AddComponent<AR::PlacedObjectController>();
  // The selection is static and not tied to one loader. Unload has to clear it, or it would go on
  // naming a controller whose model is gone.
  AR::PlacedObjectController::Selected = controller;
  loader->Unload();
  EXPECT_FALSE(a);
  EXPECT_TRUE(loader->Placed.empty());
  EXPECT_FALSE(AR::PlacedObjectController::Selected);
}

// ---- real loads over HTTPS on loopback ------------------------------------------------------

class HttpsLoads : public LoaderRig {
 protected:
  using Route = Host::LoopbackServer::Route;

  // Runs once, before the first fixture of the suite is constructed, because each fixture's
  // constructor already asks the server for its certificate and targets. The server is then shared
  // by all tests of the suite.
  static void SetUpTestSuite() {
    std::vector<Route> routes = {
        Route::Body("https://shop.example/models/sofa.glb", Text(SofaGlb())),
        Route::Body("https://shop.example/models/rug.glb", Text(RugGlb())),
        Route::Body("https://shop.example/models/empty.glb", Text(EmptyGlb())),
        Route::Body("https://shop.example/models/scene-less.glb", Text(SceneLessGlb())),
        Route::Body("https://shop.example/models/not-a-glb.glb", "<html>moved</html>"),
        Route::Body("https://shop.example/models/missing.glb", "not here", 404),
        Route::Body("https://shop.example/models/broken.glb", "it broke", 500),
        Route::Redirect("https://shop.example/models/to-http.glb", "http://shop.example/models/sofa.glb"),
        Route::Redirect("https://shop.example/models/to-file.glb", "file:///etc/hostname"),
        Route::Redirect("https://shop.example/models/to-ftp.glb", "ftp://shop.example/models/sofa.glb"),
        Route::Redirect("https://shop.example/models/loop.glb", "https://shop.example/models/loop.glb"),
    };
    // A whole GLB, served with faults: cut half way, stalled, and too long for the cap with no length.
    const std::string sofa = Text(SofaGlb());
    routes.push_back(Route::Body("https://shop.example/models/half.glb", sofa));
    // The connection closes after half the body, so the client has received a good beginning but
    // not the whole file.
    routes.back().closeAfterBytes = sofa.size() / 2;
    routes.push_back(Route::Body("https://shop.example/models/stall.glb", sofa));
    // Half the body is sent and then nothing more, with the connection left open; only a stall
    // limit in the client ends such a request.
    routes.back().stallAfterBytes = sofa.size() / 2;
    // The sofa's bytes followed by as many spaces, so twice its size. Being chunked it announces
    // no length, and the cap has to act on the bytes that actually arrive.
    routes.push_back(Route::Body("https://shop.example/models/over-cap.glb", sofa + std::string(sofa.size(), ' ')));
    routes.back().chunked = true;
    server = new Host::LoopbackServer(routes);
    auto started = server->Start();
    ASSERT_TRUE(started) << started.Error().Text();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  HttpsLoads() : client(Options()) { Http::SetCurrentClient(&client); }
  // Runs before the client member is destroyed, so the global pointer never refers to a dead
  // client.
  ~HttpsLoads() override { Http::SetCurrentClient(nullptr); }

  static Host::CurlClient::Options Options() {
    Host::CurlClient::Options options;
    options.trustedCaPem = server->CertificatePem();
    options.connectTo = server->ConnectTargets();
    // Confines the client to the server's own targets. A host that is not among them fails as
    // unreachable instead of going out to the network, which the elsewhere.example case counts on.
    options.onlyConnectTo = true;
    return options;
  }

  // Frames, with the client polled once per frame like the host does, until the load ends.
  Ref<Object> Run(Task<Ref<Object>> task) {
    // A wall-clock limit, so a load that hangs fails the test after 20 s instead of blocking the
    // whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!task.Done() && std::chrono::steady_clock::now() < deadline) {
      // Polled before the frame, so a response completed by this poll can be picked up by the load
      // in the frame that follows.
      client.Poll();
      world.RunFrame(FrameInput{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(task.Done()) << "the load did not end";
    // A task may only be resumed once it is done, so a timeout yields an empty reference after the
    // recorded failure. For a faulted task await_resume throws the stored error.
    return task.Done() ? task.await_resume() : Ref<Object>();
  }

  static Host::LoopbackServer* server;
  Host::CurlClient client;
};

Host::LoopbackServer* HttpsLoads::server = nullptr;

TEST_F(HttpsLoads, AModelBecomesAHiddenPendingRootWithColliderAndShadow) {
  auto model = Run(loader->LoadAsync("https://shop.example/models/sofa.glb", "Canapé"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->Name(), "Canapé");
  EXPECT_FALSE(model->ActiveSelf()) << "the loader never shows a model";
  EXPECT_TRUE(loader->Pending == model);
  EXPECT_TRUE(loader->LoadedModel() == model);
  EXPECT_TRUE(loader->Placed.empty());
  ExpectNear(model->GetTransform().Position(), {0, 0, 0});
  EXPECT_EQ(model->GetTransform().LocalScale(), glm::vec3(1));

  auto body = model->FindChild("Body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->GetComponent<MeshFilter>());
  ASSERT_TRUE(body->GetComponent<MeshRenderer>());
  // The file names no material at all, so the loader has to supply one.
  EXPECT_TRUE(body->GetComponent<MeshRenderer>()->sharedMaterial);

  auto box = model->GetComponent<BoxCollider>();
  ASSERT_TRUE(box);
  ExpectNear(box->center, {0, 0.4f, 0}, "collider centre");
  ExpectNear(box->size, {1, 0.8f, 0.5f}, "collider size");

  auto shadow = model->FindChild("Shadow");
  ASSERT_TRUE(shadow);
  // The shadow lies 3 mm above the model's base and is a quarter larger than its footprint: 1 ×
  // 1.25 = 1.25 wide and 0.5 × 1.25 = 0.625 deep, with the depth in the scale's y.
  ExpectNear(shadow->GetTransform().LocalPosition(), {0, 0.003f, 0}, "shadow");
  ExpectNear(shadow->GetTransform().LocalScale(), {1.25f, 0.625f, 1}, "shadow");
  EXPECT_TRUE(std::none_of(logs.begin(), logs.end(), [](auto& l) { return l.starts_with("error"); }));
}

TEST_F(HttpsLoads, FlatAndMeshlessModelsStillGetATouchableCollider) {
  struct Case {
    const char* url;
    const char* name;
    glm::vec3 center, size;
  } cases[] = {
      // The file's +x is the engine's -x.
      {"https://shop.example/models/rug.glb", "PlacedFurniture", {-1, 0, 0}, {2, 0.05f, 1}},
      {"https://shop.example/models/empty.glb", "PlacedFurniture", {0, 0.25f, 0}, {0.5f, 0.5f, 0.5f}},
  };
  // The rug's file range x 0 to 2 is mirrored to -2 to 0, hence centre -1, and its zero height is
  // raised to 0.05. The file without meshes gets the 0.5 m cube that LocalBounds falls back on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // An empty name makes the loader use its default, PlacedFurniture.
    auto model = Run(loader->LoadAsync(c.url, ""));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->Name(), c.name);
    auto box = model->GetComponent<BoxCollider>();
    ExpectNear(box->center, c.center, "centre");
    ExpectNear(box->size, c.size, "size");
  }
}

TEST_F(HttpsLoads, FailedLoadsLogWhyCreateNothingAndKeepThePendingModel) {
  // A good model is loaded first, so each failure below has a pending model it could wrongly
  // replace or destroy.
  auto sofa = Run(loader->LoadAsync("https://shop.example/models/sofa.glb", "Canapé"));
  ASSERT_TRUE(sofa);
  const auto rootsBefore = Roots();
  struct Case {
    const char* url;
    const char* log;
  } cases[] = {
      {"https://shop.example/models/missing.glb", "error: GlbRuntimeLoader: download failed - HTTP 404"},
      {"https://elsewhere.example/sofa.glb", "error: GlbRuntimeLoader: download failed - unreachable: "},
      {"https://shop.example/models/not-a-glb.glb",
       "error: GlbRuntimeLoader: the GLB importer could not parse the downloaded model - "},
      {"https://shop.example/models/scene-less.glb",
       "error: GlbRuntimeLoader: the GLB importer could not instantiate the model's scene - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    logs.clear();
    // These failures end the task normally with an empty reference; if one were thrown instead,
    // Run would pass the exception on and the test would fail.
    EXPECT_FALSE(Run(loader->LoadAsync(c.url, "Lampe")));
    // Exactly one line: a failure must not be silent, nor be reported a second time by another
    // layer. Only the beginning is compared where the importer or client adds its own detail.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with(c.log)) << logs[0];
    world.RunFrame(FrameInput{});  // reclaim
    EXPECT_EQ(Roots(), rootsBefore) << "nothing left behind";
    EXPECT_TRUE(loader->Pending == sofa);
  }
}

// Network faults on the way of a model, through the real client (with a 1 s stall limit and a body
// cap just over the sofa's size): each fails with a log line that says what failed, creates
// nothing, and the pending model stays.
TEST_F(HttpsLoads, NetworkFaultsLogWhatFailedAndKeepThePendingModel) {
  Host::CurlClient::Options options = Options();
  options.stallSeconds = 1;
  // The sofa fits with 16 bytes to spare, while over-cap.glb is twice its size and must be
  // refused. The same number is expected in the log line.
  options.maxBodyBytes = SofaGlb().size() + 16;
  Host::CurlClient faulty(options);
  Http::SetCurrentClient(&faulty);
  // The fixture's Run polls the fixture's client, which is not the current one here. This copy
  // polls the faulty client; without that its requests would make no progress.
  const auto run = [&](Task<Ref<Object>> task) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!task.Done() && std::chrono::steady_clock::now() < deadline) {
      faulty.Poll();
      world.RunFrame(FrameInput{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(task.Done()) << "the load did not end";
    return task.Done() ? task.await_resume() : Ref<Object>();
  };
  auto sofa = run(loader->LoadAsync("https://shop.example/models/sofa.glb", "Canapé"));
  ASSERT_TRUE(sofa);
  const auto rootsBefore = Roots();
  const std::string failed = "error: GlbRuntimeLoader: download failed - ";
  const std::pair<const char*, std::string> cases[] = {
      {"broken.glb", "HTTP 500"},
      {"half.glb", "connection closed before the end of the body"},
      {"stall.glb", "timed out: no data for 1 s"},
      {"over-cap.glb", "body over " + std::to_string(options.maxBodyBytes) + " bytes"},
      {"to-file.glb", "refused scheme: file"},
      {"to-ftp.glb", "refused scheme: ftp"},
      {"to-http.glb", "unreachable: "},  // plain http is not served in this run
      {"loop.glb", "too many redirects (more than 5)"},
  };
  for (const auto& [file, error] : cases) {
    SCOPED_TRACE(file);
    logs.clear();
    EXPECT_FALSE(run(loader->LoadAsync(std::string("https://shop.example/models/") + file, "Lampe")));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with(failed + error)) << logs[0];
    world.RunFrame(FrameInput{});  // reclaim
    EXPECT_EQ(Roots(), rootsBefore) << "nothing left behind";
    EXPECT_TRUE(loader->Pending == sofa);
  }
  // The faulty client is a local variable, so the fixture's client is made current again before it
  // goes out of scope.
  Http::SetCurrentClient(&client);
}

// ---- the order of loads, with requests that end when the test says ------------------------

class ScriptedRequest final : public Http::Request {
 public:
  // The result slot is shared with ScriptedClient, which fills it later, after the loader has
  // taken ownership of the request. Counting up here and down in the destructor lets a test see
  // whether each request was released.
  explicit ScriptedRequest(std::shared_ptr<std::optional<Http::Response>> result, int& live)
      : _result(std::move(result)), _live(live) {
    ++_live;
  }
  ~ScriptedRequest() override { --_live; }
  bool Done() const override { return _result->has_value(); }
  // Two steps, through the shared pointer and then the optional, so it may be called only once
  // Done is true.
  const Http::Response& Result() const override { return **_result; }
  std::uint64_t BytesReceived() const override { return 0; }
  std::optional<std::uint64_t> BytesExpected() const override { return std::nullopt; }

 private:
  std::shared_ptr<std::optional<Http::Response>> _result;
  int& _live;
};

class ScriptedClient final : public Http::Client {
 public:
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    // Asking for the same address again installs a new slot. An earlier request keeps its old one
    // through its shared pointer, and Finish or Fail then reach only the latest request.
    auto& slot = _results[url];
    slot = std::make_shared<std::optional<Http::Response>>();
    return std::make_unique<ScriptedRequest>(slot, live);
  }
  void Poll() override {}
  // Uses at, which throws if the address was never requested, so a test that finishes a load too
  // early or misspells its address fails instead of passing quietly.
  void Finish(const std::string& url, Bytes body) { _results.at(url)->emplace(Http::Response{url, 200, "", std::move(body)}); }
  // A status of 0 with an error text stands for a request that failed; the loader logs that text
  // as it is.
  void Fail(const std::string& url, std::string error) { _results.at(url)->emplace(Http::Response{url, 0, std::move(error), {}}); }
  int live = 0;  // requests not yet released

 private:
  std::map<std::string, std::shared_ptr<std::optional<Http::Response>>> _results;
};

class LoadOrder : public LoaderRig {
 protected:
  explicit LoadOrder(HostHooks hooks = {}) : LoaderRig(std::move(hooks)) { Http::SetCurrentClient(&client); }
  ~LoadOrder() override { Http::SetCurrentClient(nullptr); }
  // Runs whole frames without sleeping or polling, since responses come from the test itself and
  // not from a network.
  void Frames(int n = 2) {
    for (int i = 0; i < n; ++i) world.RunFrame(FrameInput{});
  }
  // Checks first that the task has ended, and gives an empty reference if not, so an unfinished
  // task is never resumed.
  static Ref<Object> Result(Task<Ref<Object>>& task) {
    EXPECT_TRUE(task.Done());
    return task.Done() ? task.await_resume() : Ref<Object>();
  }
  bool HasRoot(const std::string& name) const {
    auto roots = Roots();
    return std::find(roots.begin(), roots.end(), name) != roots.end();
  }

  ScriptedClient client;
};

TEST_F(LoadOrder, BReplacesThePendingAOnlyWhenReadyAndAFailedBKeepsA) {
  auto loadA = loader->LoadAsync("https://shop.example/a.glb", "A");
  Frames();
  EXPECT_FALSE(loadA.Done()) << "polled once per frame until the request completes";
  client.Finish("https://shop.example/a.glb", SofaGlb());
  Frames();
  auto a = Result(loadA);
  ASSERT_TRUE(a);

  auto loadB = loader->LoadAsync("https://shop.example/b.glb", "B");
  Frames();
  // Frames have run with B requested but unanswered. Dropping A as soon as B starts would leave
  // the user with nothing if B then failed.
  EXPECT_TRUE(loader->Pending == a) << "A stays until B is ready";
  client.Finish("https://shop.example/b.glb", SofaGlb());
  Frames();
  auto b = Result(loadB);
  ASSERT_TRUE(b);
  EXPECT_FALSE(a) << "the replaced pending model is destroyed";
  EXPECT_TRUE(loader->Pending == b);

  auto loadC = loader->LoadAsync("https://shop.example/c.glb", "C");
  // No frame has run since LoadAsync, so this also needs the request to have been issued before
  // that call returned.
  client.Fail("https://shop.example/c.glb", "HTTP 500");
  Frames();
  EXPECT_FALSE(Result(loadC));
  EXPECT_TRUE(loader->Pending == b) << "a failed load keeps the pending model";
  EXPECT_EQ(logs.back(), "error: GlbRuntimeLoader: download failed - HTTP 500");
  EXPECT_EQ(client.live, 0) << "every request released";
}

// Unload does not wait for loads in flight: what arrives afterwards is destroyed, never pending.
TEST_F(LoadOrder, ALoadThatEndsAfterUnloadOrANewerLoadIsDiscarded) {
  auto late = loader->LoadAsync("https://shop.example/late.glb", "Late");
  Frames();
  // Nothing is pending or placed yet, but Unload must still mark the load in flight as unwanted.
  loader->Unload();
  client.Finish("https://shop.example/late.glb", SofaGlb());
  Frames();
  EXPECT_FALSE(Result(late));
  EXPECT_FALSE(loader->Pending);
  EXPECT_FALSE(HasRoot("Late"));
  // Logged as info and not as an error, because dropping the model is the expected outcome.
  EXPECT_EQ(logs.back(), "info: GlbRuntimeLoader: dropped a model that is no longer wanted - https://shop.example/late.glb");

  // The older of two loads in flight ends first: the newer one is the one wanted.
  auto older = loader->LoadAsync("https://shop.example/older.glb", "Older");
  auto newer = loader->LoadAsync("https://shop.example/newer.glb", "Newer");
  client.Finish("https://shop.example/older.glb", SofaGlb());
  Frames();
  // Older is discarded even though Newer has not arrived: starting the newer load is enough to
  // outdate it, whichever response comes first.
  EXPECT_FALSE(Result(older));
  EXPECT_FALSE(loader->Pending);
  client.Finish("https://shop.example/newer.glb", SofaGlb());
  Frames();
  auto model = Result(newer);
  ASSERT_TRUE(model);
  EXPECT_TRUE(loader->Pending == model);
  EXPECT_FALSE(HasRoot("Older"));

  // The loader itself goes away during a load.
  auto orphan = loader->LoadAsync("https://shop.example/orphan.glb", "Orphan");
  // The load is left suspended while its loader is destroyed. When it resumes it has to notice
  // this, build nothing and still release its request.
  Object::Destroy(loader->GameObject().Self());
  client.Finish("https://shop.example/orphan.glb", SofaGlb());
  Frames();
  EXPECT_FALSE(Result(orphan));
  EXPECT_FALSE(HasRoot("Orphan"));
  EXPECT_EQ(client.live, 0);
}

// A glTF file is right-handed, the engine left-handed: x is mirrored, so a piece drawn at plan x 2
// sits at local x -2 (what the house pieces expect), and faces keep their fronts.
TEST_F(LoadOrder, TheSceneArrivesMirroredAlongXWithItsNamesAndFronts) {
  GlbWriter w;
  int tri = w.Mesh({w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1})});
  // Two primitives in one mesh become child objects named Primitive 0 and Primitive 1, whereas the
  // sofa piece, with a single primitive, carries its mesh on its own object.
  int two = w.Mesh({w.Box({0, 0, 0}, {1, 1, 1}), w.Box({2, 0, 0}, {3, 1, 1})});
  int sofa = w.Node("piece:sofa", {2, 0, 3}, tri);
  int house = w.Node("House", {0, 0, 0}, two, {sofa});
  auto load = loader->LoadAsync("https://shop.example/house.glb", "Maison");
  client.Finish("https://shop.example/house.glb", w.Write({house}));
  Frames();
  auto root = Result(load);
  ASSERT_TRUE(root);
  auto houseObject = root->FindChild("House");
  ASSERT_TRUE(houseObject);
  EXPECT_TRUE(houseObject->FindChild("Primitive 0"));
  EXPECT_TRUE(houseObject->FindChild("Primitive 1"));
  auto piece = houseObject->FindChild("piece:sofa");
  ASSERT_TRUE(piece);
  ExpectNear(piece->GetTransform().LocalPosition(), {-2, 0, 3}, "mirrored");

  auto mesh = piece->GetComponent<MeshFilter>()->mesh;
  ASSERT_EQ(mesh->Positions().size(), 3u);
  ExpectNear(mesh->Positions()[1], {-1, 0, 0}, "corner");
  // Only x changes sign, so a normal along z comes through unchanged.
  ExpectNear(mesh->Normals()[0], {0, 0, 1}, "normal");
  // The engine's front is counter-clockwise seen from in front (its quad: 0, 1, 3 seen from -z).
  const auto& p = mesh->Positions();
  const auto& i = mesh->Indices();
  // The mirrored corners are (0,0,0), (-1,0,0) and (0,1,0). Their cross product points to -z, and
  // negating it for the engine's convention gives +z, the file's normal. Reversing the index order
  // as well as mirroring would turn the face away.
  glm::vec3 front = -glm::normalize(glm::cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]));
  ExpectNear(front, mesh->Normals()[0], "front along the normal");

  // Bounds of the two boxes, mirrored: x -3 .. 0.
  auto box = root->GetComponent<BoxCollider>();
  // The boxes reach only to z 1, but the sofa piece is a flat triangle at z 3, so the collider
  // spans z 0 to 3 and is centred at 1.5.
  ExpectNear(box->center, {-1.5f, 0.5f, 1.5f}, "collider centre");
  EXPECT_EQ(piece->GetComponent<MeshRenderer>()->sharedMaterial->GetShader()->Name(), Shader::MeshStandard);
}

// The material keeps glTF's linear factors; a double-sided surface is drawn from both sides by
// its material, from the one set of triangles.
TEST_F(LoadOrder, MaterialsCarryTheirLinearColourAndDoubleSidedSurfaces) {
  GlbWriter w;
  int red = w.Material({1, 0.5f, 0, 0.25f}, true);
  int sheet = w.Node("Sheet", {0, 0, 0}, w.Mesh({w.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, red)}));
  auto load = loader->LoadAsync("https://shop.example/sheet.glb", "Drap");
  client.Finish("https://shop.example/sheet.glb", w.Write({sheet}));
  Frames();
  auto root = Result(load);
  ASSERT_TRUE(root);
  auto object = root->FindChild("Sheet");
  ASSERT_TRUE(object);
  auto material = object->GetComponent<MeshRenderer>()->sharedMaterial;
  // Compared exactly, since each factor is a binary fraction that six decimals hold in full. A
  // conversion to sRGB on the way would turn 0.5 into about 0.735.
  EXPECT_EQ(material->standard.baseColor, glm::vec4(1, 0.5f, 0, 0.25f));
  EXPECT_TRUE(material->standard.doubleSided);

  auto mesh = object->GetComponent<MeshFilter>()->mesh;
  // Three indices show that the back was not added as a second, reversed triangle, which would
  // give six.
  ASSERT_EQ(mesh->Indices().size(), 3u);
  const auto& p = mesh->Positions();
  const auto& i = mesh->Indices();
  glm::vec3 front = -glm::normalize(glm::cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]));
  ExpectNear(front, mesh->Normals()[i[0]], "the face's front along its normal");
}

struct ThrowingClient final : Http::Client {
  std::unique_ptr<Http::Request> Get(const std::string&) override { throw std::runtime_error("no network stack"); }
  void Poll() override {}
};

TEST_F(LoadOrder, ErrorsThrownOnTheWayFaultTheTaskSayingWhereAndLeaveNothing) {
  ThrowingClient throwing;
  Http::SetCurrentClient(&throwing);
  auto load = loader->LoadAsync("https://shop.example/a.glb", "A");
  // Done without any frame: Get throws inside the LoadAsync call, and the error is kept in the
  // task instead of escaping to the caller.
  ASSERT_TRUE(load.Done());
  EXPECT_TRUE(load.Failed());
  try {
    load.await_resume();
    ADD_FAILURE() << "no error";
  } catch (const GlbRuntimeLoader::LoadError& e) {
    EXPECT_EQ(e.Url, "https://shop.example/a.glb");
    EXPECT_EQ(e.Stage, "download");
    // The original exception is nested in the LoadError, so the address and stage are added
    // without losing the cause.
    EXPECT_THROW(std::rethrow_if_nested(e), std::runtime_error);
  }
  EXPECT_FALSE(loader->Pending);

  // The controller's log line names the error, the stage and the address.
  AR::DeepLinkHandler::Scene scene;
  scene.Loader = loader;
  for (auto* panel : {&scene.WaitingPanel, &scene.LoadingPanel, &scene.ErrorPanel, &scene.ArHintPanel})
    *panel = Object::Create("Panel");
  auto controller = Object::Create("Controller")->AddComponent<AR::DeepLinkHandler>(scene);
  // The model's address arrives percent-encoded in the query, and the log line below has to show
  // it decoded. No frame runs in between, so the failure is handled within the call.
  controller->HandleUrl("tervane://ar?modelUrl=https%3A%2F%2Fshop.example%2Fb.glb");
  EXPECT_EQ(logs.back(),
            "error: DeepLinkHandler: model load failed - std::runtime_error: no network stack (download of "
            "https://shop.example/b.glb)");
  // The throwing client is local to this test, so the fixture's one is put back before it goes
  // away.
  Http::SetCurrentClient(&client);
}

// ---- loads whose file is read on a worker while the frames go on -------------------------

class BackgroundLoads : public LoadOrder {
 protected:
  // Asks for workers through the host hooks, which the plain LoadOrder tests leave at their
  // defaults. There a fixed two frames are enough; here the number depends on the worker.
  BackgroundLoads() : LoadOrder(HostHooks{.workers = WorkerWait::Poll}) {}
  // Frames until the task ends (the worker's pace is the machine's); how many ran.
  int FramesUntilDone(const Task<Ref<Object>>& task) {
    // Stops after 5000 frames, at least 5 s with the sleep, so a worker that never answers cannot
    // hang the run. The loop does not report this itself; the Result call that follows does.
    int frames = 0;
    for (; !task.Done() && frames < 5000; ++frames) {
      world.RunFrame(FrameInput{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
  }
};

// A house of many nodes: the download's frame only hands the file to the worker; the model comes
// on a later frame, whole and as a load made at once builds it.
TEST_F(BackgroundLoads, TheModelComesOnALaterFrameWholeAndHidden) {
  GlbWriter w;
  int box = w.Mesh({w.Box({0, 0, 0}, {1, 1, 1})});
  std::vector<int> pieces;
  // All 600 nodes share one mesh, so the file stays small while the number of objects to build is
  // large.
  for (int i = 0; i < 600; ++i) pieces.push_back(w.Node("piece:" + std::to_string(i), {float(i), 0, 0}, box));
  int house = w.Node("House", {0, 0, 0}, {}, pieces);
  auto load = loader->LoadAsync("https://shop.example/house.glb", "Maison");
  client.Finish("https://shop.example/house.glb", w.Write({house}));
  // The first frame sees the finished download. A model built within that same frame would give a
  // count of 1.
  EXPECT_GE(FramesUntilDone(load), 2) << "read on a worker, not inside the download's frame";
  auto root = Result(load);
  ASSERT_TRUE(root);
  EXPECT_TRUE(loader->Pending == root);
  EXPECT_FALSE(root->ActiveSelf());
  auto houseObject = root->FindChild("House");
  ASSERT_TRUE(houseObject);
  ASSERT_EQ(houseObject->Children().size(), 600u);
  EXPECT_EQ(houseObject->Children()[599]->Name(), "piece:599");
  // The last box covers x 599 to 600, so together they span 0 to 600 in the file, mirrored to -600
  // to 0 with the centre at -300.
  ExpectNear(root->GetComponent<BoxCollider>()->center, {-300.0f, 0.5f, 0.5f}, "collider around every piece");
}

// Unload while the worker reads the file, or a newer load: the worker is told to stop and the
// load ends with nothing built.
TEST_F(BackgroundLoads, ALoadLeftWhileItsFileIsReadEndsWithNothing) {
  auto left = loader->LoadAsync("https://shop.example/left.glb", "Left");
  client.Finish("https://shop.example/left.glb", SofaGlb());
  // Exactly one frame: enough to pass the file on, while the load itself has not ended. Unload
  // then hits it in the middle of reading, unlike the LoadOrder test, where the download was still
  // open.
  world.RunFrame(FrameInput{});  // the download ends: the file goes to the worker
  loader->Unload();
  FramesUntilDone(left);
  EXPECT_FALSE(Result(left));
  EXPECT_FALSE(loader->Pending);
  EXPECT_FALSE(HasRoot("Left"));
  EXPECT_EQ(logs.back(), "info: GlbRuntimeLoader: dropped a model that is no longer wanted - https://shop.example/left.glb");

  auto older = loader->LoadAsync("https://shop.example/older.glb", "Older");
  client.Finish("https://shop.example/older.glb", SofaGlb());
  world.RunFrame(FrameInput{});
  auto newer = loader->LoadAsync("https://shop.example/newer.glb", "Newer");
  client.Finish("https://shop.example/newer.glb", SofaGlb());
  // Frames that run for the older load move the newer one along too, so the second wait may end at
  // once. Both must have ended before their results are taken.
  FramesUntilDone(older);
  FramesUntilDone(newer);
  EXPECT_FALSE(Result(older));
  auto model = Result(newer);
  ASSERT_TRUE(model);
  EXPECT_TRUE(loader->Pending == model);
  EXPECT_FALSE(HasRoot("Older"));
}

}  // namespace
}  // namespace Tervane::ArLinkTests
