// Compressed forms of the demo sofa and house (Draco, meshopt, quantized; made by
// scripts/make-compressed-models) through `tervane run`: each is placed, turned, photographed
// and, for the house, opened room by room with its movable pieces, exactly as the plain model.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include "RunHarness.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using AppTests::PercentEncode;
using AppTests::Read;
using AppTests::Run;
using AppTests::RunScenario;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the same scripted AR session once with a plain GLB and once with each compressed form,
// using the plain run as the reference. A scenario is assembled as JSON text around one model
// file, a link and a list of steps; the run then yields labelled states and a gallery photo.
// States must be equal as text, while photos may differ slightly. The last test instead edits a
// GLB's bytes to make its load fail and reads the reported error.
const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";
const std::string Fixtures = std::string(TERVANE_SOURCE_DIR) + "/tests/fixtures/compressed/";

// The shop with one model at https://cdn.example/model.glb, served from `file`, a floor, and a
// phone looking down at it.
std::string Scenario(const std::string& file, const std::string& link, const std::string& steps) {
  // Plain text concatenation with no escaping, so neither the file path nor the link may hold a
  // quote or backslash. The steps are comma-separated objects without enclosing brackets, and
  // cannot be empty because a comma already precedes them.
  return R"({
    "webUrl": "https://boutique.example",
    "clock": "2025-01-31T15:45:02",
    "screen": {"width": 540, "height": 1200, "dpi": 420},
    "device": {"ar": "supported"},
    "room": { "planes": [
      {"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [12, 12], "detectAfter": 0.5}
    ]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {"https://cdn.example/model.glb": {"file": ")" + file + R"("}},
    "steps": [{"frames": 2}, {"page": {"navigate": ")" + link + R"("}}, )" + steps + "]}";
}

// Percent-encoded so that the quotes of this JSON cannot end the "navigate" string it is pasted
// into.
const std::string SofaLink =
    "tervane://ar?models=" + PercentEncode(R"({"items":[{"url":"https://cdn.example/model.glb","name":"Oslo"}]})");

std::string HouseLink(const std::string& mode) {
  std::string house = Read(Models + "maison.json");
  // The two objects are cut out of the file as text, not parsed. Rooms end at the first "]}" after
  // their opening brace, so no room may contain that pair itself.
  auto rooms = house.substr(house.find("{", house.find("\"rooms\"")));
  rooms = rooms.substr(0, rooms.find("]}") + 2);
  auto pieces = house.substr(house.find("{", house.find("\"pieces\"")));
  // Pieces run to the last "]}" of the file, which lets them hold nested ones but requires that
  // nothing after them ends the same way.
  pieces = pieces.substr(0, pieces.rfind("]}") + 2);
  return "tervane://ar?mode=" + mode + "&modelUrl=" + PercentEncode("https://cdn.example/model.glb") +
         "&rooms=" + PercentEncode(rooms) + "&pieces=" + PercentEncode(pieces);
}

// The state of a snapshot, without its frame and time.
std::string StateOf(const Run& run, const std::string& label) {
  // Without a "state" key the whole line is returned, so a mismatch shows what was there instead.
  std::string line = run.State(label);
  std::size_t at = line.find("\"state\":");
  return at == std::string::npos ? line : line.substr(at);
}

// The gallery photo's pixels (RGB), or nothing.
std::vector<std::uint8_t> Photo(const Run& run) {
  std::vector<std::uint8_t> pixels;
  const fs::path gallery = run.out / "storage/Pictures/Lunavo";
  if (!fs::is_directory(gallery)) return pixels;
  for (auto& entry : fs::directory_iterator(gallery)) {
    std::string jpeg = Read(entry.path());
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    auto* data = reinterpret_cast<unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &w, &h, &sub, &space) == 0) {
      // Three bytes a pixel with no row padding, matching the pitch of 0 passed to the decoder
      // below.
      pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
      if (tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), pixels.data(), w, 0, h, TJPF_RGB, 0) != 0)
        pixels.clear();
    }
    tjDestroy(handle);
  }
  return pixels;
}

// The share of pixels that differ by more than a JPEG's noise: small where the same model is
// drawn, large where it is missing, misplaced or misshapen.
double DifferingShare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // A missing or differently sized photo counts as wholly different, so it fails the caller's
  // limit instead of passing as an empty comparison.
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + std::size_t(c)]) - int(b[i + std::size_t(c)])));
    // d is the largest gap among the three channels: green going from 100 to 149 gives 49 and
    // counts, 148 gives 48 and does not.
    differing += d > 48;
  }
  return double(differing) / double(a.size() / 3);
}

// File names only: the plain one is looked up in Models, the compressed ones in Fixtures.
struct Forms {
  const char* plain;
  std::vector<const char*> compressed;
};

const Forms Sofa{"canape.glb", {"canape-draco.glb", "canape-meshopt.glb", "canape-quantized.glb"}};
const Forms House{"maison.glb", {"maison-draco.glb", "maison-meshopt.glb", "maison-quantized.glb"}};

// Runs the same steps on the plain model and on each compressed form; every labelled state
// and the photo must match the plain model's.
void ExpectSameAsPlain(const std::string& name, const Forms& forms, const std::string& link, const std::string& steps,
                       const std::vector<std::string>& labels, const std::vector<std::string>& plainHas) {
  auto plain = RunScenario(name + "-plain", Scenario(Models + forms.plain, link, steps));
  ASSERT_EQ(plain.code, 0) << plain.err;
  // Checks the reference itself first; otherwise forms that fail in the same way as the plain
  // model would still compare equal.
  for (const std::string& text : plainHas) EXPECT_THAT(plain.trace, Contains(HasSubstr(text))) << name;
  const std::vector<std::uint8_t> plainPhoto = Photo(plain);
  ASSERT_FALSE(plainPhoto.empty()) << name << ": no photo";
  for (const char* file : forms.compressed) {
    SCOPED_TRACE(file);
    auto run = RunScenario(name + "-" + file, Scenario(Fixtures + file, link, steps));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.trace, Not(Contains(HasSubstr("GLB importer could not"))));
    for (const std::string& label : labels) EXPECT_EQ(StateOf(run, label), StateOf(plain, label)) << label;
    EXPECT_LT(DifferingShare(Photo(run), plainPhoto), 0.01);
  }
}

TEST(CompressedModel, TheSofaInEachFormIsPlacedTurnedAndPhotographedAsThePlainOne) {
  ExpectSameAsPlain("sofa", Sofa, SofaLink, R"(
      {"seconds": 2}, {"snapshot": "aim"},
      {"click": "Poser ici"}, {"frames": 2}, {"snapshot": "placed"},
      {"click": "+15°"}, {"frames": 1}, {"snapshot": "turned"},
      {"click": "PhotoButton"}, {"frames": 2})",
                    {"aim", "placed", "turned"}, {R"("placed":[{"name":"Oslo")", R"("angle":"195°")"});
}

TEST(CompressedModel, TheHouseInEachFormOpensRoomByRoomWithItsPieces) {
  // The single photo is taken after the switch to "Cuisine", so the salon is compared by its state
  // alone.
  ExpectSameAsPlain("house-real", House, HouseLink("house-real"), R"(
      {"seconds": 1.5}, {"click": "Salon"}, {"frames": 2}, {"snapshot": "salon"},
      {"click": "Cuisine"}, {"frames": 2}, {"snapshot": "cuisine"},
      {"click": "PhotoButton"}, {"frames": 2})",
                    {"salon", "cuisine"}, {"pieces of the house can be moved", R"("id":"canape-salon")"});
}

TEST(CompressedModel, TheSmallHouseInEachFormIsPlacedOnTheFloorAsThePlainOne) {
  ExpectSameAsPlain("house-mini", House, HouseLink("house-mini"), R"(
      {"seconds": 2}, {"snapshot": "aim"},
      {"click": "Poser ici"}, {"frames": 2}, {"snapshot": "placed"},
      {"click": "PhotoButton"}, {"frames": 2})",
                    {"aim", "placed"}, {R"("id":"lit-chambre")"});
}

// A compressed model that requires an extension the importer lacks fails to load, and the log
// says which extension.
TEST(CompressedModel, AnUnsupportedRequiredExtensionIsNamedInTheLog) {
  std::string glb = Read(Fixtures + "canape-draco.glb");
  const std::string from = R"("extensionsRequired":["KHR_draco_mesh_compression"])";
  const std::string to = R"("extensionsRequired":["KHR_draco_mesh_compression","EXT_mesh_gpu_instancing"])";
  std::size_t at = glb.find(from);
  // The match is on exact text, spacing included; a fixture written with another layout stops
  // here.
  ASSERT_NE(at, std::string::npos);
  std::uint32_t jsonLength = 0;
  // A GLB has a 12-byte header, then the JSON chunk's length at byte 12, its type at 16 and its
  // text from 20.
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  std::string json = glb.substr(20, jsonLength);
  // The position was found in the whole file, hence the 20 taken off. The new name adds 26
  // characters, so a chunk whose length was a multiple of 4 is now 2 over and gets two spaces
  // below, as GLB chunks must stay 4-byte aligned.
  json.replace(at - 20, from.size(), to);
  while (json.size() % 4) json += ' ';
  std::string rebuilt = glb.substr(0, 12);
  std::uint32_t length = static_cast<std::uint32_t>(json.size());
  rebuilt.append(reinterpret_cast<const char*>(&length), 4);
  rebuilt.append(glb, 16, 4);
  rebuilt += json;
  // The binary chunk is copied unchanged; it starts where the old JSON ended, so the old length is
  // needed here.
  rebuilt += glb.substr(20 + jsonLength);
  std::uint32_t total = static_cast<std::uint32_t>(rebuilt.size());
  // The header's total length, at byte 8, can be written only once everything is appended.
  std::memcpy(rebuilt.data() + 8, &total, 4);
  const fs::path file = fs::temp_directory_path() / ("tervane-unsupported-" + std::to_string(::getpid()) + ".glb");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // run opens it.
  std::ofstream(file, std::ios::binary) << rebuilt;

  auto run = RunScenario("unsupported-extension",
                         Scenario(file.string(), SofaLink, R"({"seconds": 1}, {"snapshot": "s"})"));
  // Removed before the assertions, since a failing ASSERT leaves the test at once.
  fs::remove(file);
  // A model that fails to load is reported inside the app; the run itself still exits with 0.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.State("s"), HasSubstr("\"error\":\"Impossible de charger le modèle 3D.\""));
  // The quotes around the extension are matched with a backslash before them, as they appear
  // escaped in the log line.
  EXPECT_THAT(run.Lines("log"), Contains(AllOf(HasSubstr("GlbRuntimeLoader: the GLB importer could not parse"),
                                               HasSubstr("\\\"EXT_mesh_gpu_instancing\\\" is not supported"))));
}

}  // namespace
