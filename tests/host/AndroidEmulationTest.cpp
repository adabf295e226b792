/*
 * Plays the app's Java call sequences against an emulated Android device and checks what they
 * leave behind: traced events, files in a storage folder, warnings, and the state of the Java
 * handles. Free helper functions make the calls, while the fixture installs the emulation as the
 * current VM and FakeHttp as the current client. Downloads move on only when a frame polls the
 * client and then the emulation. Toasts run on the emulation's own UI thread, so it has to be
 * drained before their results are read. The fixture's teardown expects no live handles, which
 * makes each of its tests a leak check as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/android/AndroidEmulation.h"
#include "host/files/DurableFile.h"
#include "tests/FileSizeLimit.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/java.h"

using namespace Tervane;
using Host::Android::AndroidEmulation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

namespace {

// Serves fixed answers; a request is done `frames` client polls after it was made.
class FakeHttp final : public Http::Client {
 public:
  // The defaults describe a success that is done after one poll, so a test names only the fields
  // that differ.
  struct Route {
    std::string body;
    long status = 200;
    std::string error;  // set: the request fails with it
    int frames = 1;
  };

  class Request final : public Http::Request {
   public:
    // Keeps a reference to the client and reads its frame counter, so the request turns done
    // without being touched itself. The client must therefore outlive its requests.
    Request(const FakeHttp& client, int due, Http::Response response)
        : _client(client), _due(due), _response(std::move(response)) {}
    // Made at frame 0 with frames = 2, the request is due at 2: not done after one poll, done from
    // the second on.
    bool Done() const override { return _client._frame >= _due; }
    // The answer is complete from the start; only Done tells a caller when it may be read.
    const Http::Response& Result() const override { return _response; }
    // Progress jumps from nothing to the whole body, with no steps in between.
    std::uint64_t BytesReceived() const override { return Done() ? _response.body.size() : 0; }
    std::optional<std::uint64_t> BytesExpected() const override { return std::nullopt; }

   private:
    const FakeHttp& _client;
    int _due;
    Http::Response _response;
  };

  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    // Noted before the lookup, so URLs without a route are listed too.
    requested.push_back(url);
    Http::Response r;
    r.url = url;
    auto it = routes.find(url);
    int frames = 1;
    if (it == routes.end()) {
      // An unknown URL does not throw here. It yields a request that fails after one poll, as a
      // dead host would.
      r.error = "unreachable";
    } else {
      frames = it->second.frames;
      r.status = it->second.status;
      r.error = it->second.error;
      r.body.assign(it->second.body.begin(), it->second.body.end());
    }
    return std::make_unique<Request>(*this, _frame + frames, std::move(r));
  }
  void Poll() override { ++_frame; }

  std::map<std::string, Route> routes;
  std::vector<std::string> requested;

 private:
  int _frame = 0;
};

// ---- the app's call sequences, step by step as the app makes them --------------------------

void MoveToBack() {
  // The handles here are locals, so they are released in reverse order of creation, activity
  // before player. The emulation lists any other order as a violation.
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  activity.CallBool("moveTaskToBack", true);
}

// Each step is a separate call that can fail on its own, which the failure injection test uses. A
// throw unwinds the locals and so releases the handles made up to then.
void SaveTo(const std::string& url, const std::string& title, const std::string& mime, const std::string& dir,
            const std::string& subpath) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Class uriClass = Java::FindClass("android.net.Uri");
  Java::Object uri = uriClass.Call("parse", url);
  Java::Object request = Java::New("android.app.DownloadManager$Request", uri);
  Java::Object manager = activity.Call("getSystemService", "download");
  // Call returns an object handle even for a setter. It is not kept, so it goes at the end of the
  // statement, before any younger handle exists.
  request.Call("setTitle", title);
  request.Call("setMimeType", mime);
  request.Call("setNotificationVisibility", 1);
  request.Call("setDestinationInExternalPublicDir", dir, subpath);
  manager.CallLong("enqueue", request);
}

// The MIME type picks the public folder: "video/mp4" goes to Movies, anything that does not start
// with "video/" to Pictures. The name lands in a Lunavo folder below it.
void Save(const std::string& url, const std::string& name, const std::string& mime = "image/jpeg") {
  SaveTo(url, name, mime, mime.starts_with("video/") ? "Movies" : "Pictures", "Lunavo/" + name);
}

// The text serves three times: as the subject, as the chooser's title, and as the first line of
// the shared text, with the URL on the second line.
void Share(const std::string& text, const std::string& url) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Class intentClass = Java::FindClass("android.content.Intent");
  Java::Object intent = Java::New("android.content.Intent", "android.intent.action.SEND");
  intent.Call("setType", "text/plain");
  intent.Call("putExtra", "android.intent.extra.SUBJECT", text);
  intent.Call("putExtra", "android.intent.extra.TEXT", text + "\n" + url);
  Java::Object chooser = intentClass.Call("createChooser", intent, text);
  activity.CallVoid("startActivity", chooser);
}

// Two halves: the photo is entered in the gallery and written through a stream, then the entry's
// URI, not the bytes, is shared. The URI is used in both, so its handle stays alive to the end.
void SaveAndShare(const std::vector<std::uint8_t>& jpg, const std::string& fileName, const std::string& shareText,
                  const std::string& folder = "Pictures/Lunavo") {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Object resolver = activity.Call("getContentResolver");
  Java::Object values = Java::New("android.content.ContentValues");
  Java::Class media = Java::FindClass("android.provider.MediaStore$Images$Media");
  Java::Object collection = media.GetStatic("EXTERNAL_CONTENT_URI");
  values.CallVoid("put", "_display_name", fileName);
  values.CallVoid("put", "mime_type", "image/jpeg");
  values.CallVoid("put", "relative_path", folder);
  Java::Object uri = resolver.Call("insert", collection, values);
  Java::Object stream = resolver.Call("openOutputStream", uri);
  stream.CallVoid("write", jpg);
  // The file appears on close and not on write, so this has to come before the URI is handed to
  // another app.
  stream.CallVoid("close");
  Java::Object intent = Java::New("android.content.Intent", "android.intent.action.SEND");
  intent.Call("setType", "image/jpeg");
  intent.Call("putExtra", "android.intent.extra.STREAM", uri);
  intent.Call("putExtra", "android.intent.extra.TEXT", shareText);
  // Shows in the trace as readGranted: the receiving app may read the URI.
  intent.Call("addFlags", 1);
  Java::Class intentClass = Java::FindClass("android.content.Intent");
  Java::Object chooser = intentClass.Call("createChooser", intent, "Partager la photo");
  activity.CallVoid("startActivity", chooser);
}

// The toast of the page bridge: the posted task holds its own reference to the activity.
void Toast(const std::string& text, std::function<void()> onUiThread = nullptr) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  std::vector<Java::Object> held;
  // A second reference for the task. The local one is released when this function returns, which
  // may be before the task has run.
  held.push_back(activity.Share());
  // The task owns the held references and gets them back as `kept`. The class and toast handles
  // are made inside it, so they belong to the UI thread. onUiThread runs first, which lets a test
  // record the thread or hold the task up.
  auto task = std::make_shared<Java::Runnable>(std::move(held), [text, onUiThread](std::span<Java::Object> kept) {
    if (onUiThread) onUiThread();
    Java::Class toastClass = Java::FindClass("android.widget.Toast");
    Java::Object toast = toastClass.Call("makeText", kept[0], text, 1);
    toast.CallVoid("show");
  });
  activity.CallVoid("runOnUiThread", task);
}

// Takes a view, so a string literal is read up to its first zero byte.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class AndroidEmulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep tests that run side by side out of each
    // other's folders.
    root = fs::temp_directory_path() /
           ("tervane-android-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Process ids come round again, so a folder left by an earlier run may carry the same name.
    fs::remove_all(root);
    storage = root / "storage";
    android = std::make_unique<AndroidEmulation>(storage, trace);
    Java::SetCurrentVm(android.get());
    Http::SetCurrentClient(&http);
    // Keeps warnings only; failed downloads are reported this way because no caller is left to
    // receive an exception.
    world.AddLogSink([this](Engine::LogLevel level, std::string_view text) {
      if (level == Engine::LogLevel::Warning) warnings.emplace_back(text);
    });
  }
  void TearDown() override {
    // A posted task holds handles until it has run, so draining comes before the count of live
    // ones.
    android->DrainUiThread();
    EXPECT_EQ(android->LiveHandles(), 0u);
    android.reset();
    // The current VM and client are global and would otherwise still point at this test's objects
    // when the next test starts.
    Java::SetCurrentVm(nullptr);
    Http::SetCurrentClient(nullptr);
    fs::remove_all(root);
  }

  // One frame as the headless host runs it.
  void Frame() {
    // The client goes first, so a request that falls due in this frame is seen as done by the
    // emulation's poll in the same frame. With the two swapped, a route with frames = 1 would need
    // a second frame. Draining last means that UI work is finished when the frame returns.
    http.Poll();
    android->Poll();
    android->DrainUiThread();
  }

  std::vector<std::string> Events(std::string_view key) const {
    std::vector<std::string> out;
    for (auto& e : trace.EventsOf(key)) out.push_back(e.json);
    return out;
  }

  // Every file in the storage, hidden ones included (a left-over temporary file shows here).
  std::set<std::string> Files() const {
    // A set, so the paths come out sorted and comparisons do not depend on the order in which the
    // directory is read.
    std::set<std::string> out;
    // The folder may not exist yet, and iterating over a missing one would throw.
    if (!fs::exists(storage)) return out;
    for (auto& entry : fs::recursive_directory_iterator(storage))
      if (!entry.is_directory()) out.insert(fs::relative(entry.path(), storage).generic_string());
    return out;
  }

  // A missing file reads as empty, so a comparison with real content fails in that case too.
  std::string Read(const std::string& relative) const {
    std::ifstream in(storage / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Writes past the emulation, so the file is one that it has neither traced nor entered in its
  // gallery.
  void Put(const std::string& relative, const std::string& content) const {
    fs::create_directories((storage / relative).parent_path());
    std::ofstream(storage / relative, std::ios::binary) << content;
  }

  fs::path root;
  // One level below root, so a test can set up a folder beside it and see whether a file gets out.
  fs::path storage;
  // There for its log, through which the warnings arrive; the tests here do not run its frames.
  Engine::World world;
  Host::MemoryTrace trace;
  FakeHttp http;
  // Declared after trace and http, which it uses, and so destroyed before them.
  std::unique_ptr<AndroidEmulation> android;
  std::vector<std::string> warnings;
};

// ---- activity, share sheet --------------------------------------------------------------------

TEST_F(AndroidEmulationTest, MoveToBackTracesAndReleasesBothHandles) {
  MoveToBack();
  EXPECT_THAT(Events("moveTaskToBack"), ElementsAre("true"));
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST_F(AndroidEmulationTest, ShareOfALinkTracesTheSheetWithItsFields) {
  Share("Lunavo", "https://shop.example/p/1");
  EXPECT_THAT(Events("share"),
              ElementsAre(R"({"type":"text/plain","subject":"Lunavo","text":"Lunavo\nhttps://shop.example/p/1",)"
                          R"("chooserTitle":"Lunavo"})"));
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
}

// The exception carries the Java class name, which lets a caller tell a missing app from other
// failures.
TEST_F(AndroidEmulationTest, StartingAnIntentNoAppTakesFails) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Object view = Java::New("android.content.Intent", "android.intent.action.VIEW");
  try {
    activity.CallVoid("startActivity", view);
    FAIL() << "no app takes a VIEW intent here";
  } catch (const Java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "android.content.ActivityNotFoundException");
  }
  EXPECT_THAT(Events("share"), IsEmpty());
}

TEST_F(AndroidEmulationTest, MismatchedArgumentsFailAsNoSuchMethod) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Object intent = Java::New("android.content.Intent", "android.intent.action.SEND");
  // One kind of mismatch each: a number for a string, an extra of an unsupported type, a missing
  // argument, an unknown method. Java methods are looked up by name and signature together, so the
  // error is the same for all four. The std::function wrappers give the lambdas one type for the
  // list.
  for (auto call : {std::function<void()>([&] { intent.Call("setType", 3); }),
                    std::function<void()>([&] { intent.Call("putExtra", "k", true); }),
                    std::function<void()>([&] { activity.CallBool("moveTaskToBack"); }),
                    std::function<void()>([&] { activity.CallVoid("finishAffinity"); })}) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const Java::Exception& e) {
      EXPECT_EQ(e.JavaClass(), "java.lang.NoSuchMethodError") << e.what();
    }
  }
  EXPECT_THROW(Java::FindClass("android.app.NoSuchThing"), Java::Exception);
}

// ---- download manager ---------------------------------------------------------------------------

TEST_F(AndroidEmulationTest, SaveEnqueuesThenDownloadsIntoTheStorage) {
  // Two frames, so that there is one in which the request is under way but not yet done.
  http.routes["https://shop.example/a.jpg"] = {.body = "JPEGDATA", .frames = 2};
  Save("https://shop.example/a.jpg", "a.jpg");
  EXPECT_THAT(Events("download"), ElementsAre(R"({"url":"https://shop.example/a.jpg","title":"a.jpg",)"
                                              R"("mime":"image/jpeg","dir":"Pictures","subpath":"Lunavo/a.jpg"})"));
  // The app's handles are gone while the download is still pending, so the download does not
  // depend on them.
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(http.requested, ElementsAre("https://shop.example/a.jpg"));

  Frame();
  EXPECT_THAT(Files(), IsEmpty()) << "nothing before the bytes have arrived";
  Frame();
  EXPECT_THAT(Files(), ElementsAre("Pictures/Lunavo/a.jpg"));
  EXPECT_EQ(Read("Pictures/Lunavo/a.jpg"), "JPEGDATA");
  EXPECT_THAT(Events("file"), ElementsAre(R"({"path":"Pictures/Lunavo/a.jpg","bytes":8})"));
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST_F(AndroidEmulationTest, VideoGoesToMovies) {
  // The URL has no extension: the folder follows from the MIME type and the file name from the
  // subpath.
  http.routes["https://shop.example/v"] = {.body = "MP4"};
  Save("https://shop.example/v", "lunavo.mp4", "video/mp4");
  Frame();
  EXPECT_THAT(Files(), ElementsAre("Movies/Lunavo/lunavo.mp4"));
}

TEST_F(AndroidEmulationTest, DownloadNeverOverwritesAndNumbersTakenNames) {
  http.routes["https://shop.example/a.jpg"] = {.body = "new"};
  http.routes["https://shop.example/readme"] = {.body = "text"};
  Put("Pictures/Lunavo/a.jpg", "old");
  Put("Pictures/Lunavo/readme", "old");
  // Both requests for a.jpg finish in the same frame. The first finds the name taken and becomes
  // a-1.jpg, the second finds that taken too and becomes a-2.jpg. The number goes before the
  // extension, or at the end when there is none, as in readme-1.
  Save("https://shop.example/a.jpg", "a.jpg");
  Save("https://shop.example/a.jpg", "a.jpg");
  Save("https://shop.example/readme", "readme");
  Frame();
  EXPECT_THAT(Files(),
              UnorderedElementsAre("Pictures/Lunavo/a.jpg", "Pictures/Lunavo/a-1.jpg", "Pictures/Lunavo/a-2.jpg",
                                   "Pictures/Lunavo/readme", "Pictures/Lunavo/readme-1"));
  EXPECT_EQ(Read("Pictures/Lunavo/a.jpg"), "old");
  EXPECT_EQ(Read("Pictures/Lunavo/a-1.jpg"), "new");
  // The events come in the order of the requests and carry the name really used, not the one asked
  // for.
  EXPECT_THAT(Events("file"), ElementsAre(R"({"path":"Pictures/Lunavo/a-1.jpg","bytes":3})",
                                          R"({"path":"Pictures/Lunavo/a-2.jpg","bytes":3})",
                                          R"({"path":"Pictures/Lunavo/readme-1","bytes":4})"));
}

TEST_F(AndroidEmulationTest, FailedDownloadWritesNothingAndWarns) {
  // This URL answers with an error, while the next one has no route at all. Both must end in the
  // same way.
  http.routes["https://shop.example/gone.jpg"] = {.status = 404, .error = "HTTP 404"};
  Save("https://shop.example/gone.jpg", "gone.jpg");
  Save("https://nowhere.example/x.jpg", "x.jpg");
  Frame();
  EXPECT_THAT(Files(), IsEmpty());
  EXPECT_THAT(Events("file"), IsEmpty());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("https://shop.example/gone.jpg: HTTP 404"));
  EXPECT_THAT(warnings[1], HasSubstr("unreachable"));
  EXPECT_EQ(Events("downloadFailed").size(), 2u) << "the phone's notification shows each failure";
}

TEST_F(AndroidEmulationTest, DestinationsThatLeaveTheStorageAreRefused) {
  struct Case {
    const char* dir;
    const char* subpath;
  };
  // The ways out differ: steps to the parent, an absolute subpath, an empty one, a control
  // character, and folders that are not among the public ones.
  for (Case c : {Case{"Pictures", "../outside.jpg"}, Case{"Pictures", "Lunavo/../../outside.jpg"},
                 Case{"Pictures", "/etc/outside.jpg"}, Case{"Pictures", ""}, Case{"Pictures", "a\nb.jpg"},
                 Case{"..", "outside.jpg"}, Case{"/tmp", "outside.jpg"}, Case{"Secret", "x.jpg"}}) {
    try {
      SaveTo("https://shop.example/a.jpg", "a.jpg", "image/jpeg", c.dir, c.subpath);
      ADD_FAILURE() << "accepted " << c.dir << " / " << c.subpath;
    } catch (const Java::Exception& e) {
      // Refused in the setter, before enqueue, so nothing is traced as a download.
      EXPECT_EQ(e.Call(), "android.app.DownloadManager$Request.setDestinationInExternalPublicDir");
    }
    // The unwinding has released the handles before the catch block was entered.
    EXPECT_EQ(android->LiveHandles(), 0u);
  }
  EXPECT_THAT(Events("download"), IsEmpty());
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST_F(AndroidEmulationTest, AFolderLinkedOutsideTheStorageGetsNoFile) {
  fs::path outside = root / "outside";
  fs::create_directories(outside);
  fs::create_directories(storage / "Pictures");
  // By its text the path lies inside the storage; only following the link shows that it does not.
  fs::create_directory_symlink(outside, storage / "Pictures" / "Lunavo");
  http.routes["https://shop.example/a.jpg"] = {.body = "x"};
  Save("https://shop.example/a.jpg", "a.jpg");
  Frame();
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_THAT(Events("file"), IsEmpty());
  // The link is noticed when the file is due to be written. The app's call has long returned by
  // then, so the refusal comes as a warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("outside the storage"));
}

TEST_F(AndroidEmulationTest, UnparsableUrisAndNonHttpDownloadsAreRefused) {
  Java::Class uriClass = Java::FindClass("android.net.Uri");
  // In turn: empty, no scheme, a space in the host, no host, a broken percent escape, a scheme
  // that starts with a digit, and a control character.
  for (const char* text : {"", "no scheme here", "https://exa mple.com/a.jpg", "https://", "https://x/%zz",
                           "1http://x/", "https://x/\t"}) {
    try {
      uriClass.Call("parse", text);
      ADD_FAILURE() << "parsed '" << text << "'";
    } catch (const Java::Exception& e) {
      EXPECT_EQ(e.JavaClass(), "java.lang.IllegalArgumentException");
    }
  }
  // A well-formed URI, so parsing accepts it. It is the download request that takes only HTTP
  // addresses.
  Java::Object ftp = uriClass.Call("parse", "ftp://files.example/a.jpg");
  EXPECT_THROW(Java::New("android.app.DownloadManager$Request", ftp), Java::Exception);
  Java::Object good = uriClass.Call("parse", "https://shop.example/a%20b.jpg?x=1#top");
  Java::Object request = Java::New("android.app.DownloadManager$Request", good);
  EXPECT_FALSE(request.IsNull());
}

// ---- media store ---------------------------------------------------------------------------------

TEST_F(AndroidEmulationTest, SaveAndShareWritesTheGalleryFileAndSharesItsUri) {
  SaveAndShare(Bytes("\xFF\xD8photo"), "lunavo-chez-moi-20250131-154502.jpg", "Chez moi, vu avec Lunavo : https://x");
  EXPECT_THAT(Events("gallery"),
              ElementsAre(R"({"displayName":"lunavo-chez-moi-20250131-154502.jpg","relativePath":"Pictures/Lunavo",)"
                          R"("mime":"image/jpeg","uri":"content://media/external/images/media/1"})"));
  EXPECT_THAT(Files(), ElementsAre("Pictures/Lunavo/lunavo-chez-moi-20250131-154502.jpg"));
  EXPECT_EQ(Read("Pictures/Lunavo/lunavo-chez-moi-20250131-154502.jpg"), "\xFF\xD8photo");
  // Two marker bytes and the five letters of "photo" make 7.
  EXPECT_THAT(Events("file"),
              ElementsAre(R"({"path":"Pictures/Lunavo/lunavo-chez-moi-20250131-154502.jpg","bytes":7})"));
  // The intent was given no subject, so the event leaves that field out.
  EXPECT_THAT(Events("share"), ElementsAre(R"({"type":"image/jpeg","text":"Chez moi, vu avec Lunavo : https://x",)"
                                           R"("stream":"content://media/external/images/media/1","readGranted":true,)"
                                           R"("chooserTitle":"Partager la photo"})"));
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST_F(AndroidEmulationTest, GalleryNeverOverwritesAPhotoOfTheSameName) {
  // No gallery entry knows this file, yet its name counts as taken.
  Put("Pictures/Lunavo/p.jpg", "someone else's");
  SaveAndShare(Bytes("one"), "p.jpg", "");
  // The gallery numbers in its own style: p.jpg becomes p (1).jpg and then p (2).jpg, where a
  // download would use p-1.jpg.
  SaveAndShare(Bytes("two"), "p.jpg", "");
  // The trailing slash names the same folder. "p" without an extension differs from "p.jpg", so it
  // is free and stays as it is.
  SaveAndShare(Bytes("three"), "p", "", "Pictures/Lunavo/");
  EXPECT_THAT(Files(), UnorderedElementsAre("Pictures/Lunavo/p.jpg", "Pictures/Lunavo/p (1).jpg",
                                            "Pictures/Lunavo/p (2).jpg", "Pictures/Lunavo/p"));
  EXPECT_EQ(Read("Pictures/Lunavo/p.jpg"), "someone else's");
  EXPECT_EQ(Read("Pictures/Lunavo/p (1).jpg"), "one");
  EXPECT_EQ(Read("Pictures/Lunavo/p (2).jpg"), "two");
  auto gallery = Events("gallery");
  ASSERT_EQ(gallery.size(), 3u);
  // The entry reports the name after numbering, so it matches the file on disk.
  EXPECT_THAT(gallery[1], HasSubstr(R"("displayName":"p (2).jpg")"));
}

TEST_F(AndroidEmulationTest, GalleryRefusesFoldersOutsideItsCollection) {
  // Movies lies inside the storage but does not belong to the image collection. The other three
  // leave the storage or start at its root.
  for (const char* folder : {"Movies/Lunavo", "../Pictures", "Pictures/../../x", "/Pictures"}) {
    EXPECT_THROW(SaveAndShare(Bytes("x"), "p.jpg", "", folder), Java::Exception) << folder;
    EXPECT_EQ(android->LiveHandles(), 0u);
  }
  EXPECT_THAT(Events("gallery"), IsEmpty());
  EXPECT_THAT(Files(), IsEmpty());
}

TEST_F(AndroidEmulationTest, DisplayNameWithSlashesStaysInItsFolder) {
  SaveAndShare(Bytes("x"), "../../escape.jpg", "");
  // The slashes turn into underscores, so the name can no longer act as a path and the dots lose
  // their meaning.
  EXPECT_THAT(Files(), ElementsAre("Pictures/Lunavo/.._.._escape.jpg"));
}

TEST_F(AndroidEmulationTest, DeleteRemovesTheEntryAndItsFile) {
  SaveAndShare(Bytes("x"), "p.jpg", "");
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Object resolver = activity.Call("getContentResolver");
  Java::Class uriClass = Java::FindClass("android.net.Uri");
  // Built from text and not kept from the insert: the entry is found by what the URI says, not by
  // the handle that once held it.
  Java::Object uri = uriClass.Call("parse", "content://media/external/images/media/1");
  // The result is the number of entries removed, so a second delete of the same URI gives 0 and
  // does not throw.
  EXPECT_EQ(resolver.CallInt("delete", uri, nullptr, nullptr), 1);
  EXPECT_EQ(resolver.CallInt("delete", uri, nullptr, nullptr), 0);
  EXPECT_THAT(Files(), IsEmpty());
  EXPECT_THAT(Events("galleryDeleted"),
              ElementsAre(R"({"uri":"content://media/external/images/media/1","path":"Pictures/Lunavo/p.jpg"})"));
  EXPECT_THROW(resolver.Call("openOutputStream", uri), Java::Exception);
}

TEST_F(AndroidEmulationTest, BytesReachTheGalleryOnlyOnClose) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Object resolver = activity.Call("getContentResolver");
  Java::Object values = Java::New("android.content.ContentValues");
  Java::Class media = Java::FindClass("android.provider.MediaStore$Images$Media");
  Java::Object collection = media.GetStatic("EXTERNAL_CONTENT_URI");
  // No mime_type is put here, so the entry has to work out its type from the name.
  values.CallVoid("put", "_display_name", "p.jpg");
  values.CallVoid("put", "relative_path", "Pictures/Lunavo");
  Java::Object uri = resolver.Call("insert", collection, values);
  Java::Object stream = resolver.Call("openOutputStream", uri);
  stream.CallVoid("write", Bytes("ab"));
  stream.CallVoid("write", Bytes("cd"));
  // Files also lists hidden files, so this shows that not even a temporary one exists before the
  // close.
  EXPECT_THAT(Files(), IsEmpty());
  stream.CallVoid("close");
  EXPECT_EQ(Read("Pictures/Lunavo/p.jpg"), "abcd");
  // Closing is final: a later write throws and does not start a second file.
  EXPECT_THROW(stream.CallVoid("write", Bytes("e")), Java::Exception);
  EXPECT_THAT(Events("gallery")[0], HasSubstr(R"("mime":"image/jpeg")")) << "the type follows the extension";
}

// ---- failure injection --------------------------------------------------------------------------

// Each step of an operation fails in turn: the operation throws at that call, and every handle
// obtained so far has been released, in order.
TEST_F(AndroidEmulationTest, AFailureAtAnyStepReleasesEverything) {
  http.routes["https://shop.example/a.jpg"] = {.body = "x"};
  struct Case {
    const char* operation;
    // What FailNext is given. It can be a bare method name, or a class and method; "<init>" stands
    // for a constructor. A rule for android.app.Activity also catches a call on the player
    // activity, as the startActivity row of "share" shows.
    const char* rule;
    // The full name that the exception has to report. It is always that of the class the call was
    // made on, even when the rule was shorter or named another class.
    const char* failedCall;
  };
  const Case cases[] = {
      {"save", "currentActivity", "com.tervane.engine.PlayerActivity.currentActivity"},
      {"save", "parse", "android.net.Uri.parse"},
      {"save", "<init>", "android.app.DownloadManager$Request.<init>"},
      {"save", "getSystemService", "com.tervane.engine.PlayerActivity.getSystemService"},
      {"save", "setTitle", "android.app.DownloadManager$Request.setTitle"},
      {"save", "setMimeType", "android.app.DownloadManager$Request.setMimeType"},
      {"save", "setNotificationVisibility", "android.app.DownloadManager$Request.setNotificationVisibility"},
      {"save", "setDestinationInExternalPublicDir",
       "android.app.DownloadManager$Request.setDestinationInExternalPublicDir"},
      {"save", "android.app.DownloadManager.enqueue", "android.app.DownloadManager.enqueue"},
      {"share", "android.content.Intent.<init>", "android.content.Intent.<init>"},
      {"share", "setType", "android.content.Intent.setType"},
      {"share", "putExtra", "android.content.Intent.putExtra"},
      {"share", "createChooser", "android.content.Intent.createChooser"},
      {"share", "android.app.Activity.startActivity", "com.tervane.engine.PlayerActivity.startActivity"},
      {"photo", "getContentResolver", "com.tervane.engine.PlayerActivity.getContentResolver"},
      {"photo", "android.content.ContentValues.<init>", "android.content.ContentValues.<init>"},
      {"photo", "EXTERNAL_CONTENT_URI", "android.provider.MediaStore$Images$Media.EXTERNAL_CONTENT_URI"},
      {"photo", "put", "android.content.ContentValues.put"},
      {"photo", "insert", "android.content.ContentResolver.insert"},
      {"photo", "openOutputStream", "android.content.ContentResolver.openOutputStream"},
      {"photo", "write", "java.io.OutputStream.write"},
      {"photo", "close", "java.io.OutputStream.close"},
      {"photo", "addFlags", "android.content.Intent.addFlags"},
      {"photo", "startActivity", "com.tervane.engine.PlayerActivity.startActivity"},
      {"back", "moveTaskToBack", "com.tervane.engine.PlayerActivity.moveTaskToBack"},
      {"toast", "runOnUiThread", "com.tervane.engine.PlayerActivity.runOnUiThread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " failing at " + c.rule);
    // Armed for one failure, which the operation below must use up. A rule left over would make a
    // later case fail at the wrong call.
    android->FailNext(c.rule, 1);
    std::string op = c.operation;
    try {
      if (op == "save") Save("https://shop.example/a.jpg", "a.jpg");
      if (op == "share") Share("Lunavo", "https://shop.example/");
      if (op == "photo") SaveAndShare(Bytes("x"), "p.jpg", "t");
      if (op == "back") MoveToBack();
      if (op == "toast") Toast("t");
      // Reached only if the chosen operation ran to its end.
      ADD_FAILURE() << "did not fail";
    } catch (const Java::Exception& e) {
      EXPECT_EQ(e.JavaClass(), "java.lang.RuntimeException");
      EXPECT_EQ(e.Call(), c.failedCall);
    }
    EXPECT_EQ(android->LiveHandles(), 0u);
  }
  EXPECT_THAT(android->Violations(), IsEmpty());
  // These events are traced by the last step of their operation, so a failure there or earlier
  // leaves none. The gallery is not checked, because a photo that fails after the insert has
  // already made its entry.
  EXPECT_THAT(Events("share"), IsEmpty());
  EXPECT_THAT(Events("download"), IsEmpty());
  EXPECT_THAT(Events("moveTaskToBack"), IsEmpty());
  // The toast case failed while posting, so draining must bring nothing to light.
  android->DrainUiThread();
  EXPECT_THAT(Events("toast"), IsEmpty());
  // Every rule was used up: the same operations now succeed.
  Save("https://shop.example/a.jpg", "a.jpg");
  Share("Lunavo", "https://shop.example/");
  EXPECT_EQ(Events("download").size(), 1u);
  EXPECT_EQ(Events("share").size(), 1u);
}

TEST_F(AndroidEmulationTest, FailNextCountsAndMatchesOnlyItsClass) {
  // The first and second Share below use up the two failures and the third goes through.
  android->FailNext("android.content.Intent.<init>", 2);
  EXPECT_THROW(Share("a", "https://x/"), Java::Exception);
  // The full name limits the rule to Intent, so this constructor neither fails nor uses up a
  // count.
  Java::Object values = Java::New("android.content.ContentValues");  // another class: not failed
  values.Reset();
  EXPECT_THROW(Share("a", "https://x/"), Java::Exception);
  Share("a", "https://x/");
  EXPECT_EQ(Events("share").size(), 1u);
  // Armed before the toasts are posted, since the UI thread may run a task right away.
  android->FailNext("show", 1);
  android->FailNext("makeText", 0);  // nothing
  Toast("t");
  Toast("u");
  android->DrainUiThread();
  // The failure hits the first toast to be shown, "t". The second task still runs, so an exception
  // in one task does not stop the UI thread.
  EXPECT_THAT(Events("toast"), ElementsAre(R"({"text":"u","duration":1})"));
  ASSERT_EQ(android->Violations().size(), 1u) << "the failed show escaped its UI-thread task";
  EXPECT_THAT(android->Violations()[0], HasSubstr("uncaught exception on the UI thread"));
}

// ---- toasts and the UI thread ---------------------------------------------------------------------

TEST_F(AndroidEmulationTest, ToastsRunInOrderOnTheUiThread) {
  std::vector<std::thread::id> threads;
  std::mutex mutex;
  for (int i = 0; i < 5; ++i)
    Toast("t" + std::to_string(i), [&] {
      // The callback runs on another thread than the one that owns the vector, hence the lock. The
      // vector is read without it below, after the drain, when no task is left to write.
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
    });
  android->DrainUiThread();
  EXPECT_THAT(Events("toast"), ElementsAre(R"({"text":"t0","duration":1})", R"({"text":"t1","duration":1})",
                                           R"({"text":"t2","duration":1})", R"({"text":"t3","duration":1})",
                                           R"({"text":"t4","duration":1})"));
  for (auto id : threads) {
    EXPECT_EQ(id, android->UiThreadId());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST_F(AndroidEmulationTest, ToastOffTheUiThreadFailsLoudly) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Class toastClass = Java::FindClass("android.widget.Toast");
  EXPECT_THROW(toastClass.Call("makeText", activity, "x", 1), Java::Exception);
  EXPECT_THAT(Events("toast"), IsEmpty());
  // The misuse is listed as well as thrown, so it stays visible even to a caller that catches the
  // exception.
  ASSERT_EQ(android->Violations().size(), 1u);
  EXPECT_THAT(android->Violations()[0], HasSubstr("android.widget.Toast.makeText called on the main thread"));
}

// The posted task keeps the activity while the main thread goes on and releases its own handles.
TEST_F(AndroidEmulationTest, HeldHandlesMoveToTheUiThread) {
  // Holds the task at its first step, before it makes handles of its own, so the count below is
  // read at a known point.
  std::atomic<bool> go{false};
  Toast("late", [&] {
    while (!go) std::this_thread::yield();
  });
  EXPECT_EQ(android->LiveHandles(), 1u) << "only the task's activity is still held";
  // Has to come before the drain, which waits for a task that is itself waiting for this flag.
  go = true;
  android->DrainUiThread();
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
  EXPECT_EQ(Events("toast").size(), 1u);
}

// ---- handle checks -----------------------------------------------------------------------------

TEST_F(AndroidEmulationTest, MisusedHandlesAreListed) {
  // The first handle of this emulation is #1, and the activity becomes #2. The messages below
  // depend on that numbering.
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  player.Reset();  // older than the activity: out of order
  ASSERT_EQ(android->Violations().size(), 1u);
  EXPECT_THAT(android->Violations()[0],
              HasSubstr("handle #1 (class com.tervane.engine.PlayerActivity) released on the main thread before the "
                        "younger handle #2 (com.tervane.engine.PlayerActivity)"));

  // The bare id is kept so that it can still be used once the owning object has let go of it.
  Java::HandleId id = activity.Id();
  activity.Reset();
  android->Release(id);
  // A number that was not handed out, which must read differently from one that was handed out and
  // released.
  android->Release(777);
  auto violations = android->Violations();
  ASSERT_EQ(violations.size(), 3u);
  EXPECT_THAT(violations[1], HasSubstr("double release of handle #2"));
  EXPECT_THAT(violations[2], HasSubstr("release of unknown handle #777"));

  std::vector<Java::Arg> args{true};
  // A dead handle gives a logic_error and not a Java exception, so code that catches failed Java
  // calls does not swallow it.
  EXPECT_THROW(android->Call(id, "moveTaskToBack", args), std::logic_error);
  EXPECT_THAT(android->Violations().back(), HasSubstr("use of released handle #2"));
}

// The table remembers only recent releases, so a long run does not grow; a handle released
// a thousand handles ago still reads as released, not unknown.
TEST_F(AndroidEmulationTest, LongAgoReleasedHandlesStayKnownAsReleased) {
  Java::HandleId first = 0;
  for (int i = 0; i < 1000; ++i) {
    Java::Class player = Java::FindClass(Java::PlayerActivityClass);
    // Only the first id is kept. Each pass releases its handle at the end of the loop body, so 999
    // more releases follow that of the first.
    if (i == 0) first = player.Id();
  }
  ASSERT_THAT(android->Violations(), IsEmpty());
  android->Release(first);
  ASSERT_EQ(android->Violations().size(), 1u);
  EXPECT_THAT(android->Violations()[0], HasSubstr("double release of handle #" + std::to_string(first)));
}

TEST_F(AndroidEmulationTest, ReleaseOnAnotherThreadIsListed) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  // Joined at once, so the two threads do not touch `player` at the same time.
  std::thread([&] { player.Reset(); }).join();
  ASSERT_EQ(android->Violations().size(), 1u);
  EXPECT_THAT(android->Violations()[0], HasSubstr("of the main thread released on thread"));
}

// Handles are ordered per thread: threads interleaving their calls break no one's order.
TEST_F(AndroidEmulationTest, ConcurrentCallersKeepTheirOwnOrder) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Each call makes and releases several handles, and four threads do so at once. With one
      // order shared by all threads, a release here would often find a younger handle of another
      // thread in its way.
      for (int i = 0; i < 100; ++i) Share("Lunavo", "https://shop.example/" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  // Four threads with 100 shares each.
  EXPECT_EQ(Events("share").size(), 400u);
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_THAT(android->Violations(), IsEmpty());
}

TEST(AndroidStorageTest, TheUsersHomeIsNeverTheStorage) {
  fs::path home = fs::temp_directory_path() / ("tervane-home-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const char* old = std::getenv("HOME");
  // The pointer from getenv may not survive the setenv below, so the text is copied. After that,
  // `old` only tells whether the variable was set at all.
  std::string saved = old ? old : "";
  ::setenv("HOME", home.c_str(), 1);
  Host::MemoryTrace trace;
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_THROW((AndroidEmulation{home, trace}), std::logic_error);
  EXPECT_THROW((AndroidEmulation{"", trace}), std::logic_error);
  if (old)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
  fs::remove_all(home);
}

TEST_F(AndroidEmulationTest, AFullStorageLeavesNoHalfFileAndTheNextWriteWorks) {
  // Well above the limit of 4096 bytes set below, so the write breaks off part of the way through.
  const std::string big(20000, 'x');
  http.routes["https://shop.example/big.jpg"] = {.body = big};
  {
    // Holds until the end of this block, so the same writes succeed further down.
    TestSupport::FileSizeLimit full(4096);
    Save("https://shop.example/big.jpg", "big.jpg");
    Frame();
    // The download fails with a warning and an event, since its caller has gone. The photo's
    // stream is still in the app's hands, so there the failure is thrown.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("not stored - "));
    EXPECT_EQ(Events("downloadFailed").size(), 1u);
    EXPECT_THROW(SaveAndShare(Bytes(big), "photo.jpg", "t"), Java::Exception) << "the stream's close fails";
    EXPECT_EQ(android->LiveHandles(), 0u);
  }
  EXPECT_THAT(Files(), IsEmpty()) << "no temporary and no half file";
  EXPECT_THAT(Events("file"), IsEmpty());
  EXPECT_THAT(Events("share"), IsEmpty());

  Save("https://shop.example/big.jpg", "big.jpg");
  Frame();
  SaveAndShare(Bytes(big), "photo.jpg", "t");
  // The failed photo's entry still holds its name here: deleting it is the app's part (the
  // bridge's tests show it).
  EXPECT_THAT(Files(), UnorderedElementsAre("Pictures/Lunavo/big.jpg", "Pictures/Lunavo/photo (1).jpg"));
  EXPECT_EQ(Read("Pictures/Lunavo/big.jpg"), big);
}

// The app's process is killed by the kernel in the middle of writing a file (here: SIGXFSZ at the
// size limit, in a child process); when the app starts again on the same storage, the half
// written temporary file is gone and no file took the target's name.
TEST(AndroidStorageTest, AWriterKilledHalfWayLeavesNothingOnceTheAppStartsAgain) {
  fs::path root = fs::temp_directory_path() / ("tervane-killed-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "storage" / "Pictures" / "Lunavo");
  // The limit and the kill must hit a separate process, as they would otherwise end the test run
  // itself.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // Soft and hard limit in bytes. They apply to the child alone and are far below the 100,000
    // bytes it tries to write.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Host::Android::DeviceStorage storage(root / "storage");
    std::vector<std::uint8_t> bytes(100000, 7);
    (void)storage.WriteUnique("Pictures/Lunavo", "sofa.jpg", Host::Android::NumberStyle::Dash, bytes);
    ::_exit(0);  // not reached: the write is killed
  }
  int status = 0;
  // Waiting also reaps the child, so its id no longer belongs to a process when the storage is
  // opened again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
  std::vector<std::string> left;
  for (auto& entry : fs::recursive_directory_iterator(root / "storage"))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  // The single file is the temporary one, which the next check tells by its prefix. The name
  // sofa.jpg was not taken, so a file gets its final name only once it is complete.
  ASSERT_EQ(left.size(), 1u) << "the killed writer left its temporary file";
  EXPECT_TRUE(left[0].starts_with(".tervane-")) << left[0];

  // A temporary file of a writer that still runs (this process) stays. One under this process's
  // id from an earlier process that had it (another start time), or from another boot, goes.
  const fs::path pictures = root / "storage" / "Pictures";
  // Named just as a write by this process would name it, so its writer counts as running.
  const fs::path live = pictures / Host::DurableFile::TempName(".tervane-", ".part");
  const std::string tag = Host::DurableFile::WriterTag();
  // The tag has fields divided by dots: the process id comes before the first dot and the boot
  // after the last, with the start time between them.
  const std::string pid = tag.substr(0, tag.find('.')), boot = tag.substr(tag.rfind('.') + 1);
  // Same process id and boot, but a start time of 1. For a tag of 12.345.ab the name is
  // .tervane-12.1.ab-3.part.
  const fs::path reused = pictures / (".tervane-" + pid + ".1." + boot + "-3.part");
  // Keeps the id and start time and changes only the boot. The middle substr runs from the first
  // dot up to the last, so 12.345.ab gives .tervane-12.345.0000-4.part.
  const fs::path otherBoot = pictures / (".tervane-" + pid + tag.substr(tag.find('.'), tag.rfind('.') - tag.find('.')) +
                                         ".0000" + "-4.part");
  for (const auto& p : {live, reused, otherBoot}) std::ofstream(p) << "being written";
  {
    Host::MemoryTrace trace;
    // Constructing the emulation is what clears the storage; no call is needed after it.
    AndroidEmulation restarted(root / "storage", trace);
    std::vector<std::string> after;
    for (auto& entry : fs::recursive_directory_iterator(root / "storage"))
      if (entry.is_regular_file()) after.push_back(entry.path().filename().string());
    // The file of the killed child is gone along with the two stale ones, and only the one whose
    // writer still runs is left.
    EXPECT_THAT(after, ElementsAre(live.filename().string()));
  }
  fs::remove_all(root);
}

}  // namespace
