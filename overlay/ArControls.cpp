/*
 * Draws the AR overlay and turns taps and finger slides into calls on the placer, the loader and
 * the current selection. Create builds the fixed controls once through Build; Begin then hands
 * over one session's mode, rooms, placer, loader and callbacks, and rebuilds the room buttons.
 * While the root is active, Update reads the loader's state and the two static selections each
 * frame and derives visibility, angle label, strip turning and hint from that one reading. Taps
 * come in separately, through listeners that act on the same shared selections. End clears the
 * placer and the loader, which is what idles Update and the guarded handlers.
 */
#include "overlay/ArControls.h"

#include <algorithm>
#include <cmath>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArUi.h"
#include "overlay/UiFactory.h"
#include "shell/ScreenSafeArea.h"

namespace Tervane::AR {

using namespace Tervane::Engine;
using UI::UiFactory;

namespace {
constexpr Color White{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color TitleShadow{0.0f, 0.0f, 0.0f, 0.8f};
constexpr int FontSize = 26;
// The piece group and the rooms group both start 345 above the bottom edge. The piece group ends
// at 600, so it is 255 high: 120 for the strip, 100 for the row and 35 free between them.
constexpr float GroupBottom = 345.0f;
constexpr float RoomsHeaderAndStrip = 192.0f;  // title band plus strip band of "RoomsGroup"
// A room button is 88 high (56 to 144 below the group's top in the first row), so a pitch of 96
// leaves a gap of 8.
constexpr float RoomRowPitch = 96.0f;
constexpr float StripHeight = 120.0f;
constexpr float MinStripStep = 0.01f;  // pixels; finer moves are sensor jitter
// The two factors are inverses, 0.8 times 1.25 being 1; if only one is changed, a tap on each no
// longer multiplies out to the starting size.
constexpr float SmallerFactor = 0.8f;
constexpr float BiggerFactor = 1.25f;

// The button must not be null; unlike the Show helpers, this one does not test it.
Ref<UiRect> RectOf(const Ref<Button>& button) { return button->GameObject().GetComponent<UiRect>(); }

void Show(const Ref<UiRect>& rect, bool shown) {
  if (rect) rect->GameObject().SetActive(shown);
}
void Show(const Ref<Button>& button, bool shown) {
  if (button) button->GameObject().SetActive(shown);
}
}  // namespace

// Build looks up the root's UiRect through the component's own object, so the component has to be
// attached first. The root is hidden last, and Begin is what shows it.
Ref<ArControls> ArControls::Create(const Ref<Canvas>& canvas) {
  auto root = UiFactory::CreateEmpty(UI::ScreenSafeArea::ParentFor(canvas), "ArControls");
  UiFactory::Stretch(root, 0, 0);
  auto controls = root->GameObject().AddComponent<ArControls>();
  controls->Build();
  root->GameObject().SetActive(false);
  return controls;
}

// BuildRooms reads _mode and _rooms, so both are stored before it runs. The groups are set only
// when placer and loader exist, because ShowGroups dereferences both; without them the root is
// still shown but Update does nothing.
void ArControls::Begin(ArMode mode, std::vector<ArRoom> rooms, Ref<PlaneTapToPlace> placer,
                       Ref<GlbRuntimeLoader> loader, HintSetter setHint, PieceName pieceName) {
  _mode = mode;
  _rooms = std::move(rooms);
  _placer = std::move(placer);
  _loader = std::move(loader);
  _setHint = std::move(setHint);
  _pieceName = std::move(pieceName);
  _lastHint.reset();
  BuildRooms();
  // Shown as this link's state says from its first drawn frame, not as the last link left them.
  if (_placer && _loader)
    ShowGroups(static_cast<bool>(_loader->Pending), PlacedObjectController::Selected, HousePieces::Selected);
  GameObject().SetActive(true);
}

// With the placer and the loader gone, Update, MoveTo and RemoveSelected return at once and the
// place button does nothing.
void ArControls::End() {
  GameObject().SetActive(false);
  _placer = nullptr;
  _loader = nullptr;
}

// The click handlers hold `this`: they live on buttons under this component's own object, so they
// go with it.
void ArControls::Build() {
  auto root = GameObject().GetComponent<UiRect>();

  _placeGroup = UiFactory::CreateEmpty(root, "PlaceGroup");
  UiFactory::SetAnchoredRect(_placeGroup, {0.2f, 0}, {0.8f, 0}, {0, 350}, {0, 470});
  auto place = UiFactory::CreateButton(_placeGroup, "Poser ici", UiFactory::ColorPrimary, White);
  UiFactory::Stretch(RectOf(place), 0, 0);
  // The member is tested at click time, because each Begin may bring another placer and End leaves
  // none.
  place->AddListener([this] {
    if (_placer) _placer->PlaceAtReticle();
  });
  ArUi::Register(RectOf(place));

  _pieceGroup = UiFactory::CreateEmpty(root, "PieceGroup");
  UiFactory::SetAnchoredRect(_pieceGroup, {0.04f, 0}, {0.96f, 0}, {0, GroupBottom}, {0, 600});

  auto row = UiFactory::CreateEmpty(_pieceGroup, "Row");
  UiFactory::SetAnchoredRect(row, {0, 1}, {1, 1}, {0, -100}, {0, 0});

  MakeButton(row, "-15°", 0.0f, 0.2f, [] { Turn(-15); }, UiFactory::ColorPrimary, White);

  auto angle = UiFactory::CreatePanel(row, "Angle", Dark);
  UiFactory::SetAnchoredRect(angle, {0.22f, 0}, {0.54f, 1}, {0, 0}, {0, 0});
  // Registered although it has no click handler: a touch on the angle must not also act on the
  // scene behind it.
  ArUi::Register(angle);
  _angleLabel = UiFactory::CreateText(angle, "", FontSize, White, TextAlignment::MiddleCenter);
  UiFactory::Stretch(_angleLabel->Rectangle(), 8, 0);

  MakeButton(row, "+15°", 0.56f, 0.76f, [] { Turn(15); }, UiFactory::ColorPrimary, White);
  // "Retirer" and "OK" take the same slot, 0.78 to 1.0 of the row. ShowGroups shows the first only
  // without a selected piece and the second only with one, so they never appear together.
  _remove = MakeButton(row, "Retirer", 0.78f, 1.0f, [this] { RemoveSelected(); }, White, UiFactory::ColorDestructive);
  _done = MakeButton(row, "OK", 0.78f, 1.0f, [] { HousePieces::Deselect(); }, White, UiFactory::ColorPrimary);
  _smaller = MakeButton(
      row, "Plus petit", 0.56f, 0.77f,
      [] {
        if (auto selected = PlacedObjectController::Selected) selected->ScaleBy(SmallerFactor);
      },
      White, UiFactory::ColorPrimary);
  _bigger = MakeButton(
      row, "Plus grand", 0.79f, 1.0f,
      [] {
        if (auto selected = PlacedObjectController::Selected) selected->ScaleBy(BiggerFactor);
      },
      White, UiFactory::ColorPrimary);

  _strip = Strip(_pieceGroup, "<   Glissez ici pour tourner   >");

  _roomsGroup = UiFactory::CreateEmpty(root, "RoomsGroup");
  // The group has no height yet: its top and bottom offsets are equal until BuildRooms sets the
  // top from the number of rows.
  UiFactory::SetAnchoredRect(_roomsGroup, {0.04f, 0}, {0.96f, 0}, {0, GroupBottom}, {0, GroupBottom});
}

// `from` and `to` are fractions of the parent's width; the button takes the parent's full height.
Ref<Button> ArControls::MakeButton(const Ref<UiRect>& parent, const std::string& label, float from, float to,
                                   std::function<void()> onClick, std::optional<Color> background,
                                   std::optional<Color> text) {
  auto button = UiFactory::CreateButton(parent, label, background.value_or(UiFactory::ColorPrimary), text);
  UiFactory::SetAnchoredRect(RectOf(button), {from, 0}, {to, 1}, {0, 0}, {0, 0});
  button->AddListener(std::move(onClick));
  ArUi::Register(RectOf(button));
  return button;
}

// The strip has no listener. TurnWithStrip tests raw touches against its rectangle, so the caller
// must keep the returned rect in _strip or _houseStrip.
Ref<UiRect> ArControls::Strip(const Ref<UiRect>& parent, const std::string& label) {
  auto strip = UiFactory::CreatePanel(parent, "RotateStrip", Dark);
  UiFactory::SetAnchoredRect(strip, {0, 0}, {1, 0}, {0, 0}, {0, StripHeight});
  auto text = UiFactory::CreateText(strip, label, FontSize, White, TextAlignment::MiddleCenter);
  UiFactory::Stretch(text->Rectangle(), 12, 0);
  ArUi::Register(strip);
  return strip;
}

// Starts over for each session. Outside HouseReal the group stays empty and _houseStrip null,
// which ShowGroups and TurnWithStrip both allow for.
void ArControls::BuildRooms() {
  for (auto& child : _roomsGroup->GameObject().Children()) Object::Destroy(child);
  _houseStrip = nullptr;
  if (_mode != ArMode::HouseReal) return;

  int n = static_cast<int>(std::min<std::size_t>(_rooms.size(), MaxRoomButtons));
  // Rounds up, so five rooms take three rows and the group's top becomes 345 + 192 + 288 = 825.
  // Without rooms there are zero rows, and the title and the strip remain.
  int rows = (n + 1) / 2;
  _roomsGroup->offsetMax = {0, GroupBottom + RoomsHeaderAndStrip + RoomRowPitch * static_cast<float>(rows)};

  auto title = UiFactory::CreateText(_roomsGroup, "Me placer dans :", FontSize, White, TextAlignment::MiddleLeft);
  UiFactory::SetAnchoredRect(title->Rectangle(), {0, 1}, {1, 1}, {8, -52}, {0, 0});
  title->GameObject().AddComponent<DropShadow>()->color = TitleShadow;

  for (int i = 0; i < n; ++i) {
    const ArRoom& room = _rooms[static_cast<std::size_t>(i)];
    std::string label = room.name.empty() ? "Pièce " + std::to_string(i + 1) : room.name;
    auto button = UiFactory::CreateButton(_roomsGroup, label, White, UiFactory::ColorPrimary);
    // Even indexes go left, odd ones right. Index 3 lands in the right column of the second row,
    // 152 to 240 below the group's top.
    int column = i % 2;
    float r = static_cast<float>(i / 2);
    glm::vec2 anchorMin = column == 0 ? glm::vec2{0, 1} : glm::vec2{0.51f, 1};
    glm::vec2 anchorMax = column == 0 ? glm::vec2{0.49f, 1} : glm::vec2{1, 1};
    UiFactory::SetAnchoredRect(RectOf(button), anchorMin, anchorMax, {0, -144 - RoomRowPitch * r},
                               {0, -56 - RoomRowPitch * r});
    button->AddListener([this, room] { MoveTo(room); });  // a copy: the next Begin replaces _rooms
    ArUi::Register(RectOf(button));
  }

  _houseStrip = Strip(_roomsGroup, "<   Glissez ici pour tourner la maison   >");
}

// The piece is tested first, the same precedence as for the angle label and the strip, so all
// three concern the same object. With nothing selected the click has no effect.
void ArControls::Turn(float degrees) {
  if (auto piece = HousePieces::Selected) {
    piece->TurnBy(degrees);
  } else if (auto selected = PlacedObjectController::Selected) {
    selected->RotateBy(degrees);
  }
}

// Clearing the selection here makes the next Update treat the model as unselected, instead of
// working on one already handed to Remove.
void ArControls::RemoveSelected() {
  auto selected = PlacedObjectController::Selected;
  if (!selected || !_loader) return;
  _loader->Remove(selected->GameObject().Self());
  PlacedObjectController::Selected = nullptr;
}

void ArControls::MoveTo(const ArRoom& room) {
  if (!_placer || !_loader) return;
  Ref<Object> house = _loader->Pending;
  // The emptiness test must come before front(), which needs at least one element.
  if (!house && !_loader->Placed.empty()) house = _loader->Placed.front();
  _placer->PutHouseAround(house, {room.x, room.z});
}

// 2.5 reads 2°, 3.5 reads 4°, and 359.6 rounds to 360 and so reads 0°. The remainder keeps its
// sign: -15 reads -15°.
std::string ArControls::AngleText(float degrees) {
  long rounded = std::lrint(static_cast<double>(degrees)) % 360;  // the default rounding goes half to even
  return std::to_string(rounded) + "°";
}

void ArControls::Update() {
  if (!_placer || !_loader) return;

  bool waiting = static_cast<bool>(_loader->Pending);
  // Both selections are copied once, so the visibility, label, strip and hint of this frame all
  // speak of the same objects.
  Ref<PlacedObjectController> selected = PlacedObjectController::Selected;
  Ref<HousePiece> piece = HousePieces::Selected;
  ShowGroups(waiting, selected, piece);

  if (piece) {
    _angleLabel->text = AngleText(piece->Rotation());
  } else if (selected) {
    _angleLabel->text = AngleText(selected->Yaw());
  }

  // Runs after ShowGroups, so the strip's Shown test meets this frame's visibility. The label is
  // already written, so a turn made here shows in it on the next frame.
  TurnWithStrip(selected, piece);
  UpdateHint(waiting, static_cast<bool>(selected), piece);
}

// The placer and the loader must be set. A selected piece wins over the mode: it brings up the
// piece group and hides the rooms group, even in HouseReal.
void ArControls::ShowGroups(bool waiting, const Ref<PlacedObjectController>& selected, const Ref<HousePiece>& piece) {
  bool houseReal = _mode == ArMode::HouseReal;
  bool houseMini = _mode == ArMode::HouseMini;

  Show(_placeGroup, waiting && !houseReal && _placer->HasReticle());
  Show(_pieceGroup, piece || (!houseReal && !waiting && selected));
  Show(_roomsGroup, houseReal && !piece);
  // The house can be turned only once a model is placed, while the room buttons in the same group
  // can be used before that.
  if (_houseStrip) Show(_houseStrip, houseReal && !_loader->Placed.empty());
  Show(_remove, !houseMini && !piece);
  Show(_smaller, houseMini && !piece);
  Show(_bigger, houseMini && !piece);
  Show(_done, static_cast<bool>(piece));
}

void ArControls::TurnWithStrip(const Ref<PlacedObjectController>& selected, const Ref<HousePiece>& piece) {
  if (Input::TouchCount() == 0) {
    _stripFinger = NoFinger;
    return;
  }
  const Touch& t = Input::GetTouch(0);
  const Ref<UiRect>& strip = (!piece && _mode == ArMode::HouseReal) ? _houseStrip : _strip;

  if (t.phase == TouchPhase::Began) {
    // Only a touch that begins on a visible strip is followed; one that slides onto it later is
    // ignored.
    bool onStrip = strip && strip->Shown() && strip->ContainsScreenPoint(t.position);
    _stripFinger = onStrip ? t.fingerId : NoFinger;
    _stripLastX = t.position.x;
    return;
  }
  if (t.fingerId != _stripFinger) return;
  if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) {
    _stripFinger = NoFinger;
    return;
  }

  float dx = t.position.x - _stripLastX;
  // Stored before the threshold test, so moves too small to count are dropped instead of adding
  // up.
  _stripLastX = t.position.x;
  if (std::abs(dx) <= MinStripStep) return;
  int width = Screen::Width();
  // A slide across the whole screen is one full turn: 270 pixels on a width of 1080 give 90
  // degrees. Widths below 2 count as 1, which also rules out a division by zero.
  float degrees = dx * 360.0f / static_cast<float>(width < 2 ? 1 : width);

  if (piece) {
    // The sign is reversed for a piece only: a slide worth 90 degrees gives TurnBy(-90) here, but
    // RotateBy(90) for a placed model.
    piece->TurnBy(-degrees);
  } else if (selected) {
    selected->RotateBy(degrees);
  }
}

// The first matching state returns, so the order matters: selected piece, real-size house, model
// waiting to be placed, nothing selected, then the mode. The placer and the loader must be set.
std::string ArControls::ChooseHint(bool waiting, bool hasSelection, const Ref<HousePiece>& piece) const {
  if (piece) {
    const std::string& pieceName = piece->Name();
    std::string p = pieceName.empty() ? "Le meuble" : "« " + pieceName + " »";
    return p +
           " : glissez-le du doigt, deux doigts ou la bande pour le tourner. « OK » quand c'est fini : enregistré au "
           "retour sur le site.";
  }

  if (_mode == ArMode::HouseReal) {
    if (_loader->Placed.empty())
      return "Dans un grand espace dégagé, choisissez une pièce : la maison apparaît autour de vous, à taille réelle.";
    if (HousePieces::Count() > 0)
      return "Marchez pour visiter. Touchez un meuble pour le déplacer ; la bande tourne la maison autour de vous.";
    return "Marchez pour visiter. La bande tourne la maison autour de vous ; une pièce vous y replace.";
  }

  if (waiting) {
    if (!_placer->HasReticle()) return "Visez le sol devant vous en bougeant doucement le téléphone.";
    if (!_placer->OnRealFloor())
      return "Sol pas encore trouvé (rond orange) : bougez doucement le téléphone, ou touchez « Poser ici » quand "
             "même.";
    // Asked only here, where it is shown: the callback reads the controller's current item.
    std::optional<std::string> name;
    if (_pieceName) name = _pieceName();
    std::string aim = _mode == ArMode::HouseMini ? "Visez une table ou le sol" : "Visez le sol";
    return aim + " : « " + name.value_or("le meuble") +
           " » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu.";
  }

  if (!hasSelection) return "Touchez un meuble pour le déplacer ou le tourner.";
  if (_mode != ArMode::HouseMini)
    return "Glissez pour déplacer, deux doigts ou la bande pour tourner au degré près.";
  if (HousePieces::Count() > 0)
    return "Touchez un meuble pour le déplacer. Glissez ailleurs pour déplacer la maquette, deux doigts pour la "
           "tourner et l'agrandir.";
  return "Glissez pour déplacer la maquette, deux doigts pour la tourner et l'agrandir.";
}

void ArControls::UpdateHint(bool waiting, bool hasSelection, const Ref<HousePiece>& piece) {
  std::string hint = ChooseHint(waiting, hasSelection, piece);
  // An empty optional equals no string, so after Begin the first hint passes even when it matches
  // the previous session's last one. Later calls reach the callback only when the text changes.
  if (_lastHint == hint) return;
  _lastHint = hint;
  if (_setHint) _setHint(hint);
}

}  // namespace Tervane::AR
