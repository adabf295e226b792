// `tervane check-model`: a clear verdict on every model we have (ours, the compressed ones, the
// importer's malformed ones, the validator's corpus), the figures a 3D team acts on, the house
// check against a pieces file, and a model fetched from an address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CheckModel.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Calls the check-model command inside the test process and compares its exit code and printed
// text with what is expected. Check() captures both output streams around one call; the tests feed
// it model files from the source tree, boxes that BoxGlb() builds and Write() stores, and
// addresses served by a loopback server. Exit code 0 means the model loads, 1 that it fails or
// that --strict met a warning, and 2 a usage error. File lists come sorted from Files(), and tests
// over a directory first check that enough files were found.
struct Checked {
  int code = -1;
  std::string out, err;
};

Checked Check(std::vector<std::string> args, Tervane::Http::Client* client = nullptr) {
  // The pointers refer into args, which is this function's own copy, so they hold until it
  // returns. The list starts with the first real argument, with no program name before it.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Both captures must be ended below before the next call starts new ones.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Checked c;
  c.code = Tervane::AppCommands::CheckModel(static_cast<int>(argv.size()), argv.data(), client);
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

const fs::path Source = TERVANE_SOURCE_DIR;

std::vector<fs::path> Files(const fs::path& dir, const std::vector<std::string>& extensions) {
  // Sorted because a directory is walked in no fixed order. An empty string among the extensions
  // picks files that have none. A directory that does not exist throws, so an optional one must be
  // tested for first.
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    for (const std::string& x : extensions)
      if (e.is_regular_file() && e.path().extension() == x) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// A GLB of one box (12 triangles, positions only) from min to max, in metres.
std::string BoxGlb(glm::vec3 min, glm::vec3 max) {
  // Three coordinates for each of 12 x 3 = 36 corners, written out without an index buffer, so a
  // vertex shared by triangles is repeated.
  std::vector<float> p;
  // A corner's number holds its position in bits: 1 for x, 2 for y, 4 for z, set meaning the
  // maximum. Corner 5 is 4 + 1, so it takes max.x, min.y and max.z.
  const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& f : faces)
    for (int i : f) {
      p.push_back((i & 1) ? max.x : min.x);
      p.push_back((i & 2) ? max.y : min.y);
      p.push_back((i & 4) ? max.z : min.z);
    }
  // 36 corners x 3 floats x 4 bytes = 432, the length that the buffer, its view and the binary
  // chunk must agree on.
  const std::size_t bytes = p.size() * 4;
  auto n = [](float v) { return std::to_string(v); };
  // The bounds are required for positions in glTF. The text is padded with spaces afterwards
  // because a GLB chunk has to end on a multiple of four bytes.
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"Box","mesh":0}],)"
                     R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                     R"("accessors":[{"bufferView":0,"componentType":5126,"count":36,"type":"VEC3","min":[)" +
                     n(min.x) + "," + n(min.y) + "," + n(min.z) + "],\"max\":[" + n(max.x) + "," + n(max.y) + "," +
                     n(max.z) + R"(]}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(bytes) +
                     R"(}],"buffers":[{"byteLength":)" + std::to_string(bytes) + "}]}";
  while (json.size() % 4) json += ' ';
  // Copies the number in the machine's byte order, which matches GLB's little-endian fields on a
  // little-endian host.
  auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  std::string glb = "glTF";
  u32(glb, 2);
  // The whole file: a header of 12 bytes, then two chunks with 8 bytes of header each. A JSON text
  // of 600 bytes gives 12 + 8 + 600 + 8 + 432 = 1060.
  u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bytes));
  u32(glb, static_cast<std::uint32_t>(json.size()));
  // Stored low byte first this spells JSON, the type of the first chunk; the value further down
  // spells BIN with a zero byte.
  u32(glb, 0x4E4F534A);
  glb += json;
  u32(glb, static_cast<std::uint32_t>(bytes));
  u32(glb, 0x004E4942);
  glb.append(reinterpret_cast<const char*>(p.data()), bytes);
  return glb;
}

fs::path Write(const std::string& name, const std::string& bytes) {
  // The process id keeps test processes that run side by side out of each other's files. Within
  // one process, writing the same name again replaces the file.
  fs::path dir = fs::temp_directory_path() / ("tervane-check-model-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when the path is returned.
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

// Ours load with no warning at all (--strict), stand on the floor, and the house's ten pieces
// are all found, movable and of their records' size.
TEST(CheckModel, OurModelsLoadCleanly) {
  std::vector<fs::path> models = Files(Source / "examples/models", {".glb"});
  for (const fs::path& m : Files(Source / "tests/fixtures/compressed", {".glb"})) models.push_back(m);
  // Guards against a loop that passes because it found nothing to check.
  ASSERT_GE(models.size(), 14u);
  const std::string pieces = (Source / "examples/models/maison.json").string();
  for (const fs::path& model : models) {
    SCOPED_TRACE(model.string());
    // Matches by the start of the name, so the compressed variants of the house get the same
    // treatment as the original.
    const bool house = model.filename().string().starts_with("maison");
    const bool maquette = model.filename().string().starts_with("maquette");
    std::vector<std::string> args = {model.string(), "--json", "--strict"};
    // The scale model is checked against the same pieces file as the full-size house.
    if (house || maquette) args.insert(args.end(), {"--pieces", pieces});
    if (maquette) args.insert(args.end(), {"--as", "maquette"});
    Checked c = Check(args);
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    EXPECT_THAT(c.out, HasSubstr(R"("loads":true,"error":null)"));
    EXPECT_THAT(c.out, HasSubstr(R"("onFloor":true)"));
    EXPECT_THAT(c.out, HasSubstr(R"("warnings":[])"));
    if (house || maquette) {
      std::size_t movable = 0;
      // Each search starts one character after the last hit, which counts the pieces marked
      // movable in the report.
      for (std::size_t at = c.out.find(R"("movable":true)"); at != std::string::npos;
           at = c.out.find(R"("movable":true)", at + 1))
        ++movable;
      EXPECT_EQ(movable, 10u);
      EXPECT_THAT(c.out, HasSubstr(house ? R"("kind":"house")" : R"("kind":"maquette")"));
      EXPECT_THAT(c.out, Not(HasSubstr(R"("inside":false)")));
    }
  }
  // Run without --json, to read the texture figures in the report meant for people.
  Checked texture = Check({(Source / "tests/fixtures/compressed/tapis-webp.glb").string()});
  EXPECT_THAT(texture.out, HasSubstr("extensions required: EXT_texture_webp, KHR_texture_transform"));
  EXPECT_THAT(texture.out, HasSubstr("image 0: 16 x 16 image/webp"));
  EXPECT_THAT(texture.out, HasSubstr("textures: 1, images: 1"));
}

// Every malformed file gets a verdict: it loads (exit 0), or the exact line the app logs and the
// user's two French texts (exit 1). Never a crash, never a usage error.
void ExpectVerdicts(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Checked c = Check({file.string(), "--json"});
    // Stops at the first file with another exit code, as the checks below read the report of a
    // verdict. Being an ASSERT in a helper, it leaves the helper and not the calling test.
    ASSERT_TRUE(c.code == 0 || c.code == 1) << c.code << c.err;
    // A failure must carry both the line that the app would log and the two messages for the user,
    // since a first and a later model are announced differently.
    if (c.code == 1) {
      EXPECT_THAT(c.out, HasSubstr(R"("loads":false,"error":")"));
      EXPECT_THAT(c.out, HasSubstr(R"("error":"GlbRuntimeLoader: )"));
      EXPECT_THAT(c.out, HasSubstr(R"("userSees":{"firstModel":"Impossible de charger le modèle 3D.",)"
                                   R"("laterModel":"Impossible de charger ce meuble."})"));
    } else {
      EXPECT_THAT(c.out, HasSubstr(R"("loads":true)"));
    }
  }
}

TEST(CheckModel, TheImportersMalformedFixturesGetAVerdict) {
  // The empty extension takes in corpus entries that have no file ending.
  ExpectVerdicts(Files(Source / "fuzz/corpus/gltf", {".glb", ""}));
  Checked truncated = Check({(Source / "fuzz/corpus/gltf/truncated.glb").string()});
  EXPECT_EQ(truncated.code, 1);
  EXPECT_THAT(truncated.out,
              HasSubstr("the app logs: GlbRuntimeLoader: the GLB importer could not parse the downloaded model - "
                        "GLB header.length: declares"));
  EXPECT_THAT(truncated.out, HasSubstr("as a link's first model the user sees: \"Impossible de charger le modèle 3D.\""));
  EXPECT_THAT(truncated.out, HasSubstr("as a later model: \"Impossible de charger ce meuble.\""));
}

TEST(CheckModel, TheValidatorsCorpusGetsAVerdict) {
  const fs::path corpus = fs::path(TERVANE_SHARED_DIR) / "testdata/gltf-validator/test";
  // The corpus lies outside the source tree and may be absent. Skipping here also avoids the
  // exception Files() would meet.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no validator corpus at " << corpus;
  std::vector<fs::path> files = Files(corpus, {".glb", ".gltf"});
  ASSERT_GT(files.size(), 200u);
  ExpectVerdicts(files);
  Checked text = Check({files.back().string()});
  // The hint belongs to the text form of glTF, so it is expected only if the last file in sorted
  // order is one.
  if (files.back().extension() == ".gltf") {
    EXPECT_THAT(text.out, HasSubstr("hint: this is a glTF JSON text"));
  }
}

TEST(CheckModel, WarningsOnSizeFloorAndCentreAndStrictMakesThemFail) {
  // A box, the options to check it with, and the warning it should bring.
  struct Case {
    const char* label;
    glm::vec3 min, max;
    std::vector<std::string> extra;
    std::string warning;  // empty: none
  };
  // The rows stand on both sides of the limits: 0.8 cm above the floor passes, 5 cm above and 2 cm
  // below do not. The box of -25 to 25 would be 50 m wide, hence the question about centimetres.
  // The one from 0.5 to 1 has its centre 0.75 m off along x and z. The doll's house, 1 x 0.3 x 0.8
  // m, is a problem only because it is checked as a house.
  const std::vector<Case> cases = {
      {"a chair", {-0.25f, 0, -0.25f}, {0.25f, 0.9f, 0.25f}, {}, ""},
      {"floating 5 cm", {-0.25f, 0.05f, -0.25f}, {0.25f, 0.9f, 0.25f}, {}, "floats above the floor"},
      {"sunk 2 cm", {-0.25f, -0.02f, -0.25f}, {0.25f, 0.9f, 0.25f}, {}, "sinks into the floor"},
      {"within a centimetre", {-0.25f, 0.008f, -0.25f}, {0.25f, 0.9f, 0.25f}, {}, ""},
      {"in centimetres", {-25, 0, -25}, {25, 90, 25}, {}, "is it in centimetres"},
      {"beside its origin", {0.5f, 0, 0.5f}, {1, 0.9f, 1}, {}, "from its origin"},
      {"a house", {-5, 0, -4}, {5, 2.6f, 4}, {"--as", "house"}, ""},
      {"a doll's house", {-0.5f, 0, -0.4f}, {0.5f, 0.3f, 0.4f}, {"--as", "house"}, "not a plausible house"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path file = Write(std::string(c.label) + ".glb", BoxGlb(c.min, c.max));
    std::vector<std::string> args = {file.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Checked plain = Check(args);
    // A warning alone leaves the exit code at 0; the same file fails below once --strict is added.
    EXPECT_EQ(plain.code, 0) << plain.out << plain.err;
    EXPECT_THAT(plain.out, HasSubstr("verdict: the app loads it"));
    args.push_back("--strict");
    Checked strict = Check(args);
    if (c.warning.empty()) {
      EXPECT_THAT(plain.out, Not(HasSubstr("warning:")));
      EXPECT_EQ(strict.code, 0);
    } else {
      EXPECT_THAT(plain.out, HasSubstr(c.warning));
      EXPECT_EQ(strict.code, 1);
    }
  }
  Checked chair = Check({Write("chair.glb", BoxGlb({-0.25f, 0, -0.25f}, {0.25f, 0.9f, 0.25f})).string()});
  // 36 vertices for 12 triangles, because BoxGlb() shares none.
  EXPECT_THAT(chair.out, HasSubstr("nodes: 1, meshes: 1 (1 primitive(s)), triangles: 12, vertices: 36"));
  EXPECT_THAT(chair.out, HasSubstr("size: 0.500 x 0.900 x 0.500 m"));
}

// A pieces file that does not match the house: a wrong size, an id the model lacks, a record the
// app cannot use, a room outside; and the model's pieces without a record.
TEST(CheckModel, HousePiecesAreCheckedAgainstThePiecesFile) {
  // Each record has one thing wrong: canape-salon a width of 1.5 where the model has 2.1, piano no
  // counterpart in the model, lit-chambre a room of two numbers where four are used elsewhere. Of
  // the rooms, Jardin at x 30 is the one outside.
  fs::path pieces = Write("pieces.json", R"({
    "rooms": {"items": [{"name": "Salon", "x": -2, "z": 2.4}, {"name": "Jardin", "x": 30, "z": 0}]},
    "pieces": {"items": [
      {"id": "canape-salon", "x": -3, "z": 0.55, "rotation": 0, "room": [-4.8, 0.05, 0.95, 3.8], "w": 1.5, "d": 0.9},
      {"id": "piano", "x": 0, "z": 0, "rotation": 0, "room": [-4.8, 0.05, 0.95, 3.8], "w": 1, "d": 1},
      {"id": "lit-chambre", "x": -3.2, "z": -2.8, "rotation": 0, "room": [1, 2], "w": 1.6, "d": 2}]}})");
  Checked c = Check({(Source / "examples/models/maison.glb").string(), "--pieces", pieces.string()});
  // Mismatches are warnings, so the model still passes; the last check of this test adds --strict
  // and gets 1.
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_THAT(c.out, HasSubstr("pieces: 11, 1 can be moved"));  // 3 records and the 8 pieces without one
  EXPECT_THAT(c.out, HasSubstr("piece canape-salon: the record says w 1.5 d 0.9, the model measures 2.100 x 0.900 m"));
  EXPECT_THAT(c.out, HasSubstr("piece piano: the model has no child named piece:piano"));
  EXPECT_THAT(c.out, HasSubstr("piece lit-chambre: its record cannot be used"));
  EXPECT_THAT(c.out, HasSubstr("piece:bureau has no record in the pieces file"));
  EXPECT_THAT(c.out, HasSubstr("room \"Jardin\" (x 30, z 0) lies outside the house"));
  // A room inside the house must not be mentioned as a problem.
  EXPECT_THAT(c.out, Not(HasSubstr("room \"Salon\"")));
  EXPECT_EQ(Check({(Source / "examples/models/maison.glb").string(), "--pieces", pieces.string(), "--strict"}).code, 1);
}

TEST(CheckModel, AModelFromAnAddressGoesThroughTheAppsDownload) {
  using Route = Tervane::Host::LoopbackServer::Route;
  // Answers for the cdn.example addresses on this machine: one with a real model, one with a 404.
  Tervane::Host::LoopbackServer server({Route::File("https://cdn.example/canape.glb",
                                                    (Source / "examples/models/canape.glb").string()),
                                        Route::Body("https://cdn.example/gone.glb", "gone", 404)});
  ASSERT_TRUE(server.Start());
  // The client trusts the server's own certificate and takes its connect targets, so a request for
  // cdn.example reaches the loopback server while the address itself stays as written.
  Tervane::Host::CurlClient::Options options;
  options.trustedCaPem = server.CertificatePem();
  options.connectTo = server.ConnectTargets();
  options.onlyConnectTo = true;
  Tervane::Host::CurlClient client(options);

  Checked ok = Check({"https://cdn.example/canape.glb", "--json"}, &client);
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  // This size and the 312 triangles are those of canape.glb, so they change whenever that model is
  // generated differently.
  EXPECT_THAT(ok.out, HasSubstr(R"("download":{"bytes":14816,)"));
  EXPECT_THAT(ok.out, Not(HasSubstr(R"("secondsHere":null)")));
  EXPECT_THAT(ok.out, HasSubstr(R"("triangles":312)"));

  Checked gone = Check({"https://cdn.example/gone.glb"}, &client);
  // A failed download is a verdict on the model and gives 1, unlike a local path that does not
  // exist, which is a usage error.
  EXPECT_EQ(gone.code, 1);
  EXPECT_THAT(gone.out, HasSubstr("the app logs: GlbRuntimeLoader: download failed - "));
  EXPECT_THAT(gone.out, HasSubstr("404"));
}

TEST(CheckModel, UsageErrorsExitWithTwo) {
  const std::string model = (Source / "examples/models/chaise.glb").string();
  // Covers a missing model, two models, an unknown option, an unknown kind, a path that does not
  // exist, --pieces without a value, and pieces files that are absent or not JSON.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {model, model}, {model, "--nope"}, {model, "--as", "boat"}, {"/no/such/file.glb"}, {model, "--pieces"},
           {model, "--pieces", "/no/such/pieces.json"}, {model, "--pieces", Write("bad.json", "{oops").string()}}) {
    Checked c = Check(args);
    // The first row has no arguments, so back() may not be called on it.
    EXPECT_EQ(c.code, 2) << (args.empty() ? "" : args.back());
    EXPECT_THAT(c.err, HasSubstr("tervane check-model"));
    EXPECT_THAT(c.out, Not(HasSubstr("verdict")));
  }
}

}  // namespace
