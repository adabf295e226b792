// The desktop app's parts one at a time: the --screen option, the mouse as fingers, the keys that
// walk the room, the watched HTTP client and the download rows it feeds (these on a display), and
// the desktop entry of the app's scheme.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VirtualDisplay.h"
#include "WindowTestSupport.h"
#include "host/desktop/AndroidSurfaces.h"
#include "host/desktop/DesktopEntry.h"
#include "host/desktop/DownloadPanel.h"
#include "host/desktop/HelpOverlay.h"
#include "host/desktop/PointerTouches.h"
#include "host/desktop/RoomWalker.h"
#include "host/desktop/ScreenOption.h"
#include "host/desktop/ShareSheet.h"
#include "host/desktop/WatchedHttpClient.h"
#include "host/trace/Trace.h"

namespace Tervane::Host {
namespace {

namespace fs = std::filesystem;
using Engine::Touch;
using Engine::TouchPhase;
using DesktopTests::ReadFile;

// Parse needs only the size. Without "@" the density is 420, and without a safe area it is the
// whole screen, so "1080x2400" gives the Rect {0, 0, 1080, 2400}. A capital X, a fractional
// density, a space after the comma and "safe" followed by a space, "=" or ":" are read too.
TEST(ScreenOption, ReadsSizeDensityAndSafeArea) {
  struct Case {
    const char* text;
    int width, height;
    float dpi;
    Engine::Rect safe;
  };
  for (const Case& c : std::vector<Case>{
           {"1080x2400", 1080, 2400, 420, {0, 0, 1080, 2400}},
           {"720X1600@320", 720, 1600, 320, {0, 0, 720, 1600}},
           {"1080x2400@420,safe 0,96,1080,2208", 1080, 2400, 420, {0, 96, 1080, 2208}},
           {"1080x2400,safe=0,0,1080,2300", 1080, 2400, 420, {0, 0, 1080, 2300}},
           {"1440x3200@560.5, safe:10,20,1400,3100", 1440, 3200, 560.5f, {10, 20, 1400, 3100}},
       }) {
    // The result holds either a screen or an error, so success is asserted before Value() is read.
    // A failed case ends the test there, with the parser's own message.
    auto screen = ScreenOption::Parse(c.text);
    ASSERT_TRUE(screen) << c.text << ": " << screen.Error().Text();
    EXPECT_EQ(screen.Value().width, c.width) << c.text;
    EXPECT_EQ(screen.Value().height, c.height) << c.text;
    EXPECT_FLOAT_EQ(screen.Value().dpi, c.dpi) << c.text;
    EXPECT_EQ(screen.Value().safeArea, c.safe) << c.text;
  }
}

// The cases cover a missing half of the size, an empty or zero density, sizes too small or too
// large, four numbers without the word "safe", and safe areas that are incomplete, empty, not
// numeric or past an edge. In the last one the area starts at 2400, the very bottom, so not even a
// height of 1 fits.
TEST(ScreenOption, RefusesWhatNoScreenCanBe) {
  for (const char* text : {"", "1080", "1080x", "x2400", "1080x2400@", "1080x2400@0", "10x20", "99999x2400",
                           "1080x2400,0,0,1080,2400", "1080x2400,safe 0,0,1080", "1080x2400,safe 0,0,1081,2400",
                           "1080x2400,safe 0,-1,1080,2400", "1080x2400,safe 0,0,0,2400", "1080x2400,safe a,b,c,d",
                           "1080x2400@420,safe 0,2400,1080,1"}) {
    auto screen = ScreenOption::Parse(text);
    EXPECT_FALSE(screen) << "\"" << text << "\" was read as a screen";
    // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there is
    // one. Its text has to name the expected form, whatever part of the option was wrong.
    if (!screen) {
      EXPECT_NE(screen.Error().Text().find("WIDTHxHEIGHT"), std::string::npos) << screen.Error().Text();
    }
  }
}

TEST(ScreenOption, FitsTheScreenInTheWorkAreaWithoutEnlargingIt) {
  Engine::ScreenInfo phone;  // 1080 x 2400
  // The sheet of screen may take 96% of the work area's width and 92% of its height, and the
  // smaller ratio wins. Here 1050 * 0.92 = 966, so the scale is 966 / 2400 = 0.4025, and the width
  // of about 435 is far from its own limit.
  const double fit = ScreenOption::FitScale(phone, 1920, 1050);
  EXPECT_LE(phone.height * fit, 1050 * 0.92 + 1e-9);
  EXPECT_NEAR(phone.height * fit, 1050 * 0.92, 1e-6);  // the height limits a tall phone
  // The ratio for the height would be 7360 / 2400, about 3.07, so this result shows the cap at 1.
  EXPECT_DOUBLE_EQ(ScreenOption::FitScale(phone, 8000, 8000), 1.0);
  // Turned on its side the width limits: 1280 * 0.96 = 1228.8, a scale of 0.512, which leaves the
  // height at about 553 of the 942 allowed.
  Engine::ScreenInfo wide{2400, 1080, 420, {0, 0, 2400, 1080}};
  EXPECT_NEAR(wide.width * ScreenOption::FitScale(wide, 1280, 1024), 1280 * 0.96, 1e-6);
}

// Keeps the order and number of the touches, so comparing the result checks in one go how many
// fingers a frame has and what each is doing.
std::vector<TouchPhase> Phases(const std::vector<Touch>& touches) {
  std::vector<TouchPhase> out;
  for (const auto& t : touches) out.push_back(t.phase);
  return out;
}

// Press and release both arrive before the first frame is taken. They must come out in two
// successive frames, or a reader that looks once per frame would miss the click; after the Ended
// frame nothing is left.
TEST(PointerTouches, AQuickClickStillGivesABeganFrameAndAnEndedFrame) {
  PointerTouches touches(420);
  touches.Press({100, 200}, false);
  touches.Release({100, 200});
  auto first = touches.NextFrame();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].phase, TouchPhase::Began);
  EXPECT_EQ(first[0].position, glm::vec2(100, 200));
  EXPECT_EQ(Phases(touches.NextFrame()), std::vector<TouchPhase>{TouchPhase::Ended});
  EXPECT_TRUE(touches.NextFrame().empty());
  EXPECT_FALSE(touches.Down());
}

TEST(PointerTouches, MovesMergeIntoOneFrameAndAStillFingerIsStationary) {
  PointerTouches touches(420);
  touches.Press({10, 10}, false);
  EXPECT_EQ(Phases(touches.NextFrame()), std::vector<TouchPhase>{TouchPhase::Began});
  EXPECT_EQ(Phases(touches.NextFrame()), std::vector<TouchPhase>{TouchPhase::Stationary});
  // Two moves between frames give a single touch at the last position, (30, 15). The intermediate
  // (20, 10) is never reported.
  touches.Move({20, 10});
  touches.Move({30, 15});
  // The release waits for the next frame, so the moves are seen as moves.
  touches.Release({30, 15});
  auto moved = touches.NextFrame();
  ASSERT_EQ(Phases(moved), std::vector<TouchPhase>{TouchPhase::Moved});
  EXPECT_EQ(moved[0].position, glm::vec2(30, 15));
  auto ended = touches.NextFrame();
  ASSERT_EQ(Phases(ended), std::vector<TouchPhase>{TouchPhase::Ended});
  EXPECT_EQ(ended[0].position, glm::vec2(30, 15));
  // No finger down: moves are not touches.
  touches.Move({50, 50});
  EXPECT_TRUE(touches.NextFrame().empty());
}

TEST(PointerTouches, CancelEndsTheTouchAsCancelled) {
  PointerTouches touches(420);
  touches.Press({10, 10}, false);
  // Takes the Began frame out first, so that the cancel meets a finger already reported as down.
  touches.NextFrame();
  touches.Cancel();
  EXPECT_EQ(Phases(touches.NextFrame()), std::vector<TouchPhase>{TouchPhase::Cancelled});
  touches.Release({10, 10});  // the button comes up later: nothing more
  EXPECT_TRUE(touches.NextFrame().empty());
}

TEST(PointerTouches, AModifierDragTwistsAndPinchesTwoFingersAboutThePressPoint) {
  const float dpi = 400;
  // Derived from the class's own constant, so the test follows a change of the radius; the
  // fingers' spacing depends on the density, not on a fixed number of pixels.
  const float radius = dpi * PointerTouches::TwistRadiusInches;
  const glm::vec2 centre(500, 1000);
  PointerTouches touches(dpi);
  touches.Press(centre, true);
  auto began = touches.NextFrame();
  ASSERT_EQ(began.size(), 2u);
  EXPECT_NE(began[0].fingerId, began[1].fingerId);
  EXPECT_EQ(began[0].phase, TouchPhase::Began);
  EXPECT_EQ(began[1].phase, TouchPhase::Began);
  // The two fingers start on opposite sides of the press point, hence a distance of two radii and
  // a midpoint at the centre. Together these two checks fix the pair without saying at which angle
  // it starts.
  EXPECT_NEAR(glm::distance(began[0].position, began[1].position), 2 * radius, 1e-3f);
  EXPECT_NEAR(glm::length((began[0].position + began[1].position) * 0.5f - centre), 0, 1e-3f);

  // Right by 360 px: the fingers turn 90° clockwise on the screen (y is up) about the centre.
  touches.Move(centre + glm::vec2(360, 0));
  auto turned = touches.NextFrame();
  ASSERT_EQ(turned.size(), 2u);
  // The vectors run from finger 0 to finger 1 in both frames, so the fingers must keep their order
  // between frames. If they swapped places, the measured angle would be off by 180 degrees.
  glm::vec2 d0 = began[1].position - began[0].position, d1 = turned[1].position - turned[0].position;
  // The signed angle from d0 to d1: the cross product goes with the sine, the dot product with the
  // cosine. For d0 = (1, 0) and d1 = (0, -1) they are -1 and 0, so atan2 gives -90 degrees,
  // clockwise with y up.
  float degrees = glm::degrees(std::atan2(d0.x * d1.y - d0.y * d1.x, glm::dot(d0, d1)));
  EXPECT_NEAR(degrees, -90.0f, 0.01f);
  EXPECT_NEAR(glm::length((turned[0].position + turned[1].position) * 0.5f - centre), 0, 1e-3f);

  // Up by PinchPixels: the fingers' distance doubles.
  touches.Move(centre + glm::vec2(0, PointerTouches::PinchPixels));
  auto spread = touches.NextFrame();
  // The distance at the press was 2 * radius, so doubled it is 4 * radius. The tolerance is wider
  // than before because the value is larger and computed in floats.
  EXPECT_NEAR(glm::distance(spread[0].position, spread[1].position), 4 * radius, 1e-2f);
  touches.Release(centre);
  // One button release ends both fingers in the same frame. The extra parentheses are needed
  // because the preprocessor would otherwise split the macro's arguments at the comma between the
  // braces.
  EXPECT_EQ(Phases(touches.NextFrame()), (std::vector<TouchPhase>{TouchPhase::Ended, TouchPhase::Ended}));
}

// Each key is tried alone for one second, so the expected change is simply the matching speed
// constant.
TEST(RoomWalker, KeysMoveThePhoneAlongWhereItLooks) {
  using Move = RoomWalker::Move;
  SimCamera start;
  start.position = {0, 1.4f, 0};
  start.yaw = 90;  // looking along +x
  // Looking down must not change the walk: Forward moves the full distance along x and leaves the
  // height at 1.4, so the pitch plays no part in the direction.
  start.pitch = -30;
  struct Case {
    Move move;
    glm::vec3 position;
    float yaw, pitch;
  };
  const float walk = RoomWalker::WalkMetresPerSecond, climb = RoomWalker::ClimbMetresPerSecond;
  for (const Case& c : std::vector<Case>{
           {Move::Forward, {walk, 1.4f, 0}, 90, -30},
           {Move::Back, {-walk, 1.4f, 0}, 90, -30},
           {Move::Right, {0, 1.4f, -walk}, 90, -30},  // right of +x, seen from above, is -z
           {Move::Left, {0, 1.4f, walk}, 90, -30},
           {Move::Up, {0, 1.4f + climb, 0}, 90, -30},
           {Move::Down, {0, 1.4f - climb, 0}, 90, -30},
           {Move::TurnRight, {0, 1.4f, 0}, 90 + RoomWalker::TurnDegreesPerSecond, -30},
           {Move::LookUp, {0, 1.4f, 0}, 90, -30 + RoomWalker::PitchDegreesPerSecond},
       }) {
    RoomWalker walker;
    walker.Hold(c.move, true);
    // Step returns the moved camera and leaves its argument alone, which is why the same start
    // serves each case and the check after the key is released.
    SimCamera next = walker.Step(start, 1.0);
    EXPECT_NEAR(glm::distance(next.position, c.position), 0, 1e-4f) << static_cast<int>(c.move);
    EXPECT_NEAR(next.yaw, c.yaw, 1e-3f) << static_cast<int>(c.move);
    EXPECT_NEAR(next.pitch, c.pitch, 1e-3f) << static_cast<int>(c.move);
    walker.Hold(c.move, false);
    EXPECT_FALSE(walker.Moving());
    // With no key held, a whole second passes without any movement; exact equality is right
    // because nothing is added to the position.
    EXPECT_EQ(walker.Step(start, 1.0).position, start.position);
  }
}

TEST(RoomWalker, StaysWithinItsLimitsAndWalksNoFasterDiagonally) {
  using Move = RoomWalker::Move;
  RoomWalker walker;
  walker.Hold(Move::Forward, true);
  walker.Hold(Move::Right, true);
  SimCamera start;
  // Two keys at right angles would add up to about 1.41 times the walking speed if their steps
  // were simply summed. The combined direction is therefore brought back to length one.
  EXPECT_NEAR(glm::distance(walker.Step(start, 1.0).position, start.position), RoomWalker::WalkMetresPerSecond, 1e-4f);
  // Without this the two walking keys would still be held during the next step.
  walker.ReleaseAll();
  walker.Hold(Move::Down, true);
  walker.Hold(Move::LookDown, true);
  // A hundred seconds in one step is far more than needed to reach either limit, so the values
  // checked are the clamps themselves: the lowest height 0.1 and the lowest pitch -85.
  SimCamera low = walker.Step(start, 100.0);
  EXPECT_FLOAT_EQ(low.position.y, 0.1f);
  EXPECT_FLOAT_EQ(low.pitch, -85.0f);
}

// A fake transfer: its bytes and its end are set by the test.
struct FakeState {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> expected;
  bool done = false;
  Http::Response response;
};
class FakeRequest final : public Http::Request {
 public:
  // The state is shared with the test, which can go on changing it after handing the request over,
  // and it outlives the request when that is dropped.
  explicit FakeRequest(std::shared_ptr<FakeState> state) : _state(std::move(state)) {}
  bool Done() const override { return _state->done; }
  const Http::Response& Result() const override { return _state->response; }
  std::uint64_t BytesReceived() const override { return _state->received; }
  std::optional<std::uint64_t> BytesExpected() const override { return _state->expected; }

 private:
  std::shared_ptr<FakeState> _state;
};
class FakeClient final : public Http::Client {
 public:
  // Each call makes a state of its own, even for an address asked for before, so states[n] belongs
  // to the request of the n-th Get, counted from 0.
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    auto state = std::make_shared<FakeState>();
    state->response.url = url;
    states.push_back(state);
    return std::make_unique<FakeRequest>(state);
  }
  // Only counts the calls. No transfer moves forward by itself, so the test decides between two
  // polls what the next one finds.
  void Poll() override { ++polls; }
  std::vector<std::shared_ptr<FakeState>> states;
  int polls = 0;
};

TEST(WatchedHttpClient, ShowsEachTransferAndTracesHowItEnded) {
  FakeClient inner;
  MemoryTrace trace;
  WatchedHttpClient http(inner, trace);
  const std::string url = "https://shop.test/plan.pdf";
  // The requests are kept in variables because dropping one takes it off the list of transfers.
  // Both ask for the same address, so nothing below can tell them apart by the url alone.
  auto first = http.Get(url);
  auto second = http.Get(url);
  inner.states[0]->received = 50;
  inner.states[0]->expected = 200;
  http.Poll();
  EXPECT_EQ(inner.polls, 1);
  auto transfers = http.Transfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].received, 50u);
  EXPECT_EQ(transfers[0].expected, 200u);
  EXPECT_FALSE(http.LastEnded(url));

  inner.states[0]->done = true;
  inner.states[0]->response.status = 200;
  // The wrapper notices an end while polling, not when the state changes. From then on the
  // transfer is no longer listed, although the test still holds its request.
  http.Poll();
  http.Poll();  // traced once
  ASSERT_EQ(http.Transfers().size(), 1u);
  ASSERT_TRUE(http.LastEnded(url));
  EXPECT_TRUE(http.LastEnded(url)->ok);
  // The count is per address and grows once for each request that ends, not for each poll. It lets
  // a caller tell a new end from one already seen.
  EXPECT_EQ(http.LastEnded(url)->count, 1u);

  inner.states[1]->done = true;
  inner.states[1]->response.error = "HTTP 404";
  inner.states[1]->response.status = 404;
  http.Poll();
  // LastEnded describes the latest end only: the earlier success is replaced, and the count shows
  // that there were two.
  EXPECT_FALSE(http.LastEnded(url)->ok);
  EXPECT_EQ(http.LastEnded(url)->count, 2u);
  auto events = trace.EventsOf("http");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].json, R"({"url":"https://shop.test/plan.pdf","status":200})");
  // A failed transfer is traced with its error in place of the status, although the response holds
  // 404 as well.
  EXPECT_EQ(events[1].json, R"({"url":"https://shop.test/plan.pdf","error":"HTTP 404"})");

  // A request dropped before it ends is no longer shown, and the client may go first.
  auto third = http.Get(url);
  third.reset();
  EXPECT_TRUE(http.Transfers().empty());
}

// The rows of the download manager: progress while the bytes come, then how it ended, for a
// moment; two downloads of one address each end with their own request.
TEST(DownloadPanel, RowsFollowTheirTransfersToTheirEnd) {
  auto display = DesktopTests::VirtualDisplay::Ensure();
  if (!display) GTEST_SKIP() << "no display: " << display.Error().Text();
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open " << display.Value();
  // A new widget has a floating reference, and no window adopts this overlay. Sinking it makes the
  // test the owner, which the g_object_unref at the end matches. The panel lives in an inner block
  // so that it is gone before that.
  GtkWidget* overlay = g_object_ref_sink(gtk_overlay_new());
  FakeClient inner;
  MemoryTrace trace;
  WatchedHttpClient http(inner, trace);
  {
    DownloadPanel panel(GTK_OVERLAY(overlay), 0);
    const std::string url = "https://shop.test/plan.pdf";
    // The order matters: each Get is followed by its Enqueued. With one address for both rows, the
    // first row goes with the first request and the second row with the second.
    auto first = http.Get(url);
    panel.Enqueued(url, "Plan.pdf");
    auto second = http.Get(url);
    panel.Enqueued(url, "Plan-1.pdf");
    inner.states[0]->received = 30;
    inner.states[0]->expected = 120;
    http.Poll();
    panel.Update(http, 1.0);
    auto rows = panel.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, DownloadPanel::State::Running);
    // 30 of 120 bytes is 0.25. The second transfer has no expected size, which the panel reports
    // as -1 rather than as 0.
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.25);
    EXPECT_DOUBLE_EQ(rows[1].fraction, -1);  // no size yet: the bar pulses

    inner.states[0]->done = true;
    inner.states[0]->response.status = 200;
    http.Poll();
    panel.Update(http, 2.0);
    rows = panel.Rows();
    EXPECT_EQ(rows[0].state, DownloadPanel::State::Done);
    EXPECT_EQ(rows[1].state, DownloadPanel::State::Running) << "the second row took the first one's end";

    inner.states[1]->done = true;
    inner.states[1]->response.error = "HTTP 500";
    http.Poll();
    panel.Update(http, 2.5);
    EXPECT_EQ(panel.Rows()[1].state, DownloadPanel::State::Failed);
    // The times are passed in, so no real waiting is needed. The first row's end was seen at 2.0
    // and its time is now up, while the second, seen at 2.5, has half a second left and moves up
    // to index 0.
    panel.Update(http, 2.0 + DownloadPanel::EndedSeconds);
    ASSERT_EQ(panel.Rows().size(), 1u) << "an ended row stays only for a moment";
    EXPECT_EQ(panel.Rows()[0].title, "Plan-1.pdf");
    panel.Update(http, 2.5 + DownloadPanel::EndedSeconds);
    EXPECT_TRUE(panel.Rows().empty());
  }
  g_object_unref(overlay);
}

// The download manager fails a download (a name the storage cannot take) before it fetches
// anything: the phone's notification, here the row, says so, and the next download of that
// address still ends with its own request. A download it could not store after the fetch fails
// its row too, though the transfer ended well.
TEST(DownloadPanel, TheDownloadManagersFailuresFailTheirRows) {
  auto display = DesktopTests::VirtualDisplay::Ensure();
  if (!display) GTEST_SKIP() << "no display: " << display.Error().Text();
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open " << display.Value();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  FakeClient inner;
  MemoryTrace trace;
  WatchedHttpClient http(inner, trace);
  {
    AndroidSurfaces surfaces(GTK_WINDOW(window), GTK_OVERLAY(overlay), 0, DesktopTests::FreshTempDir("failed-rows"),
                             [](const std::string&) -> Engine::Result<bool> { return true; });
    const std::string url = "https://shop.test/plan.pdf";
    // 300 characters are more than the 255 bytes that common Linux file systems allow for a name.
    // Nothing is written here, though: the failure comes from the downloadFailed event below.
    const std::string name(300, 'n');
    surfaces.Show("download", R"({"url":")" + url + R"(","dir":"Pictures","subpath":"Lunavo/)" + name + R"("})");
    surfaces.Show("downloadFailed", R"({"url":")" + url + R"(","dir":"Pictures","subpath":"Lunavo/)" + name +
                                        R"(","reason":"file name too long for the storage"})");
    surfaces.Show("download", R"({"url":")" + url + R"(","title":"Plan.pdf","dir":"Pictures","subpath":"Lunavo/Plan.pdf"})");
    // Two downloads were announced but only one request is made, as the first failed before any
    // fetch. So states[0] belongs to the second row.
    auto request = http.Get(url);
    surfaces.Update(http, 1.0);
    auto& panel = surfaces.Downloads();
    ASSERT_EQ(panel.Rows().size(), 2u);
    EXPECT_EQ(panel.Rows()[0].state, DownloadPanel::State::Failed);
    EXPECT_EQ(panel.Rows()[1].state, DownloadPanel::State::Running);

    inner.states[0]->done = true;
    inner.states[0]->response.status = 200;
    http.Poll();
    surfaces.Update(http, 1.5);
    // Both rows have the same address. If the failed row still claimed a request, it would take
    // this end for itself and the second row would stay Running.
    EXPECT_EQ(panel.Rows()[1].state, DownloadPanel::State::Done) << "the second row waits for a request never made";

    surfaces.Show("downloadFailed", R"({"url":")" + url + R"(","dir":"Pictures","subpath":"Lunavo/Plan.pdf","reason":"not stored"})");
    // A later failure overrules Done. The times stay close together on purpose: the first row must
    // not have expired yet, or index 1 would no longer be the second row.
    surfaces.Update(http, 1.6);
    EXPECT_EQ(panel.Rows()[1].state, DownloadPanel::State::Failed) << "a file that was not stored shown as downloaded";
  }
  gtk_widget_destroy(window);
}

// The link that comes first in the text wins, whether http or https. It ends at white space or at
// a closing ">", and text without such a link, an ftp address included, gives an empty string.
TEST(ShareSheet, OpensTheFirstLinkOfTheText) {
  struct Case {
    const char* text;
    const char* link;
  };
  for (const Case& c : std::vector<Case>{
           {"Canapé Oslo\nhttps://shop.test/p/oslo", "https://shop.test/p/oslo"},
           {"« Canapé » chez moi : https://shop.test", "https://shop.test"},
           {"voir http://a.test/x et https://b.test/y", "http://a.test/x"},
           {"<https://shop.test/a>", "https://shop.test/a"},
           {"pas de lien", ""},
           {"ftp://shop.test/a", ""},
       })
    EXPECT_EQ(ShareSheet::FirstLink(c.text), c.link) << c.text;
}

// Searches depth first and returns the first match, or null if there is none. The label is checked
// for null before the comparison because a button built around another widget may have none.
GtkWidget* ButtonLabelled(GtkWidget* root, const std::string& label) {
  if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) && label == gtk_button_get_label(GTK_BUTTON(root)))
    return root;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(root)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* c = children; c && !found; c = c->next) found = ButtonLabelled(GTK_WIDGET(c->data), label);
    // GTK hands over the list but not the widgets in it, so only the list is freed and the result
    // stays valid as long as its window.
    g_list_free(children);
  }
  return found;
}

// A phone-sized window shown on the private display, destroyed with the test.
struct PhoneWindow {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* overlay = gtk_overlay_new();
  PhoneWindow(int width, int height) {
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show_all(window);
    // Lets GTK handle the pending events, so that a test starts with a window that is really up.
    DesktopTests::Settle();
  }
  // Destroying the top-level window also destroys the overlay and whatever was put in it. Objects
  // that use them must be declared after the PhoneWindow, so that they go first.
  ~PhoneWindow() { gtk_widget_destroy(window); }
};

// A share of a very long text and a tall image: the sheet fits the screen, its buttons on it.
TEST(ShareSheet, KeepsItsButtonsOnTheScreenWhateverItShows) {
  if (auto why = DesktopTests::GtkDisplaySkipReason("the share sheet"); !why.empty()) GTEST_SKIP() << why;
  PhoneWindow phone(432, 960);
  const fs::path dir = DesktopTests::FreshTempDir("share-sheet-tall");
  const fs::path image = dir / "haute.png";
  // 400 x 3000 pixels is more than three times the height of the 960-pixel window, so the image
  // cannot be shown at full size.
  GdkPixbuf* tall = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 3000);
  gdk_pixbuf_fill(tall, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(tall, image.c_str(), "png", nullptr, nullptr));
  g_object_unref(tall);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Ligne " + std::to_string(i) + " du texte partagé, assez longue pour passer à la ligne.\n";
  ShareSheet sheet(GTK_WINDOW(phone.window), {.subject = "Très long", .text = text, .file = image},
                   [](const std::string&) { return Engine::Result<bool>(true); }, nullptr);
  // Sizes and positions exist only after GTK has laid out and mapped the sheet, which happens in
  // its main loop.
  DesktopTests::PumpFor(std::chrono::milliseconds(300));

  GdkRectangle area{};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(sheet.Window()));
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(sheet.Window()))),
                           &area);
  int x = 0, y = 0, width = 0, height = 0;
  // The origin is in the coordinates of the whole display, as the work area is, so the two can be
  // compared directly.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(sheet.Window())), &x, &y);
  gtk_window_get_size(sheet.Window(), &width, &height);
  EXPECT_LE(height, area.height) << "the sheet is taller than the screen";
  EXPECT_GE(y, area.y);
  EXPECT_LE(y + height, area.y + area.height) << "the sheet runs off the bottom of the screen";
  for (const char* label : {"Copier", "Ouvrir", "Fermer"}) {
    GtkWidget* button = ButtonLabelled(GTK_WIDGET(sheet.Window()), label);
    ASSERT_TRUE(button) << label;
    GtkAllocation at{};
    gtk_widget_get_allocation(button, &at);
    int bx = 0, by = 0;
    // The button's position is converted to the sheet's own coordinates; added to its height it
    // must stay within the sheet, which was shown above to lie on the screen.
    ASSERT_TRUE(gtk_widget_translate_coordinates(button, GTK_WIDGET(sheet.Window()), 0, 0, &bx, &by));
    EXPECT_TRUE(gtk_widget_get_mapped(button)) << label;
    EXPECT_GE(by, 0) << label;
    EXPECT_LE(by + at.height, height) << label << " lies below the sheet's bottom";
  }
  fs::remove_all(dir);
}

// "Ouvrir" says in French what became of it, the desktop's own reason going to the log only.
TEST(ShareSheet, OpenSaysInFrenchWhatHappened) {
  if (auto why = DesktopTests::GtkDisplaySkipReason("the share sheet"); !why.empty()) GTEST_SKIP() << why;
  PhoneWindow phone(432, 960);
  // Stands for a desktop without a suitable application. The status is compared as a whole below,
  // so this English reason would be noticed if it got into the sheet.
  const auto noViewer = [](const std::string& uri) {
    return Engine::Result<bool>(Engine::Failure{"open " + uri, "Failed to find default application for content type"});
  };
  struct Case {
    ShareSheet::Content content;
    ShareSheet::Opener open;
    const char* says;
  };
  const fs::path image = "/tmp/lunavo-chez-moi.jpg";
  // The cases follow the choice Open makes: a link in the text, else the file, else nothing to
  // open. "photo" holds no link, so the second case reaches the file and gets the message about an
  // image.
  const std::vector<Case> cases = {
      {{.text = "Canapé https://shop.test/p/oslo"}, noViewer, "Aucun navigateur de cet ordinateur n'ouvre ce lien."},
      {{.text = "photo", .file = image}, noViewer, "Aucune application de cet ordinateur n'ouvre cette image."},
      {{.text = "Canapé https://shop.test/p/oslo"}, [](const std::string&) { return Engine::Result<bool>(true); },
       "Lien ouvert dans le navigateur."},
      {{.subject = "Rien qu'un titre"}, noViewer, "Rien à ouvrir : ce partage ne contient ni lien ni fichier."},
  };
  for (const Case& c : cases) {
    ShareSheet sheet(GTK_WINDOW(phone.window), c.content, c.open, nullptr);
    sheet.Open();
    EXPECT_EQ(sheet.Status(), c.says);
  }
}

// The help reads at the phone's scale, fits the window, and once seen says how to close it.
TEST(HelpOverlay, IsReadableAtTheWindowsScaleAndSaysHowToCloseItWhenReopened) {
  if (auto why = DesktopTests::GtkDisplaySkipReason("the help"); !why.empty()) GTEST_SKIP() << why;
  for (double scale : {0.4, 0.3}) {
    SCOPED_TRACE(scale);
    const int width = static_cast<int>(1080 * scale), height = static_cast<int>(2400 * scale);
    PhoneWindow phone(width, height);
    // The last argument is the number of window pixels per density-independent unit: 0.4 * 420 /
    // 160 = 1.05 at the larger scale. The multiplication by a double comes first, so the division
    // is not an integer one.
    HelpOverlay help(GTK_OVERLAY(phone.overlay), {}, width, scale * 420 / 160);
    // 15 * 1.05 = 15.75 pixels at scale 0.4 and about 11.8 at 0.3. The 0.01 allows for rounding.
    EXPECT_GE(help.BodyPixels(), 15 * scale * 420 / 160 - 0.01) << "the phone's 15 sp";
    help.SetShown(true);
    DesktopTests::PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(help.Hint(), "Cliquez pour commencer.");
    // The card is found through the widget tree: it is the child of the event box that the help
    // adds to the overlay. It stays null, and the test stops, if there is no such box.
    GtkWidget* card = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(phone.overlay));
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_EVENT_BOX(c->data)) card = gtk_bin_get_child(GTK_BIN(c->data));
    g_list_free(children);
    ASSERT_TRUE(card);
    GtkAllocation at{};
    gtk_widget_get_allocation(card, &at);
    EXPECT_GE(at.x, 0);
    EXPECT_LE(at.x + at.width, width) << "the card runs off the window";
    EXPECT_GE(at.width, width * 3 / 4) << "the card uses the window's width";
    // The first showing has to be over before Toggle opens the help again, as the hint changes
    // only for a help that was already seen.
    help.SetShown(false);
    help.Toggle();
    EXPECT_TRUE(help.Shown());
    EXPECT_EQ(help.Hint(), "Cliquez pour fermer.");
  }
}

// Downloads show in the phone's status bar across the top, as the download manager's
// notifications do: a strip no taller than the bar, the name and progress sized to it.
TEST(DownloadPanel, ShowsInThePhonesStatusBarNotOverThePage) {
  if (auto why = DesktopTests::GtkDisplaySkipReason("the downloads"); !why.empty()) GTEST_SKIP() << why;
  const int width = 432, bar = 25;
  PhoneWindow phone(width, 960);
  FakeClient inner;
  MemoryTrace trace;
  WatchedHttpClient http(inner, trace);
  DownloadPanel panel(GTK_OVERLAY(phone.overlay), bar);
  const std::string url = "https://shop.test/plan.pdf";
  auto request = http.Get(url);
  panel.Enqueued(url, "Plan-Canapé-Oslo.pdf");
  inner.states[0]->received = 42;
  inner.states[0]->expected = 100;
  http.Poll();
  panel.Update(http, 1.0);
  // The strip needs a turn of the main loop to get its place and size. The texts read by Line are
  // set by Update itself, which is why the later checks do without this wait.
  DesktopTests::PumpFor(std::chrono::milliseconds(200));

  GtkAllocation strip{};
  gtk_widget_get_allocation(panel.Strip(), &strip);
  EXPECT_TRUE(gtk_widget_get_mapped(panel.Strip()));
  EXPECT_EQ(strip.y, 0) << "at the top of the screen";
  EXPECT_LE(strip.height, bar) << "no taller than the status bar";
  EXPECT_EQ(strip.width, width) << "across the screen";
  EXPECT_EQ(panel.Line(0), "↓ Plan-Canapé-Oslo.pdf 42 %");

  inner.states[0]->done = true;
  inner.states[0]->response.status = 200;
  http.Poll();
  panel.Update(http, 1.5);
  EXPECT_EQ(panel.Line(0), "✓ Téléchargé : Plan-Canapé-Oslo.pdf");
  // The end was seen at 1.5, so the row's time is up exactly here, and with no row left the strip
  // is hidden.
  panel.Update(http, 1.5 + DownloadPanel::EndedSeconds);
  EXPECT_FALSE(gtk_widget_get_visible(panel.Strip())) << "the bar is the page's again once the download is gone";
}

TEST(DesktopEntry, QuotesTheProgramForTheExecLine) {
  // A plain path is left unquoted. A space asks for quotes, "%" is doubled because it introduces
  // field codes such as %u, and "$", the quote and the backslash get a backslash inside the
  // quotes.
  EXPECT_EQ(DesktopEntry::ExecArgument("/opt/tervane/bin/tervane"), "/opt/tervane/bin/tervane");
  EXPECT_EQ(DesktopEntry::ExecArgument("/home/a b/tervane"), "\"/home/a b/tervane\"");
  EXPECT_EQ(DesktopEntry::ExecArgument("/x/100%/t$v"), "\"/x/100%%/t\\$v\"");
  EXPECT_EQ(DesktopEntry::ExecArgument("/x/\"q\"\\"), "\"/x/\\\"q\\\"\\\\\"");
  // The one backslash in this path becomes two by the Exec quoting and four by the string
  // escaping. The C++ literal below needs eight to write those four.
  const std::string text = DesktopEntry::Text("/home/a b/c\\d/tervane");
  // Quoted for the Exec line, then each backslash doubled for the entry's string value.
  EXPECT_NE(text.find("\nExec=\"/home/a b/c\\\\\\\\d/tervane\" gui %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/tervane;\n"), std::string::npos) << text;
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
}

// `tervane install-desktop-entry` writes under the user's data folder, never this machine's
// real home: the child runs with a home and data folder of the test's own.
TEST(DesktopEntry, TheCommandRegistersTheSchemeUnderTheDataFolder) {
  const fs::path home = DesktopTests::FreshTempDir("entry");
  const fs::path data = home / "share";
  // The variables are set for the child alone. Single quotes keep the paths whole in the shell,
  // and 2>&1 brings error messages into the output printed when a check fails.
  const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + data.string() + "' '" +
                              TERVANE_BINARY + "' install-desktop-entry 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose returns a wait status, not the exit code, so it has to be taken apart by the W macros;
  // a child killed by a signal fails the check too.
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  const fs::path entry = data / "applications" / "tervane.desktop";
  ASSERT_TRUE(fs::exists(entry)) << output;
  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("Exec=" + fs::canonical(TERVANE_BINARY).string() + " gui %u"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tervane;"), std::string::npos);
  // Nothing but the data folder was written.
  std::vector<std::string> written;
  // Paths are taken relative to the test's home, so whatever the command wrote outside "share"
  // shows up by its first component.
  for (const auto& e : fs::recursive_directory_iterator(home)) written.push_back(fs::relative(e.path(), home).string());
  for (const auto& path : written) EXPECT_EQ(path.rfind("share", 0), 0u) << path;
  // This cache is made by update-desktop-database, which not every machine has, so its content is
  // checked only when the file is there.
  if (fs::exists(data / "applications" / "mimeinfo.cache")) {
    EXPECT_NE(ReadFile(data / "applications" / "mimeinfo.cache").find("x-scheme-handler/tervane=tervane.desktop"),
              std::string::npos);
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace Tervane::Host
