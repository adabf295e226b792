/*
 * Turns the first touch, or the mouse when there is no touch, into pointer, drag and click events
 * for UI objects. Update routes each frame's input to the track methods, which follow one press at
 * a time through shared state that ClearPress resets. The pointer-down and drag targets are fixed
 * at the press, while TryClick looks up the click target at release. A click also requires that
 * the control is in the list NoteShownControls made when the press began.
 */
#include "overlay/SimpleTapClicker.h"

#include <algorithm>

#include "platform/text.h"

namespace Tervane::UI {

using namespace Tervane::Engine;

// Shared scratch list: FindTargets and TryClick each clear and refill it, so its hits last only
// until the next raycast.
std::vector<UiRaycastResult> SimpleTapClicker::ResultsBuffer;

namespace {

// Fixed decimals, culture-invariant: "0.60", "12.0".
std::string Fixed(float value, int decimals) {
  std::string text = Text::FormatNumber(value, decimals);
  if (text.find_first_not_of("-0123456789.") != std::string::npos) return text;  // NaN, infinities
  auto dot = text.find('.');
  int have = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  if (decimals > 0 && dot == std::string::npos) text += '.';
  // "0.6" with two decimals has one digit and gets one zero. The text must not hold more than
  // `decimals` digits, since a negative difference would convert to a huge count.
  text.append(static_cast<std::size_t>(decimals - have), '0');
  return text;
}

float Now() { return static_cast<float>(Time::RealTime()); }

}  // namespace

std::string SimpleTapClicker::FormatPosition(glm::vec2 position) {
  return "(" + Fixed(position.x, 2) + ", " + Fixed(position.y, 2) + ")";
}

void SimpleTapClicker::Update() {
  if (Input::TouchCount() > 0) {
    const Touch& t = Input::GetTouch(0);
    HandlePhase(t.fingerId, t.position, t.phase);
    return;
  }
  const MouseState& mouse = Input::Mouse();
  if (mouse.pressed) {
    BeginTrack(MouseFingerId, mouse.position);
  } else if (mouse.released) {
    // The id test keeps a mouse release from ending a press that a touch began.
    if (_tracking && _activeFingerId == MouseFingerId) EndTrack(mouse.position);
  } else if (mouse.held) {
    if (_tracking && _activeFingerId == MouseFingerId) UpdateTrack(mouse.position);
  }
}

void SimpleTapClicker::HandlePhase(int fingerId, glm::vec2 position, TouchPhase phase) {
  if (phase == TouchPhase::Began) {
    BeginTrack(fingerId, position);
    return;
  }
  if (!_tracking || fingerId != _activeFingerId) return;
  switch (phase) {
    case TouchPhase::Moved:
    case TouchPhase::Stationary: UpdateTrack(position); break;
    case TouchPhase::Ended: EndTrack(position); break;
    case TouchPhase::Cancelled: CancelTrack(); break;
    case TouchPhase::Began: break;
  }
}

void SimpleTapClicker::BeginTrack(int fingerId, glm::vec2 position) {
  auto system = EventSystem::Current();
  if (!system) return;
  _activeFingerId = fingerId;
  _tracking = true;
  _dragging = false;
  _startPos = _lastPos = position;
  _startTime = Now();
  _pointerDownTarget = nullptr;  // a press already followed is dropped without any event
  _dragTarget = nullptr;
  _eventData.emplace(system);
  _eventData->pointerId = fingerId;
  _eventData->position = position;
  _eventData->pressPosition = position;
  // Must come before the pointer-down below, whose handler may show controls that would then count
  // as shown at the press.
  NoteShownControls();
  FindTargets(position);
  if (_pointerDownTarget) Ui::Send(_pointerDownTarget, PointerEventKind::PointerDown, *_eventData);
}

void SimpleTapClicker::FindTargets(glm::vec2 position) {
  ResultsBuffer.clear();
  PointerEvent probe(EventSystem::Current());
  probe.position = position;
  EventSystem::Current()->RaycastAll(probe, ResultsBuffer);
  // Each target is the first one found along the hits, sought separately, so the two can be
  // different objects.
  for (const auto& hit : ResultsBuffer) {
    if (!_pointerDownTarget) _pointerDownTarget = Ui::HandlerFor(hit.object, PointerEventKind::PointerDown);
    if (!_dragTarget) _dragTarget = Ui::HandlerFor(hit.object, PointerEventKind::Drag);
    if (_pointerDownTarget && _dragTarget) break;
  }
}

void SimpleTapClicker::UpdateTrack(glm::vec2 position) {
  if (!_eventData) return;
  _eventData->position = position;
  _eventData->delta = position - _lastPos;
  _lastPos = position;
  // Measured from the press point and not from the last position, so a slow slide also becomes a
  // drag once it is far enough. The first Drag follows BeginDrag in the same call.
  if (!_dragging && _dragTarget && glm::distance(_startPos, position) >= DragStartThresholdPx) {
    _dragging = true;
    Ui::Send(_dragTarget, PointerEventKind::InitializePotentialDrag, *_eventData);
    Ui::Send(_dragTarget, PointerEventKind::BeginDrag, *_eventData);
  }
  if (_dragging) Ui::Send(_dragTarget, PointerEventKind::Drag, *_eventData);
}

void SimpleTapClicker::EndTrack(glm::vec2 position) {
  // The release point counts as a last move, so it can itself start a drag, and then no click is
  // tried.
  UpdateTrack(position);
  if (_dragging) {
    Ui::Send(_dragTarget, PointerEventKind::EndDrag, *_eventData);
  } else {
    const float duration = Now() - _startTime;
    const float movement = glm::distance(_startPos, position);
    Log::Info("DIAG-TAP: duration=" + Fixed(duration, 2) + "s movement=" + Fixed(movement, 1) +
              "px pos=" + FormatPosition(position));
    // Both limits are inclusive. Movement is the straight distance from press to release, not the
    // length of the path.
    if (duration <= MaxTapDuration && movement <= MaxTapMovementPx) TryClick(position);
  }
  // Sent after the click and before ClearPress, which drops the target and the event data.
  if (_pointerDownTarget && _eventData) Ui::Send(_pointerDownTarget, PointerEventKind::PointerUp, *_eventData);
  ClearPress();
}

void SimpleTapClicker::CancelTrack() {
  if (_dragging && _dragTarget && _eventData) Ui::Send(_dragTarget, PointerEventKind::EndDrag, *_eventData);
  // No pointer-up after a cancel, yet the pressed button must not keep its pressed look.
  if (_pointerDownTarget)
    if (auto button = _pointerDownTarget->GetComponent<Button>()) button->CancelPress();
  ClearPress();
}

// Several graphics can lead to the same click handler, which is listed once.
void SimpleTapClicker::NoteShownControls() {
  _shownAtPress.clear();
  for (const Ref<Object>& root : World::Current().Roots())
    for (const Ref<Graphic>& graphic : root->GetComponentsInChildren<Graphic>(false)) {
      if (!graphic->raycastTarget || !graphic->Drawn()) continue;
      if (auto handler = Ui::HandlerFor(graphic->GameObject().Self(), PointerEventKind::Click))
        if (std::find(_shownAtPress.begin(), _shownAtPress.end(), handler) == _shownAtPress.end())
          _shownAtPress.push_back(handler);
    }
}

void SimpleTapClicker::ClearPress() {
  _tracking = false;
  _dragging = false;
  _activeFingerId = NoFinger;
  _pointerDownTarget = nullptr;
  _dragTarget = nullptr;
  _eventData.reset();
  _shownAtPress.clear();
}

void SimpleTapClicker::TryClick(glm::vec2 position) {
  auto system = EventSystem::Current();
  if (!system || !_eventData) return;
  ResultsBuffer.clear();
  // UpdateTrack has already moved the event data to the release point, so that is where the click
  // target is sought.
  system->RaycastAll(*_eventData, ResultsBuffer);
  for (const auto& hit : ResultsBuffer) {
    auto handler = Ui::HandlerFor(hit.object, PointerEventKind::Click);
    if (!handler) continue;
    // A control that came up during the press (shown by what the press did in the scene, such as a
    // placement on touch-down) was never under the finger as far as the user saw.
    if (std::find(_shownAtPress.begin(), _shownAtPress.end(), handler) == _shownAtPress.end()) {
      // Stops here instead of trying the remaining hits, so a tap on a newly shown control does
      // not click something behind it.
      Log::Info("DIAG-TAP: not clicking " + handler->Name() + ", not shown when the press began");
      return;
    }
    Log::Info("DIAG-TAP: clicking " + handler->Name());
    Ui::Send(handler, PointerEventKind::Click, *_eventData);
    return;
  }
  Log::Info("DIAG-TAP: no clickable target found at " + FormatPosition(position) + " (" +
            std::to_string(ResultsBuffer.size()) + " raycast hits)");
}

}  // namespace Tervane::UI
