// The overlay registry: registration rules and IsOverUi with hidden and destroyed controls.

#include <gtest/gtest.h>

#include "overlay/ArUi.h"
#include "overlay/UiFactory.h"
#include "tests/overlay/OverlayHarness.h"

namespace Tervane::OverlayTests {
namespace {

using AR::ArUi;
using UI::UiFactory;

class ArUiTest : public OverlayHarness {
 protected:
  ArUiTest() { ArUi::Buttons.clear(); }
  ~ArUiTest() override { ArUi::Buttons.clear(); }
  Ref<UiRect> Control(Ref<Object> parent, const char* label, Rect r) {
    auto button = UiFactory::CreateButton(parent, label, UiFactory::ColorPrimary);
    auto rect = button->GameObject().GetComponent<UiRect>();
    UiFactory::SetAnchoredRect(rect, {0, 0}, {0, 0}, {r.x, r.y}, {r.x + r.width, r.y + r.height});
    return rect;
  }
};

TEST_F(ArUiTest, RegisterKeepsOneEntryAndRefusesMissingRectangles) {
  auto rect = Control(canvasObject, "OK", {0, 0, 100, 100});
  ArUi::Register(rect);
  ArUi::Register(rect);
  ArUi::Register(nullptr);
  auto gone = Control(canvasObject, "Gone", {0, 0, 100, 100});
  Object::Destroy(gone->GameObject().Self());
  ArUi::Register(gone);
  EXPECT_EQ(ArUi::Buttons.size(), 1u);
}

TEST_F(ArUiTest, IsOverUiOnlyOverShownLiveRegisteredRectangles) {
  EXPECT_FALSE(ArUi::IsOverUi({50, 50}));  // empty list

  auto group = UiFactory::CreateEmpty(canvasObject, "RoomsGroup");
  UiFactory::Stretch(group, 0, 0);
  auto room = Control(group->GameObject().Self(), "Salon", {100, 400, 400, 88});
  auto other = Control(group->GameObject().Self(), "Cuisine", {600, 400, 400, 88});
  auto unregistered = Control(canvasObject, "Free", {0, 0, 100, 100});
  ArUi::Register(room);
  ArUi::Register(other);

  EXPECT_TRUE(ArUi::IsOverUi({100, 400}));
  EXPECT_TRUE(ArUi::IsOverUi({999, 487}));
  EXPECT_FALSE(ArUi::IsOverUi({550, 440}));  // the gap between controls reaches the scene
  EXPECT_FALSE(ArUi::IsOverUi({50, 50}));    // not registered

  group->GameObject().SetActive(false);  // hidden group
  EXPECT_FALSE(ArUi::IsOverUi({200, 440}));
  group->GameObject().SetActive(true);
  Object::Destroy(room->GameObject().Self());  // a rebuild destroyed it; the entry stays, skipped
  EXPECT_FALSE(ArUi::IsOverUi({200, 440}));
  EXPECT_TRUE(ArUi::IsOverUi({700, 440}));
  EXPECT_EQ(ArUi::Buttons.size(), 2u);
  Frame(0.1);  // reclaimed at the end of the frame: still skipped
  EXPECT_FALSE(ArUi::IsOverUi({200, 440}));

  // The canvas's drawing flag does not matter: the photo hides the overlay for one frame only.
  canvas->SetEnabled(false);
  EXPECT_TRUE(ArUi::IsOverUi({700, 440}));
}

}  // namespace
}  // namespace Tervane::OverlayTests
