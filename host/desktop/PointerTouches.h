#pragma once
// The mouse as a phone's fingers. A plain drag is one finger. A drag with a modifier held at the
// press (Ctrl or Shift) is two fingers on either side of the press point, which turn about it as
// the mouse goes left or right and spread or close as it goes up or down: a twist and a pinch.
//
//   Host::PointerTouches touches(screen.dpi);
//   touches.Press({540, 1200}, false);           // from the window's events, in screen pixels
//   touches.Release({540, 1200});
//   frame.touches = touches.NextFrame();         // began ...
//   frame.touches = touches.NextFrame();         // ... then ended, on the next frame
//
// A frame sees at most one change of phase: a press and a release that fall between two frames
// still give a frame with the touch began and a later one with it ended, as a phone reports a
// quick tap. Moves between frames merge into one; a finger held still is stationary. Positions
// are screen pixels with the origin bottom-left; deltas are left to the host.
// Main thread (the window's events and the frame clock).

#include <deque>
#include <vector>

#include "platform/engine.h"

namespace Tervane::Host {

class PointerTouches {
 public:
  // Twist: degrees per pixel of horizontal motion (right turns the fingers clockwise on the
  // screen). Pinch: the fingers' distance doubles per PinchPixels of upward motion.
  static constexpr float DegreesPerPixel = 0.25f;
  static constexpr float PinchPixels = 400.0f;
  static constexpr float TwistRadiusInches = 0.35f;

  explicit PointerTouches(float dpi);

  void Press(glm::vec2 point, bool twoFingers);
  void Move(glm::vec2 point);
  void Release(glm::vec2 point);
  // The touch ends as cancelled (the pointer went to another surface while pressed).
  void Cancel();

  std::vector<Engine::Touch> NextFrame();
  // A finger is down (as of the events so far).
  bool Down() const { return _downAfterQueue; }

 private:
  enum class Kind { Press, Move, Release, Cancel };
  struct Event {
    Kind kind;
    glm::vec2 point;
    bool twoFingers = false;
  };
  std::vector<Engine::Touch> Fingers(Engine::TouchPhase phase) const;

  float _radius;
  std::deque<Event> _queue;
  bool _downAfterQueue = false;
  // As delivered to the engine:
  bool _down = false;
  bool _twoFingers = false;
  glm::vec2 _pressPoint{0.0f};
  glm::vec2 _point{0.0f};
};

}  // namespace Tervane::Host
