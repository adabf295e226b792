// JPEG and PNG files of textures: sizes, row order (textures run bottom to top, files top to
// bottom), and a PNG that cannot be written reported as a failure with no file left.

#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "host/gl/PngWriter.h"
#include "host/gl/TurboJpegEncoder.h"
#include "platform/render.h"

using namespace Tervane;
using namespace Tervane::Engine;

namespace {

// Bottom half blue, top half red: a flipped file shows up at once.
Texture2D TopRedBottomBlue(int width, int height) {
  // Rows count from the bottom: at height 4, rows 0 and 1 are blue, 2 and 3 red. With an odd
  // height the middle row is red.
  Texture2D texture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      texture.SetPixel(x, y, y < height / 2 ? Color32{0, 0, 255, 255} : Color32{255, 0, 0, 255});
  texture.Apply();
  return texture;
}

class TempDir {
 public:
  TempDir() : _path(std::filesystem::temp_directory_path() / ("gl-files-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(_path);
  }
  // Runs on a failed ASSERT too, since that only returns from the test body.
  ~TempDir() { std::filesystem::remove_all(_path); }
  const std::filesystem::path& Path() const { return _path; }

 private:
  std::filesystem::path _path;
};

TEST(GlImageFilesTest, JpegHasTheTexturesSizeAndItsTopRowFirst) {
  const Texture2D texture = TopRedBottomBlue(64, 48);
  Host::TurboJpegEncoder encoder;
  auto jpeg = encoder.Encode(texture, 92);
  ASSERT_TRUE(jpeg) << jpeg.Error().Text();
  ASSERT_GT(jpeg.Value().size(), 2u);
  // FF D8 is the marker that starts every JPEG. The size is asserted first because these reads
  // index the data directly.
  EXPECT_EQ(jpeg.Value()[0], 0xFF);
  EXPECT_EQ(jpeg.Value()[1], 0xD8);

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The header gives the size that the pixel buffer is allocated from, so a failure here has to
  // end the test.
  ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.Value().data(), jpeg.Value().size(), &width, &height, &subsampling,
                                &colorspace),
            0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
  // Pitch 0 means rows packed without padding, and flags 0 puts the top row first. The lookup
  // below relies on both: column 32 of row 2 starts at byte (2 * 64 + 32) * 3 = 480.
  ASSERT_EQ(tjDecompress2(decoder, jpeg.Value().data(), jpeg.Value().size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  auto at = [&](int x, int row) { return &rgb[static_cast<std::size_t>((row * width + x) * 3)]; };
  // Rows 2 and 45 lie far from the colour change at row 24, and the limits of 230 and 25 leave
  // room for JPEG loss.
  EXPECT_GT(at(32, 2)[0], 230);  // top: red
  EXPECT_LT(at(32, 2)[2], 25);
  EXPECT_GT(at(32, 45)[2], 230);  // bottom: blue
  EXPECT_LT(at(32, 45)[0], 25);
}

TEST(GlImageFilesTest, PngKeepsEveryPixelWithItsTopRowFirst) {
  TempDir dir;
  Texture2D texture = TopRedBottomBlue(5, 4);
  // Four different values reveal swapped channels, and the low alpha reveals colours multiplied by
  // it: 10 would become about 2.
  texture.SetPixel(0, 0, {10, 20, 30, 40});  // bottom-left, half transparent
  const auto path = dir.Path() / "shot.png";
  auto written = Host::WritePng(texture, path);
  ASSERT_TRUE(written) << written.Error().Text();

  png_image image;
  // libpng's simplified reader needs the structure zeroed and its version set before the read
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  // Set after the header is read and before the size is computed, as PNG_IMAGE_SIZE depends on it:
  // 5 * 4 pixels of 4 bytes make 80.
  image.format = PNG_FORMAT_RGBA;
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 4u);
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
  auto at = [&](int x, int row) { return &rgba[static_cast<std::size_t>((row * 5 + x) * 4)]; };
  EXPECT_EQ(at(2, 0)[0], 255);  // top row red
  EXPECT_EQ(at(2, 3)[2], 255);  // bottom row blue
  // Texture row 0 is the file's last row, so the corner starts at byte 3 * 5 * 4 = 60.
  const std::uint8_t* corner = at(0, 3);
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{10, 20, 30, 40}));
}

TEST(GlImageFilesTest, PngThatCannotBeWrittenIsAFailureAndLeavesNoFile) {
  TempDir dir;
  const Texture2D texture = TopRedBottomBlue(4, 4);
  const auto missing = dir.Path() / "no-such-folder" / "shot.png";
  auto written = Host::WritePng(texture, missing);
  ASSERT_FALSE(written);
  // The error names the requested target, not a temporary file.
  EXPECT_EQ(written.Error().where, missing.string());
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A folder where the file should go is neither replaced nor removed.
  const auto folder = dir.Path() / "taken.png";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(Host::WritePng(texture, folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Listing the whole folder catches leftovers under whatever name, and shows that the missing
  // parent folder was not created.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"taken.png"}) << "no temporary file left";
}

}  // namespace
