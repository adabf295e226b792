#pragma once
// One TrueType face through FreeType: metrics in pixels for any pixel size, and glyph coverage
// bitmaps for drawing. Horizontal metrics are the unhinted design advances scaled linearly, so
// a text measured for layout at one size is drawn at exactly that width.
//
//   auto face = FontFace::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
//   if (!face) return face.Error();
//   float width = face.Value()->Advance(U'M', 40.0f);
//   FontFace::Bitmap g = face.Value()->Rasterize(face.Value()->GlyphIndex(U'M'), 40.0f);
//
// Not thread-safe: use one face on one thread (the main thread, where layout and drawing run).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"

namespace Tervane::Host {

class FontFace {
 public:
  struct Bitmap {
    int width = 0, height = 0;  // pixels; 0 for a glyph with no ink (a blank)
    int left = 0;               // from the pen position to the bitmap's left edge
    int top = 0;                // from the baseline up to the bitmap's top row
    std::vector<std::uint8_t> coverage;  // width × height, top row first, 0..255
  };

  static Engine::Result<std::shared_ptr<FontFace>> Load(const std::filesystem::path& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The pen advance of a code point at a pixel size (em size in pixels). A tab advances four
  // blanks, other control characters nothing, a character the face lacks its missing-glyph box.
  float Advance(char32_t codePoint, float pixelSize) const;
  float LineHeight(float pixelSize) const;  // ascender + descender: baseline to baseline
  float Ascent(float pixelSize) const;      // baseline to the line's top
  // 0 is the face's missing-glyph box.
  std::uint32_t GlyphIndex(char32_t codePoint) const;
  // Anti-aliased coverage of a glyph at a pixel size; an empty bitmap if it cannot be rendered.
  Bitmap Rasterize(std::uint32_t glyphIndex, float pixelSize) const;

  const std::string& FamilyName() const { return _family; }

 private:
  struct FreeType;
  explicit FontFace(std::unique_ptr<FreeType> ft);
  int DesignAdvance(char32_t codePoint) const;

  std::unique_ptr<FreeType> _ft;
  std::string _family;
  float _unitsPerEm = 2048;
  float _ascender = 0, _descender = 0;  // design units, both positive
  mutable std::unordered_map<char32_t, int> _advances;  // design units
  mutable long _sizeSet = -1;                           // 26.6 pixel size last given to FreeType
};

}  // namespace Tervane::Host
