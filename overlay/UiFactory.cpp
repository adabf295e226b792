/*
 * Builds widgets as scene objects in layers: each creator gets its object from one shared helper,
 * which checks the parent first, then adds the components that make it a panel, an empty rectangle
 * or a label. A button is composed from the panel and text creators, with its label as a child
 * stretched over the panel. No state is kept between calls.
 */
#include "overlay/UiFactory.h"

namespace Tervane::UI {

using namespace Tervane::Engine;

Ref<Object> UiFactory::MakeObject(const UiParent& parent, std::string name, const char* operation) {
  // A destroyed component leaves Node() null, so without this test the widget would land at the
  // world's root, as with a deliberate null parent.
  if (parent.Stale())
    FailContract(std::string("UiFactory: ") + operation + " of '" + name + "' under a destroyed parent");
  return Object::Create(std::move(name), parent.Node());
}

Ref<UiRect> UiFactory::CreatePanel(UiParent parent, std::string name, Color color) {
  auto object = MakeObject(parent, std::move(name), "CreatePanel");
  auto rect = object->AddComponent<UiRect>();
  object->AddComponent<Image>()->color = color;
  return rect;
}

Ref<UiRect> UiFactory::CreateEmpty(UiParent parent, std::string name) {
  auto object = MakeObject(parent, std::move(name), "CreateEmpty");
  return object->AddComponent<UiRect>();
}

Ref<Label> UiFactory::CreateText(UiParent parent, std::string content, int fontSize, std::optional<Color> color,
                                 TextAlignment alignment) {
  auto object = MakeObject(parent, "Text", "CreateText");
  object->AddComponent<UiRect>();
  auto label = object->AddComponent<Label>();
  label->text = std::move(content);
  label->font = &Font::BuiltIn();
  label->fontSize = fontSize;
  label->color = color.value_or(ColorText);
  label->alignment = alignment;
  label->horizontalOverflow = HorizontalOverflow::Wrap;
  label->verticalOverflow = VerticalOverflow::Overflow;
  return label;
}

Ref<Button> UiFactory::CreateButton(UiParent parent, const std::string& label, Color background,
                                    std::optional<Color> textColor) {
  auto panel = CreatePanel(parent, "Button_" + label, background);
  auto button = panel->GameObject().AddComponent<Button>();
  // CreatePanel has already added this image, so the tints act on the background.
  button->targetGraphic = panel->GameObject().GetComponent<Image>();
  button->tints.highlighted = Color{background.r, background.g, background.b, HighlightedAlpha};
  // For ColorPrimary, (0.43, 0.16, 0.85) becomes about (0.37, 0.14, 0.72).
  button->tints.pressed =
      Color{PressedShade * background.r, PressedShade * background.g, PressedShade * background.b, 1.0f};
  auto text = CreateText(panel, label, ButtonFontSize, textColor.value_or(Color{1, 1, 1, 1}),
                         TextAlignment::MiddleCenter);
  Stretch(text->Rectangle(), 0, 0);
  return button;
}

void UiFactory::Stretch(const Ref<UiRect>& rect, float paddingX, float paddingY) {
  // The offsets run from opposite parent corners, hence the signs: padding (10, 4) leaves the
  // rectangle 20 narrower and 8 shorter than its parent.
  SetAnchoredRect(rect, {0, 0}, {1, 1}, {paddingX, paddingY}, {-paddingX, -paddingY});
}

void UiFactory::SetAnchoredRect(const Ref<UiRect>& rect, glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 offsetMin,
                                glm::vec2 offsetMax) {
  if (!rect) FailContract("UiFactory: placing a missing or destroyed rectangle");
  rect->Set(anchorMin, anchorMax, offsetMin, offsetMax);
}

}  // namespace Tervane::UI
