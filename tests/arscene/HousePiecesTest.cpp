// Movable house pieces: attaching them to a house built in code, the plan-to-model mapping, the
// room limits, the moves JSON, and the touches of a camera 10 m above the house looking down.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arlink/ArHousePieceList.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "overlay/ArUi.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace Tervane::ArSceneTests {
namespace {

using namespace Tervane::Engine;
using AR::ArHousePiece;
using AR::HousePiece;
using AR::HousePieces;

// Stands for the value a too large JSON number turns into, for records built directly in code.
constexpr float Inf = std::numeric_limits<float>::infinity();

// The default room reaches 10 m each way from the plan's origin, so limits stay out of the way
// unless a test sets them. The default w and d match the default box that Piece builds.
ArHousePiece Record(std::string id, float x, float z, float rotation = 0, std::vector<float> room = {-10, -10, 10, 10},
                    float w = 1, float d = 0.5f) {
  ArHousePiece r;
  r.id = id;
  r.name = "Meuble " + id;
  r.x = x;
  r.z = z;
  r.rotation = rotation;
  r.room = std::move(room);
  r.w = w;
  r.d = d;
  return r;
}

// A finger keeps its id from frame to frame; that is how a gesture of several frames is told apart
// from a second finger.
Touch T(int id, glm::vec2 at, TouchPhase phase) {
  Touch t;
  t.fingerId = id;
  t.position = at;
  t.phase = phase;
  return t;
}

// The tolerance is 1 mm, wide enough for positions that went from the floor to screen pixels and
// back.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, const char* what = "") {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f) << "x " << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3f) << "y " << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3f) << "z " << what;
}

// A house root at the origin, a main camera 10 m above it looking straight down (screen right is
// world +x, screen up is world +z), and pieces as boxes standing on their origins.
class HouseRig : public ::testing::Test {
 protected:
  // The piece registry and the overlay's button list are static and outlive a World, so both are
  // emptied here as well as in the destructor; otherwise one test's pieces or controls could catch
  // the next one's touches.
  HouseRig() {
    world.SetScreen(ScreenInfo{});
    HousePieces::Clear();
    AR::ArUi::Buttons.clear();
    auto cameraObject = Object::Create("AR Camera");
    // Touches are turned into rays through the main camera, which is found by this tag rather than
    // passed in.
    cameraObject->SetTag(Camera::MainCameraTag);
    camera = cameraObject->AddComponent<Camera>();
    cameraObject->GetTransform().SetPosition({0, 10, 0});
    cameraObject->GetTransform().SetRotation(Euler(90, 0, 0));
    house = Object::Create("House");
  }
  // The body runs before the members are destroyed, so the registry is emptied while the world its
  // pieces belong to still exists.
  ~HouseRig() override {
    HousePieces::Clear();
    AR::ArUi::Buttons.clear();
  }

  // Builds a piece under the given parent, or under the house if there is none. The mesh has
  // corners but no triangles, which is enough for the bounds the collider is made from.
  Ref<Object> Piece(const std::string& name, glm::vec3 local, glm::vec3 size = {1, 0.8f, 0.5f},
                    Ref<Object> parent = nullptr) {
    auto o = Object::Create(name, parent ? parent : house);
    o->GetTransform().SetLocalPosition(local);
    glm::vec3 h = size * 0.5f;
    MeshData box;
    // The three bits of i choose the side on each axis: i = 5 is binary 101, so +x, the floor, +z.
    // Heights run from 0 to size.y, so the box stands on its origin instead of being centred on
    // it.
    for (int i = 0; i < 8; ++i)
      box.positions.push_back({(i & 1) ? h.x : -h.x, (i & 2) ? size.y : 0.0f, (i & 4) ? h.z : -h.z});
    o->AddComponent<MeshFilter>()->mesh = std::make_shared<Mesh>(box);
    return o;
  }

  // The screen point over a point of the house floor (y = 0).
  glm::vec2 Screen(float x, float z) const {
    // Tests can then name touches in metres on the floor, whatever the screen's size or the
    // camera's field of view.
    glm::vec3 s = camera->WorldToScreenPoint({x, 0, z});
    return {s.x, s.y};
  }

  // Runs one frame at a steady 60 per second. The time comes from the counter before it is raised,
  // so the fourth call runs at 3 / 60 = 0.05 s. Without arguments it is a frame with no finger
  // down.
  void Frame(std::vector<Touch> touches = {}) {
    FrameInput in;
    in.realTime = static_cast<double>(frames) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    in.touches = std::move(touches);
    ++frames;
    world.RunFrame(in);
  }
  // Two frames are the shortest whole gesture: the finger lands and lifts at the same point, with
  // no travel.
  void Tap(glm::vec2 at) {
    Frame({T(1, at, TouchPhase::Began)});
    Frame({T(1, at, TouchPhase::Ended)});
  }
  // The path is cut into four equal steps, so a 1 m drag moves 0.25 m a frame and the last Moved
  // frame already reaches the end. The Ended frame adds no distance.
  void Drag(glm::vec2 from, glm::vec2 to) {
    Frame({T(1, from, TouchPhase::Began)});
    for (int i = 1; i <= 4; ++i) Frame({T(1, from + (to - from) * (i / 4.0f), TouchPhase::Moved)});
    Frame({T(1, to, TouchPhase::Ended)});
  }

  // The highlight is a child of its piece, so it moves and turns with it.
  static Ref<Object> SelectionMark(const Ref<Object>& piece) { return piece->FindChild("Selection"); }

  // Declared first, so it is destroyed last, after the references below that point into it.
  World world;
  std::int64_t frames = 0;
  Ref<Camera> camera;
  Ref<Object> house;
};

// ---- attaching ----------------------------------------------------------------------------

TEST_F(HouseRig, AttachBindsTheListedPiecesFoundUnderTheHouseAndSkipsUnusableRecords) {
  auto sofa = Piece("piece:sofa", {-2, 0, 3});
  auto hidden = Object::Create("Upstairs", house);
  auto lamp = Piece("piece:lamp", {1, 0, 1}, {0.3f, 1.5f, 0.3f}, hidden);
  hidden->SetActive(false);  // inactive objects are searched too
  Piece("piece:table", {0, 0, 0});
  // Gives the root the name that the "house" record looks for, to show that the root is never
  // taken as one of its own pieces.
  house->SetName("piece:house");

  std::vector<ArHousePiece> layout = {
      Record("sofa", 2, 3),
      Record("", 0, 0),                          // no id
      Record("table", 0, 0, 0, {0, 0, 4}),       // a room of three numbers
      Record("ghost", 0, 0),                     // no such object
      Record("house", 0, 0),                     // the house root itself
      Record("lamp", -1, 1),
  };
  // Of six records only sofa and lamp are usable. The registry keeps the layout's order, which the
  // index checks below rely on.
  EXPECT_EQ(HousePieces::Attach(house, layout), 2);
  ASSERT_EQ(HousePieces::Count(), 2);
  EXPECT_EQ(HousePieces::Pieces[0]->Id(), "sofa");
  EXPECT_EQ(HousePieces::Pieces[0]->Name(), "Meuble sofa");
  EXPECT_EQ(HousePieces::Pieces[1]->Id(), "lamp");
  EXPECT_TRUE(HousePieces::Pieces[1] == lamp->GetComponent<HousePiece>());
  EXPECT_TRUE(house->GetComponent<HousePieces>());

  // The collider is what Under finds: the box of the meshes, at least 0.1 on each axis.
  auto box = lamp->GetComponent<BoxCollider>();
  ASSERT_TRUE(box);
  ExpectNear(box->center, {0, 0.75f, 0});
  ExpectNear(box->size, {0.3f, 1.5f, 0.3f});
  // The height 0 and the depth 0.05 are both raised to 0.1, while the width of 2 is kept. A box
  // without thickness would be hard to hit with a ray.
  auto flat = Piece("piece:rug", {3, 0, 3}, {2, 0, 0.05f});
  // Each Attach starts the registry afresh, so the count falls to 1 although the sofa keeps its
  // component.
  HousePieces::Attach(house, {Record("rug", -3, 3)});
  ExpectNear(flat->GetComponent<BoxCollider>()->size, {2, 0.1f, 0.1f}, "thin sides raised to 0.1");
  EXPECT_TRUE(sofa->GetComponent<HousePiece>()) << "an earlier Attach leaves its components";
  EXPECT_EQ(HousePieces::Count(), 1);

  // A layout that matches nothing attaches nothing and adds no component.
  auto other = Object::Create("Other house");
  // This house has a chair, but the layout names only a sofa, which stands in the first house: the
  // search stays under the root it is given.
  Piece("piece:chair", {0, 0, 0}, {1, 1, 1}, other);
  EXPECT_EQ(HousePieces::Attach(other, {Record("sofa", 0, 0)}), 0);
  EXPECT_FALSE(other->GetComponent<HousePieces>());
  EXPECT_EQ(HousePieces::Attach(other, {}), 0);
  // A null house is accepted and gives 0, like an empty layout.
  EXPECT_EQ(HousePieces::Attach(nullptr, {Record("chair", 0, 0)}), 0);
}

// With two equal names the object created later wins, and the record binds to one object only.
TEST_F(HouseRig, ALaterObjectWithTheSameNameIsTheOneAttached) {
  Piece("piece:lamp", {1, 0, 1});
  auto later = Piece("piece:lamp", {2, 0, 2});
  ASSERT_EQ(HousePieces::Attach(house, {Record("lamp", -2, 2)}), 1);
  EXPECT_TRUE(HousePieces::Pieces[0] == later->GetComponent<HousePiece>());
}

// A JSON number beyond the float range reads as an infinity; such a piece could only ever write
// Infinity or NaN into the page's moves, so it is not attached.
TEST_F(HouseRig, RecordsWithNumbersTooLargeForAFloatAreSkipped) {
  // Every id gets a real object, so a skipped record can only be due to its numbers and not to a
  // missing piece.
  for (const char* id : {"ok", "x", "z", "rot", "room", "w", "d"}) Piece(std::string("piece:") + id, {0, 0, 0});
  auto layout = AR::ArHousePieceList::FromQuery({{"pieces", R"({"items":[
      {"id":"ok","x":1,"z":1,"rotation":0,"room":[0,0,4,4],"w":1,"d":1},
      {"id":"x","x":1e39,"z":1,"room":[0,0,4,4],"w":1,"d":1},
      {"id":"z","x":1,"z":-1e40,"room":[0,0,4,4],"w":1,"d":1},
      {"id":"rot","x":1,"z":1,"rotation":1e300,"room":[0,0,4,4],"w":1,"d":1},
      {"id":"room","x":1,"z":1,"room":[0,0,4e38,4],"w":1,"d":1},
      {"id":"w","x":1,"z":1,"room":[0,0,4,4],"w":5e38,"d":1},
      {"id":"d","x":1,"z":1,"room":[0,0,4,4],"w":1,"d":-5e38}]})"}});
  // The reader keeps all seven records; turning down the unusable ones is left to Attach.
  ASSERT_EQ(layout.size(), 7u);
  ASSERT_TRUE(std::isinf(layout[1].x)) << "the reader's part of the fault";
  EXPECT_EQ(HousePieces::Attach(house, layout), 1);
  EXPECT_EQ(HousePieces::Pieces[0]->Id(), "ok");

  // JSON has no way to write NaN, so these records are built directly to reach that check.
  std::vector<ArHousePiece> direct = {Record("ok", 1, 1, 0, {0, 0, 4, std::nanf("")})};
  EXPECT_EQ(HousePieces::Attach(house, direct), 0) << "NaN in the room";
  direct[0] = Record("ok", 1, 1, -Inf);
  EXPECT_EQ(HousePieces::Attach(house, direct), 0) << "an infinite turn";
  direct[0] = Record("ok", 1, 1, 0, {0, 0, 4, 4, Inf, std::nanf("")});
  EXPECT_EQ(HousePieces::Attach(house, direct), 1) << "numbers past the four room bounds are not read";
}

TEST_F(HouseRig, HugeButFiniteNumbersThatNobodyTouchedAreNotAMove) {
  Piece("piece:far", {0, 0, 0});
  // The values are finite, but sums of them need not be: this room's width, 3e38 - (-3e38) = 6e38,
  // is past the float range. An untouched piece must still count as unmoved.
  std::vector<ArHousePiece> layout = {Record("far", 1e30f, -1e30f, 3e38f, {-3e38f, -3e38f, 3e38f, 3e38f}, 1e30f, 1e30f)};
  ASSERT_EQ(HousePieces::Attach(house, layout), 1);
  EXPECT_FALSE(HousePieces::Pieces[0]->Moved());
  EXPECT_EQ(HousePieces::MovedJson(), std::nullopt);
}

// ---- the plan-to-model mapping ------------------------------------------------------------

TEST_F(HouseRig, TheDrawnPositionTellsWhetherThePlanAxesAreMirrored) {
  // Signs come from comparing the drawn local position with the plan position, for each axis by
  // itself. In the first row, MoveTo(3, 3) takes local x from -2 to -3 and local z from 1 to 3. In
  // the last row the signs suggest the opposite on both axes, but 0.4 mm is too little to go by,
  // so the defaults hold.
  struct Case {
    const char* what;
    float localX, planX, localZ, planZ;
    float signX, signZ;  // how a plan move shows along local x and z
  } cases[] = {
      {"local x -2 for plan x 2: mirrored", -2, 2, 1, 1, -1, 1},
      {"local x 2 for plan x 2: not mirrored", 2, 2, 1, 1, 1, 1},
      {"plan x 0 cannot tell: mirrored by default", 0, 0, 1, 1, -1, 1},
      {"local z -3 for plan z 3: mirrored", 1, 1, -3, 3, 1, -1},
      {"local z 3 for plan z 3: not mirrored", 1, 1, 3, 3, 1, 1},
      {"plan z 0 cannot tell: not mirrored by default", 1, 1, 0, 0, 1, 1},
      {"within a millimetre of telling: default", 0.0004f, 0.0004f, 0.0004f, -0.0004f, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = Piece("piece:p", {c.localX, 0.2f, c.localZ});
    ASSERT_EQ(HousePieces::Attach(house, {Record("p", c.planX, c.planZ)}), 1);
    auto piece = HousePieces::Pieces[0];
    piece->MoveTo(c.planX + 1, c.planZ + 2);
    // The height of 0.2 must survive the move, since the plan has only x and z.
    ExpectNear(o->GetTransform().LocalPosition(), {c.localX + c.signX * 1, 0.2f, c.localZ + c.signZ * 2});
    // The next round reuses the name, so the old object goes first.
    Object::Destroy(o);
  }
}

// Mirroring one axis swaps the sense of rotation, so a plan turn of +30 shows as -30 about the
// model's up. With no axis mirrored the two agree.
TEST_F(HouseRig, TurnsAreAppliedAfterTheDrawnRotationAndMirroredWithOneAxis) {
  struct Case {
    const char* what;
    float localX, planX;
    float turnSeen;  // degrees about the model's up for a plan turn of +30
  } cases[] = {{"one axis mirrored", -2, 2, -30}, {"no axis mirrored", 2, 2, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = Piece("piece:p", {c.localX, 0, 1});
    // The model stands at 45 degrees while its record says 350: the record's rotation is not
    // applied to the model, only the change from it is. The plan value wraps, 350 + 30 = 380, read
    // as 20.
    glm::quat drawn = Euler(0, 45, 0);
    o->GetTransform().SetLocalRotation(drawn);
    ASSERT_EQ(HousePieces::Attach(house, {Record("p", c.planX, 1, 350)}), 1);
    auto piece = HousePieces::Pieces[0];
    EXPECT_FLOAT_EQ(piece->Rotation(), 350);
    piece->TurnBy(30);
    EXPECT_NEAR(piece->Rotation(), 20, 1e-4);
    glm::quat expected = AngleAxis(c.turnSeen, {0, 1, 0}) * drawn;
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
    EXPECT_NEAR(std::abs(glm::dot(o->GetTransform().LocalRotation(), expected)), 1.0f, 1e-5f);
    Object::Destroy(o);
  }
}

// ---- room limits --------------------------------------------------------------------------

TEST(HousePieceClamp, ClampAxisKeepsTheHalfSizeInsideOrCentresWhatDoesNotFit) {
  struct Case {
    float v, lo, hi, half, expected;
  } cases[] = {
      {10, 0, 4, 0.25f, 3.75f}, {-1, 0, 4, 0.25f, 0.25f}, {2, 0, 4, 0.25f, 2},
      {0.25f, 0, 4, 0.25f, 0.25f},  // on the limit
      {3, 0, 2, 1.5f, 1},           // 3 wide in 2: centred
      {0, 0, 2, 1, 1},              // exactly as wide as the room: centred
      {-7, -6, -2, 0.5f, -5.5f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(HousePiece::ClampAxis(c.v, c.lo, c.hi, c.half), c.expected)
        << c.v << " in " << c.lo << ".." << c.hi << " half " << c.half;
}

// The range includes 0 but not 360, and several full turns are taken off at once: 725 - 720 = 5
// and -725 + 1080 = 355.
TEST(HousePieceClamp, NormalizeGivesDegreesFrom0To360) {
  struct Case {
    float in, out;
  } cases[] = {{0, 0}, {90, 90}, {360, 0}, {-90, 270}, {725, 5}, {-725, 355}};
  for (const auto& c : cases) EXPECT_NEAR(HousePiece::Normalize(c.in), c.out, 1e-4) << c.in;
}

TEST_F(HouseRig, MovesStayInsideTheRoomForTheCurrentTurn) {
  // 0.5 m along plan x, 1 m along plan z, in a room from x 0 to 4 and z 0 to 10.
  Piece("piece:shelf", {-1, 0, 5});
  // The half size is 0.25 along x, so the limit is 4 - 0.25 = 3.75. After a quarter turn the 1 m
  // side lies along x and the limit drops to 4 - 0.5 = 3.5, so TurnBy has to clamp again, not just
  // MoveTo.
  ASSERT_EQ(HousePieces::Attach(house, {Record("shelf", 1, 5, 0, {0, 0, 4, 10}, 0.5f, 1)}), 1);
  auto shelf = HousePieces::Pieces[0];
  shelf->MoveTo(10, 5);
  EXPECT_FLOAT_EQ(shelf->PlanX(), 3.75f);
  shelf->TurnBy(90);  // now 1 m along x: pushed back in
  EXPECT_NEAR(shelf->PlanX(), 3.5f, 1e-5);
  EXPECT_NEAR(shelf->PlanZ(), 5, 1e-5);
  shelf->MoveTo(-3, 20);
  EXPECT_NEAR(shelf->PlanX(), 0.5f, 1e-5);
  EXPECT_NEAR(shelf->PlanZ(), 9.75f, 1e-5);
  // Along z the turned shelf is 0.5 m, so 100 is held at 10 - 0.25 = 9.75, while x = 2 is inside
  // and comes back as given.
  glm::vec2 kept = shelf->Clamp(2, 100);
  EXPECT_FLOAT_EQ(kept.x, 2);
  EXPECT_NEAR(kept.y, 9.75f, 1e-5);

  // 3 m wide in a room 2 m wide: always centred along x.
  Piece("piece:bed", {-1, 0, 1});
  ASSERT_EQ(HousePieces::Attach(house, {Record("bed", 1, 1, 0, {0, 0, 2, 5}, 3, 1)}), 1);
  auto bed = HousePieces::Pieces[0];
  // Each request for x ends at the middle of 0..2, even one far outside, while z = 2 fits in 0..5
  // and is kept.
  for (float x : {-5.0f, 0.0f, 1.7f, 9.0f}) {
    bed->MoveTo(x, 2);
    EXPECT_FLOAT_EQ(bed->PlanX(), 1) << x;
    EXPECT_FLOAT_EQ(bed->PlanZ(), 2) << x;
  }
}

TEST_F(HouseRig, MovedAllowsFiveMillimetresAndHalfADegree) {
  Piece("piece:sofa", {-2, 0, 3});
  // Starting at 359.8 puts small turns across the wrap: +0.4 reads as 0.2, and the difference has
  // to be taken the short way round, 0.4 and not 359.6.
  ASSERT_EQ(HousePieces::Attach(house, {Record("sofa", 2, 3, 359.8f)}), 1);
  auto sofa = HousePieces::Pieces[0];
  struct Case {
    const char* what;
    float x, z, turn;
    bool moved;
  } cases[] = {
      {"as drawn", 2, 3, 0, false},
      {"4 mm along x", 2.004f, 3, 0, false},
      {"6 mm along x", 2.006f, 3, 0, true},
      {"6 mm along z", 2, 2.994f, 0, true},
      {"0.4 degrees across 360", 2, 3, 0.4f, false},
      {"0.6 degrees across 360", 2, 3, 0.6f, true},
      {"-0.6 degrees", 2, 3, -0.6f, true},
      {"back to the drawn place", 2.001f, 3.002f, 0.2f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sofa->MoveTo(c.x, c.z);
    sofa->TurnBy(c.turn);
    EXPECT_EQ(sofa->Moved(), c.moved);
    // MoveTo sets an absolute place but TurnBy adds to the last turn, so the turn is undone before
    // the next case.
    sofa->TurnBy(-c.turn);
  }
  // A component that was never attached has nothing to compare with and must answer false.
  EXPECT_FALSE(Object::Create("loose")->AddComponent<HousePiece>()->Moved()) << "no record";
}

// ---- the moves JSON -------------------------------------------------------------------------

TEST(HousePiecesText, NumberIsZeroToThreeDecimalsWithoutMinusZero) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{1.25f, "1.25"}, {-0.5f, "-0.5"}, {90, "90"},       {359.9996f, "360"}, {0.1234f, "0.123"},
               {-0.0004f, "0"}, {-0.0f, "0"},    {-2.0005f, "-2.001"}, {1234567, "1234567"}};
  for (const auto& c : cases) EXPECT_EQ(HousePieces::Number(c.value), c.text) << c.value;
}

// Unwanted characters are dropped, not replaced, so a quote or backslash cannot end the JSON
// string. Different ids can therefore become equal: a b"c is written as abc.
TEST(HousePiecesText, SafeIdKeepsUnicodeLettersDigitsUnderscoreAndHyphen) {
  struct Case {
    const char* id;
    const char* safe;
  } cases[] = {
      {"sofa-1", "sofa-1"},
      {"a b\"c", "abc"},
      {"x\\y/z:{}", "xyz"},
      {"café_déjà", "café_déjà"},
      {"日本-٣", "日本-٣"},       // CJK letters, an Arabic-Indic digit
      {"a😀b\n\t", "ab"},        // outside the BMP and control characters
      {"</script>", "script"},
      {"\xff\xfe" "a", "a"},     // bytes that are not UTF-8
  };
  // The last row's literal is in two parts because a hex escape takes in all hex digits that
  // follow, so the letter a would otherwise become part of it.
  for (const auto& c : cases) EXPECT_EQ(HousePieces::SafeId(c.id), c.safe) << c.id;
}

TEST_F(HouseRig, MovedJsonListsTheMovedPiecesInLayoutOrder) {
  Piece("piece:sofa-1", {-2, 0, 3});
  Piece("piece:a b\"c", {-1, 0, 1});
  Piece("piece:lamp", {-1, 0, -1});
  auto gone = Piece("piece:chair", {-3, 0, -1});
  ASSERT_EQ(HousePieces::Attach(house, {Record("sofa-1", 2, 3), Record("a b\"c", 1, 1), Record("lamp", 1, -1),
                                        Record("chair", 3, -1)}),
            4);
  EXPECT_EQ(HousePieces::MovedJson(), std::nullopt) << "nothing moved: no event for the page";

  auto& p = HousePieces::Pieces;
  // The reference p is to the registry itself, whose indices follow the layout: 0 sofa, 1 the id
  // with a quote, 2 lamp, 3 chair.
  p[0]->MoveTo(1.25f, -0.5f);
  p[0]->TurnBy(90);
  EXPECT_EQ(HousePieces::MovedJson(), R"({"items":[{"id":"sofa-1","x":1.25,"z":-0.5,"rotation":90}]})");

  p[1]->MoveTo(1.0004f, -0.0004f);  // z rounds to zero: written 0, never -0
  // The turn stays just under 360 and is written as 360 by rounding. The piece counts as moved in
  // any case, as z went from 1 to about 0.
  p[1]->TurnBy(359.9996f);
  p[3]->MoveTo(5, 5);
  // The chair was moved first, so only its destruction can keep it out of the text; the lamp is
  // missing because it never moved.
  Object::Destroy(gone);  // destroyed pieces are left out
  EXPECT_EQ(HousePieces::MovedJson(),
            R"({"items":[{"id":"sofa-1","x":1.25,"z":-0.5,"rotation":90},{"id":"abc","x":1,"z":0,"rotation":360}]})");
}

// ---- selection and touches ------------------------------------------------------------------

class HouseTouches : public HouseRig {
 protected:
  // Both records have plan x opposite to local x, so the plan is mirrored along x in these tests.
  // The sofa's room is a tight 0..4 by 0..5, while the lamp keeps the wide default.
  HouseTouches() {
    sofaObject = Piece("piece:sofa", {-2, 0, 3});
    lampObject = Piece("piece:lamp", {1, 0, -2}, {0.4f, 1.2f, 0.4f});
    EXPECT_EQ(HousePieces::Attach(house, {Record("sofa", 2, 3, 0, {0, 0, 4, 5}), Record("lamp", -1, -2)}), 2);
    sofa = sofaObject->GetComponent<HousePiece>();
    lamp = lampObject->GetComponent<HousePiece>();
  }
  Ref<Object> sofaObject, lampObject;
  Ref<HousePiece> sofa, lamp;
  // Computed before this constructor's body runs, which works because the base class has already
  // made the camera that Screen needs.
  const glm::vec2 empty = Screen(2, 3);  // no piece there
};

TEST_F(HouseTouches, UnderFindsTheNearestActiveEnabledPiece) {
  EXPECT_TRUE(HousePieces::Under(Screen(-2, 3)) == sofa);
  EXPECT_TRUE(HousePieces::Under(Screen(1, -2)) == lamp);
  EXPECT_FALSE(HousePieces::Under(empty));

  // A second piece right under the lamp: the lamp is nearer to the camera.
  auto low = Piece("piece:stool", {1, 0, -2}, {0.6f, 0.3f, 0.6f});
  // The stool is built by hand and never goes through Attach, yet Under returns it: the search
  // works on colliders and their components, not on the registry.
  low->AddComponent<HousePiece>();
  auto lowBox = low->AddComponent<BoxCollider>();
  lowBox->center = {0, 0.15f, 0};
  lowBox->size = {0.6f, 0.3f, 0.6f};
  // Seen from 10 m up, the lamp's top is 8.8 m away and the stool's 9.7 m.
  EXPECT_TRUE(HousePieces::Under(Screen(1, -2)) == lamp);
  // A disabled piece must not block the ray either: the search goes on to the stool behind it.
  lamp->SetEnabled(false);
  EXPECT_TRUE(HousePieces::Under(Screen(1, -2)) == low->GetComponent<HousePiece>());
  low->SetActive(false);
  EXPECT_FALSE(HousePieces::Under(Screen(1, -2)));

  // The point is taken first, because Screen itself needs the camera destroyed on the next line.
  glm::vec2 onSofa = Screen(-2, 3);
  Object::Destroy(camera->GameObject().Self());
  EXPECT_FALSE(HousePieces::Under(onSofa)) << "no camera";
}

// The mark is the w by d footprint with 0.12 m added to each side length, 1 + 0.12 by 0.5 + 0.12.
// It lies 1 cm above the piece's origin, and the depth is in scale.y because the quad is turned
// flat.
TEST_F(HouseTouches, SelectionShowsAnOrangeMarkUnderTheFootprint) {
  HousePieces::Select(sofa);
  auto mark = SelectionMark(sofaObject);
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->ActiveSelf());
  EXPECT_FALSE(mark->GetComponent<BoxCollider>());
  ExpectNear(mark->GetTransform().LocalPosition(), {0, 0.01f, 0});
  ExpectNear(mark->GetTransform().LocalScale(), {1.12f, 0.62f, 1});
  ExpectNear(mark->GetTransform().LocalRotation() * glm::vec3(0, 0, -1), {0, 1, 0}, "faces up");
  auto renderer = mark->GetComponent<MeshRenderer>();
  EXPECT_EQ(renderer->sharedMaterial->GetShader()->Name(), Shader::SpriteDefault);
  EXPECT_EQ(renderer->sharedMaterial->color, (Color{0.85f, 0.45f, 0.12f, 0.45f}));
  EXPECT_FALSE(renderer->castShadows);
  EXPECT_FALSE(renderer->receiveShadows);

  // Selecting another piece hides the old mark instead of destroying it, so selecting the sofa
  // again shows the same object.
  HousePieces::Select(lamp);
  EXPECT_FALSE(mark->ActiveSelf());
  HousePieces::Select(sofa);
  EXPECT_TRUE(mark->ActiveSelf());
  EXPECT_TRUE(SelectionMark(sofaObject) == mark) << "made once";
  HousePieces::Deselect();
  EXPECT_FALSE(HousePieces::Selected);
  EXPECT_FALSE(mark->ActiveSelf());
}

TEST_F(HouseTouches, ATouchOnAPieceSelectsItAndDragsItWithTheFingerWithinItsRoom) {
  // Grabbed 0.2 m beside its centre; the finger moves 1 m towards world +x.
  Drag(Screen(-1.8f, 3.1f), Screen(-0.8f, 3.1f));
  EXPECT_TRUE(HousePieces::Selected == sofa);
  ExpectNear(sofaObject->GetTransform().LocalPosition(), {-1, 0, 3});
  EXPECT_NEAR(sofa->PlanX(), 1, 1e-3);  // plan x runs along the model's -x
  EXPECT_NEAR(sofa->PlanZ(), 3, 1e-3);
  EXPECT_TRUE(sofa->Moved());

  // Dragged far out of its room: stops 0.5 m inside the limit at plan x 0.
  Drag(Screen(-1, 3), Screen(3, 3));
  EXPECT_NEAR(sofa->PlanX(), 0.5f, 1e-3);
  ExpectNear(sofaObject->GetTransform().LocalPosition(), {-0.5f, 0, 3});

  // A touch on the other piece selects that one and drags it in the same gesture.
  Drag(Screen(1, -2), Screen(1, -1));
  EXPECT_TRUE(HousePieces::Selected == lamp);
  EXPECT_NEAR(lamp->PlanZ(), -1, 1e-3);
}

TEST_F(HouseTouches, ATapOnEmptySpaceDeselectsButASwipeOrATwistDoesNot) {
  Tap(Screen(-2, 3));
  ASSERT_TRUE(HousePieces::Selected == sofa);

  // Travel decides between tap and swipe: 20 pixels is too far for a tap, while the (8, 8) step
  // below, sqrt(128) = 11.3, still counts as one.
  Drag(empty, empty + glm::vec2(20, 0));
  EXPECT_TRUE(HousePieces::Selected == sofa) << "a 20 pixel swipe";

  Frame({T(1, empty, TouchPhase::Began)});
  Frame({T(1, empty + glm::vec2(8, 8), TouchPhase::Moved)});
  Frame({T(1, empty + glm::vec2(8, 8), TouchPhase::Ended)});
  EXPECT_FALSE(HousePieces::Selected) << "11.3 pixels of travel is still a tap";

  // The tap above cleared the selection, so the sofa is picked again before the twist.
  Tap(Screen(-2, 3));
  Frame({T(1, empty, TouchPhase::Began)});
  // Finger 1 never moves and lifts last, so on its own it would look like a tap. The second finger
  // has to rule out a tap for the whole gesture, even after it has lifted.
  Frame({T(1, empty, TouchPhase::Stationary), T(2, empty + glm::vec2(200, 0), TouchPhase::Began)});
  Frame({T(1, empty, TouchPhase::Stationary), T(2, empty + glm::vec2(190, 30), TouchPhase::Moved)});
  Frame({T(1, empty, TouchPhase::Stationary), T(2, empty + glm::vec2(190, 30), TouchPhase::Ended)});
  Frame({T(1, empty, TouchPhase::Ended)});
  EXPECT_TRUE(HousePieces::Selected == sofa) << "lifting the last finger after a twist";
}

TEST_F(HouseTouches, TwoFingersTurnTheSelectedPieceByTheirSignedAngle) {
  const glm::vec2 c{540, 1200};
  // Puts two fingers 300 pixels apart on opposite sides of c, so only their angle changes and the
  // midpoint stays still.
  auto fingers = [&](float degrees, TouchPhase phase) {
    glm::vec2 half = 150.0f * glm::vec2(std::cos(glm::radians(degrees)), std::sin(glm::radians(degrees)));
    Frame({T(1, c - half, phase), T(2, c + half, phase)});
  };
  fingers(0, TouchPhase::Began);
  fingers(10, TouchPhase::Moved);
  EXPECT_EQ(sofa->Rotation(), 0) << "nothing selected: left to the placed model";

  Tap(Screen(-2, 3));
  // The first two-finger frame has no earlier angle to compare with, so it may only store one;
  // turning from it would make the piece jump.
  fingers(0, TouchPhase::Began);
  EXPECT_EQ(sofa->Rotation(), 0) << "the first frame only records";
  fingers(10, TouchPhase::Moved);  // counter-clockwise on the screen
  EXPECT_NEAR(sofa->Rotation(), 10, 1e-3);
  // Each frame adds the change since the last one: from 10 to -5 is -15, so 10 becomes -5, read as
  // 355. With the mirrored plan the model turns the same way as the fingers on the screen.
  fingers(-5, TouchPhase::Moved);
  EXPECT_NEAR(sofa->Rotation(), 355, 1e-3);
  fingers(-5, TouchPhase::Ended);
  EXPECT_NEAR(sofa->Rotation(), 355, 1e-3);
}

TEST_F(HouseTouches, TouchesOverAnOverlayControlNeitherSelectNorDeselect) {
  auto canvas = Object::Create("Overlay");
  canvas->AddComponent<Canvas>();
  auto control = Object::Create("Toolbar", canvas);
  auto rect = control->AddComponent<UiRect>();
  glm::vec2 over = Screen(-2, 3);
  // Both anchors are at the corner, so the offsets are plain screen pixels: a square of 200 by 200
  // around the sofa's point.
  rect->Set({0, 0}, {0, 0}, over - glm::vec2(100, 100), over + glm::vec2(100, 100));
  AR::ArUi::Register(rect);

  Tap(over);
  EXPECT_FALSE(HousePieces::Selected) << "the sofa under the control is not selected";

  Tap(Screen(1, -2));
  ASSERT_TRUE(HousePieces::Selected == lamp);
  // The control is moved over the empty spot, where a tap would otherwise deselect the lamp.
  rect->Set({0, 0}, {0, 0}, empty - glm::vec2(50, 50), empty + glm::vec2(50, 50));
  Tap(empty);
  EXPECT_TRUE(HousePieces::Selected == lamp) << "a tap on the control over empty space";

  float before = lamp->Rotation();
  // Only finger 1 is on the control, and that is enough to block the turn. The fingers' angle goes
  // from 0 to about 18 degrees, so a twist that got through would show.
  Frame({T(1, empty, TouchPhase::Began), T(2, empty + glm::vec2(300, 0), TouchPhase::Began)});
  Frame({T(1, empty, TouchPhase::Moved), T(2, empty + glm::vec2(300, 100), TouchPhase::Moved)});
  EXPECT_EQ(lamp->Rotation(), before) << "a twist with a finger on the control";
}

TEST_F(HouseTouches, DestroyingTheHousePrunesItsPiecesAndSelection) {
  Tap(Screen(-2, 3));
  ASSERT_TRUE(HousePieces::Selected == sofa);
  // The registry is not told about the destruction; Count and Selected must drop dead pieces by
  // themselves. The frame at the end checks that the update copes with the house gone.
  Object::Destroy(house);
  EXPECT_EQ(HousePieces::Count(), 0);
  EXPECT_FALSE(HousePieces::Selected);
  Frame();
}

TEST_F(HouseTouches, ClearForgetsPiecesAndSelectionButLeavesHighlights) {
  Tap(Screen(-2, 3));
  HousePieces::Clear();
  EXPECT_EQ(HousePieces::Count(), 0);
  EXPECT_FALSE(HousePieces::Selected);
  // Clear drops the references without hiding the mark, unlike Deselect, so a caller that wants
  // the highlight gone has to deselect first.
  EXPECT_TRUE(SelectionMark(sofaObject)->ActiveSelf());
  // The lamp still has its component and collider, so only the empty registry can be why this tap
  // selects nothing.
  Tap(Screen(1, -2));
  EXPECT_FALSE(HousePieces::Selected) << "an empty registry ignores touches";
}

}  // namespace
}  // namespace Tervane::ArSceneTests
