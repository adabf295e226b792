/*
 * Turns camera frame events into small lighting steps. Enabling subscribes a handler and keeps its
 * id, which disabling uses to remove it. The handler stores no smoothing state: it reads the
 * light's and the scene's present values and moves those.
 */
#include "arscene/ArLightEstimator.h"

#include <algorithm>

namespace Tervane::AR {

using namespace Tervane::Engine;

void ArLightEstimator::OnEnable() {
  _camera = GameObject().GetComponent<Ar::ArCameraManager>();
  if (_camera) _listener = _camera->frameReceived.Add([this](const Ar::CameraFrameArgs& frame) { OnFrame(frame); });
}

void ArLightEstimator::OnDisable() {
  if (_camera) _camera->frameReceived.Remove(_listener);
  _listener = 0;
}

void ArLightEstimator::OnFrame(const Ar::CameraFrameArgs& frame) {
  if (!Target) return;
  if (!frame.lightEstimation.averageBrightness) return;
  float b = *frame.lightEstimation.averageBrightness;

  // Brightness 0.5 gives a goal of 1.1, so an intensity of 1.0 becomes 1.02 after this frame.
  float intensityGoal = std::clamp(b * IntensityGain, MinIntensity, MaxIntensity);
  Target->intensity += (intensityGoal - Target->intensity) * Smoothing;

  float ambientGoal = std::clamp(b * AmbientGain, MinAmbient, MaxAmbient);
  Color ambient = RenderSettings::AmbientLight();
  ambient.r += (ambientGoal - ambient.r) * Smoothing;
  ambient.g += (ambientGoal - ambient.g) * Smoothing;
  ambient.b += (ambientGoal - ambient.b) * Smoothing;
  ambient.a += (ambientGoal - ambient.a) * Smoothing;
  RenderSettings::SetAmbientLight(ambient);
}

}  // namespace Tervane::AR
