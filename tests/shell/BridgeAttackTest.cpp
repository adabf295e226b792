// Page messages as an attacker would send them: from other origins and frames, after the page has
// navigated away, huge, deeply nested, with broken UTF-8 and with repeated keys. None may crash,
// none may save, share or open anything the rules do not allow, and the next good message of the
// same run still works.

#include <gmock/gmock.h>

#include "ShellHarness.h"
#include "platform/ui.h"
#include "tests/TestText.h"

using namespace ShellTests;
using namespace Tervane;
using Route = Tervane::Host::LoopbackServer::Route;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const std::string Capabilities =
    "window.__lunavoNativeApp = true; window.__lunavoNativeCaps = { save: true, share: true, shareImage: true, "
    "housePieces: true, googleSignIn: true, platform: 'android' }; "
    "window.dispatchEvent(new Event('lunavoNativeAppReady'));";
const std::string GoodShare = R"({"action":"share","url":"https://boutique.example/ok"})";
const std::string File = "https://boutique.example/f.pdf";

using TestSupport::Base64;

// What a message may make happen; everything else must stay untouched.
enum class Effect { None, Share, Download, Photo, Browser };

struct Case {
  std::string what;
  std::string message;
  std::string warning;  // a substring of the one warning, or none
  Effect effect = Effect::None;
};

class BridgeAttack : public ShellHarness {
 protected:
  // Posts each case from the page's own top frame, then the good share: the case did exactly its
  // effect, logged at most its one warning, and the bridge still works afterwards.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      _trace.Clear();
      Post(c.message);
      auto warnings = Logs("warning");
      if (c.warning.empty()) {
        EXPECT_THAT(warnings, IsEmpty()) << c.what;
      } else {
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_THAT(warnings[0], HasSubstr(c.warning)) << c.what;
      }
      EXPECT_EQ(Events("share").size(), c.effect == Effect::Share || c.effect == Effect::Photo ? 1u : 0u) << c.what;
      EXPECT_EQ(Events("download").size(), c.effect == Effect::Download ? 1u : 0u) << c.what;
      EXPECT_EQ(Events("gallery").size(), c.effect == Effect::Photo ? 1u : 0u) << c.what;
      EXPECT_EQ(Events("openUrl").size(), c.effect == Effect::Browser ? 1u : 0u) << c.what;
      EXPECT_THAT(Events("toast"), IsEmpty()) << c.what;
      EXPECT_EQ(_app->Android().LiveHandles(), 0u) << c.what;

      _trace.Clear();
      Post(GoodShare);
      EXPECT_THAT(Events("share"), ElementsAre(HasSubstr("https://boutique.example/ok"))) << "after " << c.what;
    }
  }
};

TEST_F(BridgeAttack, SendersOtherThanThePagesTopFrameAreRefused) {
  Start();
  struct Sender {
    std::string what;
    std::string origin;
    bool top;
  } senders[] = {
      {"a sandboxed frame or data: document", "null", true},
      {"a document without a host (about:blank)", "", true},
      {"a look-alike host", "https://boutique.example.evil.example", true},
      {"an origin with a path", "https://boutique.example/", true},
      {"the default port spelled out", "https://boutique.example:443", true},
      {"another site's frame", "https://evil.example", false},
  };
  const std::string save = R"({"action":"save","url":")" + File + R"("})";
  for (const Sender& s : senders) {
    _trace.Clear();
    Post(save, s.origin, s.top);
    Post(GoodShare, s.origin, s.top);
    EXPECT_THAT(Events("download"), IsEmpty()) << s.what;
    EXPECT_THAT(Events("share"), IsEmpty()) << s.what;
    EXPECT_THAT(Logs("warning"), ElementsAre(HasSubstr("message from another origin"),
                                             HasSubstr("message from another origin")))
        << s.what;
  }
  _trace.Clear();
  Post(GoodShare);
  EXPECT_EQ(Events("share").size(), 1u);
}

// A message belongs to the document that posted it: once the view shows another site, that site
// cannot use the bridge, while a message our own page posted on its way out still counts. The
// capabilities script is the same fixed text after every load, whatever the address.
TEST_F(BridgeAttack, APageThatNavigatedAwayAndTheCapabilitiesScript) {
  Start();
  const std::string hostile = "https://evil.example/p?x='\"</script><script>alert(1)</script>";
  for (const std::string& away : {hostile, std::string("about:blank"), std::string("data:text/html,<b>hi</b>")}) {
    _app->WebView()->Navigate(away);
    _app->Frames(1);
    _trace.Clear();
    Post(GoodShare);  // from the document now shown
    EXPECT_THAT(Events("share"), IsEmpty()) << away;
    EXPECT_THAT(Logs("warning"), ElementsAre(HasSubstr("message from another origin"))) << away;
    Post(GoodShare, Site);  // posted by our page before it left
    EXPECT_EQ(Events("share").size(), 1u) << away;
  }
  for (const std::string& script : _app->WebView()->Evaluated()) EXPECT_EQ(script, Capabilities);
  EXPECT_EQ(_app->WebView()->Evaluated().size(), 4u);  // the site, then each of the three loads

  _app->WebView()->Navigate(std::string(Site) + "/retour");
  _app->Frames(1);
  _trace.Clear();
  Post(GoodShare);
  EXPECT_EQ(Events("share").size(), 1u);
}

TEST_F(BridgeAttack, HugeAndDeeplyNestedMessages) {
  Start({Route::Body(File, "%PDF")});
  constexpr std::size_t MiB20 = 20u << 20;
  const std::string nest(10000, '['), unnest(10000, ']');
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(10000, '}');
  const std::string jpeg = Base64(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(70000, 'j'));  // over 64 KiB
  const std::string unreadable = "NativeBridge: unreadable message (";
  Check({
      {"20 MiB share, the bulk in an unknown key",
       R"({"action":"share","url":"https://boutique.example/p","pad":")" + std::string(MiB20, 'x') + "\"}", "",
       Effect::Share},
      {"20 MiB of base64 image, over the limit", R"({"action":"shareImage","data":")" + std::string(MiB20, 'A') + "\"}",
       "", Effect::None},
      {"20 MiB of open brackets", std::string(MiB20, '['), unreadable},
      {"20 MiB string never closed", R"({"action":"share","url":"https://boutique.example/p","title":")" +
                                         std::string(MiB20, 'x'),
       unreadable},
      {"10,000 nested arrays", nest + unnest, unreadable},
      {"a good save carrying 10,000 nested arrays",
       R"({"action":"save","url":")" + File + R"(","x":)" + nest + unnest + "}", unreadable},
      {"10,000 nested objects", objects, unreadable},
      {"a large image message carrying 10,000 nested arrays",
       R"({"action":"shareImage","data":")" + jpeg + R"(","x":)" + nest + unnest + "}", unreadable},
  });
}

TEST_F(BridgeAttack, InvalidUtf8AndBadEscapesMakeTheWholeMessageUnreadableButHalfAPairDoesNot) {
  Start();
  const std::string share = R"({"action":"share","url":"https://boutique.example/p","title":")";
  auto titled = [&](const std::string& title) { return share + title + "\"}"; };
  const std::string utf8 = "NativeBridge: unreadable message (byte offset";
  const std::string escape = "NativeBridge: unreadable message (line 1";
  Check({
      {"a bad byte in a key", "{\"act\xFFion\":\"share\",\"url\":\"https://boutique.example/p\"}", utf8},
      {"a bad byte in the action", "{\"action\":\"sh\xFE" "are\",\"url\":\"https://boutique.example/p\"}", utf8},
      {"two-byte sequence cut short", titled("\xC3"), utf8},
      {"three-byte sequence cut short", titled("\xE2\x82"), utf8},
      {"four-byte sequence cut short", titled("\xF0\x9F\x98"), utf8},
      {"sequence cut short at the very end", share + "\xE2\x82", utf8},
      {"overlong slash in two bytes", titled("\xC0\xAF"), utf8},
      {"overlong slash in three bytes", titled("\xE0\x80\xAF"), utf8},
      {"overlong slash in four bytes", titled("\xF0\x80\x80\xAF"), utf8},
      {"overlong quote that would close the string", titled("\xC0\xA2,\"action\":\"save"), utf8},
      {"encoded high surrogate", titled("\xED\xA0\x80"), utf8},
      {"encoded low surrogate", titled("\xED\xBF\xBF"), utf8},
      {"beyond U+10FFFF", titled("\xF4\x90\x80\x80"), utf8},
      {"lone continuation byte", titled("\x80"), utf8},
      // Half of an emoji alone, as JSON.stringify writes it, is U+FFFD: the message still reads.
      {"escaped lone high surrogate", titled("\\ud800"), "", Effect::Share},
      {"escaped lone low surrogate", titled("\\udc00x"), "", Effect::Share},
      {"escaped surrogates in the wrong order", titled("\\udc00\\ud800"), "", Effect::Share},
      {"escaped high surrogate before a letter", titled("\\ud800\\u0041"), "", Effect::Share},
      {"a bad escape after a high surrogate", titled("\\ud800\\uZZZZ"), escape},
      {"an escaped pair is one character", titled("\\ud83d\\ude00"), "", Effect::Share},
      {"an action with an escaped NUL is another action",
       R"({"action":"share\u0000","url":"https://boutique.example/p"})", "", Effect::None},
  });
  _trace.Clear();
  Post(titled("\\ud83d\\ude00 \xF0\x9F\x98\x80"));
  EXPECT_THAT(Events("share"), ElementsAre(HasSubstr("\"subject\":\"\xF0\x9F\x98\x80 \xF0\x9F\x98\x80\"")));
  _trace.Clear();
  Post(titled("\\ud83d\\ude00\\ud83d"));
  EXPECT_THAT(Events("share"), ElementsAre(HasSubstr("\"subject\":\"\xF0\x9F\x98\x80\xEF\xBF\xBD\"")));
}

// A repeated key: the last one wins, in the small and the large (in place) reader alike, and the
// checks judge the request that is acted on, so a later key cannot carry an action past them.
TEST_F(BridgeAttack, RepeatedKeysTheLastWinsAndIsChecked) {
  Start({Route::Body(File, "%PDF")});
  const std::string jpeg = Base64(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(70000, 'j'));  // over 64 KiB
  const std::string siteSignIn = "https://boutique.example/auth/google-app?next=%2F";
  auto colour = [&] { return _app->Scene().background->GetComponent<Engine::Image>()->color; };
  const Engine::Color before = colour();
  Check({
      {"share, then save", R"({"action":"share","url":")" + File + R"(","action":"save"})", "", Effect::Download},
      {"a good address, then plain http", R"({"action":"save","url":")" + File + R"(","url":"http://boutique.example/f.pdf"})",
       "", Effect::None},
      {"plain http, then a good address", R"({"action":"save","url":"http://evil.example/f","url":")" + File + "\"}", "",
       Effect::Download},
      {"the site's sign-in page, then another site's",
       R"({"action":"googleSignIn","url":")" + siteSignIn + R"(","url":"https://evil.example/auth/google-app?x"})",
       "GoogleSignIn: not the site's Google page, ignored"},
      {"another site's sign-in page, then the site's",
       R"({"action":"googleSignIn","url":"https://evil.example/auth/google-app?x","url":")" + siteSignIn + "\"}", "",
       Effect::Browser},
      {"theme, then share without an address", R"({"action":"theme","color":"#FF0000","action":"share"})", ""},
      {"shareImage, then share without an address", R"({"action":"shareImage","data":")" + jpeg + R"(","action":"share"})",
       ""},
      {"the same key written with an escape", R"({"action":"save","url":")" + File + R"(","\u0061ction":"share"})", "",
       Effect::Share},
      {"an image, then bad data", R"({"action":"shareImage","data":")" + jpeg + R"(","data":"@@@@"})",
       "NativeBridge: shareImage, unreadable data"},
      {"large: save, then shareImage", R"({"action":"save","url":")" + File + R"(","data":")" + jpeg +
                                           R"(","action":"shareImage"})",
       "", Effect::Photo},
      {"large: shareImage, then save over plain http",
       R"({"action":"shareImage","data":")" + jpeg + R"(","action":"save","url":"http://evil.example/f"})", ""},
      {"large: shareImage, then an escaped action key",
       R"({"action":"shareImage","data":")" + jpeg + R"(","\u0061ction":"share","url":"https://boutique.example/p"})",
       "", Effect::Share},
  });
  EXPECT_EQ(colour(), before);
}

}  // namespace
