// The pictures of the bundled scenarios' AR steps, as a person would judge them: a closed room
// (no empty black background anywhere), and the model whole inside the frame. The pictures in
// docs/screenshots are the ones the project shows; they are checked too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/RunHarness.h"

namespace AppTests {
namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, top row first

  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Picture ReadPng(const fs::path& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << " is not a readable PNG";
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    picture = {};
  }
  return picture;
}

// The share of pixels that are black or nearly: the background where no room is drawn (the
// room's darkest corners and shadows stay above this).
double BlackShare(const Picture& p) {
  std::size_t black = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      black += std::max({c[0], c[1], c[2]}) < 10;
    }
  return p.width && p.height ? static_cast<double>(black) / (static_cast<double>(p.width) * p.height) : 1.0;
}

// Where the model is in a picture of the AR scene drawn without the camera's image: the pixels
// that are tinted at all (the plane dots are white on the black background, so exactly neutral
// grey; the model is lit by the room's warm light), or bright, between the overlay's top band
// and its bottom controls.
struct Extent {
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  std::size_t pixels = 0;
};
constexpr double BandTop = 0.11, BandBottom = 0.74;

Extent ModelExtent(const Picture& p) {
  Extent e;
  for (int y = static_cast<int>(p.height * BandTop); y < static_cast<int>(p.height * BandBottom); ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
      if (hi < 70 || (hi - lo < 6 && hi < 215)) continue;
      ++e.pixels;
      e.minX = std::min(e.minX, x), e.maxX = std::max(e.maxX, x);
      e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
    }
  return e;
}

// The scenario with its models named from the source tree, and, after each screenshot, a
// second one of the AR scene alone ("NAME-seul"): the camera gives no frames for a frame.
std::string WithModelOnlyShots(const std::string& file) {
  std::string json = Read(fs::path(TERVANE_SOURCE_DIR) / "examples/demo" / file);
  for (std::size_t at; (at = json.find("\"../models/")) != std::string::npos;)
    json.replace(at, 11, "\"" + (fs::path(TERVANE_SOURCE_DIR) / "examples/models/").string());
  for (std::size_t at = 0; (at = json.find("\"screenshot\": \"", at)) != std::string::npos;) {
    const std::size_t nameStart = at + 15, nameEnd = json.find('"', nameStart), close = json.find('}', nameEnd);
    const std::string name = json.substr(nameStart, nameEnd - nameStart);
    const std::string more = "}, {\"device\": {\"cameraFrames\": false}}, {\"frames\": 1}, {\"screenshot\": \"" + name +
                             "-seul\"}, {\"device\": {\"cameraFrames\": true}}, {\"frames\": 1";
    json.insert(close, more);
    at = close + more.size();
  }
  return json;
}

struct Shot {
  const char* scenario;
  const char* name;
  bool wholeModel;  // the model lies inside the frame (the real-size house surrounds the user)
};
const Shot Shots[] = {
    {"demo.json", "canape-pose", true},
    {"demo.json", "chaise-a-poser", true},
    {"house.json", "maison-salon", false},
    {"house.json", "maquette-sur-table", true},
};

void ExpectWholeInside(const Extent& e, const Picture& p, const std::string& what) {
  EXPECT_GT(e.pixels, static_cast<std::size_t>(p.width) * p.height / 200) << what << ": the model is in sight";
  EXPECT_GT(e.minX, p.width / 50) << what << ": runs off the left side";
  EXPECT_LT(e.maxX, p.width - p.width / 50) << what << ": runs off the right side";
  EXPECT_GT(e.minY, static_cast<int>(p.height * BandTop) + p.height / 100) << what << ": runs under the top band";
  EXPECT_LT(e.maxY, static_cast<int>(p.height * BandBottom) - p.height / 100) << what << ": runs under the controls";
}

TEST(DemoPictures, TheArStepsShowAClosedRoomAndTheWholeModel) {
  for (const char* scenario : {"demo.json", "house.json"}) {
    SCOPED_TRACE(scenario);
    auto run = RunScenario(std::string("pictures-") + scenario, WithModelOnlyShots(scenario));
    ASSERT_EQ(run.code, 0) << run.err;
    for (const Shot& shot : Shots) {
      if (std::string(shot.scenario) != scenario) continue;
      SCOPED_TRACE(shot.name);
      const Picture seen = ReadPng(run.out / (std::string(shot.name) + ".png"));
      ASSERT_GT(seen.width, 0);
      EXPECT_LT(BlackShare(seen), 0.005) << "black void in the room";
      const Picture model = ReadPng(run.out / (std::string(shot.name) + "-seul.png"));
      ASSERT_GT(model.width, 0);
      const Extent e = ModelExtent(model);
      if (shot.wholeModel) {
        ExpectWholeInside(e, model, shot.name);
      } else {
        // Around the user: the house fills the view, its walls and pieces in front.
        EXPECT_GT(e.pixels, static_cast<std::size_t>(model.width) * model.height / 3);
      }
    }
  }
}

// The salon tour looks into the room: past the pieces to the far wall, not at a wall close by.
TEST(DemoPictures, TheSalonTourFacesIntoTheRoom) {
  auto run = RunScenario("pictures-salon", WithModelOnlyShots("house.json"));
  ASSERT_EQ(run.code, 0) << run.err;
  const Picture p = ReadPng(run.out / "maison-salon-seul.png");
  ASSERT_GT(p.width, 0);
  // The sofa's blue, in the middle band: the user faces the furnished side of the room.
  std::size_t blue = 0;
  for (int y = static_cast<int>(p.height * BandTop); y < static_cast<int>(p.height * BandBottom); ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      blue += c[2] > c[0] + 40 && c[2] > c[1] + 10;
    }
  EXPECT_GT(blue, static_cast<std::size_t>(p.width) * p.height / 50);
}

// The committed pictures: every one readable, phone-sized, with no black void.
TEST(DemoPictures, TheCommittedScreenshotsShowAClosedRoom) {
  const fs::path dir = fs::path(TERVANE_SOURCE_DIR) / "docs/screenshots";
  std::vector<fs::path> files;
  for (const char* host : {"headless", "desktop"})
    for (const auto& entry : fs::directory_iterator(dir / host))
      if (entry.path().extension() == ".png") files.push_back(entry.path());
  ASSERT_GE(files.size(), std::size(Shots) + 1);
  for (const Shot& shot : Shots) EXPECT_TRUE(fs::exists(dir / "headless" / (std::string(shot.name) + ".png"))) << shot.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const Picture p = ReadPng(file);
    ASSERT_GT(p.width, 0);
    EXPECT_GT(p.height, p.width) << "a phone held upright";
    EXPECT_LT(BlackShare(p), 0.005) << "black void in the room";
  }
}

}  // namespace
}  // namespace AppTests
