// Placement of UI rectangles, canvas scaling, text layout and the draw list. Expected numbers are
// worked out by hand from the anchors and offsets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

using namespace Tervane::Engine;
using ::testing::ElementsAre;

namespace {

// The trace adds the given name to a failure, since the failing line is the same for each caller.
// The tolerance of 0.001 absorbs float rounding in the nested fractions.
void ExpectRect(const Rect& r, float x, float y, float w, float h, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(r.x, x, 1e-3);
  EXPECT_NEAR(r.y, y, 1e-3);
  EXPECT_NEAR(r.width, w, 1e-3);
  EXPECT_NEAR(r.height, h, 1e-3);
}

// An edge lies at the parent's lower edge + anchor × parent size + offset, with y growing upwards.
// A null parent makes a loose rectangle.
Ref<UiRect> MakeRect(Ref<Object> parent, const char* name, glm::vec2 aMin, glm::vec2 aMax, glm::vec2 oMin,
                     glm::vec2 oMax) {
  auto rect = Object::Create(name, parent)->AddComponent<UiRect>();
  rect->Set(aMin, aMax, oMin, oMax);
  return rect;
}

// A tree shaped like the AR overlay: a root filling the canvas, a band anchored to the bottom,
// a group with a row along its top, and a label padded inside a row member.
struct OverlayTree {
  Ref<Canvas> canvas;
  Ref<UiRect> root, place, piece, row, angle, label;
  explicit OverlayTree(Ref<Object> canvasObject) {
    canvas = canvasObject->AddComponent<Canvas>();
    root = MakeRect(canvasObject, "Root", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // Both y anchors are 0, so the y offsets are plain distances from the bottom of the screen and
    // do not change with its height.
    place = MakeRect(root->GameObject().Self(), "PlaceGroup", {0.2f, 0}, {0.8f, 0}, {0, 350}, {0, 470});
    piece = MakeRect(root->GameObject().Self(), "PieceGroup", {0.04f, 0}, {0.96f, 0}, {0, 345}, {0, 600});
    // Both y anchors are 1, so the offsets count from the top edge of the group: -100 to 0 is its
    // upper 100 units.
    row = MakeRect(piece->GameObject().Self(), "Row", {0, 1}, {1, 1}, {0, -100}, {0, 0});
    angle = MakeRect(row->GameObject().Self(), "Angle", {0.22f, 0}, {0.54f, 1}, {0, 0}, {0, 0});
    // The upper offset is negative because it is added to the right edge: 8 units are taken off
    // each side.
    label = MakeRect(angle->GameObject().Self(), "Text", {0, 0}, {1, 1}, {8, 0}, {-8, 0});
  }
};

class UiLayoutTest : public ::testing::Test {
 protected:
  void SetScreen(int w, int h) {
    ScreenInfo s;
    s.width = w;
    s.height = h;
    // The safe area is the whole screen.
    s.safeArea = Rect{0, 0, static_cast<float>(w), static_cast<float>(h)};
    _world.SetScreen(s);
  }
  World _world;
};

TEST_F(UiLayoutTest, PortraitPhoneOnePixelPerUnit) {
  SetScreen(1080, 2400);
  OverlayTree t(Object::Create("Overlay"));
  EXPECT_FLOAT_EQ(t.canvas->ScaleFactor(), 1.0f);
  ExpectRect(t.root->ScreenRect(), 0, 0, 1080, 2400, "root fills the screen");
  // x: 0.2 × 1080 = 216 to 0.8 × 1080 = 864; y: 350 to 470.
  ExpectRect(t.place->ScreenRect(), 216, 350, 648, 120, "place band");
  // x: 0.04 × 1080 = 43.2 to 0.96 × 1080 = 1036.8; y: 345 to 600.
  ExpectRect(t.piece->ScreenRect(), 43.2f, 345, 993.6f, 255, "piece group");
  // The top 100 units of the group: 500 to 600.
  ExpectRect(t.row->ScreenRect(), 43.2f, 500, 993.6f, 100, "row");
  // 43.2 + 0.22 × 993.6 = 261.792 to 43.2 + 0.54 × 993.6 = 579.744.
  ExpectRect(t.angle->ScreenRect(), 261.792f, 500, 317.952f, 100, "angle");
  // 261.792 + 8 = 269.792, and the width loses both paddings: 317.952 - 16 = 301.952.
  ExpectRect(t.label->ScreenRect(), 269.792f, 500, 301.952f, 100, "label padded by 8");
}

TEST_F(UiLayoutTest, RotatedPhoneKeepsShortSideScale) {
  SetScreen(2400, 1080);
  OverlayTree t(Object::Create("Overlay"));
  // The scale is the short side over 1080, so turning the phone leaves it at 1. Widths given as
  // fractions grow, while heights given in units stay as they were.
  EXPECT_FLOAT_EQ(t.canvas->ScaleFactor(), 1.0f);
  // x: 0.2 × 2400 = 480 to 0.8 × 2400 = 1920.
  ExpectRect(t.place->ScreenRect(), 480, 350, 1440, 120, "place band");
  // x: 0.04 × 2400 = 96 to 0.96 × 2400 = 2304.
  ExpectRect(t.piece->ScreenRect(), 96, 345, 2208, 255, "piece group");
  // 96 + 0.22 × 2208 = 581.76 to 96 + 0.54 × 2208 = 1288.32.
  ExpectRect(t.angle->ScreenRect(), 581.76f, 500, 706.56f, 100, "angle");
}

TEST_F(UiLayoutTest, SmallerAndLandscapeScreensScaleByTheShortSide) {
  struct Case {
    int w, h;
    float scale;
    Rect place;  // pixels
  } cases[] = {
      // 720 / 1080 = 2/3; canvas 1080 × 2400 units; 216..864 × 350..470 units in pixels.
      {720, 1600, 2.0f / 3, {144, 233.333f, 432, 80}},
      // canvas 2400 × 1080 units; 480..1920 × 350..470 units.
      {1600, 720, 2.0f / 3, {320, 233.333f, 960, 80}},
      // 1440 / 1080 = 4/3.
      {1440, 3200, 4.0f / 3, {288, 466.667f, 864, 160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SetScreen(c.w, c.h);
    OverlayTree t(Object::Create("Overlay"));
    EXPECT_NEAR(t.canvas->ScaleFactor(), c.scale, 1e-6);
    // The canvas size is in units, so size × scale must give back the pixels: 2400 × 2/3 = 1600.
    EXPECT_NEAR(t.canvas->Size().y * c.scale, static_cast<float>(c.h), 1e-2);
    ExpectRect(t.place->ScreenRect(), c.place.x, c.place.y, c.place.width, c.place.height, "place band");
    // Removes the whole tree, so the next screen size starts without the canvas of this one.
    Object::Destroy(t.canvas->GameObject().Self());
  }
}

TEST_F(UiLayoutTest, PlainObjectsPassTheParentRectThroughAndConstantScaleApplies) {
  SetScreen(1080, 2400);
  auto canvasObject = Object::Create("Overlay");
  auto canvas = canvasObject->AddComponent<Canvas>();
  canvas->scaling = CanvasScaling::ConstantPixelSize;
  canvas->constantScale = 2;
  // Canvas: 540 × 1200 units. Panel: right half, 100 units from the top, 50 high.
  auto panel = MakeRect(canvasObject, "Panel", {0.5f, 1}, {1, 1}, {0, -150}, {0, -100});
  auto holder = Object::Create("Holder", panel->GameObject().Self());  // no rectangle of its own
  auto inner = MakeRect(holder, "Inner", {0, 0}, {0.5f, 1}, {10, 5}, {0, -5});
  // x starts at 0.5 × 540 = 270, and y runs from 1200 - 150 = 1050 to 1100. The pixel rectangle
  // below is twice that in each number.
  ExpectRect(panel->CanvasRect(), 270, 1050, 270, 50, "panel in units");
  ExpectRect(panel->ScreenRect(), 540, 2100, 540, 100, "panel in pixels");
  // 270 + 10 .. 270 + 135; 1055 .. 1095 units.
  ExpectRect(inner->CanvasRect(), 280, 1055, 125, 40, "inner in units");
  ExpectRect(inner->ScreenRect(), 560, 2110, 250, 80, "inner in pixels");
}

TEST_F(UiLayoutTest, ContainsUsesInclusiveLowerAndExclusiveUpperEdgesAndShownFollowsParents) {
  SetScreen(1080, 2400);
  OverlayTree t(Object::Create("Overlay"));
  // Lower edges belong to the rectangle and upper ones do not, so two rectangles that share an
  // edge never both contain a point on it.
  EXPECT_TRUE(t.place->ContainsScreenPoint({216, 350}));
  EXPECT_TRUE(t.place->ContainsScreenPoint({863.9f, 469.9f}));
  EXPECT_FALSE(t.place->ContainsScreenPoint({864, 400}));
  EXPECT_FALSE(t.place->ContainsScreenPoint({500, 470}));
  EXPECT_FALSE(t.place->ContainsScreenPoint({215.9f, 400}));

  EXPECT_TRUE(t.label->Shown());
  // Switching the group off hides its row and the label three levels down. The place band is a
  // sibling under the same root and stays shown.
  t.piece->GameObject().SetActive(false);
  EXPECT_FALSE(t.label->Shown());
  EXPECT_FALSE(t.row->Shown());
  EXPECT_TRUE(t.place->Shown());
}

TEST_F(UiLayoutTest, RectangleWithoutCanvasIsPlacedOnTheScreenInPixels) {
  SetScreen(1080, 2400);
  auto rect = MakeRect(nullptr, "Loose", {0, 0}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  EXPECT_FALSE(rect->RootCanvas());
  // With no canvas above, the screen itself acts as the parent at one pixel per unit: 0.5 × 1080 =
  // 540 and 0.5 × 2400 = 1200.
  ExpectRect(rect->ScreenRect(), 0, 0, 540, 1200, "loose");
}

// ---- text --------------------------------------------------------------------------------------

// Every character advances half the pixel size; lines are one pixel size high.
class HalfEmMeasure final : public TextMeasure {
 public:
  float Advance(const Font&, char32_t, float px) const override { return 0.5f * px; }
  float LineHeight(const Font&, float px) const override { return px; }
  float Ascent(const Font&, float px) const override { return 0.8f * px; }
};

class UiTextTest : public UiLayoutTest {
 protected:
  UiTextTest() { Ui::SetTextMeasure(std::make_shared<HalfEmMeasure>()); }
  // The measure is set through a static call and would outlast the fixture, so it must be cleared
  // here. Left in place, it would make the line height in UiTextEstimate exactly 26, where more
  // than 26 is expected.
  ~UiTextTest() override { Ui::SetTextMeasure(nullptr); }
  static std::vector<std::string> Lines(const TextLayout& layout) {
    std::vector<std::string> out;
    for (auto& l : layout.lines) out.push_back(l.text);
    return out;
  }
};

TEST_F(UiTextTest, WrapsAtBlanksSplitsLongWordsAndKeepsNewlines) {
  TextStyle style;
  style.pixelSize = 20;  // 10 px a character
  // The box is 30 px high and two lines need 40, so without this the second line would be cut.
  style.verticalOverflow = VerticalOverflow::Overflow;
  const Rect box{0, 0, 100, 30};
  // "aaaa bbbb" is 90 px; adding " cccc" would make 140.
  EXPECT_THAT(Lines(Ui::LayoutText("aaaa bbbb cccc", style, box)), ElementsAre("aaaa bbbb", "cccc"));
  // Ten characters are exactly 100 px, and a line as wide as the box still fits. The remaining two
  // go to the next line.
  EXPECT_THAT(Lines(Ui::LayoutText("abcdefghijkl", style, box)), ElementsAre("abcdefghij", "kl"));
  // Also exactly ten characters. Blanks inside a line are kept as written, whereas the blank at a
  // line break above is dropped.
  EXPECT_THAT(Lines(Ui::LayoutText("<   ab   >", style, box)), ElementsAre("<   ab   >"));
  EXPECT_THAT(Lines(Ui::LayoutText("a\n\nb", style, box)), ElementsAre("a", "", "b"));
  EXPECT_TRUE(Ui::LayoutText("", style, box).lines.empty());
  style.horizontalOverflow = HorizontalOverflow::Overflow;
  EXPECT_THAT(Lines(Ui::LayoutText("aaaa bbbb cccc", style, box)), ElementsAre("aaaa bbbb cccc"));
}

TEST_F(UiTextTest, AlignmentPlacesLinesAndOverflowRunsPastTheBox) {
  TextStyle style;
  style.pixelSize = 20;
  style.alignment = TextAlignment::MiddleCenter;
  style.verticalOverflow = VerticalOverflow::Overflow;
  const Rect box{0, 0, 100, 30};
  // Two 20 px lines (40 px) centred on y = 15: top at 35, bottom at -5.
  auto layout = Ui::LayoutText("aaaa bbbb cccc", style, box);
  ASSERT_EQ(layout.lines.size(), 2u);
  // Lines are centred one by one: (100 - 90) / 2 = 5 for the first and (100 - 40) / 2 = 30 for the
  // second.
  ExpectRect(layout.lines[0].box, 5, 15, 90, 20, "first line centred");
  ExpectRect(layout.lines[1].box, 30, -5, 40, 20, "second line centred");
  // The baseline is the top of the line less the ascent, 0.8 × 20 = 16.
  EXPECT_FLOAT_EQ(layout.lines[0].baseline, 35 - 16);
  EXPECT_FALSE(layout.truncated);

  style.verticalOverflow = VerticalOverflow::Truncate;  // only one 20 px line fits in 30
  layout = Ui::LayoutText("aaaa bbbb cccc", style, box);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_TRUE(layout.truncated);
  // Centring uses the kept line alone: 20 px around y = 15 runs from 5 to 25.
  ExpectRect(layout.lines[0].box, 5, 5, 90, 20, "kept line centred");

  style.alignment = TextAlignment::UpperRight;
  // Two characters are 20 px wide, so x is 100 - 20 = 80, and the line hangs from the top edge: 30
  // - 20 = 10.
  ExpectRect(Ui::LayoutText("ab", style, box).lines[0].box, 80, 10, 20, 20, "upper right");
  style.alignment = TextAlignment::LowerLeft;
  ExpectRect(Ui::LayoutText("ab", style, box).lines[0].box, 0, 0, 20, 20, "lower left");
}

TEST_F(UiTextTest, LabelFontSizeIsInCanvasUnits) {
  SetScreen(720, 1600);  // 2/3 pixel per unit
  auto canvasObject = Object::Create("Overlay");
  canvasObject->AddComponent<Canvas>();
  auto object = Object::Create("Text", canvasObject);
  object->AddComponent<UiRect>()->Set({0, 0}, {1, 0}, {0, 0}, {0, 60});
  auto label = object->AddComponent<Label>();
  label->text = "ab";
  label->fontSize = 30;
  auto layout = label->Layout();
  // 30 units × 2/3 = 20 px, the size the measure is asked about, so a character is 10 px wide.
  EXPECT_NEAR(layout.pixelSize, 20, 1e-4);
  ASSERT_EQ(layout.lines.size(), 1u);
  // The 60-unit box is 40 px high. Its one line fills 20 to 40, against the upper edge.
  ExpectRect(layout.lines[0].box, 0, 20, 20, 20, "upper left in pixels");
}

TEST(UiTextEstimate, BuiltInMeasureIsPlausibleForTheUiFont) {
  // A plain TEST without the fixtures above, so the fixed half-size measure is not installed here.
  const Font& font = Font::BuiltIn();
  EXPECT_EQ(font.family, "DejaVu Sans");
  // A size-26 line of the hint's kind is a few hundred pixels, not tens or thousands.
  const float w = Ui::MeasureWidth(font, "Glissez ici pour tourner", 26);
  EXPECT_GT(w, 250);
  EXPECT_LT(w, 400);
  EXPECT_GT(Ui::CurrentTextMeasure().LineHeight(font, 26), 26);
}

// ---- draw list ---------------------------------------------------------------------------------

TEST_F(UiLayoutTest, DrawListIsBackToFrontWithShadowsBehindAndSkipsWhatIsNotDrawn) {
  SetScreen(1080, 2400);
  auto high = Object::Create("High");
  // Made first but ordered above the other canvas, so its panel must come last in the list.
  high->AddComponent<Canvas>()->sortingOrder = 1;
  Object::Create("HighPanel", high)->AddComponent<UiRect>();
  high->FindChild("HighPanel")->AddComponent<Image>();

  auto low = Object::Create("Low");
  auto lowCanvas = low->AddComponent<Canvas>();
  auto panel = Object::Create("Panel", low);
  panel->AddComponent<UiRect>();
  panel->AddComponent<Image>()->color = Color{1, 0, 0, 1};
  auto title = Object::Create("Title", low);
  title->AddComponent<UiRect>();
  auto label = title->AddComponent<Label>();
  label->text = "Me";
  title->AddComponent<DropShadow>()->color = Color{0, 0, 0, 0.8f};
  auto hidden = Object::Create("Hidden", low);
  hidden->AddComponent<UiRect>();
  hidden->AddComponent<Image>();
  hidden->SetActive(false);

  auto items = Ui::CollectDrawList();
  std::vector<std::string> order;
  for (auto& item : items) order.push_back(item.source->GameObject().Name() + (item.shadow ? "(shadow)" : ""));
  // A shadow is an item of its own, placed directly before the text that casts it, so that the
  // text is painted over it.
  EXPECT_THAT(order, ElementsAre("Panel", "Title(shadow)", "Title", "HighPanel"));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(items[2].kind, UiDrawItem::Kind::Text);
  // The default shadow falls one unit right and one down.
  EXPECT_FLOAT_EQ(items[1].screenRect.x - items[2].screenRect.x, 1);
  // At this screen width a unit is one pixel, and y grows upwards, so one unit down is -1.
  EXPECT_FLOAT_EQ(items[1].screenRect.y - items[2].screenRect.y, -1);
  // The shadow's alpha is multiplied by that of the text, so it fades together with its label.
  EXPECT_FLOAT_EQ(items[1].color.a, 0.8f * items[2].color.a);

  lowCanvas->SetEnabled(false);  // the photo turns the overlay's drawing off
  items = Ui::CollectDrawList();
  // Disabling the canvas component drops everything under it, although the objects themselves stay
  // active.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].source->GameObject().Name(), "HighPanel");
}

}  // namespace
