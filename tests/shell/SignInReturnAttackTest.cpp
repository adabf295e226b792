// Sign-in returns as any app or web page could send them, through the deep link and through the
// receiver: a fragment, an at sign, line breaks (raw and escaped), absolute addresses, oversize
// queries. Whatever arrives, the web view loads nothing but the site's own callback page with a
// query of plain URL characters, or nothing at all.

#include <gmock/gmock.h>

#include <cctype>
#include <optional>

#include "ShellHarness.h"
#include "platform/engine.h"
#include "shell/GoogleSignIn.h"
#include "shell/GoogleSignInReceiver.h"

using namespace ShellTests;
using namespace Tervane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const std::string Callback = std::string(Site) + "/auth/callback?";

struct Case {
  std::string url;
  bool isReturn;
  std::optional<std::string> query;  // the callback's query before "&app=1", or none
};

std::vector<Case> Cases() {
  const std::string long8192(8192, 'a');
  return {
      {"tervane://auth?code=a#b", true, "code=a"},
      {"tervane://auth?code=a#b@evil.example/\r\n", true, "code=a"},
      {"tervane://auth?code=a%23b", true, "code=a%23b"},
      {"tervane://auth#?code=a", false, std::nullopt},
      {"tervane://auth/#/?code=a", true, "code=a"},  // the first "?" starts the query
      {"tervane://auth?code=a@evil.example", true, std::nullopt},
      {"tervane://auth?code=a%40evil.example", true, "code=a%40evil.example"},
      {"tervane://auth@evil.example?code=a", false, std::nullopt},
      {"tervane://auth:443?code=a", false, std::nullopt},
      {"tervane://auth?code=a\r\nSet-Cookie: x=1", true, std::nullopt},
      {"tervane://auth?code=a\n", true, std::nullopt},
      {"tervane://auth?code=a\rb", true, std::nullopt},
      {"tervane://auth?code=a%0D%0ASet-Cookie%3A%20x%3D1", true, "code=a%0D%0ASet-Cookie%3A%20x%3D1"},
      {"tervane://auth?https://evil.example/cb", true, std::nullopt},
      {"tervane://auth?next=https%3A%2F%2Fevil.example", true, "next=https%3A%2F%2Fevil.example"},
      {"tervane://auth//evil.example/cb?code=a", true, "code=a"},
      {"https://evil.example/tervane://auth?code=a", false, std::nullopt},
      {"javascript:alert(1)//tervane://auth?code=a", false, std::nullopt},
      {"tervane://auth?code=javascript:alert(1)", true, std::nullopt},
      {"tervane://auth?code=');alert(1);('", true, std::nullopt},
      {"tervane://auth?code=\"><script>", true, std::nullopt},
      {"tervane://auth?code=%3Cscript%3E", true, "code=%3Cscript%3E"},
      {"tervane://auth?code=a&app=0", true, "code=a&app=0"},
      {"tervane://auth?code=a\xC3\xA9", true, std::nullopt},
      {std::string("tervane://auth?code=a\0b", 23), true, std::nullopt},
      {"tervane://auth?" + long8192 + "a", true, std::nullopt},
      {"tervane://auth?" + long8192 + "#" + std::string(100, 'b'), true, long8192},
  };
}

// Only what the site's callback page may receive: its address, then letters, digits and the
// query characters the sign-in rule lets through.
bool SafeLoad(const std::string& url) {
  if (!url.starts_with(Callback) || !url.ends_with("&app=1")) return false;
  for (char c : url.substr(Callback.size()))
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("._~%+=&*-").find(c) == std::string_view::npos)
      return false;
  return true;
}

class SignInAttack : public ShellHarness {
 protected:
  std::vector<std::string> Loads() const {
    std::vector<std::string> out;
    const std::string tag = "{\"load\":";
    for (auto& e : Events("webview"))
      if (e.rfind(tag, 0) == 0) out.push_back(e);
    return out;
  }
  std::string LoadOf(const std::string& query) const {
    return "{\"load\":" + Host::JsonString(Callback + query + "&app=1") + "}";
  }
};

TEST_F(SignInAttack, TheRulesTellReturnsAndTheirCallbacks) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(AR::GoogleSignIn::IsReturn(c.url), c.isReturn) << c.url;
    auto callback = AR::GoogleSignIn::CallbackUrl(c.url);
    EXPECT_EQ(callback.has_value(), c.query.has_value()) << c.url;
    if (callback && c.query) {
      EXPECT_EQ(*callback, Callback + *c.query + "&app=1") << c.url;
      EXPECT_TRUE(SafeLoad(*callback)) << *callback;
    }
  }
}

// Through the deep link a return loads its callback, a refused one logs the warning and loads
// nothing, and a link that is no return is read as an AR link, which it is not.
TEST_F(SignInAttack, DeepLinksLoadOnlyTheSitesCallback) {
  Start();
  for (const Case& c : Cases()) {
    _trace.Clear();
    _app->World().DeliverDeepLink(c.url);
    _app->AfterStep();
    auto loads = Loads();
    for (auto& load : loads) EXPECT_TRUE(SafeLoad(load.substr(9, load.size() - 11))) << load;
    if (c.query) {
      EXPECT_THAT(loads, ElementsAre(LoadOf(*c.query))) << c.url;
      EXPECT_THAT(Logs("warning"), IsEmpty()) << c.url;
    } else {
      EXPECT_THAT(loads, IsEmpty()) << c.url;
      if (c.isReturn)
        EXPECT_THAT(Logs("warning"), ElementsAre(HasSubstr("WebShellController: unreadable sign-in return, ignored")))
            << c.url;
      else
        EXPECT_THAT(_app->StateJson("s"), HasSubstr("\"error\":\"Lien invalide.\"")) << c.url;
    }
    EXPECT_THAT(Events("openUrl"), IsEmpty()) << c.url;
    EXPECT_FALSE(_app->Scene().arMode->InAr) << c.url;
  }
  // Nothing went into the page but the capabilities announcement after each callback load.
  _app->Frames(2);
  for (const std::string& script : _app->WebView()->Evaluated())
    EXPECT_THAT(script, HasSubstr("window.__lunavoNativeApp = true;"));

  _trace.Clear();
  _app->World().DeliverDeepLink("tervane://auth?code=ok");
  EXPECT_THAT(Loads(), ElementsAre(LoadOf("code=ok")));
  EXPECT_TRUE(_app->WebView()->Visible());
}

TEST_F(SignInAttack, TheReceiverTakesTheSameRule) {
  Start();
  AR::GoogleSignInReceiver::Ensure();
  for (const Case& c : Cases()) {
    _trace.Clear();
    EXPECT_TRUE(Engine::App::SendMessage("LunavoGoogleSignIn", "OnDone", c.url)) << c.url;
    if (c.query) {
      EXPECT_THAT(Loads(), ElementsAre(LoadOf(*c.query))) << c.url;
    } else {
      EXPECT_THAT(Loads(), IsEmpty()) << c.url;
      EXPECT_THAT(Logs("warning"), ElementsAre(HasSubstr("WebShellController: unreadable sign-in return, ignored")))
          << c.url;
    }
  }
  _trace.Clear();
  Engine::App::SendMessage("LunavoGoogleSignIn", "OnDone", "tervane://auth?code=ok");
  EXPECT_THAT(Loads(), ElementsAre(LoadOf("code=ok")));
}

}  // namespace
