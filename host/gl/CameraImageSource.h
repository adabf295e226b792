#pragma once
// The picture of the device's camera, drawn behind the AR scene. A host that simulates the
// device (the virtual room) describes what the camera sees as coloured triangles; the renderer
// draws them with depth testing and no lighting of its own, so the source bakes its plain
// lighting into the vertex colours.
//
//   class RoomImage final : public Host::CameraImageSource {
//     bool FillCameraImage(const Host::CameraImageView& view, Host::CameraImage& image) override {
//       if (!cameraPermitted) return false;                 // the renderer shows the background colour
//       AddQuad(image, floorCorners, Engine::Color{0.55f, 0.5f, 0.45f, 1});
//       return true;                                       // drawn through view.view / view.projection
//     }
//   };
//   renderer->SetCameraImageSource(&roomImage);             // not owned; null removes it
//
// The renderer asks for the image once per frame, on the main thread during drawing, when the
// main camera carries an enabled Ar::ArCameraBackground. The source must outlive its
// installation (remove it before it goes away).

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "platform/engine.h"

namespace Tervane::Host {

// The engine camera the frame is drawn through.
struct CameraImageView {
  glm::vec3 position{0.0f};                     // world
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};   // world; looks along rotation * +z, +y up
  float fieldOfViewY = 60;                      // degrees
  float aspect = 1;                             // width / height
  float nearClip = 0.1f, farClip = 1000.0f;
  int width = 0, height = 0;                    // pixels
  glm::mat4 view{1.0f};                         // world to camera space (x right, y up, z forward)
  glm::mat4 projection{1.0f};                   // camera to clip space, OpenGL depth range
};

struct CameraImageVertex {
  glm::vec3 position{0.0f};
  Engine::Color color{1, 1, 1, 1};  // alpha is ignored: the camera image is opaque
};

struct CameraImage {
  std::vector<CameraImageVertex> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle; either winding is drawn
  // World (or the source's own space) to clip space. None: view.projection × view.view. A
  // device whose room lives in its own session space can give its own camera's matrix here.
  std::optional<glm::mat4> viewProjection;
};

class CameraImageSource {
 public:
  virtual ~CameraImageSource() = default;
  // Fills `image` (given empty) with what the camera sees for this view; false when there is
  // no camera image now (no session, camera not permitted): the frame then shows the camera's
  // background colour.
  virtual bool FillCameraImage(const CameraImageView& view, CameraImage& image) = 0;
};

}  // namespace Tervane::Host
