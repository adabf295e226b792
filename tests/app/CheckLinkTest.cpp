// `tervane check-link`: what it says of a link is what the app does with it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/RunHarness.h"

namespace {

using namespace AppTests;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the check-link command on many links and holds its report against expected text, then
// against a real run of the app. The table test reads the one-line JSON report and the exit code;
// the second test gives one link to both the command and RunScenario and compares the warnings and
// the first model requested. The last one covers wrong command lines. Links are percent-encoded
// before they are put on a command line or into a scenario.
std::string Models(const std::string& json) { return "models=" + PercentEncode(json); }

// Each row fixes the exit code and the telling parts of the report, not its full text, so new
// report fields do not break it.
TEST(CheckLink, JsonReportTable) {
  struct Case {
    const char* label;
    std::string link;
    // 0 when the link can be acted on, 1 when it cannot; 2 is kept for wrong usage.
    int code;
    std::vector<std::string> holds;  // pieces of the one-line JSON report
  };
  // Left open after a comma: each case adds its "index" and the closing brace. The first item has
  // a plain http address and is left out, so the usable models are a.glb at 0 and b.glb at 1.
  const std::string two = R"({"items":[{"url":"http://plain.example/x.glb","name":"X"},)"
                          R"({"url":"https://cdn.example/a.glb","name":"Canapé"},{"url":"https://cdn.example/b.glb"}],)";
  // With two usable models, index 99 becomes 1 and -3 becomes 0. A plain http address is dropped
  // from the models list but accepted in modelUrl. The mode is compared with its case: HOUSE-REAL
  // counts as pieces mode. Quotes within a reported text carry a backslash, as the report is JSON,
  // and the R"j(...)j" form is needed where the text itself contains a parenthesis followed by a
  // quote.
  const std::vector<Case> cases = {
      {"no query", "tervane://ar", 1, {R"("acts":false)", R"("error":"Lien invalide.")", R"("mode":null)", R"("models":[])"}},
      {"index clamped to the last usable", "tervane://ar?" + Models(two + R"("index":99})"), 0,
       {R"("index":1)", R"("shownAs":"Canapé")", R"("name":"","shownAs":"ce meuble")",
        R"(\"index\" 99 is clamped to 1)", R"(models.items[0] is left out)"}},
      {"negative index", "tervane://ar?" + Models(two + R"("index":-3})"), 0, {R"("index":0)"}},
      {"modelUrl when no model is usable",
       "tervane://ar?" + Models(R"({"items":[{"url":"http://a.example/a.glb"}]})") +
           "&modelUrl=http%3A%2F%2Fplain.example%2Fm.glb",
       0, {R"("models":[{"url":"http://plain.example/m.glb","name":"","shownAs":"ce meuble"}])", "from \\\"modelUrl\\\""}},
      {"house at real size, default room, unnamed house",
       "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fh.glb&mode=house-real&pieces=" +
           PercentEncode(R"({"items":[{"id":"sofa","room":[0,0,2,2],"w":1,"d":1},{"id":"bad","room":[1]}]})"),
       0,
       {R"("mode":"house-real")", R"("shownAs":"la maison")",
        R"("rooms":[{"name":"Le centre de la maison","x":0,"z":0}])", R"("id":"sofa")", R"("usable":true)",
        R"("id":"bad")", R"("usable":false)"}},
      {"mode in capitals, pieces ignored",
       "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fa.glb&mode=HOUSE-REAL&pieces=%7B%22items%22%3A%5B%5D%7D", 0,
       {R"("mode":"pieces")", R"("rooms":[])", R"("pieces":[])", "ignored in pieces mode"}},
      {"unreadable models, logged exactly", "tervane://ar?models=%5B1%5D", 1,
       {R"j("log":[{"level":"warning","text":"ArPieceList: unreadable models (expected a JSON object at the top level, found an array)"}])j"}},
      {"bad escape", "tervane://ar?modelUrl=%ZZ", 1, {R"("level":"warning","text":"ArPieceList: bad query value (percent-decoding: malformed escape)"}},
      {"not hooked by the web view", "tervane://open?modelUrl=https%3A%2F%2Fcdn.example%2Fa.glb", 0,
       {"hooks only links that begin with tervane://ar"}},
      {"sign-in return", "tervane://auth?code=abc&state=%2F", 0,
       {R"("kind":"sign-in")", R"("loads":"https://lunavo.fr/auth/callback?code=abc&state=%2F&app=1")"}},
      {"unreadable sign-in return", "tervane://auth?code=<script>", 1,
       {R"("loads":null)", R"("text":"WebShellController: unreadable sign-in return, ignored")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Quoting keeps a link with "&" or "<" in it one argument. The --url value is the site that
    // the sign-in return is loaded from.
    Output o = RunTervane("check-link --json " + Quoted(c.link) + " --url https://lunavo.fr");
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    // The first line break must be the last character.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;  // one line
    for (const std::string& piece : c.holds) EXPECT_THAT(o.out, HasSubstr(piece));
  }
}

// The app itself, given the same link, logs the same warnings and shows the same model first.
TEST(CheckLink, SaysWhatTheRunningAppDoes) {
  // Index 7 exceeds the two models and is clamped to 1, so B comes first. The rooms and pieces
  // values are broken on purpose, to make the link readers complain.
  const std::string link = "tervane://ar?" +
                           Models(R"({"items":[{"url":"https://cdn.example/a.glb","name":"A"},)"
                                  R"({"url":"https://cdn.example/b.glb","name":"B"}],"index":7})") +
                           "&mode=house-mini&rooms=%7Bbroken&pieces=%5B%5D";
  Output check = RunTervane("check-link " + Quoted(link));
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_THAT(check.out, HasSubstr("> [1] « B »"));
  EXPECT_THAT(check.out, HasSubstr("house-mini mode"));

  // No routes are given: what counts is which address is asked for first, not whether it answers.
  auto run = RunScenario("check-link-same", R"({"webUrl":"https://boutique.example","steps":[{"frames":1},)"
                                            R"({"deepLink":")" + link + R"("},{"frames":3}]})");
  ASSERT_EQ(run.code, 0) << run.err;
  int warnings = 0;
  for (const std::string& line : run.Lines("log")) {
    if (line.find("\"level\":\"warning\"") == std::string::npos) continue;
    auto text = line.find("\"text\":\"");
    ASSERT_NE(text, std::string::npos);
    // The 8 skips the characters of "text":" and the last quote and brace end the value. Escapes
    // stay as they are in the trace.
    std::string said = line.substr(text + 8, line.rfind("\"}") - text - 8);
    // Other parts of the app may log warnings too, which check-link has no reason to repeat.
    if (!said.starts_with("Ar")) continue;  // the link readers' lines
    ++warnings;
    EXPECT_THAT(check.out, HasSubstr("warning: " + said));
  }
  // Without this count the loop would also pass when no warning was logged.
  EXPECT_EQ(warnings, 2);
  // The model it asks for first is the one shown first.
  ASSERT_FALSE(run.Lines("http").empty());
  EXPECT_THAT(run.Lines("http")[0], HasSubstr("https://cdn.example/b.glb"));
}

TEST(CheckLink, UsageErrorsExitWithTwo) {
  // In order: no link, an option but no link, two links, an unknown option, and a site address
  // that is not https.
  for (const char* args : {"check-link", "check-link --json", "check-link a b", "check-link --nope tervane://ar",
                           "check-link tervane://auth?code=1 --url http://insecure.example"}) {
    SCOPED_TRACE(args);
    Output o = RunTervane(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_THAT(o.err, HasSubstr("(usage: tervane check-link"));
    // A usage error must leave no partial report on standard output.
    EXPECT_THAT(o.out, Not(HasSubstr("link:")));
  }
}

}  // namespace
