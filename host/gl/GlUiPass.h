#pragma once
// The canvases of a frame: the toolkit's draw list (Ui::CollectDrawList, back to front, in
// pixels with the origin bottom-left) drawn in order over the scene, alpha blended. Images are
// coloured rectangles, textured when they carry a texture (uv 0..1 over the rectangle); labels
// are their laid-out lines, each glyph from the atlas placed on whole pixels at the line's
// baseline and advanced by the face's metrics, the same that laid the lines out.
//
//   GlUiPass ui = GlUiPass::Create().Value();
//   ui.Draw(Engine::Ui::CollectDrawList(), width, height, cache, atlas, face);
//
// Needs the GL context current; the frame's framebuffer bound with its viewport set.

#include <vector>

#include "host/gl/FontFace.h"
#include "host/gl/GlObject.h"
#include "host/gl/GlProgram.h"
#include "host/gl/GlResourceCache.h"
#include "host/gl/GlyphAtlas.h"
#include "platform/ui.h"

namespace Tervane::Host {

class GlUiPass {
 public:
  static Engine::Result<GlUiPass> Create();

  // Returns the number of draw calls it made.
  int Draw(const std::vector<Engine::UiDrawItem>& items, int width, int height, GlResourceCache& cache,
           GlyphAtlas& atlas, const FontFace& face);

 private:
  struct Vertex {
    float x, y, u, v, r, g, b, a;
  };
  enum class Source { White, Image, Glyphs };

  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const Engine::Color& c);
  void Switch(Source source, const std::shared_ptr<Engine::Texture2D>& image, GlResourceCache& cache, GlyphAtlas& atlas);
  void Flush(GlResourceCache& cache, GlyphAtlas& atlas);
  void DrawText(const Engine::UiDrawItem& item, GlResourceCache& cache, GlyphAtlas& atlas, const FontFace& face);

  GlProgram _program;
  GlVertexArray _array;
  GlBuffer _buffer;
  std::vector<Vertex> _batch;
  Source _source = Source::White;
  std::shared_ptr<Engine::Texture2D> _image;
  int _draws = 0;
};

}  // namespace Tervane::Host
