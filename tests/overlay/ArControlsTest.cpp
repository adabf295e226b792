// The AR overlay controls: layout on both screen orientations, visibility and hint per mode, the
// hint handed on only when it changes, the angle label, the buttons (tapped through the tap
// router) and the turn strips.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arlink/ArHousePiece.h"
#include "arlink/ArRoom.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArControls.h"
#include "overlay/ArUi.h"
#include "overlay/SimpleTapClicker.h"
#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace Tervane::OverlayTests {
namespace {

using namespace Tervane::Engine;
using AR::ArControls;
using AR::ArMode;
using AR::ArRoom;
using AR::HousePiece;
using AR::HousePieces;
using AR::PlacedObjectController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using enum TouchPhase;

// Answers every AR raycast with the scripted hits; no planes, always tracking.
class ScriptedDevice final : public Ar::DeviceBackend {
 public:
  // Refilled by AimAt. Empty means no detected plane under the centre of the screen.
  std::vector<Ar::DeviceHit> hits;
  void StartSession(bool) override {}
  void StopSession() override {}
  Ar::SessionState State() override { return Ar::SessionState::SessionTracking; }
  Ar::Pose CameraPose() override { return {}; }
  Ar::TrackingState CameraTracking() override { return Ar::TrackingState::Tracking; }
  float FieldOfViewY() override { return 60; }
  std::optional<Ar::CameraFrame> LatestFrame() override { return std::nullopt; }
  std::vector<Ar::PlaneData> Planes() override { return {}; }
  // Ray and trackable type are ignored, so the scripted hits come back even for a camera turned to
  // the sky. AimAt therefore sets the hits and the camera pitch together, to keep the two
  // consistent.
  std::vector<Ar::DeviceHit> Raycast(const Ray&, Ar::TrackableType) override { return hits; }
};

// The smallest GLB the importer takes: a JSON chunk with one empty scene (no mesh, so the model
// gets the loader's fallback bounds).
std::vector<std::uint8_t> EmptySceneGlb() {
  // The text is 61 bytes long and is padded with spaces to 64, because GLB chunks must end on a
  // four-byte boundary and a JSON chunk may only be padded with spaces.
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})";
  while (json.size() % 4 != 0) json.push_back(' ');
  std::vector<std::uint8_t> out;
  // Appends a 32-bit value lowest byte first, as GLB demands, whatever the byte order of the host:
  // 84 becomes 54 00 00 00 in hex.
  auto word = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  word(0x46546C67);  // "glTF"
  word(2);
  // Length of the whole file: a 12-byte header, an 8-byte chunk header and the padded JSON, here
  // 12 + 8 + 64 = 84. The length written after it counts the JSON alone.
  word(static_cast<std::uint32_t>(12 + 8 + json.size()));
  word(static_cast<std::uint32_t>(json.size()));
  word(0x4E4F534A);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

// Serves that GLB for every address, complete at once, so a load finishes inside LoadAsync.
class InstantModels final : public Http::Client {
 public:
  // Each call builds its own request with the response already filled in, and the caller owns it.
  // Status 200 and equal received and expected byte counts make it look like a finished download.
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    auto request = std::make_unique<Finished>();
    request->response = Http::Response{url, 200, "", EmptySceneGlb()};
    return request;
  }
  // Nothing to advance, since requests are complete when they are handed out.
  void Poll() override {}

 private:
  struct Finished final : Http::Request {
    Http::Response response;
    bool Done() const override { return true; }
    const Http::Response& Result() const override { return response; }
    std::uint64_t BytesReceived() const override { return response.body.size(); }
    std::optional<std::uint64_t> BytesExpected() const override { return response.body.size(); }
  };
};

// Where the ring through the screen centre lands.
enum class Aim {
  Nowhere,    // the phone looks above the horizon: no ring
  Estimated,  // looking down, no detected plane: orange ring on the estimated floor
  Plane,      // a detected plane under the centre: white ring
};

Touch T(int id, glm::vec2 at, TouchPhase phase) {
  Touch t;
  t.fingerId = id;
  t.position = at;
  t.phase = phase;
  return t;
}

// The AR scene of a session (camera, origin with the placement component, loader), the tap
// router with its event system, and the overlay on its canvas, in the order the app makes them.
class ArControlsRig : public ::testing::Test {
 protected:
  // Runs after all members exist, so the device is already installed and the world is alive. The
  // HTTP client is set before the loader is created, and the camera must exist before AimAt, which
  // moves it, is called at the end.
  ArControlsRig() {
    Http::SetCurrentClient(&models);
    world.SetScreen(ScreenInfo{});
    Object::Create("EventSystem")->AddComponent<EventSystem>();
    Object::Create("TapRouter")->AddComponent<UI::SimpleTapClicker>();
    cameraObject = Object::Create("AR Camera");
    cameraObject->AddComponent<Camera>();
    cameraObject->SetTag(Camera::MainCameraTag);
    auto origin = Object::Create("XR Origin");
    origin->AddComponent<Ar::ArOrigin>()->camera = cameraObject->GetComponent<Camera>();
    origin->AddComponent<Ar::ArPlaneManager>();
    origin->AddComponent<Ar::ArRaycastManager>();
    placer = origin->AddComponent<AR::PlaneTapToPlace>();
    loader = Object::Create("Loader")->AddComponent<AR::GlbRuntimeLoader>();
    placer->Loader = loader;
    auto canvasObject = Object::Create("Overlay");
    canvas = canvasObject->AddComponent<Canvas>();
    controls = ArControls::Create(canvas);
    root = controls->GameObject().Self();
    AimAt(Aim::Plane);
  }
  // The HTTP client, the piece registry and the selection are global and outlive the fixture. They
  // are reset here, while the world is still alive, so that the next test does not start with
  // references into this one.
  ~ArControlsRig() override {
    HousePieces::Clear();
    PlacedObjectController::Selected = nullptr;
    Http::SetCurrentClient(nullptr);
  }

  void Begin(ArMode mode, std::vector<ArRoom> rooms = {}) {
    // The placer and the controls each hold the mode, so both get the same value here. Tests that
    // call PlacedModel before Begin in a house mode set the placer's mode themselves first,
    // because PlacedModel reads it.
    placer->Mode = mode;
    controls->Begin(
        mode, std::move(rooms), placer, loader, [this](const std::string& hint) { hints.push_back(hint); },
        [this] { return modelName; });
  }

  // The hit fits the camera pose: from 1.4 m up, looking 30° down, the centre ray meets the floor
  // 1.4 / tan 30° ≈ 2.4 m ahead, after 1.4 / sin 30° = 2.8 m.
  void AimAt(Aim aim) {
    device.hits.clear();
    if (aim == Aim::Plane)
      device.hits.push_back(Ar::DeviceHit{"floor", Ar::TrackableType::PlaneWithinPolygon,
                                          Ar::Pose{{0, 0, 2.4f}, glm::quat(1, 0, 0, 0)}, 2.8f});
    float pitch = aim == Aim::Nowhere ? 10.0f : -30.0f;  // negative looks down
    cameraObject->GetTransform().SetPosition({0, 1.4f, 0});
    // The sign is flipped because a positive turn about x lowers the view: pitch -30 gives
    // Euler(30, 0, 0), looking down.
    cameraObject->GetTransform().SetRotation(Euler(-pitch, 0, 0));
  }

  // Advances the world by one frame at a steady 60 per second. The touches hold for this frame
  // only, so a gesture has to be spelled out frame by frame.
  void Frame(std::vector<Touch> touches = {}) {
    FrameInput in;
    in.realTime = static_cast<double>(frames) / 60.0;
    in.deltaTime = 1.0 / 60.0;
    in.touches = std::move(touches);
    ++frames;
    world.RunFrame(in);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // A tap at the centre of the shown control with this label or name, through the tap router.
  void Tap(const std::string& label) {
    // The centre is looked up once, so both touches land on the same point even if the layout
    // changes in between. A failed assertion leaves only this helper, not the calling test.
    // Callers run one more Frame before they check visibility or text, which the controls refresh
    // per frame.
    auto control = Ui::FindShownControl(label);
    ASSERT_TRUE(control) << label << " is not shown";
    Frame({T(1, control->center, Began)});
    Frame({T(1, control->center, Ended)});
  }
  // One finger: began at `from`, moved in `steps` even steps, ended at `to`.
  void Slide(glm::vec2 from, glm::vec2 to, int steps = 6) {
    // Takes steps + 2 frames. From x = 200 to 740 in six steps, each move covers 90 px, and the
    // last one already reaches `to`, so the Ended touch adds no distance.
    Frame({T(3, from, Began)});
    for (int i = 1; i <= steps; ++i)
      Frame({T(3, from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)), Moved)});
    Frame({T(3, to, Ended)});
  }

  // A model loaded through the loader: inactive and pending.
  Ref<Object> PendingModel(const std::string& name = "Canape") {
    // InstantModels answers at once, so the load is expected to be done when LoadAsync returns,
    // without running a frame.
    auto load = loader->LoadAsync("https://shop.test/" + name + ".glb", name);
    EXPECT_TRUE(load.Done() && !load.Failed());
    EXPECT_TRUE(loader->Pending) << name;
    return loader->Pending;
  }
  // A model placed on the floor 2 m ahead, facing +z, and selected.
  Ref<PlacedObjectController> PlacedModel(const char* name = "Canape", bool locked = false) {
    // Builds the object by hand instead of going through the loader and a tap, then registers it
    // with MarkPlaced so the loader counts it as placed. The selection is global, so a later call
    // replaces the earlier one.
    auto model = Model(name);
    model->GetTransform().SetPosition({0, 0, 2});
    auto controller = model->AddComponent<PlacedObjectController>();
    controller->Placer = placer;
    // Read from the placer at this moment: in HouseMini the placer's mode must be set before this
    // helper is called, or the size buttons would have a model that does not allow scaling.
    controller->AllowScale = placer->Mode == ArMode::HouseMini;
    controller->Locked = locked;
    loader->MarkPlaced(model);
    PlacedObjectController::Selected = controller;
    return controller;
  }
  // A movable piece "piece:bed" inside `house`, attached through the registry.
  Ref<HousePiece> AttachPiece(const Ref<Object>& house, std::string name, float rotation = 0) {
    // The object's name is "piece:" followed by the record's id. The record's (1, 1) goes with
    // local (-1, 0, 1): x changes sign between the plan and the scene.
    auto object = Object::Create("piece:bed", house);
    object->GetTransform().SetLocalPosition({-1, 0, 1});
    AR::ArHousePiece record;
    record.id = "bed";
    record.name = std::move(name);
    record.x = 1;
    record.z = 1;
    record.rotation = rotation;
    record.room = {-5, -5, 5, 5};
    record.w = 1;
    record.d = 1;
    // Exactly one piece must be matched; otherwise the component fetched below would not be there
    // and the tests would go on with a null reference.
    EXPECT_EQ(HousePieces::Attach(house, {record}), 1);
    return object->GetComponent<HousePiece>();
  }

  // An object under the overlay root by path ("PieceGroup/Row/Button_OK"), shown or not.
  Ref<Object> Node(const std::string& path) const {
    // An empty path yields no parts and returns the root itself, which ChildNames("") relies on.
    // The walk stops at the first missing part and returns null.
    Ref<Object> at = root;
    std::stringstream parts(path);
    std::string part;
    while (at && std::getline(parts, part, '/')) at = at->FindChild(part);
    return at;
  }
  // Looks at the object's own flag, not at its parents. A button can therefore count as active
  // while the group around it is hidden.
  bool Active(const std::string& path) const {
    auto node = Node(path);
    EXPECT_TRUE(node) << path;
    return node && node->ActiveSelf();
  }
  // A missing object gives an empty rectangle after the failed expectation, so a table loop
  // carries on with the next path.
  Rect ScreenRectOf(const std::string& path) const {
    auto node = Node(path);
    EXPECT_TRUE(node) << path;
    return node ? node->GetComponent<UiRect>()->ScreenRect() : Rect{};
  }
  std::string AngleText() const { return Node("PieceGroup/Row/Angle/Text")->GetComponent<Label>()->text; }
  // Names come in sibling order, which is also the drawing order, so comparing the list checks
  // what lies on top of what.
  std::vector<std::string> ChildNames(const std::string& path) const {
    std::vector<std::string> names;
    for (auto& child : Node(path)->Children()) names.push_back(child->Name());
    return names;
  }

  // Declaration order matters here: members are destroyed in reverse, so the world goes first,
  // then the scope that installed the device, and the device and models it may use go last.
  InstantModels models;
  ScriptedDevice device;
  Ar::DeviceScope installed{device};
  World world;
  std::int64_t frames = 0;
  Ref<Object> cameraObject;
  Ref<AR::PlaneTapToPlace> placer;
  Ref<AR::GlbRuntimeLoader> loader;
  Ref<Canvas> canvas;
  Ref<ArControls> controls;
  Ref<Object> root;
  // Each hint the controls hand on, oldest first. A repeat without a change would show up as an
  // extra entry.
  std::vector<std::string> hints;
  // Read through a callback when the controls ask for it, not copied at Begin. Without a value the
  // hint falls back to « le meuble ».
  std::optional<std::string> modelName = "Canapé";

 private:
  // A 1 m cube whose centre sits 0.5 m up, so its underside rests at the object's origin, on the
  // floor.
  static Ref<Object> Model(const char* name) {
    auto model = Object::Create(name);
    auto box = model->AddComponent<BoxCollider>();
    box->center = {0, 0.5f, 0};
    box->size = {1, 1, 1};
    return model;
  }
};

// The tolerance of a thousandth of a pixel absorbs float rounding in the anchor products. The
// trace names the control and orientation, since the comparisons sit inside loops.
void ExpectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual.x, expected.x, 1e-3);
  EXPECT_NEAR(actual.y, expected.y, 1e-3);
  EXPECT_NEAR(actual.width, expected.width, 1e-3);
  EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

// ---- layout -----------------------------------------------------------------------------------

struct Placement {
  const char* path;
  Rect portrait;   // 1080 × 2400: the groups span 43.2 .. 1036.8 (993.6 wide)
  Rect landscape;  // 2400 × 1080: 96 .. 2304 (2208 wide); one unit is one pixel on both
};

// Worked out by hand from the anchors and offsets: x = group left + anchor × group width.
const Placement FixedControls[] = {
    {"PlaceGroup", {216, 350, 648, 120}, {480, 350, 1440, 120}},
    {"PlaceGroup/Button_Poser ici", {216, 350, 648, 120}, {480, 350, 1440, 120}},
    {"PieceGroup", {43.2f, 345, 993.6f, 255}, {96, 345, 2208, 255}},
    {"PieceGroup/Row", {43.2f, 500, 993.6f, 100}, {96, 500, 2208, 100}},
    {"PieceGroup/Row/Button_-15°", {43.2f, 500, 198.72f, 100}, {96, 500, 441.6f, 100}},
    {"PieceGroup/Row/Angle", {261.792f, 500, 317.952f, 100}, {581.76f, 500, 706.56f, 100}},
    {"PieceGroup/Row/Angle/Text", {269.792f, 500, 301.952f, 100}, {589.76f, 500, 690.56f, 100}},
    {"PieceGroup/Row/Button_+15°", {599.616f, 500, 198.72f, 100}, {1332.48f, 500, 441.6f, 100}},
    {"PieceGroup/Row/Button_Retirer", {818.208f, 500, 218.592f, 100}, {1818.24f, 500, 485.76f, 100}},
    {"PieceGroup/Row/Button_OK", {818.208f, 500, 218.592f, 100}, {1818.24f, 500, 485.76f, 100}},
    {"PieceGroup/Row/Button_Plus petit", {599.616f, 500, 208.656f, 100}, {1332.48f, 500, 463.68f, 100}},
    {"PieceGroup/Row/Button_Plus grand", {828.144f, 500, 208.656f, 100}, {1840.32f, 500, 463.68f, 100}},
    {"PieceGroup/RotateStrip", {43.2f, 345, 993.6f, 120}, {96, 345, 2208, 120}},
    {"PieceGroup/RotateStrip/Text", {55.2f, 345, 969.6f, 120}, {108, 345, 2184, 120}},
};

using ArControlsLayoutTest = ArControlsRig;

TEST_F(ArControlsLayoutTest, FixedControlsSitAboveTheBottomEdgeInBothOrientations) {
  Begin(ArMode::Pieces);
  EXPECT_EQ(root->Name(), "ArControls");
  EXPECT_EQ(root->Parent().Get(), &canvas->GameObject());
  EXPECT_THAT(ChildNames(""), ElementsAre("PlaceGroup", "PieceGroup", "RoomsGroup"));
  // Drawing order: "Plus petit" comes after "+15°", so it lies over it and takes the tap.
  EXPECT_THAT(ChildNames("PieceGroup/Row"),
              ElementsAre("Button_-15°", "Angle", "Button_+15°", "Button_Retirer", "Button_OK", "Button_Plus petit",
                          "Button_Plus grand"));

  // For example "+15°" starts at 0.56 of the group width: 43.2 + 0.56 × 993.6 = 599.616 in
  // portrait and 96 + 0.56 × 2208 = 1332.48 in landscape. The heights above the bottom edge are
  // the same in both.
  for (const auto& p : FixedControls) ExpectRect(ScreenRectOf(p.path), p.portrait, std::string(p.path) + " portrait");
  ScreenInfo landscape;
  landscape.width = 2400;
  landscape.height = 1080;
  landscape.safeArea = {0, 0, 2400, 1080};
  // No frame runs between the screen change and the reads below, so the rectangles must follow the
  // new size at once.
  world.SetScreen(landscape);
  for (const auto& p : FixedControls)
    ExpectRect(ScreenRectOf(p.path), p.landscape, std::string(p.path) + " landscape");
}

// A selected model and one frame are needed to bring up the piece group, because hidden controls
// do not count as overlay.
TEST_F(ArControlsLayoutTest, ControlsAreOverlayButGapsBetweenThemReachTheScene) {
  Begin(ArMode::Pieces);
  PlacedModel();
  Frame();
  ASSERT_TRUE(Active("PieceGroup"));
  EXPECT_TRUE(AR::ArUi::IsOverUi({100, 550}));   // "-15°"
  EXPECT_TRUE(AR::ArUi::IsOverUi({400, 550}));   // the angle panel
  EXPECT_TRUE(AR::ArUi::IsOverUi({540, 400}));   // the strip
  // "-15°" ends at x = 241.92 and the angle panel starts at 261.792, so 250 falls between them.
  EXPECT_FALSE(AR::ArUi::IsOverUi({250, 550}));  // between "-15°" and the angle panel
  // The strip ends at y = 465 and the row starts at 500, so 480 falls between them.
  EXPECT_FALSE(AR::ArUi::IsOverUi({540, 480}));  // between the strip and the row
}

// The height is 192 plus 96 for each started row of two, with at most eight buttons: five rooms
// need three rows, 192 + 3 × 96 = 480, and ten rooms are cut to eight in four rows, 576.
struct RoomsCase {
  int rooms;
  float height;  // of "RoomsGroup"
  int buttons;
};

// The same controls go through Begin again for each case, so the exact child list also proves that
// the buttons of the previous case are gone at once, without a frame in between.
TEST_F(ArControlsLayoutTest, RoomsGroupGrowsByRowsOfTwoUpToEightButtons) {
  const RoomsCase cases[] = {{0, 192, 0}, {1, 288, 1}, {3, 384, 3}, {4, 384, 4},
                             {5, 480, 5}, {6, 480, 6}, {10, 576, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rooms);
    std::vector<ArRoom> rooms;
    for (int i = 0; i < c.rooms; ++i) rooms.push_back(ArRoom{"R" + std::to_string(i + 1), 0, 0});
    Begin(ArMode::HouseReal, rooms);
    ExpectRect(ScreenRectOf("RoomsGroup"), {43.2f, 345, 993.6f, c.height}, "RoomsGroup");
    std::vector<std::string> expected = {"Text"};
    for (int i = 0; i < c.buttons; ++i) expected.push_back("Button_R" + std::to_string(i + 1));
    expected.push_back("RotateStrip");
    EXPECT_EQ(ChildNames("RoomsGroup"), expected);
  }
}

TEST_F(ArControlsLayoutTest, RoomButtonsFillTwoColumnsBelowTheTitle) {
  // The last room has no name and gets a label from its position counted from one, "Pièce 5". Its
  // button is also named after that label.
  Begin(ArMode::HouseReal, {{"Salon", 1, 2}, {"Cuisine", 3, 4}, {"Chambre", 0, 0}, {"Bureau", 0, 0}, {"", 5, 6}});
  // Five rooms: three rows, the group 480 tall from 345 (top at 825).
  const std::pair<const char*, Rect> expected[] = {
      {"RoomsGroup/Text", {51.2f, 773, 985.6f, 52}},
      {"RoomsGroup/Button_Salon", {43.2f, 681, 486.864f, 88}},
      {"RoomsGroup/Button_Cuisine", {549.936f, 681, 486.864f, 88}},
      {"RoomsGroup/Button_Chambre", {43.2f, 585, 486.864f, 88}},
      {"RoomsGroup/Button_Bureau", {549.936f, 585, 486.864f, 88}},
      {"RoomsGroup/Button_Pièce 5", {43.2f, 489, 486.864f, 88}},
      {"RoomsGroup/RotateStrip", {43.2f, 345, 993.6f, 120}},
  };
  // From the top at 825, the 52-unit title reaches down to 773, and the first row spans 681 to
  // 769. Rows are 96 apart, an 88-unit button and a gap of 8, so the third starts at 681 - 2 × 96
  // = 489, clear of the strip, which ends at 465.
  for (const auto& [path, rect] : expected) ExpectRect(ScreenRectOf(path), rect, path);
  EXPECT_EQ(Node("RoomsGroup/Button_Pièce 5/Text")->GetComponent<Label>()->text, "Pièce 5");
  EXPECT_EQ(Node("RoomsGroup/RotateStrip/Text")->GetComponent<Label>()->text,
            "<   Glissez ici pour tourner la maison   >");
  auto shadow = Node("RoomsGroup/Text")->GetComponent<DropShadow>();
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->color, (Color{0, 0, 0, 0.8f}));
  // The button spans y 489 to 577, while the turn row starts at 500. At 495 only the room button
  // can answer, which is what makes the opposite check after the next Begin meaningful.
  EXPECT_TRUE(AR::ArUi::IsOverUi({200, 495}));   // the fifth room's button, below the turn row
  EXPECT_FALSE(AR::ArUi::IsOverUi({200, 790}));  // the title is not an overlay control

  // The next session without the real-size house has no room buttons at all.
  Begin(ArMode::Pieces);
  // Holds straight after Begin: the title, the room buttons and the strip all go, and their old
  // places stop blocking touches meant for the scene.
  EXPECT_THAT(ChildNames("RoomsGroup"), IsEmpty());
  EXPECT_FALSE(AR::ArUi::IsOverUi({200, 495}));
}

// ---- visibility and hints -----------------------------------------------------------------------

enum class Pieces { None, Attached, Selected };

// One row of the table: the state to set up first, then what the controls must show for it.
struct ModeCase {
  // Becomes the test name, so it must be unique and made of letters and digits.
  const char* name;
  ArMode mode;
  bool pending;
  Aim aim;
  bool placed;  // a placed model, selected (the house, in the house modes)
  Pieces pieces;
  // May be empty; the hint then says « Le meuble » instead of quoting a name.
  const char* pieceName;
  std::optional<std::string> modelName;
  // Expected:
  bool placeGroup, pieceGroup, roomsGroup, houseStrip, remove, done, sizes;
  // The one hint expected over several frames in an unchanged state.
  const char* hint;
};

// Makes GoogleTest print the case name in its messages instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

constexpr const char* PlaneHintCanape =
    "Visez le sol : « Canapé » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu.";

// A pending model takes precedence over a selected one, and a selected piece over the house around
// it. The flags of the remove, done and size buttons are their own, so they can be true in a row
// whose piece group is hidden. In HouseReal a selected piece hides the rooms group, yet the house
// strip inside it stays active.
const ModeCase ModeCases[] = {
    {"PiecesNoRing", ArMode::Pieces, true, Aim::Nowhere, false, Pieces::None, "", "Canapé",  //
     false, false, false, false, true, false, false,
     "Visez le sol devant vous en bougeant doucement le téléphone."},
    {"PiecesEstimatedRing", ArMode::Pieces, true, Aim::Estimated, false, Pieces::None, "", "Canapé",  //
     true, false, false, false, true, false, false,
     "Sol pas encore trouvé (rond orange) : bougez doucement le téléphone, ou touchez « Poser ici » quand même."},
    {"PiecesRingOnPlane", ArMode::Pieces, true, Aim::Plane, false, Pieces::None, "", "Canapé",  //
     true, false, false, false, true, false, false, PlaneHintCanape},
    {"PiecesRingOnPlaneNoName", ArMode::Pieces, true, Aim::Plane, false, Pieces::None, "", std::nullopt,  //
     true, false, false, false, true, false, false,
     "Visez le sol : « le meuble » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu."},
    {"PiecesNextModelWhileOneIsSelected", ArMode::Pieces, true, Aim::Plane, true, Pieces::None, "", "Canapé",  //
     true, false, false, false, true, false, false, PlaneHintCanape},
    {"PiecesSelected", ArMode::Pieces, false, Aim::Plane, true, Pieces::None, "", "Canapé",  //
     false, true, false, false, true, false, false,
     "Glissez pour déplacer, deux doigts ou la bande pour tourner au degré près."},
    {"PiecesNothingSelected", ArMode::Pieces, false, Aim::Plane, false, Pieces::None, "", "Canapé",  //
     false, false, false, false, true, false, false, "Touchez un meuble pour le déplacer ou le tourner."},
    {"MiniAimingAtATable", ArMode::HouseMini, true, Aim::Plane, false, Pieces::None, "", "Maison",  //
     true, false, false, false, false, false, true,
     "Visez une table ou le sol : « Maison » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu."},
    {"MiniSelectedWithoutPieces", ArMode::HouseMini, false, Aim::Plane, true, Pieces::None, "", "Maison",  //
     false, true, false, false, false, false, true,
     "Glissez pour déplacer la maquette, deux doigts pour la tourner et l'agrandir."},
    {"MiniSelectedWithPieces", ArMode::HouseMini, false, Aim::Plane, true, Pieces::Attached, "Lit", "Maison",  //
     false, true, false, false, false, false, true,
     "Touchez un meuble pour le déplacer. Glissez ailleurs pour déplacer la maquette, deux doigts pour la tourner "
     "et l'agrandir."},
    {"MiniPieceSelected", ArMode::HouseMini, false, Aim::Plane, true, Pieces::Selected, "Lit", "Maison",  //
     false, true, false, false, false, true, false,
     "« Lit » : glissez-le du doigt, deux doigts ou la bande pour le tourner. « OK » quand c'est fini : "
     "enregistré au retour sur le site."},
    {"RealBeforeTheHouseIsPut", ArMode::HouseReal, true, Aim::Plane, false, Pieces::None, "", "Maison",  //
     false, false, true, false, true, false, false,
     "Dans un grand espace dégagé, choisissez une pièce : la maison apparaît autour de vous, à taille réelle."},
    {"RealAroundTheUser", ArMode::HouseReal, false, Aim::Plane, true, Pieces::None, "", "Maison",  //
     false, false, true, true, true, false, false,
     "Marchez pour visiter. La bande tourne la maison autour de vous ; une pièce vous y replace."},
    {"RealWithPieces", ArMode::HouseReal, false, Aim::Plane, true, Pieces::Attached, "Lit", "Maison",  //
     false, false, true, true, true, false, false,
     "Marchez pour visiter. Touchez un meuble pour le déplacer ; la bande tourne la maison autour de vous."},
    {"RealUnnamedPieceSelected", ArMode::HouseReal, false, Aim::Plane, true, Pieces::Selected, "", "Maison",  //
     false, true, false, true, false, true, false,
     "Le meuble : glissez-le du doigt, deux doigts ou la bande pour le tourner. « OK » quand c'est fini : "
     "enregistré au retour sur le site."},
};

class ArControlsModeTest : public ArControlsRig, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ArControlsModeTest, ShowsTheGroupsOfTheModeAndHandsOnItsHintOnce) {
  const ModeCase& c = GetParam();
  modelName = c.modelName;
  // Set before the scene is built, because PlacedModel decides from the placer's mode whether the
  // model may be scaled. Begin sets it again with the same value.
  placer->Mode = c.mode;
  AimAt(c.aim);
  if (c.placed) {
    // Only the real-size house is locked.
    auto house = PlacedModel("Maison", c.mode == ArMode::HouseReal);
    if (c.pieces != Pieces::None) {
      auto piece = AttachPiece(house->GameObject().Self(), c.pieceName);
      if (c.pieces == Pieces::Selected) HousePieces::Select(piece);
    }
  }
  // Comes after the placed model, so a case can have both: one model selected while the next waits
  // to be placed.
  if (c.pending) PendingModel();
  Begin(c.mode, {{"Salon", 0, 0}});
  // Several frames in the same state: a hint sent per frame instead of per change would give three
  // entries rather than one.
  Frames(3);

  EXPECT_EQ(Active("PlaceGroup"), c.placeGroup);
  EXPECT_EQ(Active("PieceGroup"), c.pieceGroup);
  EXPECT_EQ(Active("RoomsGroup"), c.roomsGroup);
  // Begin gets a room in each case, but the house strip is only built for HouseReal. In the other
  // modes it must not exist at all, rather than just be hidden.
  if (c.mode == ArMode::HouseReal)
    EXPECT_EQ(Active("RoomsGroup/RotateStrip"), c.houseStrip);
  else
    EXPECT_FALSE(Node("RoomsGroup/RotateStrip"));
  EXPECT_EQ(Active("PieceGroup/Row/Button_Retirer"), c.remove);
  EXPECT_EQ(Active("PieceGroup/Row/Button_OK"), c.done);
  EXPECT_EQ(Active("PieceGroup/Row/Button_Plus petit"), c.sizes);
  EXPECT_EQ(Active("PieceGroup/Row/Button_Plus grand"), c.sizes);
  for (const char* always : {"PieceGroup/Row/Button_-15°", "PieceGroup/Row/Angle", "PieceGroup/Row/Button_+15°",
                             "PieceGroup/RotateStrip"})
    EXPECT_TRUE(Active(always)) << always;
  EXPECT_THAT(hints, ElementsAre(c.hint));
}

// The generator names each test after its case, so a failure points at the row of the table
// instead of an index.
INSTANTIATE_TEST_SUITE_P(ArControls, ArControlsModeTest, ::testing::ValuesIn(ModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hints over a session, buttons ------------------------------------------------------------

using ArControlsSessionTest = ArControlsRig;

TEST_F(ArControlsSessionTest, PlaceThenRemoveHandsEachNewHintOnceAndBeginStartsAfresh) {
  Begin(ArMode::Pieces);
  // Loaded after Begin, so the controls have to notice the pending model while frames run, not
  // only when the session starts.
  auto model = PendingModel();
  Frames(3);
  EXPECT_TRUE(Active("PlaceGroup"));

  Tap("Poser ici");
  Frames(2);
  EXPECT_FALSE(loader->Pending);
  ASSERT_TRUE(PlacedObjectController::Selected);
  // Placing reuses the loaded object: the selected controller must sit on the very model that was
  // pending, not on a copy.
  EXPECT_EQ(&PlacedObjectController::Selected->GameObject(), model.Get());
  EXPECT_FALSE(Active("PlaceGroup"));
  EXPECT_TRUE(Active("PieceGroup"));

  Tap("Retirer");
  // The reference turns false as soon as its object is destroyed, so this can be checked straight
  // after the tap. The group's visibility is only checked after a further frame.
  EXPECT_FALSE(model);
  EXPECT_FALSE(PlacedObjectController::Selected);
  EXPECT_THAT(loader->Placed, IsEmpty());
  Frame();
  EXPECT_FALSE(Active("PieceGroup"));

  const std::string removed = "Touchez un meuble pour le déplacer ou le tourner.";
  EXPECT_THAT(hints, ElementsAre(PlaneHintCanape,
                                 "Glissez pour déplacer, deux doigts ou la bande pour tourner au degré près.", removed));

  // Hidden: the frame logic stops and nothing reaches the hint line.
  controls->End();
  EXPECT_FALSE(root->ActiveSelf());
  // Would bring back the placing hint if the controls were still running, so the unchanged count
  // shows that End stopped them.
  PendingModel();
  Frames(2);
  EXPECT_EQ(hints.size(), 3u);

  // The next session passes its first hint on even when it repeats the last one.
  loader->Remove(loader->Pending);
  Begin(ArMode::Pieces);
  Frames(2);
  EXPECT_THAT(hints, ElementsAre(PlaneHintCanape,
                                 "Glissez pour déplacer, deux doigts ou la bande pour tourner au degré près.", removed,
                                 removed));
}

// The model and the piece inside it hold separate angles, 345 and 30 here, so the label shows
// which of the two the buttons act on.
TEST_F(ArControlsSessionTest, TurnButtonsTurnThePieceBeforeTheModelAndTheLabelFollows) {
  auto model = PlacedModel();
  Begin(ArMode::Pieces);
  Frame();
  EXPECT_EQ(AngleText(), "0°");

  Tap("+15°");
  Frame();
  EXPECT_NEAR(model->Yaw(), 15, 1e-3);
  EXPECT_EQ(AngleText(), "15°");
  Tap("-15°");
  Tap("-15°");
  Frame();
  // 15 - 30 gives -15, which is reported as 345: angles wrap into a single positive turn.
  EXPECT_NEAR(model->Yaw(), 345, 1e-3);
  EXPECT_EQ(AngleText(), "345°");

  auto piece = AttachPiece(model->GameObject().Self(), "Lit", 30);
  HousePieces::Select(piece);
  Frame();
  EXPECT_EQ(AngleText(), "30°");
  EXPECT_TRUE(Active("PieceGroup/Row/Button_OK"));
  EXPECT_FALSE(Active("PieceGroup/Row/Button_Retirer"));
  Tap("+15°");
  Frame();
  EXPECT_FLOAT_EQ(piece->Rotation(), 45);
  EXPECT_NEAR(model->Yaw(), 345, 1e-3);
  EXPECT_EQ(AngleText(), "45°");

  // Clears the piece selection only. The model stays selected, so the label goes back to its 345°
  // and "Retirer" returns in place of "OK".
  Tap("OK");
  Frame();
  EXPECT_FALSE(HousePieces::Selected);
  EXPECT_FALSE(Active("PieceGroup/Row/Button_OK"));
  EXPECT_TRUE(Active("PieceGroup/Row/Button_Retirer"));
  EXPECT_EQ(AngleText(), "345°");
}

TEST_F(ArControlsSessionTest, SizeButtonsScaleTheSmallHouseAndCoverItsPlusFifteen) {
  // Must come before PlacedModel, which allows scaling only if the placer is already in HouseMini.
  placer->Mode = ArMode::HouseMini;
  auto house = PlacedModel("Maison");
  Begin(ArMode::HouseMini);
  Frame();
  Tap("Plus grand");
  Tap("Plus grand");
  Tap("Plus grand");
  EXPECT_FLOAT_EQ(house->GetTransform().LocalScale().x, 1.953125f);  // 1.25³
  Tap("Plus petit");
  // One step down undoes one step up: 1.953125 / 1.25 = 1.5625. Powers of 1.25 this small are
  // exact in single precision.
  EXPECT_FLOAT_EQ(house->GetTransform().LocalScale().x, 1.5625f);
  // "Plus petit" was made after "+15°" and lies over it: a tap there shrinks, never turns.
  Tap("Button_+15°");
  // The centre of "+15°" is x ≈ 699, inside "Plus petit", which spans 599.616 to 808.272. The tap
  // therefore takes another step down, 1.5625 / 1.25 = 1.25, and the yaw stays at 0.
  EXPECT_FLOAT_EQ(house->GetTransform().LocalScale().x, 1.25f);
  EXPECT_NEAR(house->Yaw(), 0, 1e-3);
}

struct AngleCase {
  float rotation;
  const char* shown;
};

TEST_F(ArControlsSessionTest, AngleLabelRoundsHalvesToTheEvenNeighbour) {
  placer->Mode = ArMode::HouseMini;
  auto house = PlacedModel("Maison");
  auto piece = AttachPiece(house->GameObject().Self(), "Lit");
  HousePieces::Select(piece);
  Begin(ArMode::HouseMini);
  const AngleCase cases[] = {{359.5f, "0°"}, {2.5f, "2°"}, {12.5f, "12°"}, {3.5f, "4°"}, {359.6f, "0°"},
                             {180.4f, "180°"}};
  float at = 0;
  for (const auto& c : cases) {
    // TurnBy is relative, so the step is the difference to the previous case: from 359.5 to 2.5 it
    // is -357.
    piece->TurnBy(c.rotation - at);  // from one exact value to the next
    at = c.rotation;
    // Makes sure the piece really has the angle under test, so that a wrong label can only come
    // from the rounding.
    ASSERT_FLOAT_EQ(piece->Rotation(), c.rotation);
    Frame();
    EXPECT_EQ(AngleText(), c.shown) << c.rotation;
  }
}

TEST_F(ArControlsSessionTest, RoomButtonPutsTheHouseAroundTheUserAndShowsTheHouseStrip) {
  auto house = PendingModel("Maison");
  modelName = "la maison";
  Begin(ArMode::HouseReal, {{"Salon", 2, 3}, {"", -1, 0}});
  Frames(2);
  EXPECT_TRUE(Active("RoomsGroup"));
  // The strip appears only once there is a house to turn.
  EXPECT_FALSE(Active("RoomsGroup/RotateStrip"));

  Tap("Salon");
  Frame();
  EXPECT_FALSE(loader->Pending);
  EXPECT_THAT(loader->Placed, ElementsAre(house));
  ASSERT_TRUE(PlacedObjectController::Selected);
  EXPECT_TRUE(PlacedObjectController::Selected->Locked);
  EXPECT_TRUE(house->ActiveSelf());
  EXPECT_TRUE(Active("RoomsGroup/RotateStrip"));

  // With nothing pending the room button moves the placed house.
  glm::vec3 before = house->GetTransform().Position();
  Tap("Pièce 2");
  Frame();
  // The two rooms have different coordinates, (2, 3) and (-1, 0), so bringing the second one to
  // the user has to shift the house.
  EXPECT_NE(house->GetTransform().Position(), before);
  // The house already in the scene is moved; no second one is added.
  EXPECT_EQ(loader->Placed.size(), 1u);
  // Moving to another room leaves the state the same, so it adds no third hint.
  EXPECT_THAT(hints,
              ElementsAre("Dans un grand espace dégagé, choisissez une pièce : la maison apparaît autour de vous, à "
                          "taille réelle.",
                          "Marchez pour visiter. La bande tourne la maison autour de vous ; une pièce vous y replace."));
}

// ---- turn strips -------------------------------------------------------------------------------

using ArControlsStripTest = ArControlsRig;

TEST_F(ArControlsStripTest, HalfTheScreenWidthTurnsTheSelectionHalfARound) {
  Begin(ArMode::Pieces);
  auto model = PlacedModel();
  Frame();
  // A full screen width stands for a full turn, 360° / 1080 px: 540 px give 180°. The way back is
  // -270 px, so -90°. Height 400 lies inside the strip, which spans 345 to 465.
  Slide({200, 400}, {740, 400});  // 540 px of 1080
  EXPECT_NEAR(model->Yaw(), 180, 1e-3);
  Slide({740, 400}, {470, 400});  // back a quarter
  EXPECT_NEAR(model->Yaw(), 90, 1e-3);
}

TEST_F(ArControlsStripTest, HouseStripTurnsTheHouseAroundTheUser) {
  auto house = PendingModel("Maison");
  Begin(ArMode::HouseReal, {{"Salon", 0, 0}});
  Frame();
  Tap("Salon");
  Frame();
  auto controller = house->GetComponent<PlacedObjectController>();
  // Placing the house may leave it at some other yaw than 0, so the test compares with the yaw
  // before the slide.
  float yaw = controller->Yaw();
  Slide({200, 400}, {740, 400});
  // Adding 360 before the remainder keeps the difference positive across the wrap: from 270 to 90
  // it is -180, which becomes 180.
  EXPECT_NEAR(std::fmod(controller->Yaw() - yaw + 360.0f, 360.0f), 180, 1e-3);
}

// With a piece selected, the same slide lowers its rotation where it would raise a model's yaw: 10
// - 180 = -170, reported as 190.
TEST_F(ArControlsStripTest, SlideTurnsASelectedPieceTheOtherWayAndLeavesTheHouse) {
  for (ArMode mode : {ArMode::HouseMini, ArMode::HouseReal}) {
    SCOPED_TRACE(static_cast<int>(mode));
    placer->Mode = mode;
    auto house = PlacedModel("Maison", mode == ArMode::HouseReal);
    auto piece = AttachPiece(house->GameObject().Self(), "Lit", 10);
    HousePieces::Select(piece);
    Begin(mode, {{"Salon", 0, 0}});
    Frame();
    glm::quat houseRotation = house->GetTransform().Rotation();
    Slide({200, 400}, {740, 400});
    EXPECT_FLOAT_EQ(piece->Rotation(), 190);  // 10 − 180
    // Compared exactly: the house must not be touched at all, not merely end up close to where it
    // was.
    EXPECT_EQ(house->GetTransform().Rotation(), houseRotation);
    // Both modes share one world, so the house and the registry's pieces are cleared before the
    // next round builds its own.
    Object::Destroy(house->GameObject().Self());
    HousePieces::Clear();
  }
}

TEST_F(ArControlsStripTest, JitterAndTouchesThatBeganElsewhereTurnNothing) {
  Begin(ArMode::Pieces);
  auto model = PlacedModel();
  Frame();
  glm::quat rotation = model->GetTransform().Rotation();

  // 200.01 − 200 is 0.0099945 in single precision: within the 0.01-pixel dead band.
  Frame({T(5, {200, 400}, Began)});
  // Eight tiny moves back and forth, each inside the dead band. The exact comparison afterwards
  // would also catch rounding left over from turns that nearly cancel out.
  for (int i = 0; i < 4; ++i) {
    Frame({T(5, {200.01f, 400}, Moved)});
    Frame({T(5, {200, 400}, Moved)});
  }
  Frame({T(5, {200, 400}, Ended)});
  EXPECT_EQ(model->GetTransform().Rotation(), rotation);

  // Began above the strip, then slides along it.
  Frame({T(6, {200, 1500}, Began)});
  // Touching the strip later does not start a slide; only where the finger began counts, and y =
  // 1500 is far above the strip's top at 465.
  Frame({T(6, {200, 400}, Moved)});
  Frame({T(6, {740, 400}, Moved)});
  Frame({T(6, {740, 400}, Ended)});
  EXPECT_EQ(model->GetTransform().Rotation(), rotation);

  // A cancelled touch ends the slide: the next moves of that finger id turn nothing.
  Frame({T(7, {200, 400}, Began)});
  Frame({T(7, {200, 400}, Cancelled)});
  // If the slide were still open, these 540 px would turn the model by 180°.
  Frame({T(7, {740, 400}, Moved)});
  EXPECT_EQ(model->GetTransform().Rotation(), rotation);
}

}  // namespace
}  // namespace Tervane::OverlayTests
