#pragma once
// Text metrics of the UI toolkit from a real font face, so that labels are laid out with the
// advances they are drawn with. GlRenderer installs one over its face; a host without a
// renderer can install one on its own:
//
//   auto face = FontFace::Load(GlRendererOptions{}.fontPath);
//   if (face) Engine::Ui::SetTextMeasure(std::make_shared<FontTextMeasure>(face.Value()));
//
// Every font family is measured with this one face. Main thread (the face is not thread-safe).

#include <memory>

#include "host/gl/FontFace.h"
#include "platform/ui.h"

namespace Tervane::Host {

class FontTextMeasure final : public Engine::TextMeasure {
 public:
  explicit FontTextMeasure(std::shared_ptr<const FontFace> face) : _face(std::move(face)) {}

  float Advance(const Engine::Font&, char32_t codePoint, float pixelSize) const override {
    return _face->Advance(codePoint, pixelSize);
  }
  float LineHeight(const Engine::Font&, float pixelSize) const override { return _face->LineHeight(pixelSize); }
  float Ascent(const Engine::Font&, float pixelSize) const override { return _face->Ascent(pixelSize); }

  const std::shared_ptr<const FontFace>& Face() const { return _face; }

 private:
  std::shared_ptr<const FontFace> _face;
};

}  // namespace Tervane::Host
