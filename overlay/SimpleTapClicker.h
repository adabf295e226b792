#pragma once
// Turns raw touches (and, without touches, the mouse) into the UI's pointer events: a short,
// nearly still press clicks the frontmost clickable control under the release point, and a press
// that moves 12 pixels or more drags the draggable control it began on. A control that was not
// shown when the press began is never clicked by its release. Every tap decision is
// logged with the prefix "DIAG-TAP: ". The scene holds exactly one, enabled:
//
//   Engine::Object::Create("TapRouter")->AddComponent<UI::SimpleTapClicker>();
//
// It works by itself once per frame on the main thread; handlers run inside its Update.

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::UI {

class SimpleTapClicker : public Engine::Component {
 public:
  static constexpr float MaxTapDuration = 0.6f;        // seconds, compared with <=
  static constexpr float MaxTapMovementPx = 60.0f;     // press to release, compared with <=
  static constexpr float DragStartThresholdPx = 12.0f;  // from the press point, compared with >=
  static constexpr int MouseFingerId = -1;
  static constexpr int NoFinger = INT_MIN;

  // Reused by every raycast; cleared before each use.
  static std::vector<Engine::UiRaycastResult> ResultsBuffer;

  // "({0}, {1})" with two decimals for each component, as the log lines write positions.
  static std::string FormatPosition(glm::vec2 position);

 protected:
  void Update() override;

 private:
  void HandlePhase(int fingerId, glm::vec2 position, Engine::TouchPhase phase);
  void BeginTrack(int fingerId, glm::vec2 position);
  void UpdateTrack(glm::vec2 position);
  void EndTrack(glm::vec2 position);
  void CancelTrack();
  void ClearPress();
  void FindTargets(glm::vec2 position);
  void NoteShownControls();
  void TryClick(glm::vec2 position);

  glm::vec2 _startPos{0.0f};
  glm::vec2 _lastPos{0.0f};
  float _startTime = 0;
  bool _tracking = false;
  bool _dragging = false;
  int _activeFingerId = NoFinger;
  Engine::Ref<Engine::Object> _pointerDownTarget;
  Engine::Ref<Engine::Object> _dragTarget;
  std::optional<Engine::PointerEvent> _eventData;
  // The clickable controls drawn when the press began: the only ones its release may click.
  std::vector<Engine::Ref<Engine::Object>> _shownAtPress;
};

}  // namespace Tervane::UI
