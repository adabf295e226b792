// `tervane run` from the outside: scenarios in, trace lines and device storage out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunHarness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using AppTests::Read;
using AppTests::Run;
using AppTests::RunScenario;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {




const char* Capabilities = "window.__lunavoNativeApp = true;";

TEST(RunCommand, PageMessagesBecomeDownloadsSharesPhotosAndSignIn) {
  // A tiny JPEG start: the bridge checks the first bytes only.
  auto run = RunScenario("bridge", R"({
    "webUrl": "https://boutique.example",
    "routes": { "https://boutique.example/plan.pdf": { "body": "%PDF-1.4", "frames": 2 } },
    "steps": [
      {"frames": 1},
      {"page": {"message": "{\"action\":\"save\",\"url\":\"https://boutique.example/plan.pdf\",\"filename\":\"Plan (1).pdf\",\"mime\":\"application/pdf\"}"}},
      {"frames": 3},
      {"page": {"message": "{\"action\":\"share\",\"url\":\"https://boutique.example/p/1\",\"title\":\"Lit\"}"}},
      {"page": {"message": "{\"action\":\"shareImage\",\"data\":\"/9j/4AAQSkZJRg==\",\"filename\":\"salon\"}"}},
      {"page": {"message": "{\"action\":\"googleSignIn\",\"url\":\"https://boutique.example/auth/google-app?a=1\"}"}},
      {"page": {"message": "{\"action\":\"googleSignIn\",\"url\":\"https://boutique.example/ailleurs?a=1\"}"}},
      {"page": {"message": "{\"action\":\"share\",\"url\":\"https://boutique.example/p/2\"}", "origin": "https://evil.example"}},
      {"frames": 1}
    ]})");
  ASSERT_EQ(run.code, 0) << run.err;
  // Every page load is followed by the capabilities script.
  EXPECT_LT(run.IndexOf("\"load\":\"https://boutique.example\""), run.IndexOf(Capabilities));
  EXPECT_THAT(run.Lines("download"), Contains(HasSubstr("\"subpath\":\"Lunavo/Plan--1-.pdf\"")));
  EXPECT_THAT(run.Lines("http"), Contains(HasSubstr("\"url\":\"https://boutique.example/plan.pdf\",\"status\":200")));
  EXPECT_EQ(Read(run.out / "storage/Pictures/Lunavo/Plan--1-.pdf"), "%PDF-1.4");
  EXPECT_THAT(run.Lines("share"), Contains(HasSubstr("\"text\":\"Lit\\nhttps://boutique.example/p/1\"")));
  EXPECT_THAT(run.Lines("gallery"), Contains(HasSubstr("\"displayName\":\"salon.jpg\",\"relativePath\":\"Pictures/Lunavo\"")));
  EXPECT_TRUE(fs::exists(run.out / "storage/Pictures/Lunavo/salon.jpg"));
  EXPECT_THAT(run.Lines("share"), Contains(HasSubstr("\"type\":\"image/jpeg\"")));
  EXPECT_THAT(run.Lines("openUrl"), ::testing::ElementsAre(HasSubstr("\"openUrl\":\"https://boutique.example/auth/google-app?a=1\"")));
  EXPECT_GE(run.IndexOf("GoogleSignIn: not the site's Google page, ignored"), 0);
  EXPECT_GE(run.IndexOf("NativeBridge: message from another origin, ignored"), 0);
  EXPECT_THAT(run.Lines("share"), Not(Contains(HasSubstr("/p/2"))));
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

TEST(RunCommand, SignInReturnAtLaunchLoadsTheCallbackFirst) {
  auto run = RunScenario("launch", R"({
    "webUrl": "https://boutique.example",
    "launchUrl": "tervane://auth?code=abc&state=xyz#fragment",
    "steps": [ {"frames": 2}, {"snapshot": "loaded"} ]})");
  ASSERT_EQ(run.code, 0) << run.err;
  auto loads = std::vector<std::string>();
  for (auto& l : run.Lines("webview"))
    if (l.find("\"load\"") != std::string::npos) loads.push_back(l);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_THAT(loads[0], HasSubstr("\"load\":\"https://boutique.example/auth/callback?code=abc&state=xyz&app=1\""));
  EXPECT_THAT(run.Lines("state"), Contains(HasSubstr("\"webview\":{\"visible\":true,\"url\":\"https://boutique.example/auth/callback")));
}

TEST(RunCommand, BackKeyAndHookedArLinks) {
  auto run = RunScenario("back", R"({
    "webUrl": "https://boutique.example",
    "steps": [
      {"frames": 1},
      {"page": {"navigate": "https://boutique.example/p/1"}},
      {"frames": 1},
      {"key": "back"},
      {"frames": 1},
      {"snapshot": "back in history"},
      {"key": "back"},
      {"snapshot": "task moved to the back"},
      {"page": {"navigate": "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fa.glb"}},
      {"snapshot": "hooked"},
      {"key": "back"},
      {"frames": 1}
    ]})");
  ASSERT_EQ(run.code, 0) << run.err;
  auto states = run.Lines("state");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_THAT(states[0], HasSubstr("\"url\":\"https://boutique.example\""));
  EXPECT_THAT(run.Lines("webview"), Contains(HasSubstr("{\"back\":true}")));
  EXPECT_EQ(run.Lines("moveTaskToBack").size(), 1u);  // only while the web view is shown
  EXPECT_THAT(states[2], HasSubstr("\"webview\":{\"visible\":false"));
  EXPECT_GE(run.IndexOf("tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fa.glb\"}}"), 0);  // logged unchanged
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

TEST(RunCommand, ScenariosThatCannotRunExitWithTwoAndOneLine) {
  struct Case {
    const char* name;
    std::string json;
    const char* says;
  } cases[] = {
      {"notjson", "{ not json", "unreadable scenario"},
      {"unknownstep", R"({"steps":[{"jump": 3}]})", "unknown step \"jump\""},
      {"twokeys", R"({"steps":[{"frames": 1, "seconds": 1}]})", "exactly one key"},
      {"badurl", R"({"webUrl":"http://boutique.example"})", "must begin with https://"},
      {"missingfile", R"({"routes":{"https://cdn.example/a.glb":{"file":"nowhere.glb"}}})", "nowhere.glb"},
      {"badclock", R"({"clock":"demain"})", "clock"},
  };
  for (auto& c : cases) {
    auto run = RunScenario(c.name, c.json);
    EXPECT_EQ(run.code, 2) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
  }
}

TEST(RunCommand, WebUrlComesFromTheFlagThenTheScenarioThenTheEnvironment) {
  const std::string snapshot = R"({"steps":[{"snapshot":"s"}]})";
  const std::string withUrl = R"({"webUrl":"https://scenario.example","steps":[{"snapshot":"s"}]})";
  struct Case {
    const char* name;
    std::string json, env, flags;
    int code;
    const char* url;
  } cases[] = {
      {"env", snapshot, "TERVANE_WEB_URL=https://env.example", "", 0, "https://env.example"},
      {"scenario", withUrl, "TERVANE_WEB_URL=https://env.example", "", 0, "https://scenario.example"},
      {"flag", withUrl, "", "--url https://flag.example:8443", 0, "https://flag.example:8443"},
      {"default", snapshot, "TERVANE_WEB_URL=", "", 0, "https://lunavo.fr"},
      {"badenv", snapshot, "TERVANE_WEB_URL=https://env.example/", "", 2, nullptr},
      {"badflag", snapshot, "", "--url ftp://flag.example", 2, nullptr},
  };
  for (auto& c : cases) {
    auto run = RunScenario(std::string("url-") + c.name, c.json, c.env, c.flags);
    ASSERT_EQ(run.code, c.code) << c.name << ": " << run.err;
    if (c.url) {
      EXPECT_THAT(run.Lines("webview"), Contains(HasSubstr(std::string("{\"load\":\"") + c.url + "\"}"))) << c.name;
    }
  }
}

// A name the storage cannot take: the download manager fails the download before it fetches a
// byte, visibly (the trace's downloadFailed, as a phone's notification), and writes nothing.
TEST(RunCommand, ASaveWhoseNameIsTooLongForTheStorageFailsVisiblyAndWritesNothing) {
  const std::string name(300, 'n');
  auto run = RunScenario("longname", R"({
    "webUrl": "https://boutique.example",
    "routes": { "https://boutique.example/plan.pdf": { "body": "%PDF-1.4" } },
    "steps": [
      {"frames": 1},
      {"page": {"message": "{\"action\":\"save\",\"url\":\"https://boutique.example/plan.pdf\",\"filename\":\")" +
                                                     name + R"(.pdf\",\"mime\":\"application/pdf\"}"}},
      {"frames": 3}
    ]})");
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(run.Lines("downloadFailed").size(), 1u);
  EXPECT_THAT(run.Lines("downloadFailed")[0],
              AllOf(HasSubstr("\"url\":\"https://boutique.example/plan.pdf\""), HasSubstr("file name too long")));
  EXPECT_THAT(run.Lines("http"), IsEmpty()) << "fetched for nothing";
  EXPECT_THAT(run.Lines("file"), IsEmpty());
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(run.out / "storage"))
    if (e.is_regular_file()) left.push_back(e.path().string());
  EXPECT_THAT(left, IsEmpty());
  EXPECT_THAT(run.Lines("toast"), IsEmpty()) << "the app saw no failure: the download manager's is the phone's";
}

TEST(RunCommand, TheBundledDemoRunsCleanly) {
  // The demo names its models relative to its own folder.
  std::string demo = Read(fs::path(TERVANE_SOURCE_DIR) / "examples/demo/demo.json");
  for (std::size_t at; (at = demo.find("\"../models/")) != std::string::npos;)
    demo.replace(at, 11, "\"" + (fs::path(TERVANE_SOURCE_DIR) / "examples/models/").string());
  auto run = RunScenario("demo", demo);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.Lines("java"), IsEmpty());
  EXPECT_TRUE(fs::exists(run.out / "storage/Pictures/Lunavo/Plan-du-salon--2-.pdf"));
  EXPECT_TRUE(fs::exists(run.out / "storage/Pictures/Lunavo/Chambre-d-été.jpg"));
  EXPECT_THAT(run.Lines("toast"), Contains(HasSubstr("Impossible d'ouvrir le partage.")));
  EXPECT_THAT(run.Lines("gallery"), Contains(HasSubstr("lunavo-chez-moi-")));
  EXPECT_TRUE(fs::exists(run.out / "canape-pose.png"));
}

}  // namespace
