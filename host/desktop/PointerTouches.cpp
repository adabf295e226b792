/*
 * Turns mouse events into one set of touches per frame. Press, Move, Release and Cancel only
 * append to a queue, which NextFrame consumes up to the next change of phase. `_downAfterQueue` is
 * the state once the whole queue is consumed and filters incoming events; `_down` is the state the
 * engine has been told.
 */
#include "host/desktop/PointerTouches.h"

#include <cmath>
#include <string>

namespace Tervane::Host {

using Engine::Touch;
using Engine::TouchPhase;

PointerTouches::PointerTouches(float dpi) : _radius(dpi * TwistRadiusInches) {
  if (!(dpi > 0)) Engine::FailContract("PointerTouches: dpi " + std::to_string(dpi) + " is not positive");
}

void PointerTouches::Press(glm::vec2 point, bool twoFingers) {
  // A second press without a release (a lost release) ends the first touch.
  if (_downAfterQueue) _queue.push_back({Kind::Release, point});
  _queue.push_back({Kind::Press, point, twoFingers});
  _downAfterQueue = true;
}

void PointerTouches::Move(glm::vec2 point) {
  if (_downAfterQueue) _queue.push_back({Kind::Move, point});
}

void PointerTouches::Release(glm::vec2 point) {
  if (!_downAfterQueue) return;
  _queue.push_back({Kind::Release, point});
  _downAfterQueue = false;
}

void PointerTouches::Cancel() {
  if (!_downAfterQueue) return;
  // The event carries no point: NextFrame reports the cancelled touch at its last position.
  _queue.push_back({Kind::Cancel, {}});
  _downAfterQueue = false;
}

// Press, move and release queued together take three frames: Began at the press point, Moved, then
// Ended at the release point.
std::vector<Touch> PointerTouches::NextFrame() {
  bool moved = false;
  while (!_queue.empty()) {
    const Event e = _queue.front();
    if (e.kind == Kind::Move) {
      _queue.pop_front();
      // A move to the same point does not count, so the finger stays stationary.
      moved = moved || e.point != _point;
      _point = e.point;
      continue;
    }
    // Moves already taken are this frame's; the change of phase waits for the next one.
    if (moved) break;
    _queue.pop_front();
    if (e.kind == Kind::Press) {
      _down = true;
      _twoFingers = e.twoFingers;
      _pressPoint = _point = e.point;
      return Fingers(TouchPhase::Began);
    }
    _down = false;
    if (e.kind == Kind::Cancel) return Fingers(TouchPhase::Cancelled);
    _point = e.point;
    return Fingers(TouchPhase::Ended);
  }
  if (!_down) return {};
  return Fingers(moved ? TouchPhase::Moved : TouchPhase::Stationary);
}

std::vector<Touch> PointerTouches::Fingers(TouchPhase phase) const {
  if (!_twoFingers) return {Touch{0, _point, {}, phase}};
  const glm::vec2 d = _point - _pressPoint;
  const float angle = -glm::radians(d.x * DegreesPerPixel);  // right: clockwise (negative)
  // At 400 dpi the radius starts at 140 pixels; 400 pixels up make it 280, 400 down make it 70.
  // The floor of 8 keeps the fingers apart.
  const float r = std::max(8.0f, _radius * std::exp2(d.y / PinchPixels));
  const glm::vec2 offset(std::cos(angle) * r, std::sin(angle) * r);
  return {Touch{0, _pressPoint + offset, {}, phase}, Touch{1, _pressPoint - offset, {}, phase}};
}

}  // namespace Tervane::Host
