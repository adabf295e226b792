// The AR photo from the outside: `tervane run` places a model on a small screen and presses the
// photo button; the gallery file must be a whole JPEG of the screen's size, named from the
// scenario's clock at the moment of the photo.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include "RunHarness.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using AppTests::PercentEncode;
using AppTests::Read;
using AppTests::RunScenario;
using ::testing::HasSubstr;

namespace {

constexpr int ScreenW = 540, ScreenH = 1200;

// A phone on a small screen over a detected floor; the sofa loads, is put at the ring, and the
// photo button is pressed.
std::string PhotoScenario() {
  const std::string models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";
  const std::string link =
      "tervane://ar?models=" + PercentEncode(R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Canapé"}]})");
  return R"({
    "webUrl": "https://boutique.example",
    "clock": "2025-01-31T15:45:02",
    "screen": {"width": )" + std::to_string(ScreenW) + R"(, "height": )" + std::to_string(ScreenH) + R"(, "dpi": 420},
    "device": {"ar": "supported"},
    "room": {"planes": [{"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.2}]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {"https://cdn.example/canape.glb": {"file": ")" + models + R"(canape.glb"}},
    "steps": [
      {"frames": 2},
      {"page": {"navigate": ")" + link + R"("}},
      {"seconds": 1},
      {"click": "Poser ici"},
      {"frames": 2},
      {"snapshot": "placed"},
      {"click": "PhotoButton"},
      {"frames": 2}
    ]})";
}

// The first text or number under `key` in a trace line.
std::string Field(const std::string& line, const std::string& key) {
  std::smatch m;
  if (std::regex_search(line, m, std::regex("\"" + key + "\":(\"[^\"]*\"|[-0-9.eE]+)"))) {
    std::string v = m[1];
    return v.front() == '"' ? v.substr(1, v.size() - 2) : v;
  }
  return "";
}

TEST(PhotoFile, TheArPhotoIsAWholeJpegOfTheScreenNamedFromTheClock) {
  const AppTests::Run run = RunScenario("photo-screen", PhotoScenario());
  ASSERT_EQ(run.code, 0) << run.err;
  if (run.IndexOf("HeadlessApp: no renderer") >= 0) GTEST_SKIP() << "no off-screen OpenGL ES 3 here: no photo";
  ASSERT_THAT(run.State("placed"), HasSubstr("\"selected\":\"Canapé\"")) << "the sofa is placed before the photo";

  const auto gallery = run.Lines("gallery");
  ASSERT_EQ(gallery.size(), 1u) << "no photo stored; toasts: " << run.Lines("toast").size();
  EXPECT_EQ(Field(gallery[0], "relativePath"), "Pictures/Lunavo");
  EXPECT_EQ(Field(gallery[0], "mime"), "image/jpeg");

  // The local clock runs with simulated time from the scenario's clock at 15:45:02.
  const double t = std::stod(Field(gallery[0], "t"));
  ASSERT_GT(t, 1.0);
  ASSERT_LT(t, 50.0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "lunavo-chez-moi-20250131-1545%02d.jpg", 2 + static_cast<int>(std::floor(t)));
  const std::string name = Field(gallery[0], "displayName");
  EXPECT_EQ(name, expected) << "photo at t = " << t;

  const fs::path file = run.out / "storage/Pictures/Lunavo" / name;
  ASSERT_TRUE(fs::exists(file)) << file;
  const std::string bytes = Read(file);
  bool traced = false;
  for (const auto& line : run.Lines("file"))
    traced |= Field(line, "path") == "Pictures/Lunavo/" + name && Field(line, "bytes") == std::to_string(bytes.size());
  EXPECT_TRUE(traced) << "a `file` event with the photo's path and size";

  tjhandle decoder = tjInitDecompress();
  ASSERT_NE(decoder, nullptr);
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const int header = tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colorspace);
  std::string failure = header == 0 ? "" : tjGetErrorStr2(decoder);
  // Header and all: the whole picture decodes.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(ScreenW) * ScreenH * 3);
  const int decoded = header == 0 && width == ScreenW && height == ScreenH
                          ? tjDecompress2(decoder, data, bytes.size(), rgb.data(), width, 0, height, TJPF_RGB, 0)
                          : -1;
  if (decoded != 0 && failure.empty()) failure = tjGetErrorStr2(decoder);
  tjDestroy(decoder);
  ASSERT_EQ(header, 0) << failure;
  EXPECT_EQ(width, ScreenW);
  EXPECT_EQ(height, ScreenH);
  EXPECT_EQ(decoded, 0) << failure;
  fs::remove_all(run.out.parent_path());
}

}  // namespace
