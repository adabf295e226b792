/*
 * Feeds colour text to Html::ReadColor and compares the optional it returns with expected 8-bit
 * channel values. Hex forms and names must give a colour; text in neither form must give an empty
 * optional, not a default colour.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"

using namespace Tervane::Engine;

namespace {

// Dividing by 255.0f keeps the arithmetic in float: 128 becomes about 0.502, where integer
// division would give 0.
Color Bytes(int r, int g, int b, int a = 255) { return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

TEST(HtmlColor, ReadsHexFormsInEitherCase) {
  struct Case {
    const char* text;
    Color color;
  };
  // In the short forms each digit is doubled, so "#f0a" means FF 00 AA. A fourth or eighth digit
  // group is alpha and comes last; without it alpha is 255.
  for (auto c : {Case{"#1A2b3C", Bytes(0x1A, 0x2B, 0x3C)}, Case{"#000000", Bytes(0, 0, 0)},
                 Case{"#ffffff", Bytes(255, 255, 255)}, Case{"#1A2B3C80", Bytes(0x1A, 0x2B, 0x3C, 0x80)},
                 Case{"#f0a", Bytes(0xFF, 0x00, 0xAA)}, Case{"#F0A8", Bytes(0xFF, 0x00, 0xAA, 0x88)}}) {
    auto color = Html::ReadColor(c.text);
    ASSERT_TRUE(color.has_value()) << c.text;
    EXPECT_EQ(*color, c.color) << c.text;
  }
}

TEST(HtmlColor, ReadsBasicNamesIgnoringCase) {
  EXPECT_EQ(Html::ReadColor("red"), Bytes(255, 0, 0));
  EXPECT_EQ(Html::ReadColor("RED"), Bytes(255, 0, 0));
  EXPECT_EQ(Html::ReadColor("Green"), Bytes(0, 128, 0));
  EXPECT_EQ(Html::ReadColor("lime"), Bytes(0, 255, 0));
  EXPECT_EQ(Html::ReadColor("grey"), Html::ReadColor("gray"));
  EXPECT_EQ(Html::ReadColor("aqua"), Html::ReadColor("cyan"));
  EXPECT_EQ(Html::ReadColor("fuchsia"), Html::ReadColor("magenta"));
  EXPECT_EQ(Html::ReadColor("orange"), Bytes(255, 165, 0));
  EXPECT_EQ(Html::ReadColor("transparent"), Bytes(0, 0, 0, 0));
  for (const char* name : {"black", "white", "blue", "yellow", "silver", "maroon", "olive", "purple", "teal", "navy"})
    EXPECT_TRUE(Html::ReadColor(name).has_value()) << name;
}

TEST(HtmlColor, AnythingElseGivesNothing) {
  // Digit counts of 2, 5, 7 and 9 fall between the accepted 3, 4, 6 and 8. "#-12345" has six
  // characters after the '#', so only a check of each character refuses its sign.
  for (const char* text : {"", "#", "#12", "#12345", "#1234567", "#123456789", "#12345g", "123456", " #123456",
                           "#123456 ", "##123456", "rgb(1,2,3)", "darkred", "redx", "#-12345"})
    EXPECT_FALSE(Html::ReadColor(text).has_value()) << text;
}

}  // namespace
