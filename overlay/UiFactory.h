#pragma once
// Builds the overlay's widgets in code and holds the app's palette.
//
//   auto group = UiFactory::CreateEmpty(root, "PlaceGroup");
//   UiFactory::SetAnchoredRect(group, {0.2f, 0}, {0.8f, 0}, {0, 350}, {0, 470});
//   auto place = UiFactory::CreateButton(group, "Poser ici", UiFactory::ColorPrimary);
//   UiFactory::Stretch(place->GameObject().GetComponent<Engine::UiRect>(), 0, 0);
//   place->AddListener([] { /* ... */ });
//
// Widgets keep their own local placement when attached (never their world position), and are
// drawn in the order they are made, a later one over an earlier one. Main thread only.

#include <concepts>
#include <optional>
#include <string>

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::UI {

// Where a widget goes: a scene object, or the object of any component (a UI rectangle, a canvas).
// Null puts it at the root of the world; a destroyed node is a contract violation.
class UiParent {
 public:
  UiParent(std::nullptr_t) {}
  UiParent(Engine::Ref<Engine::Object> object) : _object(object), _stale(object.Raw() && !object) {}
  template <class T>
    requires std::derived_from<T, Engine::Component>
  UiParent(const Engine::Ref<T>& component)
      : _object(component ? component->GameObject().Self() : Engine::Ref<Engine::Object>()),
        _stale(component.Raw() && !component) {}

  const Engine::Ref<Engine::Object>& Node() const { return _object; }
  bool Stale() const { return _stale; }

 private:
  Engine::Ref<Engine::Object> _object;
  bool _stale = false;
};

class UiFactory {
 public:
  static constexpr Engine::Color ColorBackground{0.98f, 0.97f, 0.99f, 1.0f};
  static constexpr Engine::Color ColorPanel{1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr Engine::Color ColorPrimary{0.43f, 0.16f, 0.85f, 1.0f};
  static constexpr Engine::Color ColorText{0.15f, 0.11f, 0.19f, 1.0f};
  static constexpr Engine::Color ColorMuted{0.40f, 0.37f, 0.45f, 1.0f};
  static constexpr Engine::Color ColorBorder{0.85f, 0.83f, 0.88f, 1.0f};
  static constexpr Engine::Color ColorDestructive{0.75f, 0.20f, 0.25f, 1.0f};

  static constexpr int ButtonFontSize = 26;
  static constexpr float HighlightedAlpha = 0.85f;
  static constexpr float PressedShade = 0.85f;

  // An object called `name` with a UI rectangle and a plain filled image of `color`.
  static Engine::Ref<Engine::UiRect> CreatePanel(UiParent parent, std::string name, Engine::Color color);
  // An object called `name` with a UI rectangle and nothing to draw.
  static Engine::Ref<Engine::UiRect> CreateEmpty(UiParent parent, std::string name);
  // An object called "Text" with a UI rectangle of the toolkit's default size and a label in the
  // built-in UI font: colour `color` or ColorText, lines wrapping at the rectangle's width, and
  // text taller than the rectangle drawn beyond it.
  static Engine::Ref<Engine::Label> CreateText(UiParent parent, std::string content, int fontSize,
                                               std::optional<Engine::Color> color, Engine::TextAlignment alignment);
  // A panel "Button_" + label in `background` with a button (its image the target graphic;
  // highlighted tint = background with alpha 0.85, pressed tint = 0.85 × background with alpha 1)
  // and a size-26 centred label in `textColor` or white filling it. Click listeners are the caller's.
  static Engine::Ref<Engine::Button> CreateButton(UiParent parent, const std::string& label, Engine::Color background,
                                                  std::optional<Engine::Color> textColor = std::nullopt);
  // Fills the parent less the padding on each side.
  static void Stretch(const Engine::Ref<Engine::UiRect>& rect, float paddingX, float paddingY);
  static void SetAnchoredRect(const Engine::Ref<Engine::UiRect>& rect, glm::vec2 anchorMin, glm::vec2 anchorMax,
                              glm::vec2 offsetMin, glm::vec2 offsetMax);

 private:
  static Engine::Ref<Engine::Object> MakeObject(const UiParent& parent, std::string name, const char* operation);
};

}  // namespace Tervane::UI
