// AR mode from the outside: links through `tervane run`, with the generated demo models served
// over loopback HTTPS and a simulated phone in a virtual room.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunHarness.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/json.h"

namespace fs = std::filesystem;
using AppTests::PercentEncode;
using AppTests::Read;
using AppTests::Run;
using AppTests::RunScenario;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {



// Plays scripted phone sessions against AR mode and checks the trace each one leaves. A test joins
// a device, a link and a list of steps into one JSON scenario, hands it to RunScenario, then looks
// up snapshots by their label, trace lines by their kind and positions by IndexOf. Most checks are
// substring matches on a snapshot; where numbers must be compared, ReadState parses the line into
// the small records declared halfway down. Steps run in the order written, so a snapshot tells the
// state at its own place in the list and moving it changes what is tested.
const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";

// The scenario's common part: the shop, the models, a floor and a table, a phone looking down.
std::string Scenario(const std::string& device, const std::string& steps, const std::string& extraRoutes = "") {
  // The arguments are pasted in as raw JSON: device must be an object, steps an array, and
  // extraRoutes must start with a comma because it follows the last route. The camera stands at x
  // 0, z 0 and 1.4 m high, which the aiming arithmetic of the house test repeats, so change both
  // together. The route with "frames": 20 answers slowly, which lets a test look at a load under
  // way.
  return R"({
    "webUrl": "https://boutique.example",
    "clock": "2025-01-31T15:45:02",
    "device": )" + device + R"(,
    "room": { "planes": [
      {"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.5},
      {"id": "table", "alignment": "up", "center": [1.5, 0.72, 2.5], "size": [1.2, 0.8], "detectAfter": 1.0}
    ]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {
      "https://cdn.example/canape.glb": {"file": ")" + Models + R"(canape.glb"},
      "https://cdn.example/chaise.glb": {"file": ")" + Models + R"(chaise.glb", "frames": 20},
      "https://cdn.example/maison.glb": {"file": ")" + Models + R"(maison.glb"},
      "https://cdn.example/absent.glb": {"body": "not here", "status": 404},
      "https://cdn.example/casse.glb": {"body": "glTF but not really"})" + extraRoutes + R"(
    },
    "steps": )" + steps + "}";
}

std::string Link(const std::string& modelsJson, const std::string& extra = "") {
  // Encoding turns quotes and backslashes into %22 and %5C, so the link can later sit inside a
  // JSON string without further escaping. The extra part is appended as it is and must bring its
  // own "&".
  return "tervane://ar?models=" + PercentEncode(modelsJson) + extra;
}

// The second item has an empty name on purpose: the app then shows "ce meuble" in its place. With
// index 0 the sofa comes first and the chair is the next model.
const std::string SofaAndChair =
    R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Canapé Oslo"},{"url":"https://cdn.example/chaise.glb","name":""}],"index":0})";


// Nothing is escaped here, so the link must hold no raw quote or backslash; links built by Link()
// meet that.
std::string Navigate(const std::string& link) { return R"({"page": {"navigate": ")" + link + R"("}})"; }

// One row of the failure table: a device, a link, what happens after it, and the substrings that
// the named snapshot must contain.
struct FailureCase {
  const char* name;
  // A JSON object, pasted into the scenario's "device" value.
  std::string device;
  std::string link;
  // Comma-separated step objects without the enclosing brackets, since the loop adds steps before
  // and after them.
  std::string steps;  // after the link
  std::string label;  // the snapshot to read
  std::vector<std::string> expect;
};

// Runs each way of failing, and two cases that must not fail, through the same frame: open the
// link, do the case's steps, press back, and find the web view visible again.
TEST(ArMode, FailuresShowTheirMessageAndBackAlwaysReturns) {
  const std::string sofa = R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Canapé"}]})";
  const std::string supported = R"({"ar": "supported"})";
  // The waits carry the meaning. Without camera frames the error is expected after 14 + 2 = 16
  // seconds, while an installation of 20 seconds must still show the hint at 18, so time spent
  // installing may not count as a dead camera. In "later" the first model loads and the second
  // gives a 404: AR mode stays up and tells it in the hint, where a failing first model brings the
  // error panel.
  std::vector<FailureCase> cases = {
      {"invalid", supported, "tervane://ar?models=%5B%5D", R"({"frames": 1}, {"snapshot": "s"})", "s",
       {"\"inAr\":false,\"panel\":\"ErrorPanel\"", "\"error\":\"Lien invalide.\""}},
      {"404", supported, Link(R"({"items":[{"url":"https://cdn.example/absent.glb"}]})"),
       R"({"seconds": 1}, {"snapshot": "s"})", "s",
       {"\"panel\":\"ErrorPanel\"", "\"error\":\"Impossible de charger le modèle 3D.\""}},
      {"malformed", supported, Link(R"({"items":[{"url":"https://cdn.example/casse.glb"}]})"),
       R"({"seconds": 1}, {"snapshot": "s"})", "s", {"\"error\":\"Impossible de charger le modèle 3D.\""}},
      {"later", supported,
       Link(R"({"items":[{"url":"https://cdn.example/canape.glb"},{"url":"https://cdn.example/absent.glb"}]})"),
       R"({"seconds": 1}, {"click": "NextButton"}, {"seconds": 1}, {"snapshot": "s"})", "s",
       {"\"panel\":\"ArHintPanel\"", "\"hint\":\"Impossible de charger ce meuble.\""}},
      {"unsupported", R"({"ar": "unsupported"})", Link(sofa), R"({"seconds": 2}, {"snapshot": "s"})", "s",
       {"\"panel\":\"ErrorPanel\"", "\"error\":\"La réalité augmentée n'est pas disponible sur ce téléphone"}},
      {"nocamera", R"({"ar": "supported", "cameraFrames": false})", Link(sofa), R"({"seconds": 14}, {"snapshot": "before"}, {"seconds": 2}, {"snapshot": "s"})",
       "s", {"\"panel\":\"ErrorPanel\"", "\"error\":\"La caméra ne démarre pas."}},
      {"installing", R"({"ar": "supported", "installSeconds": 20})", Link(sofa), R"({"seconds": 18}, {"snapshot": "s"})",
       "s", {"\"panel\":\"ArHintPanel\"", "\"inAr\":true"}},
      {"house", supported, "tervane://ar?mode=house-real&modelUrl=https%3A%2F%2Fcdn.example%2Fmaison.glb",
       R"({"seconds": 1}, {"snapshot": "s"})", "s", {"\"RoomsGroup\":true", "\"Button_Le centre de la maison\":true"}},
  };
  for (auto& c : cases) {
    // The explicit std::string makes this a string concatenation, as two literals cannot be added.
    // The two frames before the link let the app start, and the two after the back button let it
    // return before the last snapshot.
    std::string steps = "[" + std::string(R"({"frames": 2},)") + Navigate(c.link) + "," + c.steps +
                        R"(, {"click": "BackButton"}, {"frames": 2}, {"snapshot": "back"}])";
    auto run = RunScenario(std::string("fail-") + c.name, Scenario(c.device, steps));
    // A failed ASSERT leaves the whole test, so the cases after a run that broke are not tried;
    // the EXPECT lines below let the loop go on.
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.err;
    for (auto& e : c.expect) EXPECT_THAT(run.State(c.label), HasSubstr(e)) << c.name;
    EXPECT_THAT(run.State("back"), HasSubstr("\"webview\":{\"visible\":true")) << c.name;
    EXPECT_THAT(run.State("back"), HasSubstr("\"panel\":\"WaitingPanel\"")) << c.name;
    EXPECT_THAT(run.Lines("java"), IsEmpty()) << c.name;
  }
}

// Covers the two ways a link can end while its model is still downloading: the user goes back, or
// another link takes over. In both, the late model must not turn up.
TEST(ArMode, ALoadThatOutlivesItsLinkIsDiscarded) {
  // The names are what tells the models apart here, because the slow address serves the same
  // canape.glb file as the quick one.
  const std::string slow = Link(R"({"items":[{"url":"https://cdn.example/lent.glb","name":"Lent"}]})");
  const std::string sofa = Link(R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Canapé"}]})");
  // Each slow load gets 5 of its 60 frames before it is cut off. The 2 seconds that follow give
  // the abandoned download time to arrive; a snapshot taken at once would pass even if the late
  // model were accepted.
  std::string steps = "[" + std::string(R"({"frames": 2},)") + Navigate(slow) + "," + R"(
      {"frames": 5},
      {"click": "BackButton"},
      {"seconds": 2},
      {"snapshot": "after back"},)" + Navigate(slow) + "," + R"(
      {"frames": 5},)" + Navigate(sofa) + "," + R"(
      {"seconds": 2},
      {"snapshot": "replaced"}
    ])";
  // The slow route goes in through extraRoutes, hence its leading comma.
  auto run = RunScenario("late", Scenario(R"({"ar": "supported"})", steps,
                                          R"(, "https://cdn.example/lent.glb": {"file": ")" + Models + R"(canape.glb", "frames": 60})"));
  ASSERT_EQ(run.code, 0) << run.err;
  auto back = run.State("after back");
  EXPECT_THAT(back, HasSubstr("\"inAr\":false,\"panel\":\"WaitingPanel\""));
  // Nothing waits to be placed, and the placing buttons stay hidden: the signs a late model would
  // leave if it got through.
  EXPECT_THAT(back, HasSubstr("\"pending\":null"));
  EXPECT_THAT(back, Not(HasSubstr("\"PlaceGroup\":true")));
  // A new link replaces the slow one: only the new model is pending, and AR mode shows it.
  auto replaced = run.State("replaced");
  EXPECT_THAT(replaced, HasSubstr("\"inAr\":true,\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(replaced, HasSubstr("\"pending\":\"Canapé\""));
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

// The state event, as far as this test reads it.
struct PieceState {
  // The id the pieces file gives, used to find the same piece again in a later snapshot.
  std::string id;
  // Position on the house's plan, not in the room; the house test turns it into room coordinates
  // with the pose of the placed house.
  float planX = 0, planZ = 0, rotation = 0;
  bool moved = false;
};
struct PlacedState {
  std::string name;
  // Holds x, y and z in metres. It is a vector because the JSON has an array, and its readers
  // index it without checking the length.
  std::vector<float> position;
  float yaw = 0, scale = 0;
};
// Keys of the snapshot that have no field here are not needed by these tests.
struct StateRecord {
  std::vector<PieceState> pieces;
  std::vector<PlacedState> placed;
};
// The snapshot line keeps the state under a "state" key, so this outer record is needed to reach
// it.
struct StateLine {
  StateRecord state;
};

}  // namespace

// The unnamed namespace is closed above and reopened below because a template can be specialised
// only from a namespace that encloses it. These tables must also come before ReadState, which
// makes the reader use them.
template <>
struct Tervane::Engine::Json::Fields<PieceState> {
  // Pairs a JSON key with the member it fills. A new member stays at its default until it is
  // listed here too.
  static constexpr auto List = std::tuple{Field<PieceState, std::string>{"id", &PieceState::id},
                                          Field<PieceState, float>{"planX", &PieceState::planX},
                                          Field<PieceState, float>{"planZ", &PieceState::planZ},
                                          Field<PieceState, float>{"rotation", &PieceState::rotation},
                                          Field<PieceState, bool>{"moved", &PieceState::moved}};
};
template <>
struct Tervane::Engine::Json::Fields<PlacedState> {
  static constexpr auto List = std::tuple{Field<PlacedState, std::string>{"name", &PlacedState::name},
                                          Field<PlacedState, std::vector<float>>{"position", &PlacedState::position},
                                          Field<PlacedState, float>{"yaw", &PlacedState::yaw},
                                          Field<PlacedState, float>{"scale", &PlacedState::scale}};
};
template <>
struct Tervane::Engine::Json::Fields<StateRecord> {
  // The element types have their own tables above, which is how the nested arrays are read.
  static constexpr auto List =
      std::tuple{Field<StateRecord, std::vector<PieceState>>{"pieces", &StateRecord::pieces},
                 Field<StateRecord, std::vector<PlacedState>>{"placed", &StateRecord::placed}};
};
template <>
struct Tervane::Engine::Json::Fields<StateLine> {
  static constexpr auto List = std::tuple{Field<StateLine, StateRecord>{"state", &StateLine::state}};
};

namespace {

StateRecord ReadState(const std::string& line) {
  // Reports a bad line with EXPECT, since ASSERT needs a function that returns void, and hands
  // back an empty record. Callers therefore check the size or use at() before they take an
  // element. The message shows just the first 200 characters of the line.
  auto read = Tervane::Engine::Json::ReadRecord<StateLine>(line);
  EXPECT_TRUE(read.Ok() && read.Value().has_value()) << line.substr(0, 200);
  return read.Ok() && read.Value() ? read.Value()->state : StateRecord{};
}

// Needs two runs: the first learns where the house and its pieces stand, the second repeats the
// same steps, turns the phone to one piece and drags it. This relies on equal steps giving the
// same house pose.
TEST(ArMode, AHousePieceMovedInRealSizeReachesThePage) {
  std::string house = Read(Models + "maison.json");
  // Cuts the "rooms" object out of the file as text, from the first brace after the key to the
  // first "]}". That end is right as long as no room itself ends in an array.
  auto rooms = house.substr(house.find("{", house.find("\"rooms\"")));
  rooms = rooms.substr(0, rooms.find("]}") + 2);
  auto pieces = house.substr(house.find("{", house.find("\"pieces\"")));
  // Pieces contain arrays of their own, so the end is sought from the back: with a file ending in
  // "]}}" this keeps "]}" and drops the brace of the outer object. The pieces must stay the last
  // entry of the file.
  pieces = pieces.substr(0, pieces.rfind("]}") + 2);
  std::string link = "tervane://ar?mode=house-real&modelUrl=https%3A%2F%2Fcdn.example%2Fmaison.glb&rooms=" +
                     PercentEncode(rooms) + "&pieces=" + PercentEncode(pieces);
  std::string first = "[" + std::string(R"({"frames": 2},)") + Navigate(link) + "," + R"(
      {"seconds": 1.5}, {"click": "Salon"}, {"frames": 2}, {"snapshot": "around"}])";
  auto around = RunScenario("house-around", Scenario(R"({"ar": "supported"})", first));
  ASSERT_EQ(around.code, 0) << around.err;
  auto state = ReadState(around.State("around"));
  // The house is itself the one placed model; its pieces are listed apart from it.
  ASSERT_EQ(state.placed.size(), 1u) << around.State("around");
  ASSERT_FALSE(state.pieces.empty());
  EXPECT_THAT(around.Lines("log"), Contains(HasSubstr("pieces of the house can be moved")));

  // Pick a piece a few steps away, from the house's pose and the piece's plan position (plan x
  // runs along the house's negative local x), and turn the phone to look right at it.
  const auto& h = state.placed[0];
  // Turns a plan position into the room by the house's yaw. With yaw 180, c is -1 and s is 0: plan
  // (1, 2) becomes local (-1, 2) and then an offset of (1, -2), times the scale.
  float c = std::cos(glm::radians(h.yaw)), s = std::sin(glm::radians(h.yaw));
  std::string id;
  float yaw = 0, pitch = 0;
  for (auto& p : state.pieces) {
    float lx = -p.planX, lz = p.planZ;
    // Aims 0.2 m above the house's origin, so that the view meets the piece's body and not the
    // floor under it.
    glm::vec3 world(h.position[0] + h.scale * (lx * c + lz * s), h.position[1] + 0.2f,
                    h.position[2] + h.scale * (-lx * s + lz * c));
    // The phone stands at x 0, z 0, so the world position is already the offset from it.
    float dx = world.x, dz = world.z, flat = std::sqrt(dx * dx + dz * dz);
    // Keeps the view angle moderate. For a house at height 0 the target is 1.2 m below the phone:
    // at 1.2 m away that is a pitch of -45°, at 4 m about -17°.
    if (flat < 1.2f || flat > 4.0f) continue;
    id = p.id;
    yaw = glm::degrees(std::atan2(dx, dz));  // yaw +90 looks along +x
    // Negative pitch looks down; 1.4 is the camera height set in Scenario().
    pitch = -glm::degrees(std::atan2(1.4f - world.y, flat));
    break;
  }
  ASSERT_FALSE(id.empty()) << "no piece a few steps away: " << around.State("around");
  glm::vec2 at(540, 1200);  // the screen's centre, where the phone now looks

  char drag[256];
  // Goes from (540, 1200) to (660, 1260), starting on the piece that the turned camera has in the
  // middle of the screen.
  std::snprintf(drag, sizeof drag, R"({"drag": {"from": [%.1f, %.1f], "to": [%.1f, %.1f], "frames": 10}})", at.x, at.y,
                at.x + 120, at.y + 60);
  char look[128];
  std::snprintf(look, sizeof look, R"({"camera": {"yaw": %.2f, "pitch": %.2f}})", yaw, pitch);
  // The steps up to the room's button match the first run, and only then does the camera turn. Two
  // frames pass before the drag so that it starts from the new view. The "moved" snapshot must
  // precede the back button, as leaving AR mode clears what was placed.
  std::string second = "[" + std::string(R"({"frames": 2},)") + Navigate(link) + "," + R"(
      {"seconds": 1.5}, {"click": "Salon"}, {"frames": 2}, )" + look + R"(, {"frames": 2}, )" + drag + R"(, {"frames": 1},
      {"snapshot": "moved"}, {"click": "BackButton"}, {"frames": 2}, {"snapshot": "back"}])";
  auto run = RunScenario("house-moved", Scenario(R"({"ar": "supported"})", second));
  ASSERT_EQ(run.code, 0) << run.err;
  // Stays false when the piece is absent from the snapshot, so a lost piece fails the test as
  // well.
  bool moved = false;
  for (auto& p : ReadState(run.State("moved")).pieces)
    if (p.id == id) moved = p.moved;
  EXPECT_TRUE(moved) << run.State("moved");
  // The page gets the moved pieces once the web view shows again.
  int moment = run.IndexOf("\"label\":\"moved\"");
  // Searches from the snapshot onwards, because the web view may have been reported visible
  // earlier in the run.
  int shown = run.IndexOf("{\"visible\":true}", moment);
  int event = run.IndexOf("lunavoArMoved");
  ASSERT_GE(shown, 0);
  // IndexOf gives -1 when nothing matches, so this must hold before the value is used as an index
  // below.
  ASSERT_GE(event, 0);
  EXPECT_GT(event, shown);
  // The event carries JSON inside a JSON string, so its quotes appear in the trace with a
  // backslash before them.
  EXPECT_THAT(run.trace[static_cast<std::size_t>(event)], HasSubstr("\\\"id\\\":\\\"" + id + "\\\""));
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

TEST(ArMode, TheRoadOfALinkFromThePageToAPhotoAndBack) {
  // The first snapshot follows the link with no frame between, to catch the loading panel. "next
  // loading" is taken before the second press of the next button, so it shows the load that the
  // press must leave alone.
  std::string steps = "[" + std::string(R"({"frames": 2},)") + Navigate(Link(SofaAndChair)) + "," + R"(
      {"snapshot": "hooked"},
      {"seconds": 2},
      {"snapshot": "ready"},
      {"click": "Poser ici"},
      {"frames": 2},
      {"snapshot": "placed"},
      {"click": "+15°"},
      {"frames": 1},
      {"snapshot": "turned"},
      {"click": "PhotoButton"},
      {"frames": 2},
      {"click": "NextButton"},
      {"frames": 2},
      {"snapshot": "next loading"},
      {"click": "NextButton"},
      {"seconds": 1},
      {"snapshot": "next loaded"},
      {"tap": [540, 700]},
      {"frames": 2},
      {"snapshot": "tapped"},
      {"drag": {"from": [540, 700], "to": [740, 700], "frames": 8}},
      {"frames": 1},
      {"snapshot": "dragged"},
      {"twist": {"center": [540, 900], "radius": 200, "degrees": 45, "scale": 1.5, "frames": 9}},
      {"frames": 1},
      {"snapshot": "twisted"},
      {"screenshot": "ar"},
      {"click": "BackButton"},
      {"frames": 2},
      {"snapshot": "back"}
    ])";
  auto run = RunScenario("road", Scenario(R"({"ar": "supported"})", steps));
  ASSERT_EQ(run.code, 0) << run.err;

  // The loading panel shows before any download has ended.
  EXPECT_THAT(run.State("hooked"), HasSubstr("\"inAr\":true,\"panel\":\"LoadingPanel\""));
  EXPECT_LT(run.IndexOf("\"label\":\"hooked\""), run.IndexOf("\"http\":{\"url\":\"https://cdn.example/canape.glb\""));

  auto ready = run.State("ready");
  EXPECT_THAT(ready, HasSubstr("\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(ready, HasSubstr("\"pending\":\"Canapé Oslo\""));
  EXPECT_THAT(ready, HasSubstr("\"hasReticle\":true"));
  // The label names the model that a press would bring, counted from one: the second of two here.
  EXPECT_THAT(ready, HasSubstr("\"toolbar\":{\"shown\":true,\"photo\":false,\"next\":true,\"nextLabel\":\"Meuble suivant (2/2)\"}"));

  auto placed = run.State("placed");
  EXPECT_THAT(placed, HasSubstr("\"placed\":[{\"name\":\"Canapé Oslo\""));
  EXPECT_THAT(placed, HasSubstr("\"selected\":\"Canapé Oslo\""));
  EXPECT_THAT(placed, HasSubstr("\"photo\":true"));  // the photo button comes up after the first placement

  // Placed facing the phone (yaw 180 from a phone looking along +z), then turned by 15°.
  EXPECT_THAT(placed, HasSubstr("\"yaw\":180"));
  // One press on a model placed at 180 gives 180 + 15 = 195.
  EXPECT_THAT(run.State("turned"), HasSubstr("\"angle\":\"195°\""));

  // The photo: a JPEG of the screen's size in the gallery, named from the local clock, shared
  // with the model's name.
  auto gallery = run.Lines("gallery");
  ASSERT_EQ(gallery.size(), 1u);
  // The scenario's clock, 2025-01-31T15:45:02, gives 20250131-1545; the match leaves open what
  // follows the minutes.
  EXPECT_THAT(gallery[0], HasSubstr("\"displayName\":\"lunavo-chez-moi-20250131-1545"));
  EXPECT_THAT(run.Lines("share"), Contains(HasSubstr("\"text\":\"« Canapé Oslo » chez moi, vu avec Lunavo : https://boutique.example\"")));
  bool jpeg = false;
  for (auto& entry : fs::directory_iterator(run.out / "storage/Pictures/Lunavo")) {
    std::string bytes = Read(entry.path());
    // FF D8 FF are the bytes a JPEG starts with, and the size limit rules out an almost empty
    // file.
    jpeg = bytes.size() > 1000 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
  }
  EXPECT_TRUE(jpeg);

  // Next: the second model loads (slowly) with its hint; a second press during the load does nothing.
  EXPECT_THAT(run.State("next loading"), HasSubstr("\"hint\":\"Chargement de « ce meuble »…\""));
  // Two of the 20 frames of the chair's route have passed, which makes 10 %.
  EXPECT_THAT(run.State("next loading"), HasSubstr("\"loading\":\"10 %\""));
  EXPECT_THAT(run.State("next loaded"), HasSubstr("\"pending\":\"ce meuble\""));
  // With the second model current, the next one wraps round to the first. Had the press during the
  // load counted, the label would read (2/2).
  EXPECT_THAT(run.State("next loaded"), HasSubstr("\"nextLabel\":\"Meuble suivant (1/2)\""));
  EXPECT_TRUE(fs::exists(run.out / "ar.png"));

  // A tap on the floor places the chair there; a drag moves it, a twist turns it (and the
  // pinch does not scale a piece of furniture).
  auto tapped = ReadState(run.State("tapped"));
  // Models are listed in the order of placing: the sofa at 0, the chair at 1.
  ASSERT_EQ(tapped.placed.size(), 2u) << run.State("tapped");
  auto chair = tapped.placed[1];
  auto dragged = ReadState(run.State("dragged")).placed.at(1);
  EXPECT_GT(dragged.position[0], chair.position[0] + 0.1f) << run.State("dragged");  // to the right: +x
  auto twisted = ReadState(run.State("twisted")).placed.at(1);
  // Adding 720 before the remainder keeps the result positive. From 180 to 135 the difference is
  // -45, then 675, then 315.
  float turned = std::fmod(twisted.yaw - dragged.yaw + 720.0f, 360.0f);
  EXPECT_NEAR(turned, 315.0f, 1.0f) << run.State("twisted");  // 45° counter-clockwise on screen
  // The twist also spreads the fingers by 1.5, which must have no effect.
  EXPECT_FLOAT_EQ(twisted.scale, 1.0f);

  auto back = run.State("back");
  EXPECT_THAT(back, HasSubstr("\"webview\":{\"visible\":true"));
  EXPECT_THAT(back, HasSubstr("\"inAr\":false,\"panel\":\"WaitingPanel\""));
  EXPECT_THAT(back, HasSubstr("\"placed\":[]"));
  EXPECT_EQ(run.IndexOf("lunavoArMoved"), -1);  // no piece moved, no event
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

TEST(ArMode, TheControlsTurnAndRemoveThePlacedModel) {
  // The strip drag runs from x 270 to 810, which is 540 pixels or half of the 1080-pixel width.
  std::string steps = "[" + std::string(R"({"frames": 2},)") +
                      Navigate(Link(R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Oslo"}]})")) + "," + R"(
      {"seconds": 2},
      {"snapshot": "aim"},
      {"click": "Poser ici"}, {"frames": 1},
      {"click": "+15°"}, {"frames": 1},
      {"snapshot": "plus15"},
      {"drag": {"from": [270, 405], "to": [810, 405], "frames": 12}}, {"frames": 1},
      {"snapshot": "strip"},
      {"click": "Retirer"}, {"frames": 1},
      {"snapshot": "removed"}
    ])";
  auto run = RunScenario("controls", Scenario(R"({"ar": "supported"})", steps));
  ASSERT_EQ(run.code, 0) << run.err;
  auto aim = run.State("aim");
  EXPECT_THAT(aim, HasSubstr("\"hint\":\"Visez le sol : « Oslo » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu.\""));
  // The two button groups exclude each other: placing while a model waits, piece controls once one
  // is placed and selected.
  EXPECT_THAT(aim, HasSubstr("\"PlaceGroup\":true"));
  EXPECT_THAT(aim, HasSubstr("\"PieceGroup\":false"));
  auto turned = run.State("plus15");
  EXPECT_THAT(turned, HasSubstr("\"PlaceGroup\":false"));
  EXPECT_THAT(turned, HasSubstr("\"PieceGroup\":true"));
  EXPECT_THAT(turned, HasSubstr("\"Button_Retirer\":true"));
  EXPECT_THAT(turned, HasSubstr("\"angle\":\"195°\""));
  // Half the screen's width along the strip is half a turn.
  EXPECT_THAT(run.State("strip"), HasSubstr("\"angle\":\"15°\""));
  auto removed = run.State("removed");
  EXPECT_THAT(removed, HasSubstr("\"placed\":[]"));
  // Removing the model must also drop the selection, or the piece controls would stay up with
  // nothing to act on.
  EXPECT_THAT(removed, HasSubstr("\"selected\":null"));
  EXPECT_THAT(removed, HasSubstr("\"PieceGroup\":false"));
}

}  // namespace
