// The UI raycast, handler lookup and delivery, buttons, the current event system and the lookup
// of shown controls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

using namespace Tervane::Engine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fills its parent with an image.
Ref<Object> Panel(Ref<Object> parent, const char* name) {
  auto o = Object::Create(name, parent);
  // The arguments are the lower and upper anchors, as fractions of the parent, then the offsets
  // added to the lower and upper corners.
  o->AddComponent<UiRect>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
  o->AddComponent<Image>();
  return o;
}

std::vector<std::string> HitNames(glm::vec2 at) {
  std::vector<UiRaycastResult> hits;
  hits.resize(3);  // stale content is cleared
  Ui::RaycastAll(at, hits);
  std::vector<std::string> names;
  for (auto& h : hits) names.push_back(h.object->Name());
  return names;
}

class UiEventsTest : public ::testing::Test {
 protected:
  UiEventsTest() { _world.SetScreen(ScreenInfo{}); }
  // t is the absolute time in seconds, not a step, so calls within a test must pass rising values.
  void Frame(double t) {
    FrameInput in;
    in.realTime = t;
    _world.RunFrame(in);
  }
  // gtest builds a new fixture, and with it a new World, for each test.
  World _world;
};

TEST_F(UiEventsTest, RaycastIsFrontmostFirstAcrossSiblingsChildrenAndCanvases) {
  auto top = Object::Create("TopCanvas");  // made first, but sorted above
  top->AddComponent<Canvas>()->sortingOrder = 5;
  Panel(top, "Top");

  auto a = Object::Create("CanvasA");
  a->AddComponent<Canvas>();
  Panel(a, "Back");
  auto front = Panel(a, "Front");
  Panel(front, "Child");
  // This panel and the next two each miss the ray for a different reason: the graphic opts out,
  // its object is inactive, or the graphic component is disabled.
  Panel(a, "NoRays")->GetComponent<Image>()->raycastTarget = false;
  Panel(a, "Inactive")->SetActive(false);
  Panel(a, "GraphicOff")->GetComponent<Image>()->SetEnabled(false);
  auto nested = Panel(a, "NestedOff");
  // A disabled nested canvas takes out the image on its own object as well as everything below it,
  // so neither name may appear in the hits.
  nested->AddComponent<Canvas>()->SetEnabled(false);
  Panel(nested, "UnderNestedOff");
  auto small = Panel(a, "Small");
  // Covers just 0 to 10 on both axes, so it is hit at (5, 5) but not at (540, 1200).
  small->GetComponent<UiRect>()->Set({0, 0}, {0, 0}, {0, 0}, {10, 10});
  auto text = Object::Create("Caption", a);
  text->AddComponent<UiRect>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
  text->AddComponent<Label>()->text = "labels take rays too";

  auto b = Object::Create("CanvasB");  // same order as A, made later: over it
  b->AddComponent<Canvas>();
  Panel(b, "OverA");

  auto off = Object::Create("CanvasOff");
  // With order 9 this canvas would come first if a disabled canvas still took part.
  off->AddComponent<Canvas>()->sortingOrder = 9;
  Panel(off, "NotDrawn");
  off->GetComponent<Canvas>()->SetEnabled(false);

  // Canvases come by sorting order, later ones first on a tie. Within a canvas the order is the
  // reverse of drawing: later siblings before earlier ones and a child before its parent, hence
  // "Child", "Front", "Back".
  EXPECT_THAT(HitNames({540, 1200}), ElementsAre("Top", "OverA", "Caption", "Child", "Front", "Back"));
  EXPECT_THAT(HitNames({5, 5}), ElementsAre("Top", "OverA", "Caption", "Small", "Child", "Front", "Back"));
  EXPECT_THAT(HitNames({-1, 5}), IsEmpty());

  std::vector<UiRaycastResult> hits;
  Ui::RaycastAll({540, 1200}, hits);
  EXPECT_EQ(hits[0].sortingOrder, 5);
  // hits[3] is "Child" and hits[4] is "Front": within one canvas the greater depth is nearer the
  // viewer.
  EXPECT_GT(hits[3].depth, hits[4].depth);
  EXPECT_EQ(hits[1].canvas->GameObject().Name(), "CanvasB");
}

// Notes every event it receives as "name:kind".
class Recorder : public Component,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public DragHandler {
 public:
  Recorder(std::vector<std::string>& log, std::string name) : _log(log), _name(std::move(name)) {}
  void OnPointerDown(PointerEvent&) override { _log.push_back(_name + ":down"); }
  void OnPointerUp(PointerEvent&) override { _log.push_back(_name + ":up"); }
  void OnPointerClick(PointerEvent&) override { _log.push_back(_name + ":click"); }
  void OnDrag(PointerEvent&) override { _log.push_back(_name + ":drag"); }

 private:
  // Held by reference, so the vector must still exist whenever an event can arrive.
  std::vector<std::string>& _log;
  std::string _name;
};

class ClickOnly : public Component, public PointerClickHandler {
 public:
  explicit ClickOnly(std::vector<std::string>& log) : _log(log) {}
  void OnPointerClick(PointerEvent&) override { _log.push_back("parent:click"); }

 private:
  std::vector<std::string>& _log;
};

TEST_F(UiEventsTest, EventsGoToTheNearestActiveHandlerAndToEveryHandlerOnIt) {
  std::vector<std::string> log;
  auto parent = Object::Create("Parent");
  parent->AddComponent<ClickOnly>(log);
  auto child = Object::Create("Child", parent);
  auto first = child->AddComponent<Recorder>(log, "first");
  child->AddComponent<Recorder>(log, "second");
  auto leaf = Object::Create("Leaf", child);

  // The search starts at the leaf and climbs. The leaf has no handler, so the child is found
  // before the parent is looked at.
  EXPECT_EQ(Ui::HandlerFor(leaf, PointerEventKind::PointerDown).Get(), child.Get());
  // Neither component implements the end of a drag, so the climb finds nothing. Handles, below,
  // looks at the given object alone and does not climb.
  EXPECT_FALSE(Ui::HandlerFor(leaf, PointerEventKind::EndDrag));
  EXPECT_FALSE(Ui::Handles(*leaf, PointerEventKind::Click));

  PointerEvent e;
  // Both recorders on the child run, in the order they were added, and the event stops there: the
  // parent's click handler is not called. The returned object is the one that took the event.
  EXPECT_EQ(Ui::SendUpwards(leaf, PointerEventKind::Click, e).Get(), child.Get());
  EXPECT_THAT(log, ElementsAre("first:click", "second:click"));

  // Disabled handlers do not count: the click passes them by to the parent.
  log.clear();
  for (auto& r : child->GetComponentsInChildren<Recorder>()) r->SetEnabled(false);
  EXPECT_EQ(Ui::SendUpwards(leaf, PointerEventKind::Click, e).Get(), parent.Get());
  EXPECT_THAT(log, ElementsAre("parent:click"));
  // Send does not climb: with both recorders disabled it reports false, although the parent could
  // take the click.
  EXPECT_FALSE(Ui::Send(child, PointerEventKind::Click, e));
  EXPECT_FALSE(Ui::Send(nullptr, PointerEventKind::Click, e));
  Object::Destroy(parent);
  // The Ref outlives the object it named. Sending to it is refused just as sending to null is.
  EXPECT_FALSE(Ui::Send(parent, PointerEventKind::Click, e));
  EXPECT_STREQ(KindName(PointerEventKind::InitializePotentialDrag), "initialize-potential-drag");
}

TEST_F(UiEventsTest, CurrentEventSystemAndDragThreshold) {
  EXPECT_FALSE(EventSystem::Current());
  auto first = Object::Create("First")->AddComponent<EventSystem>();
  auto second = Object::Create("Second")->AddComponent<EventSystem>();
  // With several active event systems the one made first is current.
  EXPECT_EQ(EventSystem::Current().Get(), first.Get());
  EXPECT_EQ(first->PixelDragThreshold(), 10);
  // 6-8-10: exactly the threshold counts as past it.
  EXPECT_TRUE(first->PastDragThreshold({0, 0}, {6, 8}));
  // The distance is sqrt(36 + 62.41), about 9.92, just short of 10.
  EXPECT_FALSE(first->PastDragThreshold({0, 0}, {6, 7.9f}));
  first->SetPixelDragThreshold(52);
  EXPECT_FALSE(first->PastDragThreshold({0, 0}, {51, 0}));

  first->GameObject().SetActive(false);
  EXPECT_EQ(EventSystem::Current().Get(), second.Get());
  Object::Destroy(second->GameObject().Self());
  // The first system still exists but is inactive, so there is no current one until it is switched
  // on again.
  EXPECT_FALSE(EventSystem::Current());
  first->GameObject().SetActive(true);
  EXPECT_EQ(EventSystem::Current().Get(), first.Get());
}

TEST_F(UiEventsTest, ButtonClickRunsListenersInOrderOnlyWhileInteractableAndActive) {
  auto canvas = Object::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto button = Panel(canvas, "Button")->AddComponent<Button>();
  std::vector<std::string> calls;
  // Declared before the first listener so that its lambda can capture it by reference. The real id
  // is stored below, before any click runs.
  Button::ListenerId second = 0;
  button->AddListener([&] {
    calls.push_back("a");
    button->RemoveListener(second);  // removed during the click: does not run
  });
  second = button->AddListener([&] { calls.push_back("b"); });
  button->AddListener([&] { calls.push_back("c"); });

  PointerEvent e;
  EXPECT_TRUE(Ui::Send(button->GameObject().Self(), PointerEventKind::Click, e));
  // The removal takes effect within the running click, and the listeners after the removed one
  // still run.
  EXPECT_THAT(calls, ElementsAre("a", "c"));
  EXPECT_FALSE(button->RemoveListener(second));
  EXPECT_EQ(button->ListenerCount(), 2u);

  calls.clear();
  button->interactable = false;
  button->Press();
  // Set back to true so that the next press is stopped by the inactive object alone.
  button->interactable = true;
  button->GameObject().SetActive(false);
  button->Press();
  EXPECT_THAT(calls, IsEmpty());

  button->GameObject().SetActive(true);
  button->RemoveAllListeners();
  button->Press();
  EXPECT_THAT(calls, IsEmpty());

  // A listener that destroys its own button stops the rest.
  button->AddListener([&] {
    calls.push_back("x");
    Object::Destroy(button->GameObject().Self());
  });
  button->AddListener([&] { calls.push_back("y"); });
  button->Press();
  EXPECT_THAT(calls, ElementsAre("x"));
}

TEST_F(UiEventsTest, ButtonTintsFollowItsStateAndFade) {
  // The button's selected state comes from the current event system, so one must exist before the
  // pointer goes down.
  auto system = Object::Create("EventSystem")->AddComponent<EventSystem>();
  auto canvas = Object::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto object = Panel(canvas, "Button");
  auto image = object->GetComponent<Image>();
  // A red of 0.5 keeps the image's own colour distinguishable from the tint that multiplies it.
  image->color = Color{0.5f, 1, 1, 1};
  auto button = object->AddComponent<Button>();
  EXPECT_EQ(button->targetGraphic.Get(), image.Get());
  const ColorTints defaults;
  EXPECT_EQ(defaults.normal, (Color{1, 1, 1, 1}));
  EXPECT_NEAR(defaults.highlighted.r, 0.961f, 1e-3);
  EXPECT_NEAR(defaults.pressed.r, 0.784f, 1e-3);
  EXPECT_NEAR(defaults.selected.g, 0.961f, 1e-3);
  EXPECT_NEAR(defaults.disabled.b, 0.784f, 1e-3);
  EXPECT_FLOAT_EQ(defaults.disabled.a, 0.5f);
  EXPECT_FLOAT_EQ(defaults.colorMultiplier, 1);
  EXPECT_FLOAT_EQ(defaults.fadeDuration, 0.1f);

  // Sets the clock to 1.0, the moment from which the fade below is measured.
  Frame(1.0);
  EXPECT_EQ(button->State(), SelectionState::Normal);
  EXPECT_EQ(image->DrawnColor(), image->color);  // the normal tint shows the image's own colour

  button->tints.pressed = Color{0.5f, 0.5f, 0.5f, 1};
  PointerEvent e;
  Ui::Send(object, PointerEventKind::PointerDown, e);  // fades from t = 1.0 over 0.1 s
  EXPECT_EQ(button->State(), SelectionState::Pressed);
  EXPECT_EQ(system->Selected().Get(), object.Get());
  Frame(1.05);
  // Halfway through the fade from 1 to 0.5 the tint is 0.75, and the drawn red is 0.5 × 0.75 =
  // 0.375.
  EXPECT_NEAR(image->Tint().r, 0.75f, 1e-3);
  EXPECT_NEAR(image->DrawnColor().r, 0.375f, 1e-3);
  Frame(1.2);
  EXPECT_NEAR(image->Tint().r, 0.5f, 1e-6);

  Ui::Send(object, PointerEventKind::PointerUp, e);
  // Releasing does not return the button to normal, because the press made it the selected object.
  EXPECT_EQ(button->State(), SelectionState::Selected);
  Frame(1.5);
  EXPECT_NEAR(image->Tint().r, 245.0f / 255, 1e-5);

  system->SetSelected(nullptr);
  button->interactable = false;
  // Two frames half a second apart: even a fade that begins at the first frame has ended by the
  // second, as it lasts 0.1 s.
  Frame(2.0);
  Frame(2.5);
  EXPECT_EQ(button->State(), SelectionState::Disabled);
  EXPECT_NEAR(image->Tint().a, 0.5f, 1e-6);

  button->interactable = true;
  button->tints.colorMultiplier = 0.5f;
  Frame(3.0);
  Frame(3.5);
  // The selection was cleared above, so the normal tint applies: 1 × 0.5.
  EXPECT_NEAR(image->Tint().g, 0.5f, 1e-6);
}

TEST_F(UiEventsTest, FindShownControlByNameOrLabelFrontmostFirst) {
  auto canvas = Object::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto makeButton = [&](const char* name, const char* caption, glm::vec2 at) {
    auto o = Object::Create(name, canvas);
    // A fixed 200 × 100 rectangle whose lower left corner is at the given point. The caption sits
    // on a child object that fills it.
    o->AddComponent<UiRect>()->Set({0, 0}, {0, 0}, at, at + glm::vec2(200, 100));
    o->AddComponent<Image>();
    o->AddComponent<Button>();
    auto text = Object::Create("Text", o);
    text->AddComponent<UiRect>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
    text->AddComponent<Label>()->text = caption;
    return o;
  };
  makeButton("Button_OK", "OK", {100, 100});
  auto hidden = makeButton("Hidden", "Retirer", {400, 100});
  hidden->SetActive(false);
  makeButton("BackButton", "Retour", {100, 2000});
  auto later = makeButton("Button_Retirer", "Retirer", {700, 300});

  auto ok = Ui::FindShownControl("OK");
  ASSERT_TRUE(ok);
  // "OK" matches the caption on the child, but the result names the button's object. Its centre is
  // (100 + 100, 100 + 50).
  EXPECT_EQ(ok->object->Name(), "Button_OK");
  EXPECT_FLOAT_EQ(ok->center.x, 200);
  EXPECT_FLOAT_EQ(ok->center.y, 150);
  auto back = Ui::FindShownControl("BackButton");
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->center.y, 2050);
  auto remove = Ui::FindShownControl("Retirer");
  ASSERT_TRUE(remove);
  // Two buttons carry this caption. The hidden one was made earlier and is passed over.
  EXPECT_EQ(remove->object.Get(), later.Get());
  later->SetActive(false);
  EXPECT_FALSE(Ui::FindShownControl("Retirer"));
  EXPECT_FALSE(Ui::FindShownControl("Nothing"));
  canvas->GetComponent<Canvas>()->SetEnabled(false);
  EXPECT_FALSE(Ui::FindShownControl("OK"));
}

}  // namespace
