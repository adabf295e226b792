// The drag threshold from the density, safe-area fitting, and the parent for overlay UI.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/DpiDragThresholdFixup.h"
#include "shell/ScreenSafeArea.h"
#include "shell/ScreenSafeAreaFitter.h"
#include "tests/overlay/OverlayHarness.h"

namespace Tervane::OverlayTests {
namespace {

using ::testing::IsEmpty;
using UI::DpiDragThresholdFixup;
using UI::ScreenSafeArea;
using UI::ScreenSafeAreaFitter;

using ScreenFixupsTest = OverlayHarness;

TEST_F(ScreenFixupsTest, DragThresholdScalesWithDensityHalvesToEven) {
  struct Case {
    float dpi;
    int pixels;
  } cases[] = {{160, 20}, {440, 55}, {420, 52}, {460, 58}, {0, 20}, {-90, 20},
               {std::numeric_limits<float>::quiet_NaN(), 20}, {120, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    SetScreen(1080, 2400, {0, 0, 1080, 2400}, c.dpi);
    auto object = Object::Create("EventSystem");
    auto system = object->AddComponent<EventSystem>();
    object->AddComponent<DpiDragThresholdFixup>();
    EXPECT_EQ(system->PixelDragThreshold(), c.pixels);
    Object::Destroy(object);
  }
}

TEST_F(ScreenFixupsTest, DragThresholdFixupWithoutEventSystemDoesNothing) {
  auto object = Object::Create("Lonely");
  object->AddComponent<DpiDragThresholdFixup>();
  auto elsewhere = Object::Create("EventSystem")->AddComponent<EventSystem>();
  Frame(0);
  EXPECT_EQ(elsewhere->PixelDragThreshold(), EventSystem::DefaultDragThreshold);
  EXPECT_THAT(logs, IsEmpty());
}

TEST_F(ScreenFixupsTest, FitterFollowsTheSafeAreaThroughARotation) {
  // A notch of 78 px at the top and a 96 px navigation bar at the bottom.
  SetScreen(1080, 2400, {0, 96, 1080, 2226});
  auto object = Object::Create("SafeArea", canvasObject);
  auto rect = object->AddComponent<UiRect>();
  object->AddComponent<ScreenSafeAreaFitter>();
  Frame(0);
  EXPECT_FLOAT_EQ(rect->anchorMin.x, 0);
  EXPECT_FLOAT_EQ(rect->anchorMin.y, 0.04f);           // 96 / 2400
  EXPECT_FLOAT_EQ(rect->anchorMax.x, 1);
  EXPECT_FLOAT_EQ(rect->anchorMax.y, 2322.0f / 2400);  // 0.9675
  EXPECT_EQ(rect->offsetMin, glm::vec2(0, 0));
  EXPECT_EQ(rect->offsetMax, glm::vec2(0, 0));
  auto r = rect->ScreenRect();
  EXPECT_NEAR(r.y, 96, 1e-3);
  EXPECT_NEAR(r.height, 2226, 1e-3);

  // Turned to landscape: the notch is now on the left, the bar on the right.
  SetScreen(2400, 1080, {78, 0, 2226, 1080});
  rect->offsetMax = {5, 5};  // disturbed: the change of screen puts it right
  Frame(0.1);
  EXPECT_FLOAT_EQ(rect->anchorMin.x, 78.0f / 2400);  // 0.0325
  EXPECT_FLOAT_EQ(rect->anchorMin.y, 0);
  EXPECT_FLOAT_EQ(rect->anchorMax.x, 2304.0f / 2400);  // 0.96
  EXPECT_FLOAT_EQ(rect->anchorMax.y, 1);
  EXPECT_EQ(rect->offsetMax, glm::vec2(0, 0));
  r = rect->ScreenRect();
  EXPECT_NEAR(r.x, 78, 1e-3);
  EXPECT_NEAR(r.width, 2226, 1e-3);

  // Nothing changed: the rectangle is left alone.
  rect->offsetMax = {5, 5};
  Frame(0.2);
  EXPECT_EQ(rect->offsetMax, glm::vec2(5, 5));
  // An explicit Apply always applies.
  object->GetComponent<ScreenSafeAreaFitter>()->Apply();
  EXPECT_EQ(rect->offsetMax, glm::vec2(0, 0));
}

TEST_F(ScreenFixupsTest, FullSafeAreaGivesUnitAnchorsAndZeroScreenIsNotApplied) {
  SetScreen(1080, 2400, {0, 0, 1080, 2400});
  auto object = Object::Create("SafeArea", canvasObject);
  auto rect = object->AddComponent<UiRect>();
  object->AddComponent<ScreenSafeAreaFitter>();
  Frame(0);
  EXPECT_EQ(rect->anchorMin, glm::vec2(0, 0));
  EXPECT_EQ(rect->anchorMax, glm::vec2(1, 1));

  // A zero screen with a zero safe area matches nothing new on the first frame of a fresh fitter.
  SetScreen(0, 0, {0, 0, 0, 0});
  auto fresh = Object::Create("Fresh", canvasObject);
  auto freshRect = fresh->AddComponent<UiRect>();
  fresh->AddComponent<ScreenSafeAreaFitter>();
  Frame(0.1);
  EXPECT_EQ(freshRect->anchorMin, glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(freshRect->offsetMin, glm::vec2(-50, -50));
  // The older fitter saw a change, recorded it, and left its rectangle as it was.
  EXPECT_EQ(rect->anchorMax, glm::vec2(1, 1));

  // A fitter on an object without a rectangle does nothing and raises nothing.
  Object::Create("NoRect")->AddComponent<ScreenSafeAreaFitter>();
  SetScreen(1080, 2400, {0, 0, 1080, 2400});
  Frame(0.2);
  EXPECT_THAT(logs, IsEmpty());
}

TEST_F(ScreenFixupsTest, ParentForIsTheCanvasOwnObject) {
  EXPECT_FALSE(ScreenSafeArea::ParentFor(nullptr));
  EXPECT_EQ(ScreenSafeArea::ParentFor(canvas).Get(), canvasObject.Get());
  EXPECT_TRUE(canvasObject->Children().empty());  // no container is made
}

}  // namespace
}  // namespace Tervane::OverlayTests
