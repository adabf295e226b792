#pragma once
// The UI toolkit: canvases, UI rectangles placed by anchors and offsets, images, text labels,
// buttons with colour tints, a drop shadow, and the event system that delivers pointer events.
//
//   auto overlay = Engine::Object::Create("Overlay");
//   overlay->AddComponent<Engine::Canvas>();                  // covers the whole screen
//   auto band = Engine::Object::Create("Band", overlay);
//   auto rect = band->AddComponent<Engine::UiRect>();
//   rect->anchorMin = {0.2f, 0};  rect->anchorMax = {0.8f, 0};   // middle 60 % of the width
//   rect->offsetMin = {0, 350};   rect->offsetMax = {0, 470};    // 350..470 units up
//   band->AddComponent<Engine::Image>()->color = Engine::Color{0.43f, 0.16f, 0.85f, 1};
//   auto button = band->AddComponent<Engine::Button>();          // tints the image it finds
//   button->AddListener([] { Engine::Log::Info("pressed"); });
//   // Pointer events come from the app's tap router through Ui::Send and EventSystem::RaycastAll.
//
// Space. Screen points are pixels with the origin at the bottom-left corner, y up. A root canvas
// (a Canvas with no canvas above it) covers the whole screen; its rectangle is measured in canvas
// units starting at the screen's lower-left corner, and one unit is Canvas::ScaleFactor() pixels.
// By default that factor is (shorter screen side) / 1080, so a 1080 × 2400 portrait phone and the
// same phone turned to 2400 × 1080 both get one pixel per unit, a 720 × 1600 phone gets 2/3
// (its canvas is 1080 × 2400 units) and a 1440 × 3200 phone 4/3: sizes keep their share of the
// short side. CanvasScaling::ConstantPixelSize uses a fixed factor instead.
//
// Hierarchy. A UiRect is placed inside the rectangle of its nearest ancestor that has one (an
// object in between without a UiRect passes its parent's rectangle through). UI rectangles
// ignore the object's Transform: no rotation or scale. Objects under a canvas are drawn depth
// first: a parent before its children, siblings in the order of Object::Children() (creation
// order), so later siblings lie over earlier ones and children over their parents. Root canvases
// are drawn by ascending sortingOrder (ties: in the order the world's roots are walked); nested
// canvases are drawn with their root canvas and only add their drawing flag. A raycast reports
// hits in the reverse of that order: frontmost first.
//
// "Shown" means active in the hierarchy (the object and all its parents). A graphic is drawn and
// hit by rays only when it is shown, enabled, has a UiRect on its object, lies under a root canvas,
// and every canvas above it draws (Component::SetEnabled(false) on a Canvas turns its drawing off,
// which also takes its graphics out of raycasts). An object has at most one graphic: the first
// Graphic component on it is the one drawn and hit.
//
// Everything here runs on the main thread and acts on the current World.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace Tervane::Engine {

class Texture2D;  // platform/render.h; images only hold it for the renderer
class Canvas;
class UiRect;
class EventSystem;

// ---- canvas and rectangles -------------------------------------------------------------------

enum class CanvasScaling {
  ShortSideReference,  // ScaleFactor = min(width, height) / referenceShortSide
  ConstantPixelSize,   // ScaleFactor = constantScale
};

// A drawing surface covering the screen. Its drawing flag is the component's enabled flag.
class Canvas : public Component {
 public:
  int sortingOrder = 0;  // root canvases with a higher order are drawn over, and hit before, lower ones
  CanvasScaling scaling = CanvasScaling::ShortSideReference;
  float referenceShortSide = 1080.0f;
  float constantScale = 1.0f;

  bool Drawing() const { return ActiveAndEnabled(); }
  // Pixels per canvas unit of this canvas's root canvas (1 when the screen or the settings are
  // degenerate).
  float ScaleFactor() const;
  // The root canvas's size in canvas units: screen size / ScaleFactor().
  glm::vec2 Size() const;
  bool IsRoot() const;
  Ref<Canvas> RootCanvas() const;
};

// A rectangle placed inside its parent's rectangle. Each corner is an anchor point (a fraction of
// the parent's width and height) plus an offset in canvas units:
//   lower-left  = parent.min + anchorMin × parent.size + offsetMin
//   upper-right = parent.min + anchorMax × parent.size + offsetMax
// A new rectangle is 100 × 100 units centred on its parent. On a root canvas's own object the
// rectangle is ignored: the canvas covers the screen.
class UiRect : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 offsetMin{-50.0f, -50.0f};
  glm::vec2 offsetMax{50.0f, 50.0f};

  void Set(glm::vec2 newAnchorMin, glm::vec2 newAnchorMax, glm::vec2 newOffsetMin, glm::vec2 newOffsetMax);
  // In canvas units from the root canvas's lower-left corner (in pixels from the screen's
  // lower-left corner when there is no canvas above).
  Rect CanvasRect() const;
  // In screen pixels, origin bottom-left. Computed from the current screen at each call.
  Rect ScreenRect() const;
  // Lower edges inclusive, upper edges exclusive (Rect::Contains).
  bool ContainsScreenPoint(glm::vec2 screenPoint) const { return ScreenRect().Contains(screenPoint); }
  // It and all its parents are active.
  bool Shown() const { return GameObject().ActiveInHierarchy(); }
  Ref<Canvas> RootCanvas() const;  // null when no canvas lies above
  float ScaleFactor() const;       // pixels per unit: the root canvas's factor, or 1
};

// ---- graphics ----------------------------------------------------------------------------------

// Something a canvas draws. Its drawn colour is `color` multiplied by a tint that buttons fade.
class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;  // takes rays (is hit by EventSystem::RaycastAll)

  Ref<UiRect> Rectangle() const;  // the UiRect on its object
  // Shown, enabled, with a UiRect, under a root canvas, every canvas above drawing.
  bool Drawn() const;
  // The tint now (real time), and color × tint clamped to 0..1.
  Color Tint() const;
  Color DrawnColor() const;
  // Fades the tint from its present value to `target` over `seconds` of real time (0: at once).
  void CrossFadeTint(Color target, float seconds);

 private:
  Color _tintFrom{1, 1, 1, 1};
  Color _tintTo{1, 1, 1, 1};
  double _fadeStart = 0;
  float _fadeSeconds = 0;
};

// A filled rectangle, plain or showing a texture.
class Image : public Graphic {
 public:
  std::shared_ptr<Texture2D> texture;  // none: a plain filled rectangle
};

// ---- text --------------------------------------------------------------------------------------

// A font by family; the renderer finds the face.
struct Font {
  std::string family;
  // The built-in UI font: DejaVu Sans.
  static const Font& BuiltIn();
};

enum class TextAlignment {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

enum class HorizontalOverflow {
  Wrap,      // lines wrap at the rectangle's width (at blanks; a word wider than that is split)
  Overflow,  // lines run past the rectangle's sides
};

enum class VerticalOverflow {
  Truncate,  // only the lines that fit entirely in the rectangle's height are kept
  Overflow,  // all lines are kept and placed by the alignment, beyond the rectangle if need be
};

// Text metrics in pixels for a font size in pixels. The built-in estimate approximates DejaVu
// Sans; a renderer with real glyph metrics installs its own through Ui::SetTextMeasure.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual float Advance(const Font& font, char32_t codePoint, float pixelSize) const = 0;
  virtual float LineHeight(const Font& font, float pixelSize) const = 0;  // baseline to baseline
  virtual float Ascent(const Font& font, float pixelSize) const = 0;      // baseline to line top
};

struct TextLine {
  std::string text;  // UTF-8
  Rect box;          // pixels: the line's advance width × line height, placed by the alignment
  float baseline = 0;
};

struct TextLayout {
  float pixelSize = 0;
  float lineHeight = 0;
  std::vector<TextLine> lines;  // top line first
  bool truncated = false;       // vertical truncation dropped lines
};

struct TextStyle {
  const Font* font = nullptr;  // null: the built-in UI font
  float pixelSize = 14;
  TextAlignment alignment = TextAlignment::UpperLeft;
  HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
  VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;
};

// A text label. fontSize is in canvas units (pixels × ScaleFactor on screen).
class Label : public Graphic {
 public:
  Label() { color = Color{0.2f, 0.2f, 0.2f, 1}; }  // dark grey unless set
  std::string text;  // UTF-8; "\n" starts a new line
  const Font* font = &Font::BuiltIn();
  int fontSize = 14;
  TextAlignment alignment = TextAlignment::UpperLeft;
  HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
  VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;

  // The text laid out in its rectangle, in screen pixels.
  TextLayout Layout() const;
};

// Draws a copy of the graphics on its object in `color`, shifted by `distance` canvas units
// (x right, y up: the default falls to the lower right), behind them.
class DropShadow : public Component {
 public:
  Color color{0, 0, 0, 0.5f};
  glm::vec2 distance{1.0f, -1.0f};
};

// ---- pointer events ------------------------------------------------------------------------------

enum class PointerEventKind { PointerDown, PointerUp, Click, InitializePotentialDrag, BeginDrag, Drag, EndDrag };
const char* KindName(PointerEventKind kind);

// One press, handed with every event of it. Whoever sends the events fills it in.
struct PointerEvent {
  PointerEvent() = default;
  explicit PointerEvent(Ref<EventSystem> system) : eventSystem(std::move(system)) {}

  Ref<EventSystem> eventSystem;
  int pointerId = 0;
  glm::vec2 position{0.0f};       // pixels
  glm::vec2 pressPosition{0.0f};  // pixels
  glm::vec2 delta{0.0f};          // since the previous update
  Ref<Object> pointerPress;       // the object that received pointer-down
  Ref<Object> pointerDrag;        // the object that handles the drag
  bool dragging = false;
  int clickCount = 0;
};

// Handlers: components that implement one of these receive that kind of event when it is sent to
// their object (Ui::Send) and they are active and enabled. Calls come on the main thread, during
// the frame of the sender; the event lives for the call only unless the sender keeps it.
class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(PointerEvent& event) = 0;
};
class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(PointerEvent& event) = 0;
};
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(PointerEvent& event) = 0;
};
class InitializePotentialDragHandler {
 public:
  virtual ~InitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEvent& event) = 0;
};
class BeginDragHandler {
 public:
  virtual ~BeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEvent& event) = 0;
};
class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void OnDrag(PointerEvent& event) = 0;
};
class EndDragHandler {
 public:
  virtual ~EndDragHandler() = default;
  virtual void OnEndDrag(PointerEvent& event) = 0;
};

struct UiRaycastResult {
  Ref<Object> object;   // the graphic's object
  Ref<Graphic> graphic;
  Ref<Canvas> canvas;   // the root canvas
  int sortingOrder = 0;
  int depth = 0;        // drawing position: higher is drawn later (in front)
  glm::vec2 screenPosition{0.0f};
};

// ---- buttons -------------------------------------------------------------------------------------

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

// The colour-tint transition: the target graphic's tint is the state's tint × colorMultiplier,
// faded in over fadeDuration seconds of real time. The defaults leave the normal state showing
// the image's own colour.
struct ColorTints {
  Color normal{1, 1, 1, 1};
  Color highlighted{245.0f / 255, 245.0f / 255, 245.0f / 255, 1};  // 0.961
  Color pressed{200.0f / 255, 200.0f / 255, 200.0f / 255, 1};      // 0.784
  Color selected{245.0f / 255, 245.0f / 255, 245.0f / 255, 1};     // 0.961
  Color disabled{200.0f / 255, 200.0f / 255, 200.0f / 255, 0.5f};  // 0.784, half transparent
  float colorMultiplier = 1.0f;
  float fadeDuration = 0.1f;
};

// A clickable control. States: disabled when not interactable; pressed from pointer-down to
// pointer-up; selected after a press until the event system selects another object; normal
// otherwise. Highlighted is the hover state, which only a hovering pointer source would set: the
// tap router sends no hover, so touches never show it.
class Button : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  using ListenerId = std::uint64_t;

  ColorTints tints;
  Ref<Graphic> targetGraphic;  // found on the button's own object at creation when not set
  bool interactable = true;

  // Listeners run in the order they were added, on the main thread, inside the click's delivery;
  // the button keeps each until it is removed or the button is destroyed. One removed while a
  // click is delivered does not run; one added then runs from the next click.
  ListenerId AddListener(std::function<void()> listener);
  bool RemoveListener(ListenerId id);
  void RemoveAllListeners();
  std::size_t ListenerCount() const { return _listeners.size(); }

  // What a click does: runs the listeners when the button is active, enabled and interactable.
  void Press();
  // The press on it ended without a release (a cancelled touch): it looks as it did before the
  // press, and nothing is clicked.
  void CancelPress();
  SelectionState State() const;

  void OnPointerDown(PointerEvent& event) override;
  void OnPointerUp(PointerEvent& event) override;
  void OnPointerClick(PointerEvent& event) override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ApplyState(bool instant);

  std::vector<std::pair<ListenerId, std::function<void()>>> _listeners;
  ListenerId _nextListener = 1;
  bool _pointerDown = false;
  bool _applied = false;
  Color _appliedTint{1, 1, 1, 1};
  Graphic* _appliedGraphic = nullptr;
};

// ---- event system ---------------------------------------------------------------------------------

// The UI's event hub: which object is selected, the drag threshold, and raycasts. It reads no
// input of its own: the app's tap router is the only source of pointer events.
class EventSystem : public Component {
 public:
  static constexpr int DefaultDragThreshold = 10;

  // The first enabled event system that is still enabled, or null.
  static Ref<EventSystem> Current();

  // Pixels a press must move before a drag may begin instead of a click.
  int PixelDragThreshold() const { return _dragThreshold; }
  void SetPixelDragThreshold(int pixels) { _dragThreshold = pixels < 0 ? 0 : pixels; }
  bool PastDragThreshold(glm::vec2 pressPosition, glm::vec2 position) const;

  Ref<Object> Selected() const { return _selected; }
  void SetSelected(Ref<Object> object) { _selected = std::move(object); }

  // Clears `results`, then adds every drawn graphic that takes rays and whose rectangle contains
  // event.position, frontmost first.
  void RaycastAll(const PointerEvent& event, std::vector<UiRaycastResult>& results) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  int _dragThreshold = DefaultDragThreshold;
  Ref<Object> _selected;
};

// ---- renderer data ----------------------------------------------------------------------------------

struct UiDrawItem {
  enum class Kind { Quad, Text };
  Kind kind = Kind::Quad;
  Ref<Graphic> source;
  bool shadow = false;  // a drop shadow's copy of `source`
  Rect screenRect;      // pixels
  Color color;          // final colour: drawn colour, or the shadow's
  std::shared_ptr<Texture2D> texture;      // Quad
  const Font* font = nullptr;              // Text
  TextLayout text;                         // Text, in pixels
  int sortingOrder = 0;
};

namespace Ui {

// Whether an active and enabled component on `object` handles `kind`.
bool Handles(const Object& object, PointerEventKind kind);
// The nearest object, `from` or one of its ancestors, that handles `kind`; null if none.
Ref<Object> HandlerFor(Ref<Object> from, PointerEventKind kind);
// Delivers to every active and enabled handler of `kind` on `target`, in component order.
// Returns whether one ran. A null or destroyed target gets nothing.
bool Send(Ref<Object> target, PointerEventKind kind, PointerEvent& event);
// Send to HandlerFor(from, kind); returns that object or null.
Ref<Object> SendUpwards(Ref<Object> from, PointerEventKind kind, PointerEvent& event);

// The raycast behind EventSystem::RaycastAll, usable without an event system.
void RaycastAll(glm::vec2 screenPoint, std::vector<UiRaycastResult>& results);

// The frontmost shown object under a drawing canvas whose name is `nameOrLabel`, or that carries
// a Label with exactly that text. For a label, the control is its nearest ancestor-or-self that
// handles clicks (the button around it), else the label's own object.
struct ShownControl {
  Ref<Object> object;
  Rect screenRect;
  glm::vec2 center{0.0f};
};
std::optional<ShownControl> FindShownControl(std::string_view nameOrLabel);

// Everything the canvases draw this frame, back to front, in pixels.
std::vector<UiDrawItem> CollectDrawList();

// Text metrics: the installed measure, or the built-in estimate. Null restores the estimate. The
// measure is process-wide, kept until replaced, and called on the main thread during layout.
void SetTextMeasure(std::shared_ptr<const TextMeasure> measure);
const TextMeasure& CurrentTextMeasure();
float MeasureWidth(const Font& font, std::string_view text, float pixelSize);
TextLayout LayoutText(std::string_view text, const TextStyle& style, const Rect& box);

}  // namespace Ui

}  // namespace Tervane::Engine
