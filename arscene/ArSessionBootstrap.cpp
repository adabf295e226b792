/*
 * Assembles the object tree of an AR session in code and takes it down again. The camera hangs
 * under the origin, whose managers find planes and cast rays, while the session object and the
 * light stand apart as roots. The started flag guards both directions, so start and stop have to
 * alternate to have an effect.
 */
#include "arscene/ArSessionBootstrap.h"

#include "arscene/ArLightEstimator.h"
#include "arscene/PlaneDots.h"
#include "arscene/PlaneTapToPlace.h"
#include "platform/ar.h"
#include "platform/render.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
// Ambient level before the first brightness arrives; the estimator then moves on from it.
const Color SessionAmbient{0.62f, 0.62f, 0.62f, 1.0f};

// Both bindings sit on one action, so the pose driver reads the same input whether a phone or a
// headset supplies the pose.
Ar::InputAction PoseAction(const char* name, Ar::ControlType type, const char* phone, const char* headset) {
  Ar::InputAction action(name, Ar::InputActionType::Value, type);
  action.AddBinding(phone).AddBinding(headset);
  return action;
}
}  // namespace

void ArSessionBootstrap::StartSession(const Ref<GlbRuntimeLoader>& loader) {
  if (_started) return;
  _started = true;

  _arSessionGo = Object::Create("AR Session");
  _arSessionGo->AddComponent<Ar::ArSession>();

  _originGo = Object::Create("XR Origin");

  auto cameraGo = Object::Create("AR Camera");
  auto camera = cameraGo->AddComponent<Camera>();
  auto cameraManager = cameraGo->AddComponent<Ar::ArCameraManager>();
  cameraGo->AddComponent<Ar::ArCameraBackground>();
  cameraGo->SetTag(Camera::MainCameraTag);

  auto poseDriver = cameraGo->AddComponent<Ar::TrackedPoseDriver>();
  poseDriver->positionInput = PoseAction("AR camera position", Ar::ControlType::Vector3, Ar::Controls::PhonePosition,
                                         Ar::Controls::HeadsetCenterEyePosition);
  poseDriver->rotationInput = PoseAction("AR camera rotation", Ar::ControlType::Quaternion,
                                         Ar::Controls::PhoneRotation, Ar::Controls::HeadsetCenterEyeRotation);
  poseDriver->trackingType = Ar::TrackingType::RotationAndPosition;
  poseDriver->updateType = Ar::PoseUpdateType::UpdateAndBeforeRender;
  poseDriver->ignoreTrackingState = true;

  cameraGo->SetParent(_originGo, false);
  cameraManager->requestedLightEstimation = Ar::LightEstimation::AmbientIntensity;

  _originGo->AddComponent<Ar::ArOrigin>()->camera = camera;
  auto planes = _originGo->AddComponent<Ar::ArPlaneManager>();
  // A plain function is registered here, so this subscription holds no pointer to the bootstrap.
  planes->trackablesChanged.Add(&PlaneDots::OnChanged);
  _originGo->AddComponent<Ar::ArRaycastManager>();
  _placer = _originGo->AddComponent<PlaneTapToPlace>();
  _placer->Loader = loader;

  _lightGo = Object::Create("AR Light");
  auto light = _lightGo->AddComponent<DirectionalLight>();
  _lightGo->GetTransform().SetRotation(Euler(55.0f, -30.0f, 0.0f));
  light->intensity = 1.0f;
  light->shadows = LightShadows::None;

  RenderSettings::SetAmbientMode(AmbientMode::Flat);
  RenderSettings::SetAmbientLight(SessionAmbient);

  // Comes after the camera manager and the light: the estimator looks for the manager on its own
  // object when it is enabled, and its target has to exist. Frames before the assignment change
  // nothing.
  cameraGo->AddComponent<ArLightEstimator>()->Target = light;
}

void ArSessionBootstrap::StopSession() {
  if (!_started) return;
  // Cleared so that a later start builds a fresh set of objects.
  _started = false;
  // Destroying the origin takes its camera and every component on both with it.
  Object::Destroy(_arSessionGo);
  Object::Destroy(_originGo);
  // The light is a root of its own, so destroying the origin does not reach it.
  Object::Destroy(_lightGo);
  _arSessionGo = nullptr;
  _originGo = nullptr;
  _lightGo = nullptr;
  _placer = nullptr;
}

}  // namespace Tervane::AR
