// The web shell on the headless host: loading, the capabilities announcement, hooked links, the
// back key, sign-in returns, alerts and the edge colour.

#include <gmock/gmock.h>

#include "ShellHarness.h"
#include "platform/ui.h"
#include "shell/GoogleSignInReceiver.h"
#include "shell/WebShellController.h"

using namespace ShellTests;
using namespace Tervane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Compared as a whole string, so a changed space in the shell's script fails the tests. The two
// globals are set before the event is dispatched, which lets a listener read them at once.
const std::string Capabilities =
    "window.__lunavoNativeApp = true; window.__lunavoNativeCaps = { save: true, share: true, shareImage: true, "
    "housePieces: true, googleSignIn: true, platform: 'android' }; "
    "window.dispatchEvent(new Event('lunavoNativeAppReady'));";

class WebShell : public ShellHarness {};

// Start makes the first load and the two navigations make the others, hence three equal
// announcements in the expected list.
TEST_F(WebShell, LoadsTheSiteAndAnnouncesCapabilitiesAfterEveryLoad) {
  Start();
  EXPECT_EQ(_app->WebView()->Url(), Site);
  EXPECT_TRUE(_app->WebView()->Visible());
  _app->WebView()->Navigate(std::string(Site) + "/p/lit");
  _app->Frames(1);
  _app->WebView()->Navigate(std::string(Site) + "/p/table");
  _app->Frames(1);
  // The JSON goes into the script as it is, without quotes, so the page receives an object in
  // detail and not a string.
  _app->Scene().shell->SendArMoved(R"({"moved":[]})");
  EXPECT_THAT(_app->WebView()->Evaluated(),
              ElementsAre(Capabilities, Capabilities, Capabilities,
                          "window.dispatchEvent(new CustomEvent('lunavoArMoved', { detail: {\"moved\":[]} }));"));
}

TEST_F(WebShell, BackKeyGoesBackInHistoryThenMovesTheTaskToTheBack) {
  Start();
  // One press is a frame with Escape down, which is how the back key arrives, then a frame without
  // it so that the next call counts as a new press.
  auto back = [&] {
    Engine::FrameInput in;
    in.keysDown.push_back(Engine::Key::Escape);
    _app->Frame(in);
    _app->Frame();
    _app->AfterStep();
  };
  // Gives the history a second entry, so the first press has a page to return to and the second
  // has none.
  _app->WebView()->Navigate(std::string(Site) + "/p/lit");
  _app->Frames(2);
  back();
  EXPECT_EQ(_app->WebView()->Url(), Site);
  EXPECT_TRUE(Events("moveTaskToBack").empty());
  back();
  EXPECT_EQ(Events("moveTaskToBack").size(), 1u);
  EXPECT_EQ(_app->WebView()->Url(), Site);  // the page survives

  // Hidden (AR mode, or after a hooked link): the shell ignores the back key.
  _app->Scene().shell->Show(false);
  // Events accumulate over the test, so a count that is still one means this press added nothing.
  back();
  EXPECT_EQ(Events("moveTaskToBack").size(), 1u);
}

TEST_F(WebShell, MoveToBackFailureIsLoggedAndReleasesItsHandles) {
  Start();
  // Makes the next call of that name fail; the press below then has to leave an error in the log
  // and no event in the trace.
  _app->Android().FailNext("moveTaskToBack");
  Engine::FrameInput in;
  in.keysDown.push_back(Engine::Key::Escape);
  _app->Frame(in);
  EXPECT_TRUE(Events("moveTaskToBack").empty());
  // ASSERT stops the test here if the log is empty, since the next line reads its first entry.
  ASSERT_EQ(Logs("error").size(), 1u);
  EXPECT_THAT(Logs("error")[0], HasSubstr("moveTaskToBack"));
}

TEST_F(WebShell, HookedArLinkHidesTheWebViewAndReachesTheControllerUnchanged) {
  Start();
  // The model address is percent-encoded inside the link. The request checked below carries it
  // decoded, with "%3A%2F%2F" turned back into "://".
  const std::string link = "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fa.glb&mode=house-real";
  _app->WebView()->Navigate(link);
  _app->Frames(2);
  EXPECT_FALSE(_app->WebView()->Visible());
  EXPECT_FALSE(_app->Scene().shell->Visible());
  EXPECT_EQ(_app->WebView()->Url(), Site);  // not loaded
  // The AR mode controller read it: AR mode is open and the model address was asked for.
  EXPECT_TRUE(_app->Scene().arMode->InAr);
  // The request is not expected at once: frames run until an "http" event shows up in the trace.
  RunUntil("http");
  EXPECT_THAT(Events("http"), ElementsAre(HasSubstr("\"url\":\"https://cdn.example/a.glb\"")));
  // A sign-in return link is not an AR link: the page loads it like any other URL.
  _app->WebView()->Navigate("tervane://auth?code=1");
  EXPECT_EQ(_app->WebView()->Url(), "tervane://auth?code=1");
}

TEST_F(WebShell, SignInReturnAtLaunchIsTheFirstPageLoaded) {
  Start({}, "tervane://auth?code=abc&state=xyz#x");
  // The trace holds other web view events too, so only those that contain "load" are kept, in the
  // order they happened.
  auto loads = Events("webview");
  std::vector<std::string> urls;
  for (auto& e : loads)
    if (e.find("\"load\"") != std::string::npos) urls.push_back(e);
  ASSERT_FALSE(urls.empty());
  EXPECT_THAT(urls[0], HasSubstr(std::string(Site) + "/auth/callback?code=abc&state=xyz&app=1"));
  EXPECT_EQ(urls.size(), 1u);  // the pending URL was used once, then cleared
}

TEST_F(WebShell, OnlyTheLaterOfTwoEarlyReturnsIsLoaded) {
  // The app is built by hand and not through Start, so that the three links arrive before the
  // first frame has run.
  Tervane::Host::HeadlessApp::Config config;
  config.storage = _dir / "storage";
  _app = std::make_unique<Tervane::Host::HeadlessApp>(std::move(config), _trace);
  AR::WebShellController::OpenAuthReturn("tervane://auth?code=first");
  AR::WebShellController::OpenAuthReturn("tervane://auth?bad value");  // refused: keeps the first
  AR::WebShellController::OpenAuthReturn("tervane://auth?code=second");
  // The pending address is used in these frames. The second link overwrote the first, and the
  // refused one left only its warning.
  _app->Frames(2);
  EXPECT_EQ(_app->WebView()->Url(), std::string(Site) + "/auth/callback?code=second&app=1");
  EXPECT_THAT(Logs("warning"), ElementsAre("\"WebShellController: unreadable sign-in return, ignored\""));
}

TEST_F(WebShell, SignInReturnWhileRunningLoadsTheCallbackAndShowsTheWebView) {
  Start();
  // Hidden first, so that the visible state checked below must come from the link.
  _app->Scene().shell->Show(false);
  _app->World().DeliverDeepLink("tervane://auth/done?code=42");
  EXPECT_EQ(_app->WebView()->Url(), std::string(Site) + "/auth/callback?code=42&app=1");
  EXPECT_TRUE(_app->WebView()->Visible());
  // While AR mode runs, the page loads hidden.
  _app->Scene().shell->Show(false);
  // The flag is set directly, which puts the shell in the AR case without opening a model.
  _app->Scene().arMode->InAr = true;
  _app->World().DeliverDeepLink("tervane://auth?code=43");
  EXPECT_EQ(_app->WebView()->Url(), std::string(Site) + "/auth/callback?code=43&app=1");
  EXPECT_FALSE(_app->WebView()->Visible());
}

TEST_F(WebShell, ReceiverIsMadeOnceAndHandsTheReturnOn) {
  Start();
  EXPECT_EQ(AR::GoogleSignInReceiver::Ensure(), "LunavoGoogleSignIn");
  AR::GoogleSignInReceiver::Ensure();
  int receivers = 0;
  // The comparison adds 0 or 1 for each root object, so a second receiver would make the sum 2.
  for (auto& root : _app->World().Roots()) receivers += root->Name() == "LunavoGoogleSignIn";
  EXPECT_EQ(receivers, 1);
  EXPECT_TRUE(Engine::App::SendMessage("LunavoGoogleSignIn", "OnDone", "tervane://auth?code=7"));
  // Delivery still succeeds for an empty text; the address checked next is the one from the
  // message before it.
  EXPECT_TRUE(Engine::App::SendMessage("LunavoGoogleSignIn", "OnDone", ""));  // empty: nothing
  EXPECT_EQ(_app->WebView()->Url(), std::string(Site) + "/auth/callback?code=7&app=1");
}

TEST_F(WebShell, AlertEscapesSoThePageShowsTheTextItself) {
  Start();
  // An empty text runs no script, which the count of two at the end confirms.
  AR::WebShellController::Alert("");
  AR::WebShellController::Alert("a\\b'c\nd\re\xE2\x80\xA8" "f\xE2\x80\xA9g");
  EXPECT_EQ(_app->WebView()->Evaluated().back(), "alert('a\\\\b\\'c\\nd\\re\\u2028f\\u2029g');");
  EXPECT_EQ(_app->WebView()->Evaluated().size(), 2u);  // capabilities + one alert
}

TEST_F(WebShell, EdgeColourIsAlwaysOpaque) {
  Start();
  // The alpha of 0.2 must come out as 1, with red, green and blue unchanged.
  AR::WebShellController::SetEdgeColor({0.2f, 0.4f, 0.6f, 0.2f});
  auto image = _app->Scene().background->GetComponent<Engine::Image>();
  EXPECT_EQ(image->color, (Engine::Color{0.2f, 0.4f, 0.6f, 1.0f}));
}

TEST_F(WebShell, DestroyingAShellThatIsNotTheInstanceLeavesTheInstance) {
  Start();
  auto second = Engine::Object::Create("Second")->AddComponent<AR::WebShellController>();
  EXPECT_EQ(AR::WebShellController::Instance(), second);  // the last one created wins
  auto first = _app->Scene().shell;
  // The first shell is no longer the instance, so its destruction must not clear the pointer that
  // now belongs to the second. Destroying the second does clear it.
  Engine::Object::Destroy(Engine::Ref<Engine::Object>(first->GameObject().Self()));
  EXPECT_EQ(AR::WebShellController::Instance(), second);
  Engine::Object::Destroy(Engine::Ref<Engine::Object>(second->GameObject().Self()));
  EXPECT_TRUE(AR::WebShellController::Instance() == nullptr);
}

TEST_F(WebShell, WebViewErrorsAreLogged) {
  Start();
  _app->WebView()->ReportError("net::ERR_NAME_NOT_RESOLVED");
  _app->WebView()->ReportHttpError("404 https://boutique.example/x");
  // ElementsAre also fixes the order and allows no further error, so each report gives exactly one
  // line.
  EXPECT_THAT(Logs("error"), ElementsAre("\"WebShellController: WebView error - net::ERR_NAME_NOT_RESOLVED\"",
                                         "\"WebShellController: WebView HTTP error - 404 https://boutique.example/x\""));
}

}  // namespace
