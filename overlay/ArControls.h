#pragma once
// The overlay of AR mode: the place button, the turn row with the angle, the remove / done / size
// buttons, the touch strips that turn the selection or the whole house, the room buttons of the
// real-size house, and the choice of the French hint line.
//
//   auto controls = ArControls::Create(overlayCanvas);            // once, hidden
//   controls->Begin(ArMode::Pieces, rooms, placer, loader,
//                   [this](const std::string& hint) { SetHint(hint); },
//                   [this] { return NameOf(CurrentItem()); });    // each AR session
//   controls->End();                                              // back to the web app
//
// Main thread only: the frame logic runs in the engine's frame loop while the overlay is shown,
// the click handlers inside the tap router's click delivery. Both callbacks given to Begin are
// called on the main thread, from the frame logic only, until the next Begin replaces them; they
// must stay callable that long (End does not drop them).

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arlink/ArMode.h"
#include "arlink/ArRoom.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::AR {

class PlaneTapToPlace;
class GlbRuntimeLoader;
class PlacedObjectController;
class HousePiece;

class ArControls : public Engine::Component {
 public:
  using HintSetter = std::function<void(const std::string&)>;
  // The display name of the model being placed; nothing reads as "le meuble".
  using PieceName = std::function<std::optional<std::string>()>;

  static constexpr int NoFinger = INT_MIN;
  static constexpr int MaxRoomButtons = 8;
  // Translucent black behind the angle and under the strips.
  static constexpr Engine::Color Dark{0.0f, 0.0f, 0.0f, 0.55f};

  // Builds the overlay root "ArControls" filling the canvas, with every fixed control, hidden.
  // A null canvas puts the root at the top of the world.
  static Engine::Ref<ArControls> Create(const Engine::Ref<Engine::Canvas>& canvas);

  // Starts the overlay for one AR session: keeps the values, forgets the last hint (so the first
  // hint is always passed on), rebuilds the room buttons, shows the groups as this session's
  // state says, and shows the root.
  void Begin(ArMode mode, std::vector<ArRoom> rooms, Engine::Ref<PlaneTapToPlace> placer,
             Engine::Ref<GlbRuntimeLoader> loader, HintSetter setHint, PieceName pieceName);
  // Hides the root and forgets the placer and the loader; the rest is kept until the next Begin.
  void End();

  // Turns the selected house piece, else the selected placed model, by `degrees`.
  static void Turn(float degrees);
  // Hands the selected placed model to the loader's Remove and clears the selection.
  void RemoveSelected();
  // Puts the house (the pending model, else the first placed one) around the user at the room.
  void MoveTo(const ArRoom& room);

 protected:
  void Update() override;

 private:
  // The angle label's text: rounded half to even, modulo 360, then "°".
  static std::string AngleText(float degrees);
  void Build();
  void BuildRooms();
  Engine::Ref<Engine::Button> MakeButton(const Engine::Ref<Engine::UiRect>& parent, const std::string& label,
                                         float from, float to, std::function<void()> onClick,
                                         std::optional<Engine::Color> background = std::nullopt,
                                         std::optional<Engine::Color> text = std::nullopt);
  static Engine::Ref<Engine::UiRect> Strip(const Engine::Ref<Engine::UiRect>& parent, const std::string& label);
  // The visibility table of the groups and buttons for this state.
  void ShowGroups(bool waiting, const Engine::Ref<PlacedObjectController>& selected, const Engine::Ref<HousePiece>& piece);
  void TurnWithStrip(const Engine::Ref<PlacedObjectController>& selected, const Engine::Ref<HousePiece>& piece);
  void UpdateHint(bool waiting, bool hasSelection, const Engine::Ref<HousePiece>& piece);
  std::string ChooseHint(bool waiting, bool hasSelection, const Engine::Ref<HousePiece>& piece) const;

  Engine::Ref<PlaneTapToPlace> _placer;
  Engine::Ref<GlbRuntimeLoader> _loader;
  ArMode _mode = ArMode::Pieces;
  std::vector<ArRoom> _rooms;
  HintSetter _setHint;
  PieceName _pieceName;
  Engine::Ref<Engine::UiRect> _placeGroup;
  Engine::Ref<Engine::UiRect> _pieceGroup;
  Engine::Ref<Engine::UiRect> _roomsGroup;
  Engine::Ref<Engine::UiRect> _strip;
  Engine::Ref<Engine::UiRect> _houseStrip;
  Engine::Ref<Engine::Label> _angleLabel;
  Engine::Ref<Engine::Button> _smaller;
  Engine::Ref<Engine::Button> _bigger;
  Engine::Ref<Engine::Button> _remove;
  Engine::Ref<Engine::Button> _done;
  std::optional<std::string> _lastHint;
  int _stripFinger = NoFinger;
  float _stripLastX = 0;
};

}  // namespace Tervane::AR
