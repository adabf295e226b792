// Graphics, text metrics and layout, and the draw list.

#include <algorithm>
#include <cmath>

#include "engine/ui_internal.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace Tervane::Engine {

namespace {

// Keeps a colour channel within 0 to 1; DrawnColor and the shadow alpha in CollectDrawList rely on
// it.
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Color Multiply(const Color& a, const Color& b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Advances of DejaVu Sans in ems, by rough character class. Good to a few per cent on ordinary
// French and English text, which is all layout needs until a renderer installs real metrics.
float EstimatedAdvanceEm(char32_t c) {
  // Single characters are settled before the ranges below, so 'I', 'M' and 'W' never reach the 0.7
  // of the other capitals.
  switch (c) {
    case U' ': return 0.318f;
    case U'\t': return 4 * 0.318f;
    case U'i': case U'l': case U'j': case U'.': case U',': case U':': case U';': case U'!':
    case U'|': case U'\'': case U'`': case U'I': return 0.28f;
    case U'f': case U't': case U'r': return 0.39f;
    case U'm': return 0.974f;
    case U'w': return 0.818f;
    case U'M': return 0.863f;
    case U'W': return 0.989f;
    case U'\u00AB': case U'\u00BB': return 0.557f;  // « »
    case U'\u00B0': return 0.5f;                    // °
    default: break;
  }
  if (c >= U'0' && c <= U'9') return 0.636f;
  if (c >= U'A' && c <= U'Z') return 0.7f;
  // Control characters take no room; the tab was already answered in the switch.
  if (c < 0x20) return 0.0f;
  if (c < 0x80 && !(c >= U'a' && c <= U'z')) return 0.5f;  // other ASCII punctuation
  // The remaining lower-case letters and everything from 0x80 up, so an accented capital also
  // counts as 0.6.
  return 0.6f;
}

class EstimatedTextMeasure final : public TextMeasure {
 public:
  float Advance(const Font&, char32_t codePoint, float pixelSize) const override {
    return EstimatedAdvanceEm(codePoint) * pixelSize;
  }
  // DejaVu Sans: ascender 1901 and descender 483 of 2048 units per em.
  float LineHeight(const Font&, float pixelSize) const override { return 1.164f * pixelSize; }
  float Ascent(const Font&, float pixelSize) const override { return 0.928f * pixelSize; }
};

// Holds null until SetTextMeasure stores something. It returns a reference so that the setter can
// replace the pointer in place.
std::shared_ptr<const TextMeasure>& InstalledMeasure() {
  static std::shared_ptr<const TextMeasure> measure;
  return measure;
}

// One character of a text. The bytes are a view into the caller's string, which must outlive the
// glyph.
struct Glyph {
  std::string_view bytes;
  float advance;
};

// Cuts the text into code points and measures each one alone, so a multi-byte character stays in
// one piece when a word is split. The loop ends because NextCodePoint moves pos forward.
std::vector<Glyph> Glyphs(const Font& font, std::string_view text, float pixelSize) {
  const TextMeasure& m = Ui::CurrentTextMeasure();
  std::vector<Glyph> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = Text::NextCodePoint(text, pos);
    out.push_back({text.substr(start, pos - start), m.Advance(font, c, pixelSize)});
  }
  return out;
}

// Greedy word wrap of one paragraph (no "\n" inside). Blanks at a break are dropped; a word that
// alone is wider than the line is split between characters; each line holds at least one character.
void WrapParagraph(const Font& font, std::string_view paragraph, float pixelSize, bool wrap, float maxWidth,
                   std::vector<std::string>& lines) {
  // Absorbs the rounding of summed advances, so a word that fits exactly is not pushed to the next
  // line.
  constexpr float Slack = 1e-3f;
  const std::vector<Glyph> glyphs = Glyphs(font, paragraph, pixelSize);
  std::string line;
  float lineWidth = 0;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    // Each turn takes a run of blanks and the word after it. Only a plain space separates words; a
    // tab stays inside its word.
    std::string blanks;
    float blanksWidth = 0;
    for (; i < glyphs.size() && glyphs[i].bytes == " "; ++i) {
      blanks += ' ';
      blanksWidth += glyphs[i].advance;
    }
    const std::size_t wordStart = i;
    std::string word;
    float wordWidth = 0;
    for (; i < glyphs.size() && glyphs[i].bytes != " "; ++i) {
      word += glyphs[i].bytes;
      wordWidth += glyphs[i].advance;
    }
    if (!wrap || word.empty()) {  // no wrapping, or trailing blanks: they never cause a break
      line += blanks + word;
      lineWidth += blanksWidth + wordWidth;
      continue;
    }
    // With maxWidth 100, a line of 70, a blank of 5 and a word of 30 make 105: the line is closed,
    // the blank dropped, and the word opens the next line.
    if (!line.empty()) {
      if (lineWidth + blanksWidth + wordWidth <= maxWidth + Slack) {
        line += blanks + word;
        lineWidth += blanksWidth + wordWidth;
        continue;
      }
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
      blanks.clear();
      blanksWidth = 0;
    }
    // The line is empty here. Blanks can remain only at the start of the paragraph, where they are
    // kept as an indent.
    if (blanksWidth + wordWidth <= maxWidth + Slack) {
      line = blanks + word;
      lineWidth = blanksWidth + wordWidth;
      continue;
    }
    // Too wide alone: leading blanks and the word, split between characters.
    std::vector<Glyph> pieces;
    // Every blank gets an equal share of the run's width. Without blanks the body never runs, so
    // nothing is divided by zero.
    for (std::size_t b = 0; b < blanks.size(); ++b) pieces.push_back({" ", blanksWidth / blanks.size()});
    pieces.insert(pieces.end(), glyphs.begin() + wordStart, glyphs.begin() + i);
    for (const Glyph& g : pieces) {
      // The test for an empty line lets a glyph wider than maxWidth still be placed. Five glyphs
      // of 4 in a width of 10 give two full lines of two; the fifth stays in the open line, and
      // the next word may follow it.
      if (!line.empty() && lineWidth + g.advance > maxWidth + Slack) {
        lines.push_back(std::move(line));
        line.clear();
        lineWidth = 0;
      }
      line += g.bytes;
      lineWidth += g.advance;
    }
  }
  // Runs even when nothing was collected, so an empty paragraph yields one empty line and blank
  // lines in the text keep their height.
  lines.push_back(std::move(line));
}

// Column and Row need the enum to run row by row: value 5 gives column 2 and row 1, middle right.
int Column(TextAlignment a) { return static_cast<int>(a) % 3; }  // 0 left, 1 centre, 2 right
int Row(TextAlignment a) { return static_cast<int>(a) / 3; }     // 0 upper, 1 middle, 2 lower

// Line boxes and baselines are screen positions of their own, so they must move together with the
// rectangle.
void Shift(UiDrawItem& item, glm::vec2 by) {
  item.screenRect.x += by.x;
  item.screenRect.y += by.y;
  for (auto& line : item.text.lines) {
    line.box.x += by.x;
    line.box.y += by.y;
    line.baseline += by.y;
  }
}

}  // namespace

// ---- graphics ----------------------------------------------------------------------------------

Ref<UiRect> Graphic::Rectangle() const { return GameObject().GetComponent<UiRect>(); }

// True only under at least one canvas and with no disabled canvas among the ancestors. Inactive
// ancestors are already ruled out by ActiveAndEnabled.
bool Graphic::Drawn() const {
  if (!ActiveAndEnabled() || !Rectangle()) return false;
  bool underCanvas = false;
  for (Ref<Object> o = GameObject().Self(); o; o = o->Parent()) {
    if (auto canvas = o->GetComponent<Canvas>()) {
      if (!canvas->Enabled()) return false;
      underCanvas = true;
    }
  }
  return underCanvas;
}

// The fade is computed from the clock when asked, so nothing has to be updated each frame. Half a
// second into a two-second fade from alpha 1 to 0, t is 0.25 and alpha 0.75.
Color Graphic::Tint() const {
  if (_fadeSeconds <= 0) return _tintTo;
  const double t = (Time::RealTime() - _fadeStart) / _fadeSeconds;
  if (t >= 1) return _tintTo;
  if (t <= 0) return _tintFrom;
  const float f = static_cast<float>(t);
  auto mix = [f](float a, float b) { return a + (b - a) * f; };
  return Color{mix(_tintFrom.r, _tintTo.r), mix(_tintFrom.g, _tintTo.g), mix(_tintFrom.b, _tintTo.b),
               mix(_tintFrom.a, _tintTo.a)};
}

Color Graphic::DrawnColor() const {
  // Clamping comes after the product, so a tint above 1 can brighten a colour: 0.5 times 1.5 gives
  // 0.75.
  const Color c = Multiply(color, Tint());
  return Color{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a)};
}

void Graphic::CrossFadeTint(Color target, float seconds) {
  // Must come before the other assignments, because Tint reads them. Starting from the tint shown
  // now avoids a jump when a running fade is interrupted; without a positive duration the target
  // holds at once.
  _tintFrom = seconds > 0 ? Tint() : target;
  _tintTo = target;
  _fadeStart = Time::RealTime();
  _fadeSeconds = seconds > 0 ? seconds : 0;
}

// ---- text --------------------------------------------------------------------------------------

const Font& Font::BuiltIn() {
  // One shared instance that stays in place, so draw items can keep its address.
  static const Font font{"DejaVu Sans"};
  return font;
}

TextLayout Label::Layout() const {
  auto rect = Rectangle();
  const Rect box = rect ? rect->ScreenRect() : Rect{};
  const float scale = rect ? rect->ScaleFactor() : 1.0f;
  TextStyle style;
  style.font = font;
  // ScreenRect is in pixels, so the font size must be too: size 20 at scale 1.5 is laid out at 30
  // pixels.
  style.pixelSize = static_cast<float>(fontSize) * scale;
  style.alignment = alignment;
  style.horizontalOverflow = horizontalOverflow;
  style.verticalOverflow = verticalOverflow;
  return Ui::LayoutText(text, style, box);
}

namespace Ui {

// Passing null brings the built-in estimate back.
void SetTextMeasure(std::shared_ptr<const TextMeasure> measure) { InstalledMeasure() = std::move(measure); }

// Fetch this anew for each use: an installed measure may be freed once SetTextMeasure replaces it.
const TextMeasure& CurrentTextMeasure() {
  static const EstimatedTextMeasure estimate;
  const auto& installed = InstalledMeasure();
  return installed ? *installed : estimate;
}

float MeasureWidth(const Font& font, std::string_view text, float pixelSize) {
  float width = 0;
  for (const Glyph& g : Glyphs(font, text, pixelSize)) width += g.advance;
  return width;
}

// Splits at newlines, wraps each paragraph, cuts what does not fit, then places the lines from the
// top down. Y grows upward, so a rectangle's y is its lower edge.
TextLayout LayoutText(std::string_view text, const TextStyle& style, const Rect& box) {
  const Font& font = style.font ? *style.font : Font::BuiltIn();
  const TextMeasure& m = CurrentTextMeasure();
  TextLayout layout;
  layout.pixelSize = style.pixelSize;
  layout.lineHeight = m.LineHeight(font, style.pixelSize);
  // Empty text has no lines, but the line height is already filled in.
  if (text.empty()) return layout;

  std::vector<std::string> lines;
  const bool wrap = style.horizontalOverflow == HorizontalOverflow::Wrap;
  std::size_t start = 0;
  while (true) {
    // A newline at the very end still yields a last, empty line.
    const std::size_t end = text.find('\n', start);
    WrapParagraph(font, text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                  style.pixelSize, wrap, box.width, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  if (style.verticalOverflow == VerticalOverflow::Truncate && layout.lineHeight > 0) {
    // Counts whole lines only: a height of 50 with lines of 20 keeps two. The small addend guards
    // an exact fit against rounding, and a negative height gives zero.
    const auto fit = static_cast<std::size_t>(std::max(0.0f, std::floor(box.height / layout.lineHeight + 1e-4f)));
    if (lines.size() > fit) {
      lines.resize(fit);
      layout.truncated = true;
    }
  }

  const float total = layout.lineHeight * static_cast<float>(lines.size());
  const float boxTop = box.y + box.height;
  // With a box at y 100, height 60 and 40 of text, the top is 160 for upper, 150 for middle and
  // 140 for lower.
  float top = boxTop;  // upper
  if (Row(style.alignment) == 1) top = box.y + box.height / 2 + total / 2;
  if (Row(style.alignment) == 2) top = box.y + total;
  const float ascent = m.Ascent(font, style.pixelSize);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TextLine line;
    line.text = std::move(lines[i]);
    // Measured again because wrapping returns only strings. Trailing blanks count, so they shift
    // centred and right-aligned lines.
    const float width = MeasureWidth(font, line.text, style.pixelSize);
    float x = box.x;
    if (Column(style.alignment) == 1) x = box.x + (box.width - width) / 2;
    if (Column(style.alignment) == 2) x = box.x + box.width - width;
    const float lineTop = top - layout.lineHeight * static_cast<float>(i);
    line.box = Rect{x, lineTop - layout.lineHeight, width, layout.lineHeight};
    line.baseline = lineTop - ascent;
    layout.lines.push_back(std::move(line));
  }
  return layout;
}

// Follows the back-to-front order of the walk, with at most one graphic per object, preceded by
// its shadow.
std::vector<UiDrawItem> CollectDrawList() {
  std::vector<UiDrawItem> items;
  for (const auto& visit : UiDetail::ShownObjectsInDrawOrder()) {
    Object& object = *visit.object;
    auto graphic = object.GetComponent<Graphic>();
    // Drawn also guarantees the rectangle that is dereferenced below.
    if (!graphic || !graphic->Drawn()) continue;
    UiDrawItem item;
    item.source = graphic;
    item.sortingOrder = visit.root->sortingOrder;
    item.screenRect = graphic->Rectangle()->ScreenRect();
    item.color = graphic->DrawnColor();
    if (auto* image = dynamic_cast<Image*>(graphic.Get())) {
      item.kind = UiDrawItem::Kind::Quad;
      item.texture = image->texture;
    } else if (auto* label = dynamic_cast<Label*>(graphic.Get())) {
      item.kind = UiDrawItem::Kind::Text;
      // The same fallback as in LayoutText, so the font named here is the one the lines were
      // measured with.
      item.font = label->font ? label->font : &Font::BuiltIn();
      item.text = label->Layout();
    } else {
      // Graphics of other kinds are left out, along with their shadow.
      continue;
    }
    auto shadow = object.GetComponent<DropShadow>();
    if (shadow && shadow->ActiveAndEnabled()) {
      // The copy goes into the list first and so lies behind its graphic. Its alpha is multiplied
      // by the graphic's, 0.5 by 0.5 giving 0.25, so both fade together.
      UiDrawItem copy = item;
      copy.shadow = true;
      copy.color = shadow->color;
      copy.color.a = Clamp01(shadow->color.a * item.color.a);
      // The distance is in canvas units and the item in pixels, hence the scale.
      Shift(copy, shadow->distance * UiDetail::ScaleFactorOf(object));
      items.push_back(std::move(copy));
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace Ui

}  // namespace Tervane::Engine
