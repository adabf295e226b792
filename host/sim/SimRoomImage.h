#pragma once
// What the simulated phone's camera sees: the virtual room drawn from its planes as a closed
// room. The lowest "up" plane is the floor; four walls rise from its edges to the ceiling (the
// room's "down" plane, else the top of its highest wall, else 2.6 m), so whichever way the phone
// turns it sees a room, never an empty background. The floor is laid with wooden boards, the
// walls are painted (a soft sage, not the overlay's white) with a skirting board, the far wall
// has a window showing a sky, and a ceiling lamp and the window light the room, falling off with
// distance and darker in the corners. Other "up" planes are drawn as tables on legs, other walls
// and ceilings as painted panels. Everything is made here from the planes, with no outside
// pictures, and is the same for the headless runner and the desktop app. A room without an "up"
// plane is drawn plane by plane. There is no picture while the camera gives no frames (not
// permitted, or no session).
//
//   Host::SimRoomImage room(device);
//   renderer->SetCameraImageSource(&room);   // remove it before `room` goes
//
// Main thread (called by the renderer while drawing).

#include <optional>

#include "host/gl/CameraImageSource.h"
#include "host/sim/SimulatedArDevice.h"

namespace Tervane::Host {

class SimRoomImage final : public CameraImageSource {
 public:
  // The closed room around the floor: the floor's pose and half sizes (along its local x and
  // z) and the height of the ceiling above the floor.
  struct Shell {
    Ar::Pose floor;
    glm::vec2 half{0.0f};
    float height = 0;
  };
  static constexpr float DefaultHeight = 2.6f;

  explicit SimRoomImage(SimulatedArDevice& device) : _device(device) {}
  bool FillCameraImage(const CameraImageView& view, CameraImage& image) override;

  // None when the room has no "up" plane.
  static std::optional<Shell> ShellOf(const SimRoom& room);
  // The whole picture of a room, in world space.
  static void Draw(const SimRoom& room, CameraImage& image);

 private:
  SimulatedArDevice& _device;
};

}  // namespace Tervane::Host
