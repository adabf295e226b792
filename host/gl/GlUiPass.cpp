/*
 * Draws UI items in list order as quads, gathering neighbours that share a texture source into one
 * draw call. Draw sets up the GL state and walks the items; Switch flushes the pending batch
 * before the source changes, which keeps the back-to-front order. DrawText takes glyphs from the
 * atlas and rasterizes the missing ones. The batch, source and image are members shared by these
 * steps and reset at the start of each Draw.
 */
#include "host/gl/GlUiPass.h"

#include <cmath>
#include <cstddef>

#include "platform/text.h"

namespace Tervane::Host {

namespace {

// Maps pixels to clip space with y upwards: on a screen 800 wide, x = 200 becomes 200 / 800 × 2 -
// 1 = -0.5.
const char* UiVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreenSize;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPosition / uScreenSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// With uCoverage the red channel is a glyph's coverage and scales alpha alone; otherwise the texel
// multiplies the whole colour.
const char* UiFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform bool uCoverage;
out vec4 oColor;
void main() {
  vec4 t = texture(uTexture, vUv);
  oColor = uCoverage ? vec4(vColor.rgb, vColor.a * t.r) : vColor * t;
}
)";

}  // namespace

Engine::Result<GlUiPass> GlUiPass::Create() {
  GlUiPass pass;
  auto program = GlProgram::Create("ui", UiVertex, UiFragment);
  if (!program) return program.Error();
  pass._program = std::move(program.Value());
  pass._array = GlVertexArray(NewVertexArray());
  pass._buffer = GlBuffer(NewBuffer());
  glBindVertexArray(pass._array.Name());
  // glVertexAttribPointer records the buffer bound at that moment in the vertex array, so both are
  // bound first. Flush refills the same buffer, so the layout holds.
  glBindBuffer(GL_ARRAY_BUFFER, pass._buffer.Name());
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, r)));
  glBindVertexArray(0);
  glUseProgram(pass._program.Name());
  glUniform1i(pass._program.Uniform("uTexture"), 0);
  return pass;
}

// Two triangles, a b d and a d e, share the diagonal; (x0, y0) gets (u0, v0).
void GlUiPass::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                    const Engine::Color& c) {
  const Vertex a{x0, y0, u0, v0, c.r, c.g, c.b, c.a}, b{x1, y0, u1, v0, c.r, c.g, c.b, c.a},
      d{x1, y1, u1, v1, c.r, c.g, c.b, c.a}, e{x0, y1, u0, v1, c.r, c.g, c.b, c.a};
  _batch.insert(_batch.end(), {a, b, d, a, d, e});
}

void GlUiPass::Flush(GlResourceCache& cache, GlyphAtlas& atlas) {
  if (_batch.empty()) return;
  glActiveTexture(GL_TEXTURE0);
  switch (_source) {
    case Source::White: cache.BindWhite(); break;
    case Source::Image: cache.BindTexture(_image); break;
    case Source::Glyphs: glBindTexture(GL_TEXTURE_2D, atlas.Texture()); break;
  }
  glUniform1i(_program.Uniform("uCoverage"), _source == Source::Glyphs ? 1 : 0);
  glBindBuffer(GL_ARRAY_BUFFER, _buffer.Name());
  // New storage for each batch lets the driver finish earlier draws from the old data. One quad is
  // 6 vertices of 32 bytes, 192 in all.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_batch.size() * sizeof(Vertex)), _batch.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(_batch.size()));
  _batch.clear();
  ++_draws;
}

// Must run before the new quads are added, since Flush binds by the old _source and _image.
void GlUiPass::Switch(Source source, const std::shared_ptr<Engine::Texture2D>& image, GlResourceCache& cache,
                      GlyphAtlas& atlas) {
  if (source == _source && (source != Source::Image || image == _image)) return;
  Flush(cache, atlas);
  _source = source;
  _image = source == Source::Image ? image : nullptr;
}

void GlUiPass::DrawText(const Engine::UiDrawItem& item, GlResourceCache& cache, GlyphAtlas& atlas,
                        const FontFace& face) {
  const float px = item.text.pixelSize;
  // The atlas key is the size in 64ths of a pixel: 16 px is 1024, and 16.004 px rounds to the same
  // slot.
  const long size64 = std::lround(px * 64.0f);
  if (size64 <= 0 || item.color.a <= 0) return;
  Switch(Source::Glyphs, nullptr, cache, atlas);
  for (const Engine::TextLine& line : item.text.lines) {
    float pen = line.box.x;
    const float baseline = std::round(line.baseline);
    std::size_t pos = 0;
    while (pos < line.text.size()) {
      const char32_t c = Engine::Text::NextCodePoint(line.text, pos);
      const float advance = face.Advance(c, px);
      // Control characters move the pen but draw nothing.
      if (c < 0x20) {
        pen += advance;
        continue;
      }
      const std::uint32_t glyph = face.GlyphIndex(c);
      const GlyphAtlas::Slot* slot = atlas.Find(glyph, size64);
      if (!slot) {
        const FontFace::Bitmap bitmap = face.Rasterize(glyph, px);
        slot = atlas.Add(glyph, size64, bitmap);
        // A glyph refused by an empty atlas is skipped, since clearing couldn't make room; the pen
        // still advances.
        if (!slot && !atlas.Empty()) {
          // Full: draw the glyphs batched so far from the atlas as it is, then start it over.
          Flush(cache, atlas);
          atlas.Clear();
          slot = atlas.Add(glyph, size64, bitmap);
        }
      }
      if (slot && slot->width > 0) {
        // The pen keeps its fraction and just the drawn position is rounded, so errors don't add
        // up along the line.
        const float x0 = std::round(pen) + static_cast<float>(slot->left);
        const float y1 = baseline + static_cast<float>(slot->top);
        const float y0 = y1 - static_cast<float>(slot->height);
        // The v coordinates are swapped so that the slot's v0 edge lies at the quad's top.
        Quad(x0, y0, x0 + static_cast<float>(slot->width), y1, slot->u0, slot->v1, slot->u1, slot->v0, item.color);
      }
      pen += advance;
    }
  }
}

int GlUiPass::Draw(const std::vector<Engine::UiDrawItem>& items, int width, int height, GlResourceCache& cache,
                   GlyphAtlas& atlas, const FontFace& face) {
  _draws = 0;
  _batch.clear();
  _source = Source::White;
  _image = nullptr;
  if (items.empty()) return 0;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  // Colour blends by source alpha while the framebuffer's own alpha is kept.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  glUseProgram(_program.Name());
  glUniform2f(_program.Uniform("uScreenSize"), static_cast<float>(width), static_cast<float>(height));
  glBindVertexArray(_array.Name());

  for (const Engine::UiDrawItem& item : items) {
    if (item.kind == Engine::UiDrawItem::Kind::Text) {
      DrawText(item, cache, atlas, face);
      continue;
    }
    const Engine::Rect& r = item.screenRect;
    // Written as negations so that a NaN size is skipped too.
    if (!(r.width > 0) || !(r.height > 0) || item.color.a <= 0) continue;
    Switch(item.texture ? Source::Image : Source::White, item.texture, cache, atlas);
    Quad(r.x, r.y, r.x + r.width, r.y + r.height, 0, 0, 1, 1, item.color);
  }
  // The last batch has no later Switch to draw it.
  Flush(cache, atlas);

  glBindVertexArray(0);
  glDisable(GL_BLEND);
  // Depth writes must be on again for a later depth clear to work; depth testing and culling stay
  // off.
  glDepthMask(GL_TRUE);
  // Drops the shared reference so the pass doesn't keep a texture alive between frames.
  _image = nullptr;
  return _draws;
}

}  // namespace Tervane::Host
