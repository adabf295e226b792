#pragma once
// What the simulated phone's camera sees: the virtual room's planes (floor, table tops, walls,
// ceilings) as plainly lit coloured rectangles, drawn behind the AR scene by the renderer. The
// room is there whether or not the AR framework has detected its planes yet; there is no picture
// while the camera gives no frames (not permitted, or no session).
//
//   Host::SimRoomImage room(device);
//   renderer->SetCameraImageSource(&room);   // remove it before `room` goes
//
// Main thread (called by the renderer while drawing).

#include "host/gl/CameraImageSource.h"
#include "host/sim/SimulatedArDevice.h"

namespace Tervane::Host {

class SimRoomImage final : public CameraImageSource {
 public:
  explicit SimRoomImage(SimulatedArDevice& device) : _device(device) {}
  bool FillCameraImage(const CameraImageView& view, CameraImage& image) override;

  // The plain colour of a plane: warm wood for floors, lighter for table tops, pale walls.
  static Engine::Color ColourOf(const SimPlane& plane, bool lowestFloor);

 private:
  SimulatedArDevice& _device;
};

}  // namespace Tervane::Host
