// Sequences of events that no single feature's test writes down, through `tervane run`: a link
// from another app in the middle of AR mode, a run that ends with downloads in flight, a tap
// whose own placement brings up a button under the finger.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "RunHarness.h"

using AppTests::PercentEncode;
using AppTests::RunScenario;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";

// A floor found at once, a phone looking down at it, the sofa served at once and a slow one.
std::string Scenario(const std::string& steps) {
  return R"({
    "webUrl": "https://boutique.example",
    "device": {"ar": "supported"},
    "room": { "planes": [
      {"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.2}
    ]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {
      "https://cdn.example/canape.glb": {"file": ")" + Models + R"(canape.glb"},
      "https://cdn.example/lent.glb": {"file": ")" + Models + R"(canape.glb", "frames": 100000},
      "https://cdn.example/lent2.glb": {"file": ")" + Models + R"(chaise.glb", "frames": 100000}
    },
    "steps": )" + steps + "}";
}

std::string Link(const std::string& url, const std::string& name) {
  return "tervane://ar?models=" + PercentEncode(R"({"items":[{"url":")" + url + R"(","name":")" + name + R"("}]})");
}

TEST(EventSequence, AnInvalidLinkFromAnotherAppWhileAModelWaitsOnTheFloor) {
  const std::string steps = R"([{"frames": 2},
      {"page": {"navigate": ")" + Link("https://cdn.example/canape.glb", "Canapé") + R"("}},
      {"seconds": 1.5}, {"snapshot": "waiting"},
      {"deepLink": "tervane://ar"}, {"frames": 3}, {"snapshot": "invalid"},
      {"click": "BackButton"}, {"frames": 2}, {"snapshot": "back"}])";
  auto run = RunScenario("invalid-during-ar", Scenario(steps));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.State("waiting"), HasSubstr("\"hint\":\"Visez le sol : « Canapé » apparaît au rond blanc."));
  // The link of the other app is refused; AR mode goes on underneath, and the hint that still
  // names the model waiting no longer has its name.
  auto invalid = run.State("invalid");
  EXPECT_THAT(invalid, HasSubstr("\"inAr\":true,\"panel\":\"ErrorPanel\""));
  EXPECT_THAT(invalid, HasSubstr("\"error\":\"Lien invalide.\""));
  EXPECT_THAT(invalid, HasSubstr("\"hint\":\"Visez le sol : « le meuble » apparaît au rond blanc. Touchez « Poser "
                                 "ici » ou l'endroit voulu.\""));
  EXPECT_THAT(run.State("back"), HasSubstr("\"webview\":{\"visible\":true"));
  EXPECT_THAT(run.State("back"), HasSubstr("\"inAr\":false,\"panel\":\"WaitingPanel\""));
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

TEST(EventSequence, TheRunEndsWhileALinkReplacesALoadStillInFlight) {
  const std::string steps = R"([{"frames": 2},
      {"page": {"navigate": ")" + Link("https://cdn.example/lent.glb", "Lent") + R"("}}, {"frames": 2},
      {"deepLink": ")" + Link("https://cdn.example/lent2.glb", "Lent aussi") + R"("}, {"frames": 2},
      {"snapshot": "end"}])";
  auto run = RunScenario("end-in-flight", Scenario(steps));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("Sanitizer")));
  EXPECT_THAT(run.State("end"), HasSubstr("\"inAr\":true,\"panel\":\"LoadingPanel\""));
}

TEST(EventSequence, AFloorTapNeverClicksTheButtonItsOwnPlacementBringsUp) {
  // Where "Retirer" and "-15°" come up once the model is placed and selected.
  struct Case {
    const char* name;
    const char* tap;
  } cases[] = {{"remove", "[927, 550]"}, {"turn", "[140, 550]"}};
  for (const Case& c : cases) {
    const std::string steps = R"([{"frames": 2},
        {"page": {"navigate": ")" + Link("https://cdn.example/canape.glb", "Canapé") + R"("}},
        {"seconds": 1.5}, {"tap": )" + c.tap + R"(}, {"frames": 2}, {"snapshot": "tapped"}])";
    auto run = RunScenario(std::string("tap-reveals-") + c.name, Scenario(steps));
    ASSERT_EQ(run.code, 0) << run.err;
    auto tapped = run.State("tapped");
    EXPECT_THAT(tapped, HasSubstr("\"selected\":\"Canapé\"")) << c.name;
    EXPECT_THAT(tapped, HasSubstr("\"placed\":[{\"name\":\"Canapé\"")) << c.name;
    EXPECT_THAT(tapped, HasSubstr("\"Row\":true")) << c.name;
    EXPECT_THAT(run.Lines("log"), Not(Contains(HasSubstr("DIAG-TAP: clicking")))) << c.name;
  }
}

}  // namespace
