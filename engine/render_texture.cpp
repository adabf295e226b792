/*
 * Holds texture pixels in main memory behind checked access, looks up built-in shaders by name,
 * and passes screenshot and JPEG requests to objects the host installs. Writing pixels leaves the
 * revision alone; Apply advances it, so a batch of writes is finished by one Apply. The installed
 * capture and encoder sit in two static slots that the free functions read at each call. A missing
 * host object comes back as a Failure, while a bad argument goes to FailContract.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/render.h"

namespace Tervane::Engine {

namespace {

std::uint64_t NextTextureId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// Returning a reference to the slot lets one function serve for both reading and installing. The
// slot holds a plain pointer and never deletes it, so the host must keep the object alive while it
// is installed. Access is not locked.
ScreenCapture*& InstalledCapture() {
  static ScreenCapture* capture = nullptr;
  return capture;
}

JpegEncoder*& InstalledEncoder() {
  static JpegEncoder* encoder = nullptr;
  return encoder;
}

}  // namespace

// ---- textures ------------------------------------------------------------------------------

Texture2D::Texture2D(int width, int height, bool mipmaps)
    : _width(width), _height(height), _mipmaps(mipmaps), _id(NextTextureId()) {
  // The range test comes before the multiplication, so a negative side is reported instead of
  // becoming a huge unsigned size. The casts below make the product a size_t rather than an int.
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
    FailContract("Texture2D: size " + Size(width, height) + " outside 1.." + std::to_string(MaxSide));
  _pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color32{});
}

// Sizes the array without assigning a colour to it, for callers that are about to write every
// pixel. Do not rely on what the pixels hold before that.
Texture2D::Texture2D(int width, int height, Unfilled, bool mipmaps)
    : _width(width), _height(height), _mipmaps(mipmaps), _id(NextTextureId()) {
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
    FailContract("Texture2D: size " + Size(width, height) + " outside 1.." + std::to_string(MaxSide));
  _pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

// The span must cover the whole texture; a shorter or longer one is refused before anything is
// copied.
void Texture2D::SetPixels32(std::span<const Color32> pixels) {
  if (pixels.size() != _pixels.size())
    FailContract("Texture2D::SetPixels32: " + std::to_string(pixels.size()) + " pixels for " + Size(_width, _height));
  std::copy(pixels.begin(), pixels.end(), _pixels.begin());
}

// Takes four bytes per pixel, so a 2 x 2 texture needs exactly 16. The raw copy relies on Color32
// being four bytes laid out in the same order as the input.
void Texture2D::SetRgbaBytes(std::span<const std::uint8_t> rgba) {
  if (rgba.size() != _pixels.size() * 4)
    FailContract("Texture2D::SetRgbaBytes: " + std::to_string(rgba.size()) + " bytes for " + Size(_width, _height));
  std::memcpy(_pixels.data(), rgba.data(), rgba.size());
}

// Pixels lie row by row: at width 4, (1, 2) is element 2 * 4 + 1 = 9. Testing x by itself matters,
// because x = 4 would otherwise land on the first pixel of the next row.
void Texture2D::SetPixel(int x, int y, Color32 color) {
  if (x < 0 || y < 0 || x >= _width || y >= _height)
    FailContract("Texture2D::SetPixel: (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                 Size(_width, _height));
  _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(x)] = color;
}

Color32 Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height)
    FailContract("Texture2D::GetPixel: (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                 Size(_width, _height));
  return _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(x)];
}

// The view points into the texture's own storage, so it shows later pixel writes and must not
// outlive the texture.
std::span<const std::uint8_t> Texture2D::RgbaBytes() const {
  return {reinterpret_cast<const std::uint8_t*>(_pixels.data()), _pixels.size() * 4};
}

void Texture2D::Apply() { ++_revision; }

// ---- shaders and materials -----------------------------------------------------------------

std::shared_ptr<const Shader> Shader::Find(std::string_view name) {
  // The table is built on the first call and kept, so each lookup of a name gives the same shared
  // instance. Names must match exactly; an unknown one gives null, which Material::SetShader
  // refuses.
  static const std::array<std::shared_ptr<const Shader>, 5> builtIn = {
      std::make_shared<const Shader>(SpriteDefault, false, true, true),
      std::make_shared<const Shader>(UiDefault, false, true, true),
      std::make_shared<const Shader>(MeshUnlit, false, false, false),
      std::make_shared<const Shader>(MeshLit, true, false, false),
      std::make_shared<const Shader>(MeshStandard, true, false, false),
  };
  for (auto& s : builtIn)
    if (s->Name() == name) return s;
  return nullptr;
}

Material::Material(std::shared_ptr<const Shader> shader) { SetShader(std::move(shader)); }

// The constructor goes through here too, so the null check covers both ways of giving a material
// its shader.
void Material::SetShader(std::shared_ptr<const Shader> shader) {
  if (!shader) FailContract("Material: a null shader (Shader::Find found none; look up a fallback first)");
  _shader = std::move(shader);
}

// ---- host hooks ----------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> ScreenCapture::CaptureAsJpeg(JpegEncoder& encoder, int quality) {
  auto shot = Capture();
  // A capture can fail in two ways: with an error, which is passed on as it is, or with a
  // successful result that holds a null texture. Both must be ruled out before the dereference
  // below.
  if (!shot) return shot.Error();
  if (!shot.Value()) return Failure{"", "the host's capture gave no texture"};
  return encoder.Encode(*shot.Value(), quality);
}

void SetScreenCapture(ScreenCapture* capture) { InstalledCapture() = capture; }
void SetJpegEncoder(JpegEncoder* encoder) { InstalledEncoder() = encoder; }

namespace Screenshot {
Result<std::shared_ptr<Texture2D>> CaptureAsTexture() {
  ScreenCapture* capture = InstalledCapture();
  if (!capture) return Failure{"Screenshot", "no screen capture installed by the host"};
  auto result = capture->Capture();
  // The host's error text is kept but reported under this API's name.
  if (!result) return Failure{"Screenshot", result.Error().Text()};
  if (!result.Value()) return Failure{"Screenshot", "the host's capture gave no texture"};
  return result;
}

Result<std::vector<std::uint8_t>> CaptureAsJpeg(int quality) {
  // Quality is checked before the host objects are looked up, so a bad value is reported even when
  // nothing is installed.
  if (quality < 1 || quality > 100)
    FailContract("Screenshot::CaptureAsJpeg: quality " + std::to_string(quality) + " outside 1..100");
  ScreenCapture* capture = InstalledCapture();
  if (!capture) return Failure{"Screenshot", "no screen capture installed by the host"};
  JpegEncoder* encoder = InstalledEncoder();
  if (!encoder) return Failure{"Screenshot", "no JPEG encoder installed by the host"};
  auto result = capture->CaptureAsJpeg(*encoder, quality);
  if (!result) return Failure{"Screenshot", result.Error().Text()};
  return result;
}
}  // namespace Screenshot

namespace ImageConversion {
Result<std::vector<std::uint8_t>> EncodeToJpeg(const Texture2D& texture, int quality) {
  if (quality < 1 || quality > 100)
    FailContract("ImageConversion::EncodeToJpeg: quality " + std::to_string(quality) + " outside 1..100");
  // Only the encoder is needed here, so this works on a host that installs no screen capture.
  JpegEncoder* encoder = InstalledEncoder();
  if (!encoder) return Failure{"ImageConversion.EncodeToJpeg", "no JPEG encoder installed by the host"};
  auto result = encoder->Encode(texture, quality);
  if (!result) return Failure{"ImageConversion.EncodeToJpeg", result.Error().Text()};
  return result;
}
}  // namespace ImageConversion

}  // namespace Tervane::Engine
