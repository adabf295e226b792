#pragma once
// The one place where the generator's models pass from the engine's frame, in which they are
// designed, to the file's frame, in which they are written.
//
//   glm::vec3 p = ModelFrame::Point({2.0f, 0.0f, 3.0f});   // (-2, 0, 3) in the file
//   glm::quat q = ModelFrame::Yaw(90.0f);                   // turns +z onto +x once imported
//   glm::vec3 e = ModelFrame::FromPlan({2.0f, 0.0f, 3.0f}); // a house plan point: (-2, 0, 3)
//
// The engine's frame: +x right, +y up, +z forward, left-handed, and a positive yaw turns +z onto
// +x. The file's frame: right-handed, +y up, the asset's front along +z. Our importer
// (host/gltf/SceneBuilder.cpp) mirrors x on the way in: engine (x, y, z) = file (-x, y, z), a
// file quaternion (w, x, y, z) becomes (w, x, -y, -z), and triangle winding turns around. So
// the generator writes every point with x negated, every yaw negated, and winds triangles
// counter-clockwise in the file's own (right-handed) sense; the engine then sees exactly the
// coordinates the models were designed in.
//
// A house plan is drawn in the file's frame instead, since the app reads plan coordinates that
// way: plan (x, z) is the file's (x, z), so the engine sees it at (-x, z), and a plan rotation
// turns the file's +z onto its +x, which the engine sees as a yaw the other way. FromPlan and
// YawFromPlan give the engine's values, which Point and Yaw then write as the plan's.

#include <cmath>
#include <numbers>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Tervane::ModelGen {

class ModelFrame {
 public:
  static glm::vec3 Point(const glm::vec3& engine) { return {-engine.x, engine.y, engine.z}; }

  static glm::vec3 FromPlan(const glm::vec3& plan) { return {-plan.x, plan.y, plan.z}; }
  static float YawFromPlan(float degrees) { return -degrees; }

  // The file's rotation that the importer turns into the engine's yaw by `degrees`. Computed in
  // double and tidied (w >= 0, tiny parts zero) so that quarter turns are written cleanly.
  static glm::quat Yaw(float degrees) {
    double half = -static_cast<double>(degrees) * std::numbers::pi / 360.0;
    double w = std::cos(half), y = std::sin(half);
    if (w < 0) {
      w = -w;
      y = -y;
    }
    if (std::abs(w) < 1e-9) w = 0;
    if (std::abs(y) < 1e-9) y = 0;
    return glm::quat(static_cast<float>(w), 0.0f, static_cast<float>(y), 0.0f);
  }
};

}  // namespace Tervane::ModelGen
