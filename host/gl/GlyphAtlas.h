#pragma once
// Glyph bitmaps packed in rows ("shelves") into one single-channel GL texture, keyed by glyph and
// size. When a glyph no longer fits, the caller draws what it has batched, clears the atlas and
// adds the glyph again: drawing stays in order, and no frame needs more than the atlas holds at
// once.
//
//   GlyphAtlas atlas(1024);
//   const GlyphAtlas::Slot* slot = atlas.Find(glyph, size64);
//   if (!slot) slot = atlas.Add(glyph, size64, face.Rasterize(glyph, px));   // null: full
//
// Needs the GL context current for every call and for its destruction.

#include <cstdint>
#include <unordered_map>

#include "host/gl/FontFace.h"
#include "host/gl/GlObject.h"

namespace Tervane::Host {

class GlyphAtlas {
 public:
  struct Slot {
    int width = 0, height = 0, left = 0, top = 0;  // as FontFace::Bitmap; 0 × 0 for a blank
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;          // v0 at the glyph's top row
  };

  explicit GlyphAtlas(int side);

  const Slot* Find(std::uint32_t glyph, long size64) const;
  // Null when the atlas has no room left for it (Clear and try again) or the bitmap is larger
  // than the atlas. A blank glyph always fits.
  const Slot* Add(std::uint32_t glyph, long size64, const FontFace::Bitmap& bitmap);
  void Clear();
  bool Empty() const { return _slots.empty(); }

  GLuint Texture() const { return _texture.Name(); }
  int Side() const { return _side; }
  int Clears() const { return _clears; }  // how many times it filled up and started over

 private:
  static std::uint64_t Key(std::uint32_t glyph, long size64) {
    return (static_cast<std::uint64_t>(size64) << 32) | glyph;
  }

  int _side;
  GlTexture _texture;
  std::unordered_map<std::uint64_t, Slot> _slots;
  int _shelfX = 0, _shelfY = 0, _shelfHeight = 0;
  int _clears = 0;
};

}  // namespace Tervane::Host
