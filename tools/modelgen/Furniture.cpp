#include "tools/modelgen/Furniture.h"

#include <cmath>

namespace Tervane::ModelGen {

namespace {

float ToLinear(std::uint32_t channel) {
  double c = channel / 255.0;
  double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  return static_cast<float>(std::round(linear * 10000.0) / 10000.0);  // short, stable numbers in the file
}

// Four feet under the corners of a w x d footprint, inset from its edges.
void Feet(MeshBuilder& mesh, float w, float d, float inset, float radius, float height, std::size_t material) {
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f})
      mesh.Cylinder({sx * (w / 2 - inset), 0.0f, sz * (d / 2 - inset)}, radius, radius, height, material, 12);
}

}  // namespace

glm::vec4 Furniture::Colour(std::uint32_t srgb) {
  return {ToLinear(srgb >> 16 & 0xFF), ToLinear(srgb >> 8 & 0xFF), ToLinear(srgb & 0xFF), 1.0f};
}

// Base, arms, back, seat and back cushions on four wooden feet.
MeshBuilder Furniture::Seating(GlbWriter& glb, int seats, float width, std::size_t frame, std::size_t cushion) {
  const float depth = 0.9f, feet = 0.08f, seatBase = 0.3f, arm = 0.16f, gap = 0.01f;
  const float half = width / 2, inner = half - arm;
  MeshBuilder m;
  const std::size_t wood = glb.AddMaterial("Bois fonce", Colour(0x4A3322));
  Feet(m, width, depth, 0.07f, 0.025f, feet, wood);
  m.Box({-half, feet, -depth / 2}, {half, seatBase, depth / 2}, frame);
  m.Box({-half, seatBase, -depth / 2}, {-inner, 0.62f, depth / 2}, frame);
  m.Box({inner, seatBase, -depth / 2}, {half, 0.62f, depth / 2}, frame);
  m.Box({-inner, seatBase, -depth / 2}, {inner, 0.85f, -0.27f}, frame);
  const float each = (2 * inner - (seats - 1) * gap) / seats;
  for (int s = 0; s < seats; ++s) {
    const float x0 = -inner + s * (each + gap), x1 = x0 + each;
    m.Box({x0, seatBase, -0.27f}, {x1, 0.45f, 0.43f}, cushion);
    m.Box({x0, 0.45f, -0.27f}, {x1, 0.78f, -0.12f}, cushion);
  }
  return m;
}

// The materials are added one statement at a time: as two arguments of one call their order
// would be the compiler's (right to left on x86-64, left to right on arm64), and so the files'.
MeshBuilder Furniture::Sofa(GlbWriter& glb) {
  const std::size_t cushion = glb.AddMaterial("Coussin bleu", Colour(0x7C91A6));
  const std::size_t fabric = glb.AddMaterial("Tissu bleu", Colour(0x4F6478));
  return Seating(glb, 3, 2.1f, fabric, cushion);
}

MeshBuilder Furniture::Armchair(GlbWriter& glb) {
  const std::size_t cushion = glb.AddMaterial("Coussin moutarde", Colour(0xD6A940));
  const std::size_t fabric = glb.AddMaterial("Tissu moutarde", Colour(0xB8891E));
  return Seating(glb, 1, 0.9f, fabric, cushion);
}

// Four legs, the back ones rising into the posts of the backrest; a padded seat.
MeshBuilder Furniture::Chair(GlbWriter& glb) {
  const std::size_t wood = glb.AddMaterial("Bois chaise", Colour(0x8B5A2B));
  const std::size_t pad = glb.AddMaterial("Assise", Colour(0xCBB89A));
  const float hw = 0.225f, hd = 0.25f, leg = 0.04f, seat = 0.43f;
  MeshBuilder m;
  for (float sx : {-1.0f, 1.0f}) {
    const float x0 = sx < 0 ? -hw : hw - leg;
    m.Box({x0, 0.0f, hd - leg}, {x0 + leg, seat, hd}, wood);
    m.Box({x0, 0.0f, -hd}, {x0 + leg, 0.9f, -hd + leg}, wood);
  }
  m.Box({-hw, seat, -hd}, {hw, seat + 0.04f, hd}, wood);
  m.Box({-hw + 0.02f, seat + 0.04f, -hd + 0.05f}, {hw - 0.02f, seat + 0.07f, hd - 0.02f}, pad);
  m.Box({-hw + leg, 0.62f, -hd}, {hw - leg, 0.86f, -hd + 0.03f}, wood);
  return m;
}

// A top on four square legs joined by aprons.
MeshBuilder Furniture::Table(GlbWriter& glb) {
  const std::size_t top = glb.AddMaterial("Chene", Colour(0xB07E4A));
  const std::size_t legs = glb.AddMaterial("Pieds table", Colour(0x6B4423));
  const float hw = 0.8f, hd = 0.45f, under = 0.72f, cx = 0.7f, cz = 0.35f, leg = 0.035f, apron = 0.0125f;
  MeshBuilder m;
  m.Box({-hw, under, -hd}, {hw, 0.75f, hd}, top);
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f})
      m.Box({sx * cx - leg, 0.0f, sz * cz - leg}, {sx * cx + leg, under, sz * cz + leg}, legs);
  for (float s : {-1.0f, 1.0f}) {
    m.Box({-cx + leg, 0.64f, s * cz - apron}, {cx - leg, under, s * cz + apron}, legs);
    m.Box({s * cx - apron, 0.64f, -cz + leg}, {s * cx + apron, under, cz - leg}, legs);
  }
  return m;
}

// A weighted disc, a thin pole and a conical shade.
MeshBuilder Furniture::FloorLamp(GlbWriter& glb) {
  const std::size_t metal = glb.AddMaterial("Metal noir", Colour(0x2E2E2E), 0.6f, 0.4f);
  const std::size_t shade = glb.AddMaterial("Abat-jour", Colour(0xF3E9D2));
  MeshBuilder m;
  m.Cylinder({0.0f, 0.0f, 0.0f}, 0.16f, 0.16f, 0.03f, metal, 24);
  m.Cylinder({0.0f, 0.03f, 0.0f}, 0.012f, 0.012f, 1.42f, metal, 12);
  m.Cylinder({0.0f, 1.3f, 0.0f}, 0.22f, 0.15f, 0.32f, shade, 24);
  return m;
}

MeshBuilder Furniture::Rug(GlbWriter& glb, float y) {
  MeshBuilder m;
  m.FloorQuad(-1.0f, -0.7f, 1.0f, 0.7f, y, glb.AddMaterial("Laine terracotta", Colour(0xA0523F)));
  return m;
}

// Headboard at -z, frame on short feet, mattress, duvet over the foot end, two pillows.
MeshBuilder Furniture::Bed(GlbWriter& glb) {
  const std::size_t wood = glb.AddMaterial("Bois lit", Colour(0x7A5230));
  const std::size_t sheet = glb.AddMaterial("Drap", Colour(0xF2F0EA));
  const std::size_t duvet = glb.AddMaterial("Couette", Colour(0x6F8FAF));
  const float hw = 0.8f, hd = 1.0f, head = 0.06f;
  MeshBuilder m;
  for (float sx : {-1.0f, 1.0f})
    for (float z : {-hd + head + 0.06f, hd - 0.06f}) m.Cylinder({sx * (hw - 0.06f), 0.0f, z}, 0.03f, 0.03f, 0.1f, wood, 12);
  m.Box({-hw, 0.0f, -hd}, {hw, 1.0f, -hd + head}, wood);
  m.Box({-hw, 0.1f, -hd + head}, {hw, 0.32f, hd}, wood);
  m.Box({-hw + 0.02f, 0.32f, -hd + head + 0.01f}, {hw - 0.02f, 0.54f, hd - 0.02f}, sheet);
  m.Box({-hw + 0.01f, 0.54f, -0.35f}, {hw - 0.01f, 0.58f, hd - 0.01f}, duvet);
  for (float s : {-1.0f, 1.0f}) {
    const float x0 = s < 0 ? -0.7f : 0.06f;
    m.Box({x0, 0.54f, -0.9f}, {x0 + 0.64f, 0.66f, -0.55f}, sheet);
  }
  return m;
}

// A top on a side panel (-x) and a drawer block (+x), a modesty panel at the back.
MeshBuilder Furniture::Desk(GlbWriter& glb) {
  const std::size_t body = glb.AddMaterial("Bois clair", Colour(0xD8C3A5));
  const std::size_t fronts = glb.AddMaterial("Facade tiroir", Colour(0x8E9AA3));
  const float hw = 0.6f, hd = 0.3f, under = 0.72f;
  MeshBuilder m;
  m.Box({-hw, under, -hd}, {hw, 0.75f, hd}, body);
  m.Box({-hw, 0.0f, -hd + 0.02f}, {-hw + 0.03f, under, hd - 0.02f}, body);
  m.Box({0.17f, 0.0f, -hd + 0.02f}, {hw, under, hd - 0.02f}, body);
  for (float y : {0.04f, 0.27f, 0.5f}) m.Box({0.19f, y, hd - 0.02f}, {hw - 0.02f, y + 0.2f, hd}, fronts);
  m.Box({-hw + 0.03f, 0.35f, -hd + 0.02f}, {0.17f, under, -hd + 0.04f}, body);
  return m;
}

}  // namespace Tervane::ModelGen
