// The committed house model and its link values as the app uses them: the pieces of
// examples/models/maison.json attach to maison.glb and read back as the link gives them, they
// move and turn in the plan frame the placement assumes (plan x along the house's -x), and a room
// choice puts the user on that room's floor.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arlink/ArHousePieceList.h"
#include "arlink/ArRoomList.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "platform/gltf.h"
#include "platform/json.h"
#include "tests/arscene/PlacementTestRig.h"

namespace {
struct HouseValues {
  Tervane::AR::ArRoomList rooms;
  Tervane::AR::ArHousePieceList pieces;
};
}  // namespace

template <>
struct Tervane::Engine::Json::Fields<HouseValues> {
  static constexpr auto List = std::tuple{Field{"rooms", &HouseValues::rooms}, Field{"pieces", &HouseValues::pieces}};
};

namespace Tervane::ArSceneTests {
namespace {

using AR::HousePiece;
using AR::HousePieces;

std::string ReadModelFile(const std::string& name) {
  std::ifstream in(std::string(TERVANE_SOURCE_DIR) + "/examples/models/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The piece's front in plan coordinates, read from its drawn pose (plan x along local -x).
glm::vec2 PlanFront(const HousePiece& piece) {
  glm::vec3 f = piece.GetTransform().LocalRotation() * glm::vec3(0, 0, 1);
  return {-f.x, f.z};
}

void ExpectFront(const HousePiece& piece, float degrees, const char* what) {
  const float r = glm::radians(degrees);
  const glm::vec2 front = PlanFront(piece);
  EXPECT_NEAR(front.x, std::sin(r), 1e-4f) << what;
  EXPECT_NEAR(front.y, std::cos(r), 1e-4f) << what;
}

// maison.glb built as the loader builds it, under a root at the origin, with the rig's camera.
class HouseModel : public PlacementRig {
 protected:
  HouseModel() {
    HousePieces::Clear();
    const std::string glb = ReadModelFile("maison.glb");
    auto loaded = Gltf::Load(std::span(reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()));
    if (!loaded) {
      ADD_FAILURE() << loaded.Error().Text();
      return;
    }
    house = Object::Create("Maison chargee");
    auto built = Gltf::InstantiateMainScene(loaded.Value(), house->GetTransform());
    EXPECT_TRUE(built) << (built ? "" : built.Error().Text());
    auto read = Json::ReadRecord<HouseValues>(ReadModelFile("maison.json"));
    if (!read || !read.Value()) {
      ADD_FAILURE() << "maison.json is unreadable";
      return;
    }
    link = *read.Value();
  }
  ~HouseModel() override { HousePieces::Clear(); }

  Ref<Object> Floor(const std::string& room) const {
    auto inside = house->FindChild("Maison");
    auto floors = inside ? inside->FindChild("Sols") : nullptr;
    return floors ? floors->FindChild("Sol " + room) : nullptr;
  }

  Ref<Object> house;
  HouseValues link;
};

TEST_F(HouseModel, ThePiecesReadBackTheLinkValuesAndMoveAndTurnInThePlanFrame) {
  ASSERT_TRUE(house);
  const auto& layout = link.pieces.items;
  ASSERT_EQ(layout.size(), 10u);
  ASSERT_EQ(HousePieces::Attach(house, layout), static_cast<int>(layout.size()));
  ASSERT_EQ(HousePieces::Pieces.size(), layout.size());

  for (std::size_t i = 0; i < layout.size(); ++i) {
    const AR::ArHousePiece& record = layout[i];
    SCOPED_TRACE(record.id);
    HousePiece& piece = *HousePieces::Pieces[i];
    EXPECT_EQ(piece.Id(), record.id);
    EXPECT_EQ(piece.PlanX(), record.x);
    EXPECT_EQ(piece.PlanZ(), record.z);
    EXPECT_EQ(piece.Rotation(), HousePiece::Normalize(record.rotation));
    EXPECT_FALSE(piece.Moved());
    ExpectNear(piece.GetTransform().LocalPosition(), {-record.x, 0, record.z}, 1e-5f, "drawn at plan x along -x");
    ExpectFront(piece, record.rotation, "drawn facing its rotation");

    // To the middle of its room and a quarter turn on: the drawn pose follows in the same frame.
    piece.MoveTo((record.room[0] + record.room[2]) / 2, (record.room[1] + record.room[3]) / 2);
    piece.TurnBy(90);
    EXPECT_TRUE(piece.Moved());
    ExpectNear(piece.GetTransform().LocalPosition(), {-piece.PlanX(), 0, piece.PlanZ()}, 1e-5f, "moved");
    ExpectFront(piece, piece.Rotation(), "turned");
    EXPECT_NEAR(piece.Rotation(), HousePiece::Normalize(record.rotation + 90), 1e-4f);

    piece.TurnBy(-90);
    piece.MoveTo(record.x, record.z);
    EXPECT_FALSE(piece.Moved()) << "back where it was drawn";
    ExpectNear(piece.GetTransform().LocalPosition(), {-record.x, 0, record.z}, 1e-5f, "back");
  }
}

// Each room's standing point comes under the camera, on that room's floor and no other, whichever
// way the user looks.
TEST_F(HouseModel, EachRoomChoicePutsItsStandingPointOnItsFloorUnderTheUser) {
  ASSERT_TRUE(house);
  ASSERT_EQ(link.rooms.items.size(), 6u);
  EXPECT_EQ(link.rooms.items[0].name, "Salon");
  EXPECT_EQ(link.rooms.items[0].x, -1.8f);
  EXPECT_EQ(link.rooms.items[0].z, 3.45f);
  const glm::vec3 eye{1, 1.6f, -2};
  for (float yaw : {0.0f, 35.0f, 200.0f}) {
    PoseCamera(eye, yaw, -20);
    for (const AR::ArRoom& room : link.rooms.items) {
      SCOPED_TRACE(testing::Message() << room.name << ", looking along yaw " << yaw);
      placer->PutHouseAround(house, {room.x, room.z});
      const glm::vec3 underfoot{eye.x, eye.y - AR::PlaneTapToPlace::EstimatedPhoneHeight, eye.z};
      ExpectNear(house->GetTransform().InverseTransformPoint(underfoot), {-room.x, 0, room.z}, 1e-4f,
                 "the plan point, house-local");
      for (const AR::ArRoom& other : link.rooms.items) {
        auto floor = Floor(other.name);
        ASSERT_TRUE(floor) << other.name;
        const Bounds b = AR::GlbRuntimeLoader::LocalBounds(*floor);
        const glm::vec3 p = floor->GetTransform().InverseTransformPoint(underfoot) - b.center;
        const bool on = std::abs(p.x) < b.extents.x && std::abs(p.z) < b.extents.z && std::abs(p.y) <= b.extents.y + 1e-4f;
        EXPECT_EQ(on, other.name == room.name) << "the user on the floor of " << other.name;
      }
    }
  }
}

}  // namespace
}  // namespace Tervane::ArSceneTests
