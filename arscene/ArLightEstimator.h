#pragma once
// Follows the real room's brightness: on every camera frame that carries an average brightness,
// the target light's intensity and the scene's flat ambient colour each move a fifth of the way
// toward a goal derived from that brightness.
//
//   auto estimator = cameraObject->AddComponent<ArLightEstimator>();   // beside the ArCameraManager
//   estimator->Target = light;                                         // frames before this do nothing
//
// Main thread only: the camera manager raises its frame events from its frame work. Subscribed
// from OnEnable to OnDisable, so the handler never outlives the component.

#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace Tervane::AR {

class ArLightEstimator : public Engine::Component {
 public:
  // The light whose intensity follows the room; null: frames change nothing.
  Engine::Ref<Engine::DirectionalLight> Target;

  // Intensity goal = brightness x 2.2 in 0.35..1.6; ambient goal = brightness x 1.3 in 0.3..0.85,
  // for each of red, green, blue and alpha; both approached by this factor per camera frame.
  static constexpr float IntensityGain = 2.2f;
  static constexpr float MinIntensity = 0.35f;
  static constexpr float MaxIntensity = 1.6f;
  static constexpr float AmbientGain = 1.3f;
  static constexpr float MinAmbient = 0.3f;
  static constexpr float MaxAmbient = 0.85f;
  static constexpr float Smoothing = 0.2f;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnFrame(const Ar::CameraFrameArgs& frame);

  Engine::Ref<Ar::ArCameraManager> _camera;
  Ar::ListenerId _listener = 0;
};

}  // namespace Tervane::AR
