// The photo encoded band by band as the frame is read back: the row encoder's bytes against
// tjCompress2 on the whole texture (TurboJpegEncoder::Encode), for every way of cutting the rows
// into bands, and the renderer's banded capture against its capture followed by an encode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/gl/GlRenderer.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "tests/host/GlRendererFixture.h"
#include "tests/host/GlTestScene.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;
using namespace Tervane::GlTest;
using Host::GlRenderer;

// Gradients, hard edges and noise, so that every coefficient and Huffman code has work to do;
// rows differ from the bottom to the top, so a row taken from the wrong end shows.
std::shared_ptr<Texture2D> BusyPicture(int width, int height) {
  auto texture = std::make_shared<Texture2D>(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const auto noise = static_cast<std::uint8_t>(seed >> 24);
      const bool edge = ((x / 7) + (y / 5)) % 2 == 0;
      texture->SetPixel(x, y,
                        {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                         static_cast<std::uint8_t>(edge ? noise : 255 - noise / 4), 255});
    }
  return texture;
}

std::vector<std::uint8_t> WholeEncode(const Texture2D& texture, int quality) {
  Host::TurboJpegEncoder jpeg;
  auto bytes = jpeg.Encode(texture, quality);
  EXPECT_TRUE(bytes) << bytes.Error().Text();
  return bytes ? bytes.Value() : std::vector<std::uint8_t>{};
}

TEST(JpegRowEncoder, GivesTheWholeTextureEncodeWhateverTheBands) {
  struct Case {
    const char* name;
    int width, height, quality;
    std::vector<int> bands;  // rows per band, from the top; the last one repeats to the bottom
  };
  const Case cases[] = {
      {"one row at a time, sides not multiples of the 16-pixel block", 37, 53, 92, {1}},
      {"the renderer's bands, a short last band", 200, 300, 92, {GlRenderer::CaptureBandRows}},
      {"uneven bands that cut blocks, the accurate DCT of quality 96 and up", 333, 517, 97, {7, 100, 3, 250}},
      {"all rows in one band", 64, 48, 92, {48}},
      {"a single pixel", 1, 1, 50, {1}},
      {"empty bands between rows", 16, 40, 100, {8, 0, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = BusyPicture(c.width, c.height);
    const std::vector<std::uint8_t> expected = WholeEncode(*picture, c.quality);
    ASSERT_FALSE(expected.empty());

    // Each band lies in a buffer of its own, bottom row first, as a read-back of it gives it.
    Host::TurboJpegEncoder jpeg;
    auto rows = jpeg.StartRows(c.width, c.height, c.quality);
    ASSERT_TRUE(rows) << rows.Error().Text();
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 4;
    int written = 0;
    for (std::size_t i = 0; written < c.height; ++i) {
      const int count = std::min(c.bands[std::min(i, c.bands.size() - 1)], c.height - written);
      ASSERT_FALSE(count == 0 && i + 1 >= c.bands.size()) << "a case whose last band is empty never ends";
      const std::size_t bottomRow = static_cast<std::size_t>(c.height - written - count);
      std::vector<std::uint8_t> band(picture->RgbaBytes().begin() + static_cast<std::ptrdiff_t>(bottomRow * rowBytes),
                                     picture->RgbaBytes().begin() +
                                         static_cast<std::ptrdiff_t>((bottomRow + count) * rowBytes));
      auto ok = rows.Value()->WriteRows(band.data(), count);
      ASSERT_TRUE(ok) << ok.Error().Text();
      written += count;
    }
    auto bytes = rows.Value()->Finish();
    ASSERT_TRUE(bytes) << bytes.Error().Text();
    EXPECT_EQ(bytes.Value(), expected) << bytes.Value().size() << " bytes against " << expected.size();
  }
}

TEST(JpegRowEncoder, MisuseFailsLoudly) {
  auto picture = BusyPicture(64, 64);
  Host::TurboJpegEncoder jpeg;
  EXPECT_THROW((void)jpeg.StartRows(64, 64, 0), std::logic_error);
  EXPECT_THROW((void)jpeg.StartRows(0, 64, 92), std::logic_error);
  EXPECT_THROW((void)jpeg.StartRows(64, Texture2D::MaxSide + 1, 92), std::logic_error);

  auto rows = jpeg.StartRows(64, 64, 92);
  ASSERT_TRUE(rows);
  const std::uint8_t* top = picture->RgbaBytes().data() + 32 * 64 * 4;
  ASSERT_TRUE(rows.Value()->WriteRows(top, 32));
  EXPECT_THROW((void)rows.Value()->WriteRows(picture->RgbaBytes().data(), 33), std::logic_error)
      << "more rows than the picture has left";
  EXPECT_THROW((void)rows.Value()->Finish(), std::logic_error) << "a file without its bottom rows";
  ASSERT_TRUE(rows.Value()->WriteRows(picture->RgbaBytes().data(), 32));
  ASSERT_TRUE(rows.Value()->Finish());
  EXPECT_THROW((void)rows.Value()->Finish(), std::logic_error) << "a second Finish";
  EXPECT_THROW((void)rows.Value()->WriteRows(top, 0), std::logic_error) << "rows after Finish";

  // Dropped half-way: the compressor goes with it (the sanitizer build sees a leak otherwise).
  auto dropped = jpeg.StartRows(64, 64, 92);
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(dropped.Value()->WriteRows(top, 32));
}

// ---- the renderer's banded capture ---------------------------------------------------------

// An encoder the renderer cannot stream through: its capture is then captured, then encoded.
struct FailingEncoder final : JpegEncoder {
  int calls = 0;
  Result<std::vector<std::uint8_t>> Encode(const Texture2D&, int) override {
    ++calls;
    return Failure{"FailingEncoder", "disk full"};
  }
};

// A host capture that leaves CaptureAsJpeg to the engine's default: capture, then encode.
struct PlainCapture final : ScreenCapture {
  ScreenCapture* inner = nullptr;
  Result<std::shared_ptr<Texture2D>> Capture() override { return inner->Capture(); }
};

class GlBandedCaptureTest : public OffscreenRendererTest {};

TEST_F(GlBandedCaptureTest, ThePhotoReadInBandsIsTheJpegOfTheCapturedFrame) {
  // 300 rows: two whole bands and a short one; 200 columns: not a whole number of blocks.
  World world({.draw = [] { ASSERT_TRUE(renderer_->Draw()); }});
  world.SetScreen(SmallScreen(200, 300));
  MakeCamera({0, 0, -2})->backgroundColor = Color{0.2f, 0.3f, 0.4f, 1};
  auto noise = BusyPicture(64, 64);
  noise->filterMode = TextureFilter::Point;
  MakeQuad({0, 0, 0}, MakeMaterial(Shader::MeshUnlit, Color{1, 1, 1, 1}, noise), glm::vec3(1.5f, 2.5f, 1));
  world.RunFrame({});

  auto frame = renderer_->Capture();
  ASSERT_TRUE(frame) << frame.Error().Text();
  std::set<std::uint32_t> colours;
  for (Color32 p : frame.Value()->Pixels32()) colours.insert(p.r | p.g << 8 | p.b << 16);
  ASSERT_GT(colours.size(), 500u) << "the frame shows the busy picture";
  const std::vector<std::uint8_t> expected = WholeEncode(*frame.Value(), 92);

  Host::TurboJpegEncoder jpeg;
  auto banded = renderer_->CaptureAsJpeg(jpeg, 92);
  ASSERT_TRUE(banded) << banded.Error().Text();
  EXPECT_EQ(banded.Value(), expected);

  // Through the engine, as the photo takes it: the banded path, and a host capture that does
  // not override CaptureAsJpeg (captured, then encoded).
  {
    Host::ScopedCaptureHooks hooks(renderer_, &jpeg);
    auto viaEngine = Screenshot::CaptureAsJpeg(92);
    ASSERT_TRUE(viaEngine) << viaEngine.Error().Text();
    EXPECT_EQ(viaEngine.Value(), expected);
  }
  PlainCapture plain;
  plain.inner = renderer_;
  {
    Host::ScopedCaptureHooks hooks(&plain, &jpeg);
    auto viaDefault = Screenshot::CaptureAsJpeg(92);
    ASSERT_TRUE(viaDefault) << viaDefault.Error().Text();
    EXPECT_EQ(viaDefault.Value(), expected);
  }

  // Another encoder: captured, then encoded by it, and its failure is the photo's.
  FailingEncoder failing;
  {
    Host::ScopedCaptureHooks hooks(renderer_, &failing);
    auto failed = Screenshot::CaptureAsJpeg(92);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Error().Text(), "Screenshot: FailingEncoder: disk full");
    EXPECT_EQ(failing.calls, 1);
  }
  {
    Host::ScopedCaptureHooks hooks(renderer_, nullptr);
    auto noEncoder = Screenshot::CaptureAsJpeg(92);
    ASSERT_FALSE(noEncoder);
    EXPECT_EQ(noEncoder.Error().where, "Screenshot");
  }
}

TEST_F(GlBandedCaptureTest, NoPhotoBeforeTheFirstFrame) {
  auto fresh = GlRenderer::Create();
  ASSERT_TRUE(fresh) << fresh.Error().Text();
  Host::TurboJpegEncoder jpeg;
  auto none = fresh.Value()->CaptureAsJpeg(jpeg, 92);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.Error().Text(), "GlRenderer.CaptureAsJpeg: no frame has been drawn");
}

}  // namespace
