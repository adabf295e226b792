#pragma once
// Rendering data: cameras, the directional light and ambient light, meshes and their filters and
// renderers, materials on built-in shaders, RGBA textures, the quad primitive, screen capture and
// JPEG encoding. This is the portable data model; the host's renderer draws it.
//
//   auto ring = Engine::Primitives::CreateQuad();          // 1 x 1, faces -z, has a BoxCollider
//   Engine::Object::Destroy(ring->GetComponent<Engine::BoxCollider>());
//   ring->GetTransform().SetRotation(Engine::Euler(90, 0, 0));   // flat, facing up
//   auto shader = Engine::Shader::Find(Engine::Shader::SpriteDefault);
//   if (!shader) shader = Engine::Shader::Find(Engine::Shader::UiDefault);
//   auto material = std::make_shared<Engine::Material>(shader);
//   material->mainTexture = texture;                      // std::shared_ptr<Engine::Texture2D>
//   ring->GetComponent<Engine::MeshRenderer>()->sharedMaterial = material;
//
//   if (auto camera = Engine::Camera::Main()) {
//     Engine::Ray ray = camera->ScreenPointToRay({540, 1200});   // pixels, origin bottom-left
//   }
//
// Main thread only. Meshes, materials and textures are shared values held by std::shared_ptr:
// they live while anyone holds them, and the renderer notices changes through Revision().

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "platform/engine.h"
#include "platform/physics.h"

namespace Tervane::Engine {

// ---- cameras and lights --------------------------------------------------------------------

// A perspective camera looking along its object's +z, with +y up on the screen. Its picture
// fills the whole screen, so the aspect ratio is the screen's width over its height.
class Camera : public Component {
 public:
  static constexpr const char* MainCameraTag = "MainCamera";

  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0, 0, 0, 1};

  // The first active and enabled camera on an object tagged MainCameraTag, in scene order
  // (roots in creation order, depth first); null when there is none.
  static Ref<Camera> Main();
  // Every active and enabled camera, in scene order.
  static std::vector<Ref<Camera>> AllCameras();

  float Aspect() const;  // Screen::Width() / Screen::Height()
  // The ray from the near plane through a screen point (pixels, origin bottom-left, y up; the
  // screen centre is (width / 2, height / 2)). Points off the screen give rays outside the view.
  Ray ScreenPointToRay(const glm::vec2& pixel) const;
  // A world point on the screen: x and y in pixels (origin bottom-left), z its depth in metres
  // in front of the camera. For z <= 0 (at or behind the camera) x and y mean nothing.
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;

  // World to camera space (x right, y up, z forward, metres); the object's scale is ignored.
  glm::mat4 ViewMatrix() const;
  // Camera space to clip space with OpenGL's depth range (-1 at the near plane, 1 at the far).
  glm::mat4 ProjectionMatrix() const;

  ~Camera() override;

 protected:
  void Awake() override;

 private:
  World* _world = nullptr;  // the world it was made in, for Main's short list of cameras
};

enum class LightShadows { None, Hard, Soft };

// Light that comes from far away along its object's +z (forward).
class DirectionalLight : public Component {
 public:
  float intensity = 1.0f;
  Color color{1, 1, 1, 1};
  LightShadows shadows = LightShadows::None;

  glm::vec3 Direction() const { return GetTransform().Forward(); }
  // Every active and enabled directional light, in scene order.
  static std::vector<Ref<DirectionalLight>> AllLights();
};

// Light that comes from everywhere. Environment is the renderer's own default; Flat lights
// every surface with AmbientLight(). Process-wide (one app, one scene).
enum class AmbientMode { Environment, Flat };

namespace RenderSettings {
AmbientMode GetAmbientMode();
void SetAmbientMode(AmbientMode mode);
Color AmbientLight();
void SetAmbientLight(const Color& color);
// Back to the defaults (Environment, grey 0.2); for tests that need a clean slate.
void Reset();
}  // namespace RenderSettings

// ---- meshes --------------------------------------------------------------------------------

// The elements of one vertex attribute or index list: either held in a vector of its own, or
// read where they lie in storage somebody else made (an imported model's file), kept alive by a
// shared owner. Reading is the same either way; writing goes through Edit(), which first copies
// a view into a vector of its own, so a view is never written through.
//
//   MeshArray<glm::vec3> own = std::vector<glm::vec3>{{0, 0, 0}};
//   auto file = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
//   auto view = MeshArray<glm::vec3>::View(file, std::span(FloatsIn(*file), count));
//   own.Edit().push_back({1, 0, 0});
//
// Copies share a view's storage and copy a vector's elements. Like the data it belongs to, an
// array is used by one thread at a time; the owner's storage is released with the last view.
template <class T>
class MeshArray {
 public:
  using value_type = T;
  using const_iterator = const T*;
  using iterator = const T*;

  MeshArray() = default;
  MeshArray(std::vector<T> elements) : _own(std::move(elements)) {}
  MeshArray(std::initializer_list<T> elements) : _own(elements) {}
  // `elements` must lie in storage that `owner` keeps alive and unchanged while it is held.
  static MeshArray View(std::shared_ptr<const void> owner, std::span<const T> elements) {
    MeshArray array;
    array._owner = std::move(owner);
    array._view = elements;
    return array;
  }
  MeshArray& operator=(std::vector<T> elements) { return *this = MeshArray(std::move(elements)); }
  MeshArray& operator=(std::initializer_list<T> elements) { return *this = MeshArray(elements); }

  std::span<const T> Span() const { return _owner ? _view : std::span<const T>(_own); }
  operator std::span<const T>() const { return Span(); }
  std::size_t size() const { return _owner ? _view.size() : _own.size(); }
  bool empty() const { return size() == 0; }
  const T* data() const { return _owner ? _view.data() : _own.data(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  // True when the elements lie in another owner's storage rather than in a vector of their own.
  bool IsView() const { return _owner != nullptr; }

  // The elements as a vector of their own to change; a view is copied into one first.
  std::vector<T>& Edit() {
    if (_owner) {
      _own.assign(_view.begin(), _view.end());
      _owner.reset();
      _view = {};
    }
    return _own;
  }
  void clear() { *this = MeshArray(); }
  void assign(std::size_t n, const T& value) { *this = MeshArray(std::vector<T>(n, value)); }
  template <class It>
  void assign(It first, It last) { *this = MeshArray(std::vector<T>(first, last)); }
  void push_back(const T& value) { Edit().push_back(value); }
  template <class... Args>
  void emplace_back(Args&&... args) { Edit().emplace_back(std::forward<Args>(args)...); }
  void resize(std::size_t n) { Edit().resize(n); }
  template <class It>
  void insert(const T* at, It first, It last) {
    const std::ptrdiff_t offset = at - begin();
    std::vector<T>& own = Edit();
    own.insert(own.begin() + offset, first, last);
  }
  void insert(const T* at, std::initializer_list<T> values) { insert(at, values.begin(), values.end()); }
  void reserve(std::size_t n) { Edit().reserve(n); }

  friend bool operator==(const MeshArray& a, const MeshArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::vector<T> _own;                 // the elements, unless they are a view
  std::shared_ptr<const void> _owner;  // set for a view
  std::span<const T> _view;
};

struct MeshData {
  MeshArray<glm::vec3> positions;
  MeshArray<glm::vec3> normals;  // empty, or one per position
  MeshArray<glm::vec2> uv;       // empty, or one per position; v = 0 at the texture's bottom row
  MeshArray<glm::vec2> uv2;      // a second set (Mesh/Standard's textures may read it); as uv
  // Mesh/Standard: the surface's tangent (xyz, along +u) and in w the sign that gives its
  // bitangent as cross(normal, tangent) × w; empty, or one per position.
  MeshArray<glm::vec4> tangents;
  // Mesh/Standard: a linear RGBA colour per vertex multiplying the base colour; empty, or one
  // per position.
  MeshArray<glm::vec4> colors;
  // Triangles, three per face. A face is its front when its corners run counter-clockwise as
  // seen from in front (the quad's 0, 1, 3 seen from -z).
  MeshArray<std::uint32_t> indices;
  // The same triangles in 16 bits, for a mesh whose indices all fit (half the memory and upload
  // of `indices`); at most one of the two is given.
  MeshArray<std::uint16_t> indices16;
};

class Mesh {
 public:
  Mesh();
  explicit Mesh(MeshData data);

  std::string name;

  // Replaces everything. Fails loudly (FailContract) when normals, uv, uv2, tangents or colors do not match the
  // positions in number, both indices and indices16 are given, the index count is not a
  // multiple of 3, or an index is out of range.
  void SetData(MeshData data);
  // SetData for a producer that checked every index against the positions and found their box
  // while it wrote them (the model importer, whose arrays may be views into the model's file):
  // nothing is walked again. The counts are checked as
  // SetData checks them; the indices and `bounds` are the caller's word (verified in debug builds).
  void SetPreparedData(MeshData data, const Bounds& bounds);
  void Clear() { SetData({}); }
  const MeshArray<glm::vec3>& Positions() const { return _data.positions; }
  const MeshArray<glm::vec3>& Normals() const { return _data.normals; }
  const MeshArray<glm::vec2>& Uv() const { return _data.uv; }
  const MeshArray<glm::vec2>& Uv2() const { return _data.uv2; }
  const MeshArray<glm::vec4>& Tangents() const { return _data.tangents; }
  const MeshArray<glm::vec4>& Colors() const { return _data.colors; }
  // The 32-bit indices; empty for a mesh given 16-bit ones (then Indices16), which the renderer
  // draws as they are. IndexCount is the number of either.
  const MeshArray<std::uint32_t>& Indices() const { return _data.indices; }
  const MeshArray<std::uint16_t>& Indices16() const { return _data.indices16; }
  std::size_t IndexCount() const { return _data.indices.size() + _data.indices16.size(); }
  // The index at `i` < IndexCount() of either width.
  std::uint32_t Index(std::size_t i) const { return _data.indices16.empty() ? _data.indices[i] : _data.indices16[i]; }
  // The smallest box around the positions, in the mesh's own frame; zero for an empty mesh.
  const Bounds& LocalBounds() const { return _bounds; }

  std::uint64_t Id() const { return _id; }              // unique among meshes
  std::uint64_t Revision() const { return _revision; }  // grows with every SetData

 private:
  MeshData _data;
  Bounds _bounds;
  std::uint64_t _id;
  std::uint64_t _revision = 0;
};

class MeshFilter : public Component {
 public:
  std::shared_ptr<Mesh> mesh;
};

// ---- textures, shaders, materials ----------------------------------------------------------

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color32&) const = default;
};
static_assert(sizeof(Color32) == 4);

enum class TextureWrap { Clamp, Repeat, Mirror };
enum class TextureFilter { Point, Bilinear };

// 8-bit RGBA. Pixel (x, y) has x from the left and y from the bottom; the pixel array holds
// rows bottom to top, each left to right.
class Texture2D {
 public:
  static constexpr int MaxSide = 8192;

  // Starts fully transparent black. Fails loudly for a side outside 1..MaxSide.
  Texture2D(int width, int height, bool mipmaps = false);
  // For a texture whose every pixel the caller writes at once through WritablePixels (a frame
  // read back from the renderer straight into it): skips the initial fill, so the content is
  // unspecified until then. Fails loudly as the constructor above.
  struct Unfilled {};
  Texture2D(int width, int height, Unfilled, bool mipmaps = false);

  std::string name;
  TextureWrap wrapMode = TextureWrap::Repeat;
  TextureFilter filterMode = TextureFilter::Bilinear;
  // How Mesh/Standard reads the texels: Srgb for colours (base colour, emissive), decoded to
  // linear light as they are sampled; Linear for data (metallic-roughness, normals, occlusion).
  // The other shaders draw texels as they are.
  enum class ColorSpace { Srgb, Linear };
  ColorSpace colorSpace = ColorSpace::Srgb;

  int Width() const { return _width; }
  int Height() const { return _height; }
  bool Mipmaps() const { return _mipmaps; }

  // Fail loudly when the count is not width * height (bytes: width * height * 4) or a pixel
  // lies outside the texture. Changes become visible to the renderer at Apply().
  void SetPixels32(std::span<const Color32> pixels);
  void SetRgbaBytes(std::span<const std::uint8_t> rgba);
  void SetPixel(int x, int y, Color32 color);
  Color32 GetPixel(int x, int y) const;
  std::span<const Color32> Pixels32() const { return _pixels; }
  std::span<const std::uint8_t> RgbaBytes() const;
  // The pixels to write in place, rows bottom to top; changes become visible at Apply().
  std::span<Color32> WritablePixels() { return _pixels; }
  void Apply();

  std::uint64_t Id() const { return _id; }              // unique among textures
  std::uint64_t Revision() const { return _revision; }  // grows with every Apply

 private:
  int _width;
  int _height;
  bool _mipmaps;
  // Leaves value-initialised elements unwritten (Color32 is an implicit-lifetime type, so the
  // storage holds its objects once allocated); filled ones are copied in as usual.
  template <class T>
  struct UnfilledAllocator : std::allocator<T> {
    using value_type = T;
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
      using other = UnfilledAllocator<U>;
    };
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<Color32, UnfilledAllocator<Color32>> _pixels;
  std::uint64_t _id;
  std::uint64_t _revision = 0;
};

// A built-in way of drawing. Find by name; an unknown name gives null.
class Shader {
 public:
  static constexpr const char* SpriteDefault = "Sprites/Default";  // unlit, alpha blended, two-sided
  static constexpr const char* UiDefault = "UI/Default";           // unlit, alpha blended, two-sided
  static constexpr const char* MeshUnlit = "Mesh/Unlit";           // unlit, opaque
  static constexpr const char* MeshLit = "Mesh/Lit";               // lit by the lights, opaque
  // glTF's metallic-roughness model: lit by the lights, the ambient light and the environment;
  // opaque, cut out or blended and one- or two-sided as the material's `standard` says.
  static constexpr const char* MeshStandard = "Mesh/Standard";

  static std::shared_ptr<const Shader> Find(std::string_view name);

  const std::string& Name() const { return _name; }
  bool Lit() const { return _lit; }
  bool Blended() const { return _blended; }
  bool TwoSided() const { return _twoSided; }

  Shader(std::string name, bool lit, bool blended, bool twoSided)
      : _name(std::move(name)), _lit(lit), _blended(blended), _twoSided(twoSided) {}

 private:
  std::string _name;
  bool _lit;
  bool _blended;
  bool _twoSided;
};

// A texture of a Mesh/Standard material: which uv set it reads (0: uv, 1: uv2) and the
// transform of those coordinates, uv' = uvTransform × (u, v, 1), in the mesh's uv frame.
struct TextureSlot {
  std::shared_ptr<Texture2D> texture;
  int uvSet = 0;
  glm::mat3 uvTransform{1.0f};
  explicit operator bool() const { return texture != nullptr; }
};

enum class AlphaMode { Opaque, Mask, Blend };

// glTF 2.0's metallic-roughness surface, drawn by Mesh/Standard. Colours and factors are linear.
struct StandardSurface {
  glm::vec4 baseColor{1.0f};
  TextureSlot baseColorTexture;           // sRGB; × baseColor × the vertex colour
  float metallic = 1.0f;
  float roughness = 1.0f;
  TextureSlot metallicRoughnessTexture;   // roughness in green, metallic in blue
  TextureSlot normalTexture;              // tangent space; needs the mesh's tangents
  float normalScale = 1.0f;
  TextureSlot occlusionTexture;           // red; scales the ambient and environment light
  float occlusionStrength = 1.0f;
  glm::vec3 emissive{0.0f};               // factor × strength
  TextureSlot emissiveTexture;            // sRGB
  AlphaMode alphaMode = AlphaMode::Opaque;
  float alphaCutoff = 0.5f;               // Mask: drawn where alpha >= the cutoff
  bool doubleSided = false;               // both sides drawn, the back with its normal turned
  bool unlit = false;                     // the base colour alone, no light
};

// The look of a surface: the colour multiplies the main texture's texels (white when there is
// no texture); uv is mapped as uv * mainTextureScale + mainTextureOffset. A Mesh/Standard
// material uses `standard` instead.
class Material {
 public:
  // Fails loudly for a null shader: look it up with a fallback first.
  explicit Material(std::shared_ptr<const Shader> shader);

  std::string name;
  Color color{1, 1, 1, 1};
  std::shared_ptr<Texture2D> mainTexture;
  glm::vec2 mainTextureScale{1.0f};
  glm::vec2 mainTextureOffset{0.0f};
  StandardSurface standard;

  const std::shared_ptr<const Shader>& GetShader() const { return _shader; }
  void SetShader(std::shared_ptr<const Shader> shader);

 private:
  std::shared_ptr<const Shader> _shader;
};

// Draws its object's MeshFilter mesh with one material while enabled and active.
class MeshRenderer : public Component {
 public:
  std::shared_ptr<Material> sharedMaterial;
  bool castShadows = true;
  bool receiveShadows = true;

  // The mesh's local bounds carried into world space (an axis-aligned box around them); zero
  // at the object's position when there is no mesh.
  Bounds WorldBounds() const;
  // Every active and enabled renderer, in scene order.
  static std::vector<Ref<MeshRenderer>> AllRenderers();
};

namespace Primitives {
// A new active root object "Quad": a 1 x 1 mesh in its x-y plane centred on its origin, facing
// -z (normals -z; uv (0, 0) at (-0.5, -0.5) and (1, 1) at (0.5, 0.5)), a MeshRenderer on a
// white Mesh/Lit material, and a BoxCollider of size (1, 1, 0) that callers may destroy.
Ref<Object> CreateQuad();
}  // namespace Primitives

// ---- screen capture and image encoding (host hooks) ----------------------------------------

class JpegEncoder;

// The host's access to the frame it drew. Main thread; call after drawing (an end-of-frame
// wait), so the picture is the frame just drawn.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The drawn frame at screen resolution, as a new texture (rows bottom to top).
  virtual Result<std::shared_ptr<Texture2D>> Capture() = 0;
  // The drawn frame as a JPEG file made by `encoder` at `quality` (1..100): the bytes
  // encoder.Encode gives for Capture's texture. This one captures, then encodes; a host may
  // override it to encode the frame band by band as it reads it back.
  virtual Result<std::vector<std::uint8_t>> CaptureAsJpeg(JpegEncoder& encoder, int quality);
};

// The host's JPEG encoder. Main thread.
class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  // A baseline JPEG file of the texture, its top row first; quality 1..100.
  virtual Result<std::vector<std::uint8_t>> Encode(const Texture2D& texture, int quality) = 0;
};

// The host installs these before the app starts and removes them (null) before they go away;
// the engine does not own them.
void SetScreenCapture(ScreenCapture* capture);
void SetJpegEncoder(JpegEncoder* encoder);

namespace Screenshot {
// The frame just drawn, through the host; fails (where "Screenshot") when no host capture is
// installed or the host's capture fails.
Result<std::shared_ptr<Texture2D>> CaptureAsTexture();
// The frame just drawn as a JPEG file, through the host's capture and encoder (its
// CaptureAsJpeg); fails (where "Screenshot") when either is not installed or the capture or
// the encoding fails. Fails loudly for a quality outside 1..100.
Result<std::vector<std::uint8_t>> CaptureAsJpeg(int quality);
}  // namespace Screenshot

namespace ImageConversion {
// Fails (where "ImageConversion.EncodeToJpeg") when no host encoder is installed or encoding
// fails. Fails loudly for a quality outside 1..100.
Result<std::vector<std::uint8_t>> EncodeToJpeg(const Texture2D& texture, int quality);
}  // namespace ImageConversion

}  // namespace Tervane::Engine
