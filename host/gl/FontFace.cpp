/*
 * Measures and rasterises the glyphs of one font through FreeType. Load refuses a font that cannot
 * be scaled or has no Unicode map, because sizes are worked out from font units and glyphs are
 * looked up by code point. Advance, LineHeight and Ascent scale those units themselves, while
 * Rasterize sets a pixel size on the face. Const methods still change shared state (the advance
 * cache, the face's size and its glyph slot), so calls on one font must not overlap.
 */
#include "host/gl/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstring>

namespace Tervane::Host {

namespace {

std::string FtErrorText(FT_Error error) {
  const char* text = FT_Error_String(error);
  return (text ? std::string(text) : std::string("FreeType error")) + " (" + std::to_string(error) + ")";
}

}  // namespace

// Library and face: the face is released before the library that made it.
struct FontFace::FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Engine::Result<std::shared_ptr<FontFace>> FontFace::Load(const std::filesystem::path& path) {
  // Owns what has been made so far, so an early return releases it.
  auto ft = std::make_unique<FreeType>();
  if (FT_Error e = FT_Init_FreeType(&ft->library))
    return Engine::Failure{"FontFace", "FreeType does not start: " + FtErrorText(e)};
  if (FT_Error e = FT_New_Face(ft->library, path.c_str(), 0, &ft->face))
    return Engine::Failure{path.string(), "font does not load: " + FtErrorText(e)};
  if (!FT_IS_SCALABLE(ft->face)) return Engine::Failure{path.string(), "font is not scalable"};
  if (FT_Error e = FT_Select_Charmap(ft->face, FT_ENCODING_UNICODE))
    return Engine::Failure{path.string(), "font has no Unicode character map: " + FtErrorText(e)};
  return std::shared_ptr<FontFace>(new FontFace(std::move(ft)));
}

FontFace::FontFace(std::unique_ptr<FreeType> ft) : _ft(std::move(ft)) {
  FT_Face face = _ft->face;
  _family = face->family_name ? face->family_name : "";
  _unitsPerEm = static_cast<float>(face->units_per_EM);
  _ascender = static_cast<float>(face->ascender);
  // FreeType gives the depth below the baseline as a negative number; made positive so that
  // LineHeight can add it.
  _descender = static_cast<float>(-face->descender);
}

FontFace::~FontFace() = default;

std::uint32_t FontFace::GlyphIndex(char32_t codePoint) const {
  return FT_Get_Char_Index(_ft->face, static_cast<FT_ULong>(codePoint));
}

int FontFace::DesignAdvance(char32_t codePoint) const {
  auto found = _advances.find(codePoint);
  if (found != _advances.end()) return found->second;
  // Stays 0 for control characters other than tab, and when FreeType gives no advance; that 0 is
  // cached too.
  int units = 0;
  if (codePoint == U'\t') {
    units = 4 * DesignAdvance(U' ');
  } else if (codePoint >= 0x20) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(_ft->face, GlyphIndex(codePoint), FT_LOAD_NO_SCALE, &advance) == 0)
      units = static_cast<int>(advance);
  }
  _advances.emplace(codePoint, units);
  return units;
}

float FontFace::Advance(char32_t codePoint, float pixelSize) const {
  // At 20 pixels, 500 units of 1000 per em make 10 pixels.
  return static_cast<float>(DesignAdvance(codePoint)) * pixelSize / _unitsPerEm;
}

float FontFace::LineHeight(float pixelSize) const { return (_ascender + _descender) * pixelSize / _unitsPerEm; }

float FontFace::Ascent(float pixelSize) const { return _ascender * pixelSize / _unitsPerEm; }

FontFace::Bitmap FontFace::Rasterize(std::uint32_t glyphIndex, float pixelSize) const {
  Bitmap out;
  // FreeType takes sizes in 1/64 of a point: 12.5 becomes 800.
  const long size = std::lround(pixelSize * 64.0f);
  if (size <= 0) return out;
  FT_Face face = _ft->face;
  if (size != _sizeSet) {
    if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return out;  // 72 dpi: points are pixels
    // Recorded only after success, so a refused size is tried again.
    _sizeSet = size;
  }
  // Light hinting snaps vertically only, which keeps the linear advances above honest.
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return out;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // A glyph without pixels, as a space usually is, gives an empty bitmap.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return out;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  // Copied out because the next FT_Load_Glyph reuses the face's slot.
  out.coverage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // Adding the pitch always moves down a row; with an upward flow the top row is stored last.
  const unsigned char* top = bitmap.pitch >= 0 ? bitmap.buffer
                                               : bitmap.buffer - static_cast<std::ptrdiff_t>(out.height - 1) * bitmap.pitch;
  for (int row = 0; row < out.height; ++row) {
    // With 3 rows and a pitch of -8 the rows start at bytes 16, 8 and 0. Rows may be padded, so
    // only the width is copied from each.
    const unsigned char* src = top + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::memcpy(out.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width), src,
                static_cast<std::size_t>(out.width));
  }
  return out;
}

}  // namespace Tervane::Host
