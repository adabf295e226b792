/*
 * Integrates the held keys into a camera pose. Hold and ReleaseAll set one flag per move, and Step
 * returns a moved copy of the pose it is given, so the caller keeps the result and passes it back
 * next frame.
 */
#include "host/desktop/RoomWalker.h"

#include <algorithm>
#include <cmath>

namespace Tervane::Host {

void RoomWalker::Hold(Move move, bool held) {
  if (move == Move::Count) Engine::FailContract("RoomWalker::Hold: Move::Count is not a move");
  _held[static_cast<int>(move)] = held;
}

void RoomWalker::ReleaseAll() { _held.fill(false); }

bool RoomWalker::Moving() const {
  return std::any_of(_held.begin(), _held.end(), [](bool held) { return held; });
}

SimCamera RoomWalker::Step(const SimCamera& pose, double seconds) const {
  SimCamera next = pose;
  if (!Moving() || !(seconds > 0)) return next;
  const float dt = static_cast<float>(seconds);
  // Opposite keys held together cancel to 0.
  auto axis = [this](Move plus, Move minus) { return (Held(plus) ? 1.0f : 0.0f) - (Held(minus) ? 1.0f : 0.0f); };

  // The turn comes first, so this step already walks in the new direction.
  next.yaw += axis(Move::TurnRight, Move::TurnLeft) * TurnDegreesPerSecond * dt;
  next.yaw = std::fmod(next.yaw, 360.0f);
  next.pitch = std::clamp(next.pitch + axis(Move::LookUp, Move::LookDown) * PitchDegreesPerSecond * dt, -85.0f, 85.0f);

  // A yaw of +90 turns +z onto +x: forward is (sin yaw, 0, cos yaw), right is (cos yaw, 0, -sin yaw).
  const float yaw = glm::radians(next.yaw);
  const glm::vec3 forward(std::sin(yaw), 0.0f, std::cos(yaw));
  const glm::vec3 right(std::cos(yaw), 0.0f, -std::sin(yaw));
  glm::vec3 walk = forward * axis(Move::Forward, Move::Back) + right * axis(Move::Right, Move::Left);
  // Forward and right together have length 1.41; dividing by it keeps a diagonal at walking speed.
  if (float len = glm::length(walk); len > 1.0f) walk /= len;
  next.position += walk * WalkMetresPerSecond * dt;
  // The clamp applies whichever key is held, so a pose outside the range is pulled into it.
  next.position.y = std::clamp(next.position.y + axis(Move::Up, Move::Down) * ClimbMetresPerSecond * dt, 0.1f, 3.0f);
  return next;
}

}  // namespace Tervane::Host
