// The tap router: tap limits, drags, cancels, the first-touch-only rule and where clicks land.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/SimpleTapClicker.h"
#include "overlay/UiFactory.h"
#include "tests/overlay/OverlayHarness.h"

namespace Tervane::OverlayTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using UI::SimpleTapClicker;
using UI::UiFactory;
using enum TouchPhase;

// A control that handles every kind of pointer event and notes each as "name:kind@x,y".
class Draggable : public Component,
                  public PointerDownHandler,
                  public PointerUpHandler,
                  public PointerClickHandler,
                  public InitializePotentialDragHandler,
                  public BeginDragHandler,
                  public DragHandler,
                  public EndDragHandler {
 public:
  // One journal, held by reference, can serve several controls and show their order; it must
  // outlive the events sent to them.
  Draggable(std::vector<std::string>& journal, std::string name) : _journal(journal), _name(std::move(name)) {}
  void OnPointerDown(PointerEvent& e) override { Note("down", e); }
  void OnPointerUp(PointerEvent& e) override { Note("up", e); }
  void OnPointerClick(PointerEvent& e) override { Note("click", e); }
  void OnInitializePotentialDrag(PointerEvent& e) override { Note("init", e); }
  void OnBeginDrag(PointerEvent& e) override { Note("begin", e); }
  void OnDrag(PointerEvent& e) override { Note("drag", e); }
  void OnEndDrag(PointerEvent& e) override { Note("end", e); }
  PointerEvent last;

 private:
  void Note(const char* kind, PointerEvent& e) {
    // Copied because the journal entry has no position or delta; after a finished drag it holds
    // the end event.
    last = e;
    _journal.push_back(_name + ":" + kind);
  }
  std::vector<std::string>& _journal;
  std::string _name;
};

// Notes pointer-down and pointer-up only (a press target that is not a button).
class PressOnly : public Component, public PointerDownHandler, public PointerUpHandler {
 public:
  // Beside a button on the same object, this shows that press and release arrived even when no
  // click followed.
  PressOnly(std::vector<std::string>& journal, std::string name) : _journal(journal), _name(std::move(name)) {}
  void OnPointerDown(PointerEvent&) override { _journal.push_back(_name + ":down"); }
  void OnPointerUp(PointerEvent&) override { _journal.push_back(_name + ":up"); }

 private:
  std::vector<std::string>& _journal;
  std::string _name;
};

class TapClickerTest : public OverlayHarness {
 protected:
  TapClickerTest() {
    Object::Create("EventSystem")->AddComponent<EventSystem>();
    Object::Create("TapRouter")->AddComponent<SimpleTapClicker>();
  }
  // A 300 × 200 button at (x, y) whose clicks are noted as "name:click".
  Ref<Button> MakeButton(const char* label, float x, float y) {
    auto button = UiFactory::CreateButton(canvasObject, label, UiFactory::ColorPrimary);
    // Both anchors sit at the lower-left corner, so the offsets are pixels: at (400, 300) the
    // button covers 400..700 by 300..500.
    UiFactory::SetAnchoredRect(button->GameObject().GetComponent<UiRect>(), {0, 0}, {0, 0}, {x, y},
                               {x + 300, y + 200});
    std::string name = label;
    button->AddListener([this, name] { journal.push_back(name + ":click"); });
    return button;
  }
  std::vector<std::string> TapLogs() const {
    std::vector<std::string> out;
    for (auto& l : logs)
      if (l.rfind("DIAG-TAP: ", 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> journal;
};

// The release at 1.6 s is on the limit and 1.61 s is past it. In doubles 1.6 - 1.0 comes out
// slightly above 0.6, so the case also covers that rounding. The duration line is logged either
// way; the click and its line depend on the limit.
TEST_F(TapClickerTest, TapDurationLimitIsInclusive) {
  struct Case {
    double release;
    bool clicks;
    const char* line;
  } cases[] = {
      {1.6, true, "DIAG-TAP: duration=0.60s movement=0.0px pos=(540.00, 400.00)"},
      {1.61, false, "DIAG-TAP: duration=0.61s movement=0.0px pos=(540.00, 400.00)"},
  };
  MakeButton("OK", 400, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    journal.clear();
    logs.clear();
    Frame(1.0, {T(3, 540, 400, Began)});
    Frame(c.release, {T(3, 540, 400, Ended)});
    if (c.clicks) {
      EXPECT_THAT(TapLogs(), ElementsAre(c.line, "DIAG-TAP: clicking Button_OK"));
      EXPECT_THAT(journal, ElementsAre("OK:click"));
    } else {
      EXPECT_THAT(TapLogs(), ElementsAre(c.line));
      EXPECT_THAT(journal, IsEmpty());
    }
  }
}

// From 540, a release at 600 is 60 px away and still clicks; 601 is 61 px away and does not. Both
// points lie inside the button, which ends at 700, so distance alone decides.
TEST_F(TapClickerTest, TapMovementLimitIsInclusiveOnAControlWithoutDragHandler) {
  auto button = MakeButton("OK", 400, 300);
  std::vector<std::string> presses;
  button->GameObject().AddComponent<PressOnly>(presses, "ok");
  struct Case {
    float to;
    bool clicks;
    const char* line;
  } cases[] = {
      {600, true, "DIAG-TAP: duration=0.10s movement=60.0px pos=(600.00, 400.00)"},
      {601, false, "DIAG-TAP: duration=0.10s movement=61.0px pos=(601.00, 400.00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    journal.clear();
    logs.clear();
    presses.clear();
    Frame(1.0, {T(0, 540, 400, Began)});
    Frame(1.05, {T(0, 580, 400, Moved)});  // past 12 px, but nothing here handles drags
    Frame(1.1, {T(0, c.to, 400, Ended)});
    EXPECT_EQ(TapLogs().at(0), c.line);
    EXPECT_EQ(journal.size(), c.clicks ? 1u : 0u);
    EXPECT_THAT(presses, ElementsAre("ok:down", "ok:up"));  // pressed and released either way
  }
}

TEST_F(TapClickerTest, DragStartsAtTwelvePixelsAndNeverClicks) {
  // A button inside a draggable strip: the button takes the press, the strip the drag.
  auto strip = Box(nullptr, "Strip", {0, 0, 1080, 300});
  auto& dragger = *strip->AddComponent<Draggable>(journal, "strip");
  auto button = MakeButton("Inner", 100, 50);
  // The strip starts at the canvas origin, so under its new parent the button still covers
  // 100..400 by 50..250 and takes the press at (200, 100).
  button->GameObject().SetParent(strip, false);
  std::vector<std::string> presses;
  button->GameObject().AddComponent<PressOnly>(presses, "inner");

  Frame(1.0, {T(5, 200, 100, Began)});
  Frame(1.02, {T(5, 211.9f, 100, Moved)});  // 11.9 px: not yet
  EXPECT_THAT(journal, IsEmpty());
  Frame(1.04, {T(5, 212, 100, Moved)});  // 12 px: all three in this frame
  EXPECT_THAT(journal, ElementsAre("strip:init", "strip:begin", "strip:drag"));
  EXPECT_EQ(dragger.last.pressPosition, glm::vec2(200, 100));
  EXPECT_EQ(dragger.last.position, glm::vec2(212, 100));
  // The delta counts from the previous frame, 212 - 211.9, not from the press 12 px back.
  EXPECT_NEAR(dragger.last.delta.x, 0.1f, 1e-4);
  // The phase is Stationary, yet the finger went from 212 to 230 and the drag goes on. This frame
  // and the next bring two more drags and then the end, whose delta is 250 - 230 = 20.
  Frame(1.06, {T(5, 230, 100, Stationary)});
  Frame(1.08, {T(5, 250, 100, Ended)});
  // The inner button's clicks would land in this same journal, so the exact list also rules them
  // out.
  EXPECT_THAT(journal, ElementsAre("strip:init", "strip:begin", "strip:drag", "strip:drag", "strip:drag", "strip:end"));
  EXPECT_EQ(dragger.last.delta, glm::vec2(20, 0));
  EXPECT_THAT(presses, ElementsAre("inner:down", "inner:up"));
  EXPECT_THAT(TapLogs(), IsEmpty());  // a drag is never a tap
}

// The first press moves 50 px, past the 12 px threshold, so the strip has begun a drag and must
// hear its end. The second does not move, so nothing has to be closed. In neither case does the
// cancel send a pointer-up, which the strip would have noted.
TEST_F(TapClickerTest, CancelSendsEndDragAfterADragAndNothingOtherwise) {
  auto strip = Box(nullptr, "Strip", {0, 0, 1080, 300});
  strip->AddComponent<Draggable>(journal, "strip");

  Frame(1.0, {T(1, 100, 100, Began)});
  Frame(1.1, {T(1, 150, 100, Moved)});
  Frame(1.2, {T(1, 150, 100, Cancelled)});
  EXPECT_THAT(journal, ElementsAre("strip:down", "strip:init", "strip:begin", "strip:drag", "strip:end"));

  journal.clear();
  Frame(2.0, {T(1, 100, 100, Began)});
  Frame(2.1, {T(1, 100, 100, Cancelled)});
  Frame(2.2, {T(1, 100, 100, Ended)});  // the press is gone: nothing more
  EXPECT_THAT(journal, ElementsAre("strip:down"));
  EXPECT_THAT(TapLogs(), IsEmpty());
}

// A cancel sends no pointer-up, so the button's pressed look has to be undone another way. The
// check leaves open which state follows, as long as it is not Pressed.
TEST_F(TapClickerTest, ACancelledPressLeavesTheButtonLookingAsBefore) {
  auto button = MakeButton("OK", 400, 300);
  Frame(1.0, {T(1, 500, 400, Began)});
  EXPECT_EQ(button->State(), SelectionState::Pressed);
  Frame(1.1, {T(1, 500, 400, Cancelled)});
  EXPECT_NE(button->State(), SelectionState::Pressed);
  EXPECT_THAT(journal, IsEmpty());
}

// The button is inactive when the finger lands and active when it lifts, at the same point and
// within both tap limits, so its late appearance alone withholds the click.
TEST_F(TapClickerTest, AReleaseNeverClicksAControlThatCameUpDuringThePress) {
  auto hidden = MakeButton("Retirer", 400, 300);
  hidden->GameObject().SetActive(false);
  Frame(1.0, {T(1, 500, 400, Began)});
  hidden->GameObject().SetActive(true);  // what the press did in the scene brought it up
  Frame(1.1, {T(1, 500, 400, Ended)});
  EXPECT_THAT(journal, IsEmpty());
  EXPECT_THAT(TapLogs(), ElementsAre("DIAG-TAP: duration=0.10s movement=0.0px pos=(500.00, 400.00)",
                                     "DIAG-TAP: not clicking Button_Retirer, not shown when the press began"));
  Frame(2.0, {T(1, 500, 400, Began)});
  Frame(2.1, {T(1, 500, 400, Ended)});
  EXPECT_THAT(journal, ElementsAre("Retirer:click"));
}

TEST_F(TapClickerTest, OnlyTheFirstTouchOfTheListIsRead) {
  MakeButton("A", 100, 300);
  MakeButton("B", 600, 300);
  Frame(1.0, {T(1, 200, 400, Began)});
  Frame(1.1, {T(1, 200, 400, Stationary), T(2, 700, 400, Began)});  // second finger ignored
  Frame(1.2, {T(1, 200, 400, Ended), T(2, 700, 400, Stationary)});
  EXPECT_THAT(journal, ElementsAre("A:click"));
  // Now first in the list, but not beginning and another finger: still ignored.
  Frame(1.3, {T(2, 700, 400, Moved)});
  Frame(1.4, {T(2, 700, 400, Ended)});
  EXPECT_THAT(journal, ElementsAre("A:click"));
  // Both lines belong to finger 1's tap, its duration and its click; finger 2's release left none.
  // Finger 2 is followed once it begins anew at the head of the list.
  EXPECT_EQ(TapLogs().size(), 2u);
  Frame(2.0, {T(2, 700, 400, Began)});
  Frame(2.1, {T(2, 700, 400, Ended)});
  EXPECT_THAT(journal, ElementsAre("A:click", "B:click"));
}

// The buttons cover 100..400 and 350..650, so x = 360 hits both and x = 300 just the first. The
// click is settled by what lies under the release point, not by what was pressed.
TEST_F(TapClickerTest, ClickGoesToTheFrontmostControlUnderTheReleasePoint) {
  auto under = MakeButton("Under", 100, 300);
  std::vector<std::string> presses;
  under->GameObject().AddComponent<PressOnly>(presses, "under");
  MakeButton("Over", 350, 300);  // made later, overlapping 350..400: drawn and hit first
  Frame(1.0, {T(0, 360, 400, Began)});
  Frame(1.1, {T(0, 360, 400, Ended)});
  EXPECT_THAT(journal, ElementsAre("Over:click"));

  journal.clear();
  Frame(2.0, {T(0, 300, 400, Began)});  // pressed on Under only
  Frame(2.1, {T(0, 340, 400, Moved)});
  Frame(2.2, {T(0, 355, 400, Ended)});  // released 55 px away, over both
  EXPECT_THAT(journal, ElementsAre("Over:click"));
  EXPECT_EQ(TapLogs().back(), "DIAG-TAP: clicking Button_Over");
  // One pair, from the second tap: in the first, Over was in front and took the press, so Under
  // heard nothing.
  EXPECT_THAT(presses, ElementsAre("under:down", "under:up"));  // the pressed one gets the release
}

// Card covers 100..600 both ways and lies on the backdrop, so (200, 300) hits two images and
// (1000, 2300) one. Neither handles clicks, and the logged count tells this apart from a tap that
// hit nothing.
TEST_F(TapClickerTest, NoClickableTargetIsLoggedWithTheHitCount) {
  auto panel = Box(nullptr, "Backdrop", {0, 0, 1080, 2400});
  Box(panel, "Card", {100, 100, 500, 500});
  Frame(1.0, {T(0, 200.125f, 300.5f, Began)});
  Frame(1.125, {T(0, 200.125f, 300.5f, Ended)});
  // 0.125 and 200.125 are exact in binary, so these are true halves and are rounded up, to 0.13
  // and 200.13; rounding halves to even would give 0.12 and 200.12.
  EXPECT_THAT(TapLogs(), ElementsAre("DIAG-TAP: duration=0.13s movement=0.0px pos=(200.13, 300.50)",
                                     "DIAG-TAP: no clickable target found at (200.13, 300.50) (2 raycast hits)"));
  logs.clear();
  Frame(2.0, {T(0, 1000, 2300, Began)});
  Frame(2.1, {T(0, 1000, 2300, Ended)});
  EXPECT_EQ(TapLogs().back(), "DIAG-TAP: no clickable target found at (1000.00, 2300.00) (1 raycast hits)");
}

TEST_F(TapClickerTest, MouseClicksWhenNoFingerTouches) {
  MakeButton("OK", 400, 300);
  MouseState press;
  press.position = {500, 400};
  // pressed and released each mark a single frame, while held lasts from the press until the
  // release.
  press.pressed = press.held = true;
  MouseState hold = press;
  hold.pressed = false;
  MouseState release = hold;
  release.held = false;
  release.released = true;
  Frame(1.0, {}, press);
  Frame(1.1, {}, hold);
  Frame(1.2, {}, release);
  EXPECT_THAT(journal, ElementsAre("OK:click"));
  // A touch in the same frame takes precedence over the mouse.
  Frame(2.0, {T(0, 50, 50, Began)}, press);
  Frame(2.1, {}, release);  // the followed press is a finger's, not the mouse's
  EXPECT_THAT(journal, ElementsAre("OK:click"));
}

// TapClickerTest creates an event system, so this test builds its own world without one. The
// button fills the canvas, so its placement does not explain the missing click, and not even the
// duration line may be logged.
TEST(TapClickerWithoutEventSystem, PressesAreIgnoredSilently) {
  World world;
  std::vector<std::string> logs;
  world.AddLogSink([&](LogLevel, std::string_view text) { logs.emplace_back(text); });
  auto canvas = Object::Create("Overlay");
  canvas->AddComponent<Canvas>();
  auto button = UiFactory::CreateButton(canvas, "OK", UiFactory::ColorPrimary);
  UiFactory::Stretch(button->GameObject().GetComponent<UiRect>(), 0, 0);
  int clicks = 0;
  button->AddListener([&] { ++clicks; });
  Object::Create("TapRouter")->AddComponent<SimpleTapClicker>();
  FrameInput in;
  in.touches = {Touch{0, {540, 1200}, {0, 0}, TouchPhase::Began}};
  world.RunFrame(in);
  in.touches[0].phase = TouchPhase::Ended;
  in.realTime = 0.1;
  world.RunFrame(in);
  EXPECT_EQ(clicks, 0);
  EXPECT_THAT(logs, IsEmpty());
}

TEST(TapClickerFormat, PositionsHaveTwoDecimals) {
  // -0.004 rounds to zero and must lose its sign; printf's "%.2f" would write -0.00.
  EXPECT_EQ(SimpleTapClicker::FormatPosition({540, -0.004f}), "(540.00, 0.00)");
  EXPECT_EQ(SimpleTapClicker::FormatPosition({-12.5f, 3.14159f}), "(-12.50, 3.14)");
}

}  // namespace
}  // namespace Tervane::OverlayTests
