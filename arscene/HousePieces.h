#pragma once
// The movable pieces of the house being shown: a registry of the attached HousePiece components,
// the current selection, the touch handling that selects, drags and twists them, and the JSON of
// the moves for the page.
//
//   int attached = HousePieces::Attach(house, pieces);   // after a house has loaded
//   if (auto piece = HousePieces::Selected) piece->TurnBy(15);
//   std::optional<std::string> moved = HousePieces::MovedJson();   // at the return to the page
//   HousePieces::Clear();
//
// Attach adds one HousePieces component to the house root; its frame work runs the touches while
// the house is active (one finger on a piece selects it and drags it over the house floor within
// its room, two fingers turn the selected piece, a tap on empty space deselects), and its
// destruction with the house prunes that house's pieces and selection.
//
// Static state for the whole process, main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "arlink/ArHousePiece.h"
#include "arscene/HousePiece.h"
#include "platform/engine.h"

namespace Tervane::AR {

class HousePieces : public Engine::Component {
 private:
  // First: the read-only views below refer to them.
  static inline std::vector<Engine::Ref<HousePiece>> _pieces;
  static inline Engine::Ref<HousePiece> _selected;

 public:
  // Largest finger travel for a touch on empty space to count as a tap.
  static constexpr float TapPixels = 12.0f;

  // The attached pieces in layout order.
  static inline const std::vector<Engine::Ref<HousePiece>>& Pieces = _pieces;
  // The selected piece, or null.
  static inline const Engine::Ref<HousePiece>& Selected = _selected;

  static int Count() { return static_cast<int>(_pieces.size()); }

  // Whether a record can be attached at all: an id, a room of four numbers, only finite numbers.
  static bool Usable(const ArHousePiece& record);
  // Clears, then attaches each record of layout whose object "piece:" + id lies under house (not
  // the house root itself) and that has an id, a room of four numbers and only finite numbers.
  // Adds a HousePieces component to house when any was attached. Returns how many were.
  static int Attach(const Engine::Ref<Engine::Object>& house, const std::vector<ArHousePiece>& layout);
  // Forgets every piece and the selection (highlights are left as they are).
  static void Clear();
  // Moves the selection and its highlight; Select(nullptr) is Deselect.
  static void Select(const Engine::Ref<HousePiece>& piece);
  static void Deselect() { Select(nullptr); }
  // The nearest active, enabled piece whose collider a ray from the main camera through the
  // screen point hits within 60 m; null without pieces or camera.
  static Engine::Ref<HousePiece> Under(glm::vec2 screenPoint);
  // {"items":[{"id":..,"x":..,"z":..,"rotation":..},...]} for the pieces that moved, in
  // registry order, without white space; none when no piece moved.
  static std::optional<std::string> MovedJson();

  // "0.###" in the invariant culture, never "-0".
  static std::string Number(float value);
  // Only the id's letters and digits (Unicode), "_" and "-".
  static std::string SafeId(std::string_view id);

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  static void OneFinger(const Engine::Touch& touch);
  static void TwoFingers(const Engine::Touch& first, const Engine::Touch& second);

  static inline bool _dragging = false;
  static inline glm::vec2 _grab{0.0f};      // plan: piece position minus the finger's floor point
  static inline glm::vec2 _tapStart{0.0f};  // pixels
  static inline bool _tapOnEmpty = false;
  static inline bool _twisted = false;
  static inline glm::vec2 _lastTwist{0.0f};  // pixels: first to second finger, last two-finger frame
};

}  // namespace Tervane::AR
