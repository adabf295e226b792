// The demo shop's pages in headless Chromium (driven by puppeteer-core from npm): every call of
// the page kit posts a message the app reads and acts on, the app's announcement shows, and the
// moved pieces it sends back are listed. The script is web/kit/test/browser.mjs; this test serves
// the shop and reads what the script saw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arlink/ArLinkPlaces.h"
#include "arlink/ArPieceList.h"
#include "host/desktop/ConnectProxy.h"
#include "host/desktop/DemoShop.h"
#include "host/headless/LoopbackServer.h"
#include "platform/engine.h"
#include "platform/json.h"
#include "platform/text.h"
#include "shell/NativeBridge.h"
#include "shell/NativeRequest.h"
#include "shell/WebShellController.h"

namespace {

namespace fs = std::filesystem;
using namespace Tervane;
using ::testing::HasSubstr;

// One line of the script's output, a JSON object. An empty field means that line had nothing to
// say about it, so the test checks each for emptiness before using it; `posted` holds a whole
// message as JSON text, which is parsed a second time as a NativeRequest.
struct Seen {
  std::string page, posted, caps, moved, kit, link, error;
};

}  // namespace

// A specialization can't be declared inside the unnamed namespace, so that namespace closes before
// it and opens again after; it has to come before ReadRecord<Seen> is first used.
template <>
struct Tervane::Engine::Json::Fields<Seen> {
  static constexpr auto List = std::tuple{Field{"page", &Seen::page}, Field{"posted", &Seen::posted},
                                          Field{"caps", &Seen::caps}, Field{"moved", &Seen::moved},
                                          Field{"kit", &Seen::kit}, Field{"link", &Seen::link},
                                          Field{"error", &Seen::error}};
};

namespace {

// The name goes into the shell command unquoted, so pass a plain word such as npm.
bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// puppeteer-core in the npm folder scripts/test installs into (installed here when missing).
std::string PuppeteerModules(std::string& why) {
  // A variable that is set but empty counts as unset. A folder given this way is returned as it
  // stands, without looking for puppeteer-core in it.
  if (const char* dir = std::getenv("TERVANE_PUPPETEER_MODULES"); dir && *dir) return dir;
  const fs::path modules = fs::path(TERVANE_SOURCE_DIR) / "build/npm/node_modules";
  if (!fs::is_directory(modules / "puppeteer-core")) {
    // npm creates node_modules under its prefix, so the prefix is the parent: build/npm for
    // build/npm/node_modules. After 300 seconds timeout ends the install with a non-zero status,
    // which is reported through `why` and an empty result.
    const std::string install = "timeout 300 npm install --silent --no-audit --no-fund --prefix '" +
                                (modules.parent_path()).string() + "' puppeteer-core@24.43.1 >/dev/null 2>&1";
    if (std::system(install.c_str()) != 0 || !fs::is_directory(modules / "puppeteer-core")) {
      why = "npm could not install puppeteer-core into " + modules.string();
      return "";
    }
  }
  return modules.string();
}

// Returns what the command wrote to standard output; standard error is included only if the
// command redirects it. When the pipe can't be opened `code` is left untouched, so the caller
// starts it at -1. Reading to the end before pclose keeps the child from blocking on a full pipe.
std::string RunShell(const std::string& command, int& code) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = ::pclose(pipe);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Makes one shell word of any text: a single quote closes the quoting, adds an escaped quote and
// opens it again, so l'eau becomes 'l'\''eau'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(PageKitInChromium, EveryKitCallPostsAMessageTheAppReads) {
  // Missing npm or node skips the test, while a missing Chromium fails it.
  if (!OnPath("npm") || !OnPath("node")) GTEST_SKIP() << "npm is not installed: the page kit's browser test needs puppeteer-core from npm";
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "Chromium is missing: scripts/install-deps installs it";
  std::string why;
  const std::string modules = PuppeteerModules(why);
  ASSERT_FALSE(modules.empty()) << why;

  auto shop = Host::DemoShop::Create();
  ASSERT_TRUE(shop) << shop.Error().Text();
  Host::LoopbackServer server(shop.Value().Routes());
  ASSERT_TRUE(server.Start());
  Host::ConnectProxy proxy(server.ConnectTargets());
  auto proxyPort = proxy.Start();
  ASSERT_TRUE(proxyPort) << proxyPort.Error().Text();

  std::string pages;
  for (const std::string& p : shop.Value().Pages()) pages += (pages.empty() ? "" : ",") + p;
  const std::string moved = R"({"items":[{"id":"canape-salon","x":-2.5,"z":1.25,"rotation":90}]})";
  // The assignments before node set its environment for this one command. Standard error is merged
  // in so that a failure shows it, but with exit code 0 a stray warning line would then fail the
  // JSON read below.
  const std::string command =
      "TERVANE_SHOP_URL=" + Quoted(shop.Value().Url()) + " TERVANE_SHOP_PROXY=" +
      Quoted("http://127.0.0.1:" + std::to_string(proxyPort.Value())) + " TERVANE_SHOP_PAGES=" + Quoted(pages) +
      " TERVANE_CAPS_SCRIPT=" + Quoted(AR::WebShellController::CapabilitiesScript()) +
      " TERVANE_MOVED_SCRIPT=" + Quoted(AR::WebShellController::ArMovedScript(moved)) +
      " TERVANE_PUPPETEER=" + Quoted(modules) + " TERVANE_CHROMIUM=/usr/bin/chromium node " +
      Quoted((fs::path(TERVANE_SOURCE_DIR) / "web/kit/test/browser.mjs").string()) + " 2>&1";
  int code = -1;
  // This blocks until node exits, while `server` and `proxy`, still in scope, answer the browser.
  const std::string out = RunShell(command, code);
  ASSERT_EQ(code, 0) << out;

  std::map<std::string, std::map<std::string, int>> actions;  // page -> action -> count
  std::map<std::string, std::string> caps, movedLists;
  std::string kit, link;
  std::size_t lines = 0;
  // Takes the output line by line, with or without a final newline: for "a\nb", the first pass
  // reads "a" and moves to 2, the second finds no newline, reads "b" and moves to 3, the end.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    auto read = Engine::Json::ReadRecord<Seen>(line);
    ASSERT_TRUE(read && read.Value()) << line;
    const Seen& seen = *read.Value();
    ++lines;
    SCOPED_TRACE(seen.page + ": " + line.substr(0, 300));
    EXPECT_EQ(seen.error, "");
    // A later value replaces an earlier one: per page for `caps` and `moved`, over the whole run
    // for `kit` and `link`.
    if (!seen.caps.empty()) caps[seen.page] = seen.caps;
    if (!seen.moved.empty()) movedLists[seen.page] = seen.moved;
    if (!seen.kit.empty()) kit = seen.kit;
    if (!seen.link.empty()) link = seen.link;
    if (seen.posted.empty()) continue;

    // As the app's bridge reads a message, and what each action then needs to act.
    auto message = Engine::Json::ReadRecord<AR::NativeRequest>(seen.posted);
    ASSERT_TRUE(message && message.Value()) << seen.posted;
    const AR::NativeRequest& r = *message.Value();
    ++actions[seen.page][r.action];
    if (r.action == "theme") {
      EXPECT_TRUE(Engine::Html::ReadColor(r.color)) << r.color;
    } else if (r.action == "shareImage") {
      ASSERT_FALSE(r.data.empty());
      // The limit applies to the base64 text, not to the decoded bytes.
      EXPECT_LE(r.data.size(), AR::NativeBridge::MaxImageBase64);
      auto jpeg = Engine::Text::DecodeBase64(r.data);
      ASSERT_TRUE(jpeg);
      // Must stop the test here, as the bytes indexed next are the JPEG start marker FF D8 and the
      // FF of the marker after it.
      ASSERT_GE(jpeg.Value().size(), 4u);
      EXPECT_EQ(jpeg.Value()[0], 0xFF);
      EXPECT_EQ(jpeg.Value()[1], 0xD8);
      EXPECT_EQ(jpeg.Value()[2], 0xFF);
    } else {
      // The slash matters: without it a longer host name that merely begins with the shop's would
      // match too.
      EXPECT_TRUE(r.url.starts_with(shop.Value().Url() + "/")) << r.url;
      if (r.action == "googleSignIn")
        EXPECT_EQ(r.url, shop.Value().SignInUrl(seen.page));
      else
        EXPECT_TRUE(r.action == "save" || r.action == "share") << r.action;
    }
  }
  ASSERT_GT(lines, 0u) << out;
  for (const std::string& page : shop.Value().Pages()) {
    SCOPED_TRACE(page);
    // Exactly one per page; a page that posted nothing gets a zero entry here and fails.
    EXPECT_EQ(actions[page]["theme"], 1);
  }
  // A product page asks for everything the kit posts.
  const auto& product = actions["/produits/canape-oslo"];
  for (const char* action : {"save", "share", "shareImage", "googleSignIn"}) EXPECT_GE(product.at(action), 1) << action;
  EXPECT_THAT(caps["/"], HasSubstr("Partager une image (shareImage) : oui"));
  EXPECT_THAT(movedLists["/"], HasSubstr("Canapé (canape-salon) : x "));

  // A Blob and a data: URL posted (checked above as JPEG), an image over the limit refused, and
  // the link the kit built in the page read by the app's link reader.
  EXPECT_EQ(kit, "true,true,too-large");
  // Exactly two, so the refused image must not have been posted.
  EXPECT_EQ(actions["/"]["shareImage"], 2);
  auto query = AR::ArPieceList::ParseQuery(link);
  AR::ArPieceList models = AR::ArPieceList::FromQuery(query);
  AR::ArLinkPlaces places = AR::ArLinkPlaces::FromQuery(query);
  ASSERT_EQ(models.items.size(), 2u) << link;
  // The space here and the & in the name below show that the link's escaping survives the round
  // trip; a bare & would have split the query.
  EXPECT_EQ(models.items[0].url, "https://cdn.example/a b.glb");
  EXPECT_EQ(models.items[0].name, "Canapé & co");
  EXPECT_EQ(models.index, 1);
  EXPECT_EQ(places.mode, AR::ArMode::HouseMini);
  ASSERT_EQ(places.housePieces.size(), 1u);
  EXPECT_EQ(places.housePieces[0].id, "lit");
  EXPECT_EQ(places.housePieces[0].room.size(), 4u);
  EXPECT_FLOAT_EQ(places.housePieces[0].d, 2.0f);
}

}  // namespace
