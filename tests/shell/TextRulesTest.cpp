// The shell's pure rules: file-name cleaning, sign-in links and the web URL setting.

#include <gtest/gtest.h>

#include <string>

#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/NativeBridge.h"

using namespace Tervane::AR;

namespace {

// Each character that is not a letter, a digit, a dot, a dash or an underscore becomes one dash,
// and runs are not merged: " (" gives two dashes in the first row. Dots and dashes are then cut
// from both ends, so "../../plan.pdf" passes through "..-..-plan.pdf" and ends as "plan.pdf". The
// fallback is returned when nothing is left.
TEST(SafeName, CleansEveryUnitAndTrimsDotsAndDashes) {
  struct Case {
    const char* in;
    const char* fallback;
    const char* out;
  } cases[] = {
      {"Mon salon (2).pdf", "f", "Mon-salon--2-.pdf"},
      {"../../plan.pdf", "f", "plan.pdf"},
      {"...", "lunavo.jpg", "lunavo.jpg"},
      {"", "lunavo.mp4", "lunavo.mp4"},
      {"_a_", "f", "_a_"},
      {"Chambre d'été", "f", "Chambre-d-été"},
      {"a/b\\c:d\"e", "f", "a-b-c-d-e"},
      {"photo\xF0\x9F\x98\x80.jpg", "f", "photo--.jpg"},  // an emoji is two UTF-16 units
      {"\xD0\x9A\xD0\xBE\xD1\x82 \xE5\xAE\xB6 \xD9\xA3", "f", "Кот-家-٣"},   // letters and digits of any script
      {"-.-_x_.-", "f", "_x_"},
      {"e\xCC\x81t\xC3\xA9", "f", "e-t\xC3\xA9"},  // a combining accent is not a letter
      {"bad\xFFname", "f", "bad-name"},            // a byte that is not UTF-8 is one unit
  };
  // Printing the input names the failing row, and EXPECT lets the later rows run.
  for (auto& c : cases) EXPECT_EQ(NativeBridge::SafeName(c.in, c.fallback), c.out) << c.in;
}

TEST(GoogleSignIn, ReturnLinksAndTheirCallbackUrls) {
  // CallbackUrl builds on the web URL held by AppConfig, so the rows below mean nothing unless
  // this value was accepted.
  ASSERT_FALSE(AppConfig::SetWebUrl("https://boutique.example").has_value());
  const std::string cb = "https://boutique.example/auth/callback?";
  struct Case {
    std::string url;
    // True with an empty callback is a valid pair: the link is addressed to sign-in, but its query
    // is absent, empty, too long or holds a character that is refused.
    bool isReturn;
    std::optional<std::string> callback;
  } cases[] = {
      {"tervane://auth?code=abc&state=xyz#frag", true, cb + "code=abc&state=xyz&app=1"},
      {"TERVANE://AUTH?code=abc", true, cb + "code=abc&app=1"},
      {"tervane://auth/done?code=1?x", true, std::nullopt},  // the second "?" is not allowed
      {"tervane://auth/done?code=1", true, cb + "code=1&app=1"},
      {"tervane://auth", true, std::nullopt},
      {"tervane://auth?", true, std::nullopt},
      {"tervane://authorize?code=1", false, std::nullopt},
      {"tervane://ar?code=1", false, std::nullopt},
      {"", false, std::nullopt},
      {"tervane://auth?a=b c", true, std::nullopt},
      {"tervane://auth?a=b%20c", true, cb + "a=b%20c&app=1"},
      {"tervane://auth?a=\xC3\xA9", true, std::nullopt},
      {"tervane://auth?a=<script>", true, std::nullopt},
      {"tervane://auth?" + std::string(8192, 'a'), true, cb + std::string(8192, 'a') + "&app=1"},
      {"tervane://auth?" + std::string(8193, 'a'), true, std::nullopt},
  };
  // The two calls are checked apart because the first looks at the scheme and host alone, in
  // either letter case, while the second also reads the query and drops the fragment.
  for (auto& c : cases) {
    EXPECT_EQ(GoogleSignIn::IsReturn(c.url), c.isReturn) << c.url;
    EXPECT_EQ(GoogleSignIn::CallbackUrl(c.url), c.callback) << c.url;
  }
}

TEST(AppConfig, WebUrlMustBeHttpsAndAHostOnly) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://shop.example", true},        {"https://shop.example:8443", true},
      {"https://127.0.0.1:4443", true},      {"http://shop.example", false},
      {"https://shop.example/", false},      {"https://shop.example/fr", false},
      {"https://", false},                   {"https://user@shop.example", false},
      {"https://shop.example:0", false},     {"https://shop.example:99999", false},
      {"https://shop.example?x=1", false},   {"HTTPS://shop.example", false},
      {"https://shop example", false},
  };
  // Check returns an error or nothing, hence the negation: no value means the address is accepted.
  for (auto& c : cases) EXPECT_EQ(!AppConfig::Check(c.url).has_value(), c.ok) << c.url;
  // The port makes this value differ from the one the sign-in test sets, so the last two checks
  // can't pass on that leftover.
  ASSERT_FALSE(AppConfig::SetWebUrl("https://shop.example:8443").has_value());
  auto bad = AppConfig::SetWebUrl("http://evil.example");
  ASSERT_TRUE(bad.has_value());
  // The error text quotes the refused address.
  EXPECT_NE(bad->Text().find("http://evil.example"), std::string::npos);
  EXPECT_EQ(AppConfig::WebUrl(), "https://shop.example:8443");  // a refused value changes nothing
  EXPECT_EQ(AppConfig::Origin(), "https://shop.example:8443");
}

}  // namespace
