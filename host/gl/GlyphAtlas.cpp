/*
 * Places glyph bitmaps side by side on shelves of one texture and remembers where each went. Add
 * uploads a bitmap at the shelf cursor and stores its size, offsets and texture coordinates under
 * glyph and size; Find only looks that slot up. Clear rewinds the cursor and drops the slots, so
 * pointers from earlier Add and Find calls dangle after it.
 */
#include "host/gl/GlyphAtlas.h"

#include <vector>

namespace Tervane::Host {

namespace {
constexpr int Padding = 1;  // keeps neighbours out of a glyph's edge texels
}

GlyphAtlas::GlyphAtlas(int side) : _side(side), _texture(NewTexture()) {
  glBindTexture(GL_TEXTURE_2D, _texture.Name());
  // Glyph quads are placed on whole pixels at the bitmap's own size, so nearest sampling is exact.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

const GlyphAtlas::Slot* GlyphAtlas::Find(std::uint32_t glyph, long size64) const {
  auto found = _slots.find(Key(glyph, size64));
  return found == _slots.end() ? nullptr : &found->second;
}

const GlyphAtlas::Slot* GlyphAtlas::Add(std::uint32_t glyph, long size64, const FontFace::Bitmap& bitmap) {
  Slot slot;
  // A blank is stored as a zero slot, so Find knows it next time and no texels are used.
  if (bitmap.width == 0 || bitmap.height == 0) return &_slots.insert_or_assign(Key(glyph, size64), slot).first->second;
  const int w = bitmap.width + Padding, h = bitmap.height + Padding;
  if (w > _side || h > _side) return nullptr;
  // With side 1024 and the cursor at 1000, a bitmap 24 wide needs 25 and starts a new shelf.
  if (_shelfX + w > _side) {  // next shelf
    _shelfY += _shelfHeight;
    _shelfX = 0;
    _shelfHeight = 0;
  }
  if (_shelfY + h > _side) return nullptr;
  const int x = _shelfX, y = _shelfY;
  _shelfX += w;
  if (h > _shelfHeight) _shelfHeight = h;

  glBindTexture(GL_TEXTURE_2D, _texture.Name());
  // Bitmap rows follow each other without gaps; at GL's default alignment of 4, a row 5 wide would
  // be read as 8 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, bitmap.width, bitmap.height, GL_RED, GL_UNSIGNED_BYTE,
                  bitmap.coverage.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

  const float side = static_cast<float>(_side);
  slot.width = bitmap.width;
  slot.height = bitmap.height;
  slot.left = bitmap.left;
  slot.top = bitmap.top;
  slot.u0 = static_cast<float>(x) / side;
  slot.v0 = static_cast<float>(y) / side;
  slot.u1 = static_cast<float>(x + bitmap.width) / side;
  slot.v1 = static_cast<float>(y + bitmap.height) / side;
  // Map elements stay put on a rehash, so slots handed out earlier remain valid.
  return &_slots.insert_or_assign(Key(glyph, size64), slot).first->second;
}

void GlyphAtlas::Clear() {
  // Texels of old glyphs may stay: only slots handed out after this point are read.
  _slots.clear();
  _shelfX = _shelfY = _shelfHeight = 0;
  ++_clears;
}

}  // namespace Tervane::Host
