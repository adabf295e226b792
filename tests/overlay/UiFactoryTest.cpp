// The widget factory: names, defaults, tints, placement and drawing order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "overlay/UiFactory.h"
#include "tests/overlay/OverlayHarness.h"

namespace Tervane::OverlayTests {
namespace {

using UI::UiFactory;

// Compares within a few units in the last place, so tints computed by multiplication still match
// their literals.
void ExpectColor(const Color& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

using UiFactoryTest = OverlayHarness;

// Without a colour the label takes the palette's text colour. Wrap with Overflow holds long text
// to the width but lets it run past the height uncut. The default rectangle is centred at (540,
// 1200), so its lower-left corner is (490, 1150).
TEST_F(UiFactoryTest, TextDefaultsToThePaletteTextColourAndWrapsWithoutCutting) {
  auto text = UiFactory::CreateText(canvas, "Bonjour", 30, std::nullopt, TextAlignment::LowerRight);
  EXPECT_EQ(text->GameObject().Name(), "Text");
  EXPECT_EQ(text->GameObject().Parent().Get(), canvasObject.Get());
  ExpectColor(text->color, 0.15f, 0.11f, 0.19f, 1);
  EXPECT_EQ(text->text, "Bonjour");
  EXPECT_EQ(text->fontSize, 30);
  EXPECT_EQ(text->font, &Font::BuiltIn());
  EXPECT_EQ(text->alignment, TextAlignment::LowerRight);
  EXPECT_EQ(text->horizontalOverflow, HorizontalOverflow::Wrap);
  EXPECT_EQ(text->verticalOverflow, VerticalOverflow::Overflow);
  // The toolkit's default rectangle: 100 × 100 centred on the parent.
  auto r = text->Rectangle()->ScreenRect();
  EXPECT_FLOAT_EQ(r.x, 490);
  EXPECT_FLOAT_EQ(r.y, 1150);
  EXPECT_FLOAT_EQ(r.width, 100);

  auto white = UiFactory::CreateText(canvas, "", 26, Color{1, 1, 1, 1}, TextAlignment::MiddleCenter);
  ExpectColor(white->color, 1, 1, 1, 1);
}

TEST_F(UiFactoryTest, ButtonIsNamedAfterItsLabelWithTintsFromItsBackground) {
  auto button = UiFactory::CreateButton(canvas, "OK", UiFactory::ColorPrimary);
  Object& object = button->GameObject();
  EXPECT_EQ(object.Name(), "Button_OK");
  auto image = object.GetComponent<Image>();
  ASSERT_TRUE(image);
  ExpectColor(image->color, 0.43f, 0.16f, 0.85f, 1);
  EXPECT_EQ(button->targetGraphic.Get(), image.Get());
  // Highlighting keeps the colour and lowers alpha to 0.85; pressing scales red, green and blue by
  // 0.85 and leaves alpha at 1, giving 0.3655, 0.136 and 0.7225. The second 0.85 in the blue term
  // is the colour's own value.
  ExpectColor(button->tints.highlighted, 0.43f, 0.16f, 0.85f, 0.85f);
  ExpectColor(button->tints.pressed, 0.85f * 0.43f, 0.85f * 0.16f, 0.85f * 0.85f, 1);
  // A default-built set is the yardstick, so the test follows the toolkit if its defaults change.
  const ColorTints defaults;
  EXPECT_EQ(button->tints.normal, defaults.normal);
  EXPECT_EQ(button->tints.selected, defaults.selected);
  EXPECT_EQ(button->tints.disabled, defaults.disabled);
  EXPECT_EQ(button->tints.colorMultiplier, defaults.colorMultiplier);
  EXPECT_EQ(button->tints.fadeDuration, defaults.fadeDuration);

  auto children = object.Children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->Name(), "Text");
  auto label = children[0]->GetComponent<Label>();
  EXPECT_EQ(label->text, "OK");
  EXPECT_EQ(label->fontSize, 26);
  EXPECT_EQ(label->alignment, TextAlignment::MiddleCenter);
  ExpectColor(label->color, 1, 1, 1, 1);  // white without a text colour
  auto rect = label->Rectangle();
  EXPECT_EQ(rect->anchorMin, glm::vec2(0, 0));
  EXPECT_EQ(rect->anchorMax, glm::vec2(1, 1));
  EXPECT_EQ(rect->offsetMin, glm::vec2(0, 0));
  EXPECT_EQ(rect->offsetMax, glm::vec2(0, 0));
  EXPECT_EQ(button->ListenerCount(), 0u);

  auto remove = UiFactory::CreateButton(canvas, "Retirer", Color{1, 1, 1, 1}, UiFactory::ColorDestructive);
  ExpectColor(remove->GameObject().FindChild("Text")->GetComponent<Label>()->color, 0.75f, 0.20f, 0.25f, 1);
}

TEST_F(UiFactoryTest, StretchAndAnchoredRectPlaceInsideTheParent) {
  auto group = UiFactory::CreateEmpty(canvas, "PlaceGroup");
  EXPECT_FALSE(group->GameObject().GetComponent<Graphic>());
  // Both anchors have y = 0, so the offsets alone set the height, 470 - 350 = 120, while the width
  // follows the parent: 0.2 and 0.8 of 1080 give 216 and 864.
  UiFactory::SetAnchoredRect(group, {0.2f, 0}, {0.8f, 0}, {0, 350}, {0, 470});
  auto inner = UiFactory::CreatePanel(group, "Inner", UiFactory::ColorPanel);
  UiFactory::Stretch(inner, 12, 0);
  // Group: 216..864 × 350..470; less 12 at the left and right.
  auto r = inner->ScreenRect();
  EXPECT_NEAR(r.x, 228, 1e-3);
  EXPECT_NEAR(r.width, 624, 1e-3);
  EXPECT_NEAR(r.y, 350, 1e-3);
  EXPECT_NEAR(r.height, 120, 1e-3);
  // The right margin is stored negative because offsetMax is measured from the upper-right anchor.
  EXPECT_EQ(inner->offsetMax, glm::vec2(-12, 0));
}

// Three lines at font size 26 need far more than the 40 px of height, so text centred in the box
// leaves it at both ends: the first line's top is above 140 and the last line's bottom is below
// 100.
TEST_F(UiFactoryTest, LongButtonLabelWrapsInsideTheWidthAndRunsOutAboveAndBelow) {
  auto button = UiFactory::CreateButton(canvas, "Glissez ici pour tourner la maison autour de vous", UiFactory::ColorPrimary);
  auto rect = button->GameObject().GetComponent<UiRect>();
  UiFactory::SetAnchoredRect(rect, {0, 0}, {0, 0}, {100, 100}, {300, 140});  // 200 × 40
  auto layout = button->GameObject().FindChild("Text")->GetComponent<Label>()->Layout();
  ASSERT_GE(layout.lines.size(), 3u);
  for (auto& line : layout.lines) {
    EXPECT_GE(line.box.x, 100 - 1e-3);
    EXPECT_LE(line.box.x + line.box.width, 300 + 1e-3);
  }
  EXPECT_FALSE(layout.truncated);
  EXPECT_GT(layout.lines.front().box.y + layout.lines.front().box.height, 140);
  EXPECT_LT(layout.lines.back().box.y, 100);
}

// Both panels keep the default rectangle around the centre, so the point (540, 1200) hits both.
// The two lists run opposite ways: hits go front to back, so Second is at 0; drawing goes back to
// front, so Second is at 1.
TEST_F(UiFactoryTest, LaterSiblingsAreDrawnAndHitFirst) {
  auto first = UiFactory::CreatePanel(canvas, "First", UiFactory::ColorPanel);
  auto second = UiFactory::CreatePanel(canvas, "Second", UiFactory::ColorBorder);
  std::vector<UiRaycastResult> hits;
  Ui::RaycastAll({540, 1200}, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].object->Name(), "Second");
  auto items = Ui::CollectDrawList();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].source->GameObject().Name(), "Second");
}

TEST_F(UiFactoryTest, MissingParentIsTheRootAndDestroyedNodesFailLoudly) {
  auto loose = UiFactory::CreateEmpty(nullptr, "Loose");
  EXPECT_FALSE(loose->GameObject().Parent());
  // The reference outlives the node it names. Using it as a parent or as a target must throw,
  // rather than act on a destroyed object or fall back to the root as a null parent does.
  auto gone = UiFactory::CreateEmpty(canvas, "Gone");
  Object::Destroy(gone->GameObject().Self());
  EXPECT_THROW(UiFactory::CreatePanel(gone, "Child", UiFactory::ColorPanel), std::logic_error);
  EXPECT_THROW(UiFactory::Stretch(gone, 0, 0), std::logic_error);
}

// The values are written out instead of read from the factory, so a change to the palette has to
// be made here too.
TEST(UiFactoryPalette, ColoursAreAsPublished) {
  ExpectColor(UiFactory::ColorBackground, 0.98f, 0.97f, 0.99f, 1);
  ExpectColor(UiFactory::ColorPanel, 1, 1, 1, 1);
  ExpectColor(UiFactory::ColorPrimary, 0.43f, 0.16f, 0.85f, 1);
  ExpectColor(UiFactory::ColorText, 0.15f, 0.11f, 0.19f, 1);
  ExpectColor(UiFactory::ColorMuted, 0.40f, 0.37f, 0.45f, 1);
  ExpectColor(UiFactory::ColorBorder, 0.85f, 0.83f, 0.88f, 1);
  ExpectColor(UiFactory::ColorDestructive, 0.75f, 0.20f, 0.25f, 1);
}

}  // namespace
}  // namespace Tervane::OverlayTests
