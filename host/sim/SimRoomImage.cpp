/*
 * Builds the simulated camera's picture of a room as coloured triangles, with the light baked into
 * the vertices. FillCameraImage checks the session and hands the room to Draw, which derives a
 * box-shaped shell from the planes, sets the lights from it and only then paints, because a vertex
 * is lit at the moment it is added. The shell supplies floor, walls, ceiling and window; planes it
 * already covers are skipped, and others become tables or flat panels. All geometry goes through
 * Painter::Grid, which appends to the image and never clears it.
 */
#include "host/sim/SimRoomImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tervane::Host {

namespace {

using Colour = glm::vec3;

constexpr Colour Paint{0.64f, 0.70f, 0.60f};      // sage walls
constexpr Colour CeilingPaint{0.90f, 0.89f, 0.85f};
constexpr Colour Skirting{0.93f, 0.92f, 0.88f};
constexpr Colour FrameWhite{0.95f, 0.95f, 0.93f};
constexpr Colour Oak{0.62f, 0.45f, 0.29f};         // the floor's boards
constexpr Colour Seam{0.34f, 0.24f, 0.16f};        // between the boards
constexpr Colour TableTop{0.80f, 0.70f, 0.55f};
constexpr Colour TableLeg{0.40f, 0.30f, 0.21f};
constexpr Colour SkyHigh{0.52f, 0.71f, 0.92f};
constexpr Colour SkyLow{0.84f, 0.90f, 0.95f};
constexpr Colour Hedge{0.40f, 0.54f, 0.36f};

constexpr float BoardWidth = 0.16f;
constexpr float SeamWidth = 0.004f;
constexpr float SkirtingHeight = 0.09f, SkirtingDepth = 0.015f;
constexpr float WindowWidth = 1.3f, WindowHeight = 1.35f, WindowSill = 0.85f;
constexpr float Cell = 0.3f;  // lighting is worked out at the corners of cells this size

// Mixes two numbers into a repeatable pseudo-random one, so a room's boards keep their lengths and
// tones from one frame to the next.
std::uint32_t Hash(std::uint32_t a, std::uint32_t b = 0) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
// Maps the low 24 bits to 0..1, both ends included; a float holds every 24-bit integer exactly.
float Unit(std::uint32_t h) { return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF); }

// A lamp under the ceiling's middle and the daylight through the window, plus the light that
// bounces about. Both fall off softly with distance; corners and the floor's edges get less of
// the bounced light.
struct Lights {
  glm::vec3 lamp{0, 2.3f, 0};
  std::optional<glm::vec3> window;
  // Not owned, and must outlive the painting; null turns the corner dimming off.
  const SimRoomImage::Shell* shell = nullptr;

  // Multiplies one factor per nearby surface: 0.78 when touching it, about 0.92 at 0.35 m, close
  // to 1 further off. A floor corner touches three, so it keeps about 0.78 * 0.78 * 0.78 = 0.47 of
  // the bounced light. Points outside the shell count as touching.
  float Occlusion(const glm::vec3& p) const {
    if (!shell) return 1;
    glm::vec3 local = glm::inverse(shell->floor.rotation) * (p - shell->floor.position);
    // The shell's half.y is its extent along the floor's local z, not a height.
    float toWallX = shell->half.x - std::abs(local.x), toWallZ = shell->half.y - std::abs(local.z);
    float toFloor = local.y, toCeiling = shell->height - local.y;
    auto dim = [](float d) { return 1.0f - 0.22f * std::exp(-std::max(d, 0.0f) / 0.35f); };
    return dim(toWallX) * dim(toWallZ) * dim(toFloor) * dim(toCeiling);
  }

  Colour At(const glm::vec3& p, const glm::vec3& normal, Colour albedo) const {
    auto from = [&](const glm::vec3& source, float reach, float strength) {
      glm::vec3 d = source - p;
      float distance = glm::length(d);
      // A point on the source itself has no direction to it, and the division below would be by
      // zero.
      if (distance < 1e-4f) return strength;
      float facing = std::max(0.0f, glm::dot(normal, d / distance));
      // At a distance equal to `reach` the light has halved: the lamp gives a surface facing it
      // 0.62 up close and 0.31 at 2.6 m. Nothing casts a shadow.
      return strength * facing / (1.0f + (distance / reach) * (distance / reach));
    };
    float ambient = 0.42f * Occlusion(p);
    Colour light{ambient};
    light += Colour{1.0f, 0.94f, 0.84f} * from(lamp, 2.6f, 0.62f);
    if (window) light += Colour{0.90f, 0.95f, 1.0f} * from(*window, 2.2f, 0.45f);
    return glm::min(albedo * light, Colour{1.0f});
  }
};

class Painter {
 public:
  Painter(CameraImage& image, const Lights& lights) : _image(image), _lights(lights) {}

  // A grid of cells over the parallelogram origin + s * u + t * v (s, t in 0..1), lit unless
  // `glow`; shade(s, t) multiplies the albedo at each grid point (a colour or a number).
  template <typename Shade>
  void Grid(glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 normal, Colour albedo, Shade shade, bool glow = false) {
    // A 4 m side gives ceil(4 / 0.3) = 14 cells. The lower bound keeps a zero-length side from
    // dividing by zero below; the upper one limits the vertex count, so cells stretch on sides
    // over 19.2 m.
    int nu = std::clamp(static_cast<int>(std::ceil(glm::length(u) / Cell)), 1, 64);
    int nv = std::clamp(static_cast<int>(std::ceil(glm::length(v) / Cell)), 1, 64);
    // Indices count from the vertices already in the image, so this must be read before the first
    // push.
    auto base = static_cast<std::uint32_t>(_image.vertices.size());
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) {
        float s = static_cast<float>(i) / static_cast<float>(nu), t = static_cast<float>(j) / static_cast<float>(nv);
        glm::vec3 p = origin + s * u + t * v;
        Colour c = albedo * Colour(shade(s, t));
        // The normal comes from the caller because u and v are passed in either handedness: the
        // floor's cross product points down although the floor faces up.
        if (!glow) c = _lights.At(p, normal, c);
        _image.vertices.push_back({p, Engine::Color{c.r, c.g, c.b, 1}});
      }
    // Vertices lie row by row with nu + 1 in each, one more than the cells, and neighbouring cells
    // share them.
    auto at = [&](int i, int j) { return base + static_cast<std::uint32_t>(j * (nu + 1) + i); };
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i)
        for (std::uint32_t k : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
          _image.indices.push_back(k);
  }
  void Quad(glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 normal, Colour albedo, bool glow = false) {
    Grid(origin, u, v, normal, albedo, [](float, float) { return 1.0f; }, glow);
  }

  // An upright box given by its centre on the bottom, its half sizes along x and z (turned by
  // `rotation`) and its height; the bottom face is left out.
  void Box(glm::vec3 bottom, glm::quat rotation, glm::vec2 half, float height, Colour albedo) {
    glm::vec3 x = rotation * glm::vec3(half.x, 0, 0), z = rotation * glm::vec3(0, 0, half.y), y{0, height, 0};
    glm::vec3 c = bottom;
    Quad(c - x - z + y, 2.0f * x, 2.0f * z, {0, 1, 0}, albedo);
    for (int side = 0; side < 4; ++side) {
      // Sides 0 and 1 face along z and run along x; sides 2 and 3 the other way round.
      glm::vec3 out = side == 0 ? z : side == 1 ? -z : side == 2 ? x : -x;
      glm::vec3 along = side < 2 ? x : z;
      Quad(c + out - along, 2.0f * along, y, glm::normalize(out), albedo);
    }
  }

 private:
  CameraImage& _image;
  const Lights& _lights;
};

// A wall of the shell: its bottom-left corner seen from inside, its run along the floor, and
// the way into the room.
struct ShellWall {
  glm::vec3 corner, along, inward;
};

// The far wall must stay first: Draw and DrawWindow's caller take front() as the window's wall.
// Both half sizes must be above zero, or the normals cannot be normalised.
std::vector<ShellWall> WallsOf(const SimRoomImage::Shell& shell) {
  const glm::quat& r = shell.floor.rotation;
  glm::vec3 x = r * glm::vec3(shell.half.x, 0, 0), z = r * glm::vec3(0, 0, shell.half.y);
  glm::vec3 c = shell.floor.position;
  glm::vec3 nx = glm::normalize(x), nz = glm::normalize(z);
  return {
      {c + z - x, 2.0f * x, -nz},   // far wall (+z), window side
      {c - z + x, -2.0f * x, nz},   // near wall (-z)
      {c + x + z, -2.0f * z, -nx},  // +x wall
      {c - x - z, 2.0f * z, nx},    // -x wall
  };
}

// True when a vertical plane of the scenario stands on one of the shell's walls (drawn as that
// wall, not again).
bool OnShell(const SimPlane& plane, const SimRoomImage::Shell& shell) {
  Ar::Pose pose = SimulatedArDevice::PoseOf(plane);
  for (const ShellWall& wall : WallsOf(shell)) {
    // Only the distance to the wall's plane (3 cm) and the direction (within about 8 degrees,
    // facing either way) are compared, not the position along the wall.
    float off = glm::dot(plane.center - wall.corner, wall.inward);
    if (std::abs(off) < 0.03f && std::abs(glm::dot(pose.Up(), wall.inward)) > 0.99f) return true;
  }
  return false;
}

void DrawWindow(Painter& paint, const ShellWall& wall, float floorY) {
  glm::vec3 along = glm::normalize(wall.along), up{0, 1, 0}, in = wall.inward;
  float length = glm::length(wall.along);
  // Below 1.7 m there is no room for the window and 0.2 m on both sides, and the clamp below would
  // get its bounds in the wrong order. Draw repeats this test for the daylight, so change both
  // together.
  if (length < WindowWidth + 0.4f) return;
  // Off the middle, so that a model in front of the wall does not hide it all.
  float start = std::clamp(length * 0.62f - WindowWidth / 2, 0.2f, length - WindowWidth - 0.2f);
  glm::vec3 o = wall.corner + along * start;
  o.y = floorY + WindowSill;
  const float frame = 0.07f, bar = 0.04f;
  glm::vec3 w = along * WindowWidth, h = up * WindowHeight;
  // The glass: sky above a hedge, not lit by the room.
  glm::vec3 g = o + along * frame + up * frame + in * 0.004f;
  glm::vec3 gw = along * (WindowWidth - 2 * frame), gh = up * (WindowHeight - 2 * frame);
  paint.Quad(g, gw, gh * 0.18f, in, Hedge, true);
  paint.Grid(g + gh * 0.18f, gw, gh * 0.82f, in, Colour{1.0f},
             [](float, float t) { return SkyLow + (SkyHigh - SkyLow) * t; }, true);
  // The frame and its cross, standing out of the wall.
  glm::vec3 f = o + in * 0.012f;
  paint.Quad(f, w, up * frame, in, FrameWhite);
  paint.Quad(f + h - up * frame, w, up * frame, in, FrameWhite);
  paint.Quad(f, along * frame, h, in, FrameWhite);
  paint.Quad(f + w - along * frame, along * frame, h, in, FrameWhite);
  paint.Quad(f + w * 0.5f - along * (bar / 2), along * bar, h, in, FrameWhite);
  paint.Quad(f + h * 0.55f - up * (bar / 2), w, up * bar, in, FrameWhite);
  // The sill.
  glm::quat turn = glm::quatLookAt(-in, up);
  paint.Box(o + along * (WindowWidth / 2) + in * 0.07f - up * 0.04f, turn, {WindowWidth / 2 + 0.06f, 0.08f}, 0.04f,
            FrameWhite);
}

void DrawShell(Painter& paint, const SimRoomImage::Shell& shell) {
  const glm::quat& r = shell.floor.rotation;
  glm::vec3 x = r * glm::vec3(shell.half.x, 0, 0), z = r * glm::vec3(0, 0, shell.half.y);
  glm::vec3 c = shell.floor.position, up{0, 1, 0}, h = up * shell.height;
  glm::vec3 ux = glm::normalize(x), uz = glm::normalize(z);

  // The floor: seams underneath, boards in staggered rows along the floor's z.
  paint.Quad(c - x - z - up * 0.003f, 2.0f * x, 2.0f * z, up, Seam);
  const float width = 2 * shell.half.x, depth = 2 * shell.half.y;
  // Rounded up so that the last row is cut to fit: a 5 m floor gets 32 rows, the last 0.04 m wide.
  const int rows = std::max(1, static_cast<int>(std::ceil(width / BoardWidth)));
  for (int i = 0; i < rows; ++i) {
    float x0 = static_cast<float>(i) * BoardWidth, x1 = std::min(width, x0 + BoardWidth);
    // Each row starts up to 1.8 m before the edge, which staggers the joints. Second arguments
    // from 7 upwards are for boards, so they never reuse this one.
    float at = -Unit(Hash(static_cast<std::uint32_t>(i), 1)) * 1.8f;
    for (std::uint32_t k = 0; at < depth; ++k) {
      std::uint32_t seed = Hash(static_cast<std::uint32_t>(i), k + 7);
      float length = 0.9f + 1.3f * Unit(seed);
      float z0 = std::max(at, 0.0f), z1 = std::min(at + length, depth);
      // Advanced before the skip, so a board that ends before the floor begins is passed over:
      // from -1.5 m with length 1.0 m it ends at -0.5 m and the next one starts there.
      at += length;
      if (z1 - z0 < 0.02f) continue;
      Colour tone = Oak * (0.84f + 0.26f * Unit(Hash(seed, 3)));
      tone.r *= 0.97f + 0.06f * Unit(Hash(seed, 4));
      glm::vec3 o = c - x - z + ux * (x0 + SeamWidth / 2) + uz * (z0 + SeamWidth / 2);
      glm::vec3 u = ux * (x1 - x0 - SeamWidth), v = uz * (z1 - z0 - SeamWidth);
      // The grain: a slow ripple of tone along the board.
      float phase = 6.28f * Unit(Hash(seed, 5)), waves = 2.0f + 3.0f * Unit(Hash(seed, 6));
      paint.Grid(o, u, v, up, tone, [=](float, float t) { return 0.95f + 0.05f * std::sin(phase + waves * 6.28f * t); });
    }
  }

  // The ceiling with its lamp.
  paint.Quad(c - x - z + h, 2.0f * x, 2.0f * z, -up, CeilingPaint);
  {
    const int sides = 16;
    // Held 1 cm below the ceiling so that the two do not share a plane.
    glm::vec3 centre = c + h - up * 0.01f;
    for (int k = 0; k < sides; ++k) {
      float a0 = 6.2832f * static_cast<float>(k) / sides, a1 = 6.2832f * static_cast<float>(k + 1) / sides;
      glm::vec3 p0 = centre + 0.2f * (std::cos(a0) * ux + std::sin(a0) * uz);
      glm::vec3 p1 = centre + 0.2f * (std::cos(a1) * ux + std::sin(a1) * uz);
      paint.Quad(centre, p0 - centre, p1 - centre, -up, Colour{1.0f, 0.98f, 0.92f}, true);
    }
  }

  // The walls, their skirting and, on the far wall, the window.
  for (const ShellWall& wall : WallsOf(shell)) {
    paint.Quad(wall.corner, wall.along, h, wall.inward, Paint);
    glm::vec3 s = wall.corner + wall.inward * SkirtingDepth;
    paint.Quad(s, wall.along, up * SkirtingHeight, wall.inward, Skirting);
    // Closes the gap between the skirting's front and the wall, which would show from above.
    paint.Quad(s + up * SkirtingHeight, wall.along, -wall.inward * SkirtingDepth, up, Skirting);
  }
  DrawWindow(paint, WallsOf(shell).front(), c.y);
}

// The plane is the table's upper surface, so the slab hangs 4 cm below it and the legs fill the
// space down to the floor.
void DrawTable(Painter& paint, const SimPlane& plane, float floorY) {
  Ar::Pose pose = SimulatedArDevice::PoseOf(plane);
  glm::vec2 half = plane.size * 0.5f;
  const float top = 0.04f, leg = 0.045f;
  glm::vec3 topBottom = plane.center - glm::vec3(0, top, 0);
  paint.Box(topBottom, pose.rotation, half, top, TableTop);
  float legHeight = topBottom.y - floorY;
  // A surface about 5 cm or less above the floor is drawn as a slab without legs.
  if (legHeight <= 0.01f) return;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) {
      glm::vec3 at = pose.rotation * glm::vec3(sx * (half.x - 0.06f), 0, sz * (half.y - 0.06f));
      paint.Box(glm::vec3(plane.center.x, floorY, plane.center.z) + at, pose.rotation, {leg / 2, leg / 2}, legHeight,
                TableLeg);
    }
}

// The plane's rectangle lies in its pose's local x and z, with size.y along z, and faces along Up.
void DrawPanel(Painter& paint, const SimPlane& plane, Colour albedo) {
  Ar::Pose pose = SimulatedArDevice::PoseOf(plane);
  glm::vec3 u = pose.rotation * glm::vec3(plane.size.x, 0, 0), v = pose.rotation * glm::vec3(0, 0, plane.size.y);
  paint.Quad(plane.center - 0.5f * u - 0.5f * v, u, v, pose.Up(), albedo);
}

}  // namespace

// The lowest upward plane is the floor, the first one winning a tie, and without one there is no
// shell. Its size alone sets where the walls stand; other planes affect only the height.
std::optional<SimRoomImage::Shell> SimRoomImage::ShellOf(const SimRoom& room) {
  const SimPlane* floor = nullptr;
  for (auto& p : room.planes)
    if (p.alignment == Ar::PlaneAlignment::HorizontalUp && (!floor || p.center.y < floor->center.y)) floor = &p;
  if (!floor) return std::nullopt;
  Shell shell;
  shell.floor = SimulatedArDevice::PoseOf(*floor);
  shell.half = floor->size * 0.5f;
  float ceiling = std::numeric_limits<float>::infinity(), walls = 0;
  for (auto& p : room.planes) {
    if (p.alignment == Ar::PlaneAlignment::HorizontalDown && p.center.y > floor->center.y)
      ceiling = std::min(ceiling, p.center.y - floor->center.y);
    if (p.alignment == Ar::PlaneAlignment::Vertical)
      walls = std::max(walls, p.center.y + p.size.y * 0.5f - floor->center.y);
  }
  // The lowest ceiling above the floor wins, then the highest wall top, then the default. With the
  // floor at -1.2 and a ceiling at 1.3 the height is 2.5; wall tops of 0.5 m or less are too low
  // to count.
  shell.height = std::isfinite(ceiling) ? ceiling : walls > 0.5f ? walls : DefaultHeight;
  return shell;
}

void SimRoomImage::Draw(const SimRoom& room, CameraImage& image) {
  Lights lights;
  std::optional<Shell> shell = ShellOf(room);
  if (shell) {
    // Points into the local shell, which outlives the painter that reads it.
    lights.shell = &*shell;
    lights.lamp = shell->floor.position + glm::vec3(0, shell->height - 0.25f, 0);
    // A copy, because the vector it comes from is gone at the end of the statement.
    const ShellWall far = WallsOf(*shell).front();
    float length = glm::length(far.along);
    if (length >= WindowWidth + 0.4f)
      lights.window = far.corner + glm::normalize(far.along) * (length * 0.62f) +
                      glm::vec3(0, WindowSill + WindowHeight / 2, 0) + far.inward * 0.8f;
  }
  Painter paint(image, lights);
  if (shell) DrawShell(paint, *shell);
  const float floorY = shell ? shell->floor.position.y : 0.0f;
  for (const SimPlane& p : room.planes) {
    switch (p.alignment) {
      case Ar::PlaneAlignment::HorizontalUp:
        // Upward planes within 1 cm of the floor are the floor itself, already drawn with the
        // shell.
        if (shell && p.center.y > floorY + 0.01f) DrawTable(paint, p, floorY);
        else if (!shell) DrawPanel(paint, p, Oak);
        break;
      case Ar::PlaneAlignment::HorizontalDown:
        // The ceiling that set the shell's height is skipped; a downward plane at another level
        // still gets its panel.
        if (!shell || std::abs(p.center.y - floorY - shell->height) > 0.01f) DrawPanel(paint, p, CeilingPaint);
        break;
      case Ar::PlaneAlignment::Vertical:
        if (!shell || !OnShell(p, *shell)) DrawPanel(paint, p, Paint);
        break;
    }
  }
}

// On false the image is left as it was. The view is not used: the whole room is added wherever the
// camera looks.
bool SimRoomImage::FillCameraImage(const CameraImageView&, CameraImage& image) {
  if (!_device.Config().device.cameraFrames) return false;
  auto state = _device.State();
  if (state != Ar::SessionState::SessionTracking && state != Ar::SessionState::SessionInitializing) return false;
  Draw(_device.Config().room, image);
  return true;
}

}  // namespace Tervane::Host
