#pragma once
// Walking and looking about the virtual room by keys: the phone's pose moves while a key is
// held, at a steady speed in real time.
//
//   Host::RoomWalker walker;
//   walker.Hold(Host::RoomWalker::Move::Forward, true);     // key down
//   SimCamera pose = walker.Step(device.Config().camera, dt);  // each frame
//   walker.Hold(Host::RoomWalker::Move::Forward, false);    // key up
//
// Forward and back follow the direction the phone looks in, flattened onto the floor; left and
// right step sideways; up and down change the height; the turns change the yaw (right turns
// clockwise seen from above, as the engine's yaw) and the pitch (kept within ±85°). The height
// stays within 0.1 to 3 m. Main thread.

#include <array>

#include "host/sim/SimulatedArDevice.h"

namespace Tervane::Host {

class RoomWalker {
 public:
  enum class Move { Forward, Back, Left, Right, Up, Down, TurnLeft, TurnRight, LookUp, LookDown, Count };

  static constexpr float WalkMetresPerSecond = 1.0f;
  static constexpr float ClimbMetresPerSecond = 0.6f;
  static constexpr float TurnDegreesPerSecond = 60.0f;
  static constexpr float PitchDegreesPerSecond = 45.0f;

  void Hold(Move move, bool held);
  void ReleaseAll();
  bool Moving() const;
  // The pose after `seconds` of the keys held now (unchanged when none is).
  SimCamera Step(const SimCamera& pose, double seconds) const;

 private:
  bool Held(Move m) const { return _held[static_cast<int>(m)]; }
  std::array<bool, static_cast<int>(Move::Count)> _held{};
};

}  // namespace Tervane::Host
