/*
 * Finds what a screen point or a world ray hits among the things the device tracks, nearest first.
 * The device works in session space, so the ray is converted on the way in and each pose on the
 * way out; without an origin both spaces are taken as one.
 */
#include <algorithm>

#include "platform/ar.h"

namespace Tervane::Ar {

bool ArRaycastManager::Raycast(const glm::vec2& screenPoint, std::vector<ArRaycastHit>& hits,
                               TrackableType types) const {
  hits.clear();
  auto origin = GameObject().GetComponentInParent<ArOrigin>();
  Engine::Ref<Engine::Camera> camera = origin && origin->camera ? origin->camera : Engine::Camera::Main();
  if (!camera) return false;
  return Raycast(camera->ScreenPointToRay(screenPoint), hits, types);
}

bool ArRaycastManager::Raycast(const Engine::Ray& worldRay, std::vector<ArRaycastHit>& hits,
                               TrackableType types) const {
  hits.clear();
  DeviceBackend* device = Device();
  if (!device || types == TrackableType::None) return false;
  auto origin = GameObject().GetComponentInParent<ArOrigin>();
  Engine::Ray sessionRay = origin ? origin->WorldToSession(worldRay) : worldRay;
  for (auto& h : device->Raycast(sessionRay, types)) {
    ArRaycastHit hit;
    hit.trackableId = h.trackableId;
    // A hit keeps only the types asked for and is dropped when none is left.
    hit.hitType = h.hitType & types;
    if (hit.hitType == TrackableType::None) continue;
    hit.pose = origin ? origin->SessionToWorld(h.pose) : h.pose;
    // Measured in world space, where the origin's scale already counts.
    hit.distance = glm::length(hit.pose.position - worldRay.origin);
    hits.push_back(std::move(hit));
  }
  std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
  return !hits.empty();
}

}  // namespace Tervane::Ar
