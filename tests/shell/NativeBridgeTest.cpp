// Page messages through the bridge to Android: downloads, share sheets, gallery photos, sign-in,
// and what happens to bad messages and failing Java calls.

#include <gmock/gmock.h>

#include <fstream>

#include "ShellHarness.h"
#include "host/gltf/AllocationCap.h"
#include "tests/FileSizeLimit.h"
#include "platform/ui.h"
#include "tests/TestText.h"

using namespace ShellTests;
using namespace Tervane;
using Route = Tervane::Host::LoopbackServer::Route;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using TestSupport::Base64;

const std::string Jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF and the rest of a tiny image";
const std::string Png = std::string("\x89PNG\r\n\x1A\n", 8) + "not a jpeg";

std::string ShareImage(const std::string& data, const std::string& extra = "") {
  return R"({"action":"shareImage","data":")" + data + "\"" + extra + "}";
}

class Bridge : public ShellHarness {};

TEST_F(Bridge, SaveDownloadsIntoThePublicFolderUnderTheAppsName) {
  Start({Route::Body(std::string(Site) + "/plan.pdf", "%PDF-1.4 plan"),
         Route::Body(std::string(Site) + "/visite.mp4", "video bytes"),
         Route::Body(std::string(Site) + "/sans-type", "bytes")});
  Post(R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"../Mon salon/(2).pdf","mime":"application/pdf"})");
  Post(R"({"action":"save","url":"https://boutique.example/visite.mp4","mime":"video/mp4"})");
  Post(R"({"action":"save","url":"https://boutique.example/sans-type","filename":"notes.txt"})");
  Post(R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"Mon salon-(2).pdf","mime":"application/pdf"})");
  RunUntil("file", 4);
  EXPECT_THAT(Events("download"),
              ElementsAre(HasSubstr(R"("title":"Mon-salon--2-.pdf","mime":"application/pdf","dir":"Pictures","subpath":"Lunavo/Mon-salon--2-.pdf")"),
                          HasSubstr(R"("title":"lunavo.mp4","mime":"video/mp4","dir":"Movies","subpath":"Lunavo/lunavo.mp4")"),
                          HasSubstr(R"("mime":"application/octet-stream","dir":"Pictures","subpath":"Lunavo/notes.txt")"),
                          HasSubstr(R"("subpath":"Lunavo/Mon-salon--2-.pdf")")));
  // No extra folders from the slashes; the same name twice never overwrites.
  EXPECT_THAT(FilesIn("Pictures"), ElementsAre("Pictures/Lunavo/Mon-salon--2--1.pdf", "Pictures/Lunavo/Mon-salon--2-.pdf",
                                               "Pictures/Lunavo/notes.txt"));
  EXPECT_THAT(FilesIn("Movies"), ElementsAre("Movies/Lunavo/lunavo.mp4"));
  EXPECT_THAT(Events("toast"), IsEmpty());  // no success toast, no page message
}

TEST_F(Bridge, ShareOpensTheChooserWithTextAndLink) {
  Start();
  Post(R"({"action":"share","url":"https://boutique.example/p/1","title":"Canapé Oslo"})");
  Post(R"({"action":"share","url":"https://boutique.example/p/2"})");
  EXPECT_THAT(Events("share"),
              ElementsAre(R"({"type":"text/plain","subject":"Canapé Oslo","text":"Canapé Oslo\nhttps://boutique.example/p/1","chooserTitle":"Canapé Oslo"})",
                          R"({"type":"text/plain","subject":"Lunavo","text":"Lunavo\nhttps://boutique.example/p/2","chooserTitle":"Lunavo"})"));
}

TEST_F(Bridge, ShareImageStoresAPhotoAndSharesIt) {
  Start();
  Post(ShareImage(Base64(Jpeg), R"(,"filename":"Chambre d'été","title":"Ma chambre")"));
  Post(ShareImage(Base64(Jpeg), R"(,"filename":"photo.JPG")"));
  Post(ShareImage(Base64(Jpeg), R"(,"filename":"photo.jpeg")"));
  Post(ShareImage(Base64(Jpeg), R"(,"filename":"-..-")"));
  Post(ShareImage(Base64(Jpeg), R"(,"filename":"-..-")"));  // the same name again gets " (1)"
  EXPECT_THAT(FilesIn("Pictures"),
              ElementsAre("Pictures/Lunavo/Chambre-d-été.jpg", "Pictures/Lunavo/lunavo (1).jpg", "Pictures/Lunavo/lunavo.jpg",
                          "Pictures/Lunavo/photo.JPG", "Pictures/Lunavo/photo.jpeg.jpg"));
  std::ifstream f(_dir / "storage/Pictures/Lunavo/Chambre-d-été.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), Jpeg);
  auto shares = Events("share");
  ASSERT_EQ(shares.size(), 5u);
  EXPECT_THAT(shares[0], HasSubstr(R"("type":"image/jpeg","text":"Ma chambre","stream":"content://)"));
  EXPECT_THAT(shares[0], HasSubstr(R"("chooserTitle":"Partager la photo")"));
  EXPECT_THAT(shares[1], HasSubstr(R"("text":"Lunavo")"));
}

TEST_F(Bridge, ShareImageRefusesWhatIsNotASmallEnoughJpeg) {
  Start();
  const std::string limit(16777220, 'A');
  Post(ShareImage(""));
  Post(ShareImage(Base64(Png)));                                   // not JPEG: silent
  Post(ShareImage(Base64("\xFF\xD8\xFF")));                        // under 4 bytes: silent
  Post(ShareImage(limit + "A"));                                   // over the limit: silent
  Post(ShareImage("data:image/jpeg;base64," + Base64(Jpeg)));      // a prefix is invalid base64
  Post(ShareImage("@@@@"));
  EXPECT_THAT(FilesIn("Pictures"), IsEmpty());
  EXPECT_THAT(Logs("warning"), ElementsAre("\"NativeBridge: shareImage, unreadable data\"",
                                           "\"NativeBridge: shareImage, unreadable data\""));
  // Exactly at the limit the text is decoded (here: valid base64 of zeros, so not a JPEG).
  Post(ShareImage(limit));
  EXPECT_EQ(Logs("warning").size(), 2u);
  // The limit counts characters as the page does (UTF-16 units), not bytes: at the limit with
  // one two-byte character, the text is decoded, and found not to be base64.
  Post(ShareImage(limit.substr(1) + "é"));
  EXPECT_EQ(Logs("warning").size(), 3u);
  Post(ShareImage(limit + "é"));
  EXPECT_EQ(Logs("warning").size(), 3u) << "one character over: refused silently";
  // Over the limit, nothing of it is decoded: the message costs no more than itself.
  const std::string over = ShareImage(limit + "AAAA");
  std::uint64_t peak = 0;
  {
    Tervane::Gltf::Detail::AllocationCap counted(UINT64_MAX);  // counts what this thread allocates
    Post(over);
    peak = counted.Peak();
  }
  EXPECT_LT(peak, over.size() / 4);
  // White space inside the base64 text is skipped.
  std::string spaced = Base64(Jpeg);
  spaced.insert(8, "\\n  ");
  Post(ShareImage(spaced));
  EXPECT_EQ(FilesIn("Pictures").size(), 1u);
  // Only the image's own string counts: a longer one after it leaves a small image shared.
  Post(ShareImage(Base64(Jpeg), R"(,"note":")" + limit + "A\""));
  EXPECT_EQ(FilesIn("Pictures").size(), 2u);
}

TEST_F(Bridge, ThemeSetsTheOpaqueBackdropColour) {
  Start();
  auto colour = [&] { return _app->Scene().background->GetComponent<Engine::Image>()->color; };
  Post(R"({"action":"theme","color":"#336699"})");
  EXPECT_NEAR(colour().r, 0x33 / 255.0f, 1e-6);
  EXPECT_NEAR(colour().b, 0x99 / 255.0f, 1e-6);
  Post(R"({"action":"theme","color":"#FF000033"})");
  EXPECT_EQ(colour(), (Engine::Color{1, 0, 0, 1}));
  Post(R"({"action":"theme","color":"pas une couleur"})");
  Post(R"({"action":"theme"})");
  EXPECT_EQ(colour(), (Engine::Color{1, 0, 0, 1}));
}

TEST_F(Bridge, GoogleSignInOpensOnlyTheSitesSignInPage) {
  Start();
  Post(R"({"action":"googleSignIn","url":"https://boutique.example/auth/google-app?next=%2F"})");
  Post(R"({"action":"googleSignIn","url":"https://boutique.example/auth/google-app"})");
  Post(R"({"action":"googleSignIn","url":"https://evil.example/auth/google-app?x"})");
  Post(R"({"action":"googleSignIn","url":"http://boutique.example/auth/google-app?x"})");  // silent
  EXPECT_THAT(Events("openUrl"), ElementsAre("\"https://boutique.example/auth/google-app?next=%2F\""));
  EXPECT_THAT(Logs("warning"), ElementsAre("\"GoogleSignIn: not the site's Google page, ignored\"",
                                           "\"GoogleSignIn: not the site's Google page, ignored\""));
}

TEST_F(Bridge, MessagesFromAnotherOriginOrAFrameAreDropped) {
  Start();
  const std::string share = R"({"action":"share","url":"https://boutique.example/p/1"})";
  Post(share, "https://evil.example");
  Post(share, "https://boutique.example:8443");
  Post(share, "http://boutique.example");
  Post(share, std::nullopt, false);  // an iframe inside our own page
  EXPECT_THAT(Events("share"), IsEmpty());
  EXPECT_EQ(Logs("warning").size(), 4u);
  EXPECT_THAT(Logs("warning")[0], HasSubstr("NativeBridge: message from another origin, ignored"));
  // After navigating away, the other site's page cannot use the bridge either.
  _app->WebView()->Navigate("https://evil.example/page");
  _app->Frames(1);
  Post(share);
  EXPECT_THAT(Events("share"), IsEmpty());
  // The capabilities script still ran after that load.
  EXPECT_EQ(_app->WebView()->Evaluated().size(), 2u);
}

TEST_F(Bridge, MalformedMessagesChangeNothingAndTheNextMessageWorks) {
  Start();
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  struct Case {
    std::string message;
    bool warns;  // "unreadable message"
  } cases[] = {
      {"not json", true},
      {"[1,2,3]", true},
      {"\"text\"", true},
      {"null", true},
      {"{\"action\":\"share\"", true},
      {deep, true},
      {"{\"action\":\"share\",\"url\":\"https://boutique.example/\xFF\"}", true},  // invalid UTF-8
      {"", false},
      {"   ", false},
      {"{}", false},
      {R"({"action":"unknown","url":"https://boutique.example"})", false},
      {R"({"action":"save"})", false},
      {R"({"action":"save","url":"http://boutique.example/a"})", false},
      {R"({"action":"save","url":"HTTPS://boutique.example/a"})", false},
      {R"({"action":"share","url":42})", false},
      {R"({"action":["share"],"url":"https://boutique.example"})", false},
      {R"({"action":"shareImage","data":{"nested":true}})", false},
      {R"({"Action":"share","url":"https://boutique.example"})", false},
      {"{\"action\":\"share\",\"title\":\"" + std::string(1 << 20, 'x'), true},
  };
  for (auto& c : cases) {
    _trace.Clear();
    Post(c.message);
    auto warnings = Logs("warning");
    if (c.warns) {
      ASSERT_EQ(warnings.size(), 1u) << c.message.substr(0, 60);
      EXPECT_THAT(warnings[0], HasSubstr("NativeBridge: unreadable message ("));
    } else {
      EXPECT_THAT(warnings, IsEmpty()) << c.message.substr(0, 60);
    }
    EXPECT_THAT(Events("share"), IsEmpty()) << c.message.substr(0, 60);
    EXPECT_THAT(Events("download"), IsEmpty());
  }
  Post(R"({"action":"share","url":"https://boutique.example/ok","extra":{"ignored":[1,2]}})");
  EXPECT_EQ(Events("share").size(), 1u);
}

// A large message is read with its image text in place; it must come out exactly as the
// general reader would have it, whatever the data string holds and wherever it sits.
TEST_F(Bridge, LargeImageMessagesReadAsAnySmallOne) {
  Start();
  const std::string image = Jpeg + std::string(70000, '\x5A');  // the message goes over 64 KiB
  const std::string digits = Base64(image);
  std::string slashEscaped, lineEscaped = digits, rawLine = digits;
  for (char c : digits) slashEscaped += c == '/' ? std::string("\\/") : std::string(1, c);
  ASSERT_NE(slashEscaped, digits);
  lineEscaped.insert(4096, "\\n");
  rawLine.insert(4096, "\n");
  struct Case {
    std::string message;
    std::size_t stored;      // photos stored
    std::string warning;     // the one warning, or none
  } cases[] = {
      {ShareImage(digits), 1, ""},
      {ShareImage(slashEscaped), 1, ""},                     // "\/" is "/" in JSON
      {ShareImage(lineEscaped), 1, ""},                      // an escaped line break is white space
      {ShareImage(rawLine), 0, "NativeBridge: unreadable message ("},  // a raw one is bad JSON
      {ShareImage(digits, R"(,"data":"@@@@")"), 0, "NativeBridge: shareImage, unreadable data"},
      {R"({"action":"shareImage","data":"@@@@","data":")" + digits + "\"}", 1, ""},
      {ShareImage(digits, R"(,"data":null)"), 0, ""},        // the last one wins
      {R"({"action":"shareImage","d\u0061ta":")" + digits + "\"}", 1, ""},
      {R"({"action":"shareImage","extra":{"data":")" + digits + "\"}}", 0, ""},
      {R"({"action":"shareImage","data":")" + digits + "\"", 0, "NativeBridge: unreadable message ("},
      {R"({"action":"shareImage","data":")" + digits + "\",\"title\":\"\xFF\"}", 0,
       "NativeBridge: unreadable message ("},                 // invalid UTF-8 after the data
      {R"({"data":")" + digits + R"(","action":"share","url":"https://boutique.example/p"})", 0, ""},
  };
  std::size_t stored = 0;
  for (auto& c : cases) {
    _trace.Clear();
    Post(c.message);
    stored += c.stored;
    std::string shown = c.message.substr(0, 40) + "..." + c.message.substr(c.message.size() - 30);
    EXPECT_EQ(FilesIn("Pictures").size(), stored) << shown;
    auto warnings = Logs("warning");
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, IsEmpty()) << shown;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << shown;
      EXPECT_THAT(warnings[0], HasSubstr(c.warning)) << shown;
    }
  }
  EXPECT_EQ(Events("share").size(), 1u);  // the last message's link
  std::ifstream f(_dir / "storage/Pictures/Lunavo/lunavo.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), image);
}

// Each Java call of save and share fails in turn: the error line and the toast, and nothing left
// behind (the harness checks every handle at the end).
TEST_F(Bridge, FailingJavaCallsOfSaveAndShareAreReported) {
  Start({Route::Body(std::string(Site) + "/a.pdf", "x")});
  const std::string save = R"({"action":"save","url":"https://boutique.example/a.pdf","filename":"a.pdf"})";
  const std::string share = R"({"action":"share","url":"https://boutique.example/p/1"})";
  struct Case {
    std::string message;
    std::string call;
    std::string log;
    std::string toast;
  } cases[] = {
      {save, "currentActivity", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "parse", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "android.app.DownloadManager$Request.<init>", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "getSystemService", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "setTitle", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "setDestinationInExternalPublicDir", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {save, "enqueue", "NativeBridge: save failed - ", "Impossible d'enregistrer le fichier."},
      {share, "android.content.Intent.<init>", "NativeBridge: share failed - ", "Impossible d'ouvrir le partage."},
      {share, "putExtra", "NativeBridge: share failed - ", "Impossible d'ouvrir le partage."},
      {share, "createChooser", "NativeBridge: share failed - ", "Impossible d'ouvrir le partage."},
      {share, "startActivity", "NativeBridge: share failed - ", "Impossible d'ouvrir le partage."},
  };
  for (auto& c : cases) {
    _trace.Clear();
    _app->Android().FailNext(c.call, 1);
    Post(c.message);
    auto errors = Logs("error");
    ASSERT_EQ(errors.size(), 1u) << c.call;
    EXPECT_THAT(errors[0], HasSubstr(c.log)) << c.call;
    EXPECT_THAT(Events("toast"), ElementsAre("{\"text\":" + Tervane::Host::JsonString(c.toast) + ",\"duration\":1}"))
        << c.call;
    EXPECT_THAT(Events("download"), IsEmpty()) << c.call;
    EXPECT_THAT(Events("share"), IsEmpty()) << c.call;
    EXPECT_EQ(_app->Android().LiveHandles(), 0u) << c.call;
  }
  EXPECT_THAT(FilesIn("Pictures"), IsEmpty());
}

// The toast itself fails on the UI thread, after a failed save: the error is logged there, and
// nothing escapes that thread (on a phone, that would end the app).
TEST_F(Bridge, AToastThatFailsOnTheUiThreadIsLogged) {
  Start();
  for (const char* call : {"makeText", "show"}) {
    _trace.Clear();
    _app->Android().FailNext("enqueue", 1);
    _app->Android().FailNext(call, 1);
    Post(R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"plan.pdf"})");
    auto errors = Logs("error");
    ASSERT_EQ(errors.size(), 2u) << call;
    EXPECT_THAT(errors[1], HasSubstr("AndroidToast: toast not shown - ")) << call;
    EXPECT_THAT(Events("toast"), IsEmpty()) << call;
    EXPECT_THAT(_app->Android().Violations(), IsEmpty()) << call;
    EXPECT_EQ(_app->Android().LiveHandles(), 0u) << call;
  }
}

// The gallery steps of a shared image fail in turn. Until the bytes are written and the stream
// closed, the entry is removed again and the toast says the photo was not saved; once stored,
// a share failure says where the photo is.
TEST_F(Bridge, FailingGalleryStepsLeaveNoHalfPhoto) {
  Start();
  const std::string notSaved = "Impossible d'enregistrer la photo.";
  const std::string saved = "Photo enregistrée dans Galerie \u203A Lunavo.";
  struct Case {
    std::string call;
    std::string toast;
    std::size_t files;
  } cases[] = {
      {"getContentResolver", notSaved, 0},
      {"android.content.ContentValues.<init>", notSaved, 0},
      {"EXTERNAL_CONTENT_URI", notSaved, 0},
      {"put", notSaved, 0},
      {"insert", notSaved, 0},
      {"openOutputStream", notSaved, 0},
      {"write", notSaved, 0},
      {"close", notSaved, 0},
      {"setType", saved, 1},
      {"addFlags", saved, 2},
      {"createChooser", saved, 3},
      {"startActivity", saved, 4},
  };
  for (auto& c : cases) {
    _trace.Clear();
    _app->Android().FailNext(c.call, 1);
    Post(ShareImage(Base64(Jpeg), R"(,"filename":"photo")"));
    auto errors = Logs("error");
    ASSERT_GE(errors.size(), 1u) << c.call;
    EXPECT_THAT(errors[0], HasSubstr("ArPhoto: save/share failed - ")) << c.call;
    EXPECT_THAT(Events("toast"), ElementsAre("{\"text\":" + Tervane::Host::JsonString(c.toast) + ",\"duration\":1}"))
        << c.call;
    EXPECT_THAT(Events("share"), IsEmpty()) << c.call;
    EXPECT_EQ(FilesIn("Pictures").size(), c.files) << c.call;
    EXPECT_EQ(_app->Android().LiveHandles(), 0u) << c.call;
  }
}

// The device is full while a download and a photo are written: the download is not stored, the
// photo's toast says it was not saved, no half file stays, and the gallery entry went with it, so
// the same photo later takes its own name.
TEST_F(Bridge, AFullStorageLeavesNoHalfFileAndNoOrphanEntry) {
  const std::string big(30000, 'p');
  Start({Route::Body(std::string(Site) + "/plan.pdf", big)});
  const std::string photo = ShareImage(Base64(Jpeg + big), R"(,"filename":"photo")");
  const std::string save = R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"plan.pdf"})";
  {
    TestSupport::FileSizeLimit full(4096);
    Post(save);
    RunUntil("http");
    Post(photo);
    RunUntil("toast");
  }
  EXPECT_THAT(Logs("warning"), testing::Contains(HasSubstr("not stored - ")));
  EXPECT_THAT(Logs("error"), testing::Contains(HasSubstr("ArPhoto: save/share failed - ")));
  EXPECT_THAT(Events("toast"), ElementsAre(HasSubstr("Impossible d'enregistrer la photo.")));
  EXPECT_THAT(Events("share"), IsEmpty());
  EXPECT_THAT(Events("file"), IsEmpty());
  EXPECT_THAT(FilesIn(""), IsEmpty()) << "no temporary and no half file";

  _trace.Clear();
  Post(save);
  Post(photo);
  RunUntil("file", 2);
  EXPECT_THAT(FilesIn("Pictures"), ElementsAre("Pictures/Lunavo/photo.jpg", "Pictures/Lunavo/plan.pdf"));
  EXPECT_THAT(Events("gallery"), ElementsAre(HasSubstr(R"("displayName":"photo.jpg")")));
  EXPECT_EQ(Events("share").size(), 1u);
}

}  // namespace
