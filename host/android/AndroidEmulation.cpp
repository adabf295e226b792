/*
 * Plays the Android side of the Java bridge inside the process. The constructor fills tables of
 * classes, constructors, methods, statics and fields keyed by Java name; a bridge call turns its
 * handles into shared objects, finds the handler by name, runs it under _mutex and wraps an object
 * result in a new handle of the calling thread. Misuse of handles or threads is kept as a
 * violation, while failures that Java code could catch are thrown as Java::Exception. UI tasks go
 * through the _ui queue with their handles passed from thread to thread, and shares and toasts end
 * up in the trace.
 */
#include "host/android/AndroidEmulation.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/engine.h"

namespace Tervane::Host::Android {

namespace {
constexpr std::string_view ActionSend = "android.intent.action.SEND";
constexpr std::string_view ActionChooser = "android.intent.action.CHOOSER";
constexpr std::string_view ExtraIntent = "android.intent.extra.INTENT";
constexpr std::string_view ExtraTitle = "android.intent.extra.TITLE";
constexpr std::int32_t FlagGrantReadUriPermission = 1;

// The folders that setDestinationInExternalPublicDir accepts (Android's standard directories).
constexpr std::string_view StandardDirectories[] = {
    "Alarms",        "Audiobooks", "DCIM",     "Documents",  "Download",  "Movies",     "Music",
    "Notifications", "Pictures",   "Podcasts", "Recordings", "Ringtones", "Screenshots"};

// Why `text` cannot be a URI at all, or nothing. Only the obviously broken is refused: no scheme,
// spaces or control characters, a broken percent escape, or "scheme://" with no host.
std::optional<std::string> UnparsableReason(std::string_view text) {
  // The checks run in order and the first reason found is returned. A colon at position 0 counts
  // as no scheme, which also makes text[0] valid to read below.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return "no scheme";
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return "the scheme must begin with a letter";
  for (char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return "invalid character in the scheme";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return "spaces or control characters";
    // Both digits must lie inside the text: in "x:%4" the percent is at 2 and 2 + 2 reaches the
    // size 4, so it is broken, while "x:%41" passes.
    if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return "a broken percent escape";
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return "nothing after the scheme";
  if (rest.starts_with("//")) {
    // The authority runs from after the slashes to the next "/", "?" or "#". For "//a/b" the slash
    // is found at 3, so the length is 1 and the result "a". If none is found, npos - 2 is still
    // larger than any text and substr takes the rest.
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.empty()) return "no host";
  }
  return std::nullopt;
}

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 can be where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// The constructing thread becomes the main thread for good. _downloads and _media are built from
// _storage, and _downloads from _mainThread too, so those members must stay declared before them.
// The handle table gets a callback to name threads in its messages.
AndroidEmulation::AndroidEmulation(std::filesystem::path storageRoot, Trace& trace)
    : _trace(trace),
      _mainThread(std::this_thread::get_id()),
      _storage(std::move(storageRoot)),
      _downloads(_storage, trace, _mainThread),
      _media(_storage, trace),
      _handles([this](std::thread::id id) { return ThreadName(id); }) {
  RegisterActivity();
  RegisterUri();
  RegisterDownloads();
  RegisterIntents();
  RegisterMediaStore();
  RegisterToast();
}

AndroidEmulation::~AndroidEmulation() = default;

std::string AndroidEmulation::ThreadName(std::thread::id id) const {
  if (id == _mainThread) return "the main thread";
  if (id == _ui.Id()) return "the UI thread";
  std::ostringstream out;
  out << "thread " << id;
  return out.str();
}

// ---- the bridge -------------------------------------------------------------------------------

std::shared_ptr<JavaObject> AndroidEmulation::Resolve(Java::HandleId handle, std::string_view use) {
  // Callers hold _mutex. A dead handle is a mistake of the program and not a Java error, so it is
  // kept as a violation and then ends in FailContract, which must not return, as there is no
  // object to give back.
  if (auto object = _handles.Find(handle)) return object;
  std::string text = "use of " + _handles.DescribeDead(handle) + " in " + std::string(use) + " on " +
                     ThreadName(std::this_thread::get_id());
  _handles.AddViolation(text);
  Engine::FailContract("AndroidEmulation: " + text);
}

// The result has one slot for each argument, so a handler can use the same index for both. Slots
// of plain values and of null references stay empty: the arguments ("a", uri, null) give {empty,
// uri, empty}.
std::vector<std::shared_ptr<JavaObject>> AndroidEmulation::ResolveArgs(std::span<const Java::Arg> args,
                                                                       std::string_view use) {
  std::vector<std::shared_ptr<JavaObject>> objects(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    if (auto* o = std::get_if<const Java::Object*>(&args[i]); o && *o && !(*o)->IsNull())
      objects[i] = Resolve((*o)->Id(), use);
  return objects;
}

// Callers run this after the handles are resolved and before the handler, so a simulated failure
// throws with none of the handler's effects done, yet a dead handle is still noticed.
void AndroidEmulation::InjectFailure(const std::vector<std::string>& lineage, std::string_view member,
                                     const std::string& name) {
  if (!_failures.Empty() && _failures.Take(lineage, member))
    throw Java::Exception("java.lang.RuntimeException", "simulated failure", name);
}

// A null object becomes handle 0, the bridge's null, which needs no release. Anything else gets a
// handle of its own even if the object already has one, and each of them has to be released.
Java::HandleId AndroidEmulation::NewHandle(const std::shared_ptr<JavaObject>& object) {
  return object ? _handles.Add(object, std::this_thread::get_id()) : 0;
}

// Runs a handler with _mutex held and turns its result into what the bridge returns. Handlers may
// therefore touch the shared state freely, but must not call the bridge themselves; work that does
// so goes into call.After.
Java::Returned AndroidEmulation::Invoke(Lock& lock, const Handler& handler, JavaCall& call) {
  JavaCall::Result result = handler(call);
  Java::Returned out = std::visit(
      [this](auto& v) -> Java::Returned {
        // Only objects need a handle; numbers, booleans and the empty result pass through as they
        // are.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::shared_ptr<JavaObject>>)
          return Java::HandleId{NewHandle(v)};
        else
          return v;
      },
      result);
  // The deferred work may call the bridge, which takes _mutex again, so the lock is given up
  // first. The result was already converted above, and the callers touch no shared state once this
  // returns.
  if (auto after = call.TakeAfter()) {
    lock.unlock();
    after();
  }
  return out;
}

Java::HandleId AndroidEmulation::FindClass(std::string_view className) {
  std::lock_guard lock(_mutex);
  // A class exists only if one of the Register methods listed it, so a new class needs an entry in
  // _classes besides its handlers.
  if (std::find(_classes.begin(), _classes.end(), className) == _classes.end())
    throw Java::Exception("java.lang.ClassNotFoundException", std::string(className), "FindClass");
  return NewHandle(std::make_shared<ClassObject>(std::string(className)));
}

Java::HandleId AndroidEmulation::New(std::string_view className, std::span<const Java::Arg> args) {
  Lock lock(_mutex);
  std::string name = std::string(className) + ".<init>";
  auto it = _constructors.find(className);
  // Two failures are told apart: a name not in _classes is an unknown class, while a listed class
  // without a constructor handler, such as android.widget.Toast, cannot be instantiated.
  if (it == _constructors.end()) {
    if (std::find(_classes.begin(), _classes.end(), className) == _classes.end())
      throw Java::Exception("java.lang.ClassNotFoundException", std::string(className), name);
    throw Java::Exception("java.lang.InstantiationException", std::string(className) + " has no public constructor",
                          name);
  }
  auto objects = ResolveArgs(args, name);
  InjectFailure({std::string(className)}, "<init>", name);
  JavaCall call(name, nullptr, args, std::move(objects));
  Java::Returned r = Invoke(lock, it->second, call);
  // A constructor handler has to return an object; with another kind of result this get would
  // throw std::bad_variant_access.
  return std::get<Java::HandleId>(r);
}

Java::Returned AndroidEmulation::Call(Java::HandleId target, std::string_view method, std::span<const Java::Arg> args) {
  Lock lock(_mutex);
  if (target == 0)
    throw Java::Exception("java.lang.NullPointerException", "call on a null reference", std::string(method));
  // Only the bare method name can be given here, because the class is not known until the handle
  // is resolved.
  std::shared_ptr<JavaObject> self = Resolve(target, method);
  std::vector<std::string> lineage;
  const Handler* handler = nullptr;
  std::string name;
  // A handle to a class means a static call: the name is looked up exactly, with no search through
  // parent classes, and self is cleared so that the handler gets no target.
  if (auto* cls = dynamic_cast<ClassObject*>(self.get())) {
    lineage = {cls->name};
    name = cls->name + "." + std::string(method);
    if (auto it = _statics.find(name); it != _statics.end()) handler = &it->second;
    self = nullptr;
  } else {
    lineage = self->Lineage();
    name = self->javaClass + "." + std::string(method);
    // The first class of the lineage that has the method wins. This is how a subclass reaches what
    // is registered under android.app.Activity, and why handlers can cast Self() without a test:
    // they are found only through the object's own lineage.
    for (const std::string& c : lineage)
      if (auto it = _methods.find(c + "." + std::string(method)); it != _methods.end()) {
        handler = &it->second;
        break;
      }
  }
  auto objects = ResolveArgs(args, name);
  JavaCall call(name, std::move(self), args, std::move(objects));
  // The missing method is reported only after the arguments are resolved, so a dead handle among
  // them is noticed even when the method does not exist.
  if (!handler) throw call.NoSuchMethod();
  InjectFailure(lineage, method, name);
  return Invoke(lock, *handler, call);
}

Java::HandleId AndroidEmulation::GetStaticField(Java::HandleId classHandle, std::string_view field) {
  std::lock_guard lock(_mutex);
  if (classHandle == 0)
    throw Java::Exception("java.lang.NullPointerException", "static field of a null class", std::string(field));
  // A live handle to an ordinary object gives null in this cast and is refused as a Java error,
  // unlike a dead handle, which Resolve treats as misuse.
  auto cls = std::dynamic_pointer_cast<ClassObject>(Resolve(classHandle, field));
  if (!cls) throw Java::Exception("java.lang.IllegalArgumentException", "not a class handle", std::string(field));
  std::string name = cls->name + "." + std::string(field);
  auto it = _fields.find(name);
  if (it == _fields.end()) throw Java::Exception("java.lang.NoSuchFieldError", name, name);
  InjectFailure({cls->name}, field, name);
  // The field is a function called on each read, so currentActivity gives the activity of that
  // moment, or handle 0 when there is none.
  return NewHandle(it->second());
}

Java::HandleId AndroidEmulation::NewRef(Java::HandleId handle) {
  std::lock_guard lock(_mutex);
  if (handle == 0) return 0;
  // The new handle shares the object but not the lifetime of the old one: either can be released
  // first.
  return NewHandle(Resolve(handle, "NewRef"));
}

void AndroidEmulation::Release(Java::HandleId handle) noexcept {
  if (handle == 0) return;
  std::lock_guard lock(_mutex);
  _handles.Release(handle, std::this_thread::get_id());
}

void AndroidEmulation::FailNext(std::string call, int times) {
  std::lock_guard lock(_mutex);
  _failures.Add(std::move(call), times);
}

std::size_t AndroidEmulation::LiveHandles() const {
  std::lock_guard lock(_mutex);
  return _handles.Live();
}

// Returns a copy taken under the lock, because the UI thread may add a violation while the caller
// reads the list.
std::vector<std::string> AndroidEmulation::Violations() const {
  std::lock_guard lock(_mutex);
  return _handles.Violations();
}

// Must not hold _mutex while it waits: the queued tasks need that lock to adopt their handles and
// to call the bridge.
void AndroidEmulation::DrainUiThread() { _ui.Drain(); }

void AndroidEmulation::Poll() {
  if (std::this_thread::get_id() != _mainThread)
    Engine::FailContract("AndroidEmulation::Poll: called off the main thread");
  _downloads.Poll();
}

// ---- the UI thread ----------------------------------------------------------------------------

void AndroidEmulation::PostToUi(std::shared_ptr<Java::Runnable> task) {
  // The handles are parked before the task is queued, since the UI thread may pick it up at once
  // and expects to adopt parked handles. The caller's handler still holds _mutex here. The queued
  // function keeps the task alive but refers to this emulation by pointer.
  for (Java::HandleId id : task->HeldIds()) _handles.Park(id);
  _ui.Post([this, task = std::move(task)] { RunOnUi(task); });
}

// UI thread: the task's handles become the UI thread's, then it runs and releases them there.
void AndroidEmulation::RunOnUi(const std::shared_ptr<Java::Runnable>& task) {
  {
    // The lock covers the adoption only. Held during Run it would be in the way of the task's own
    // bridge calls.
    std::lock_guard lock(_mutex);
    for (Java::HandleId id : task->HeldIds()) _handles.Adopt(id, std::this_thread::get_id());
  }
  // The message is copied out, as the exception is gone once its catch block ends. A task that
  // succeeds returns inside the try, so what follows the catches is for failures only, and the
  // exception goes no further than this thread.
  std::string escaped;
  try {
    task->Run();
    return;
  } catch (const std::exception& e) {
    escaped = e.what();
  } catch (...) {
    escaped = "unknown exception";
  }
  // On a phone an exception that leaves a UI-thread task ends the app.
  std::lock_guard lock(_mutex);
  _handles.AddViolation("uncaught exception on the UI thread: " + escaped);
  _trace.Emit("uiThreadException", JsonObject().Add("text", escaped));
}

// Called from handlers, with _mutex held. The violation is kept besides the throw, so the misuse
// still shows if the caller catches the Java exception.
void AndroidEmulation::RequireUiThread(const JavaCall& call) {
  if (_ui.IsCurrent()) return;
  _handles.AddViolation(call.Name() + " called on " + ThreadName(std::this_thread::get_id()) +
                        "; toasts belong to the UI thread");
  throw call.Throw("java.lang.RuntimeException", "Can't toast on a thread that has not called Looper.prepare()");
}

// ---- the classes ------------------------------------------------------------------------------

void AndroidEmulation::RegisterActivity() {
  _classes.insert(_classes.end(), {std::string(Java::PlayerActivityClass), "android.app.Activity"});
  // Captures this and not the activity, so a later change of _activity is seen.
  _fields[std::string(Java::PlayerActivityClass) + ".currentActivity"] = [this] { return _activity; };

  _methods["android.app.Activity.moveTaskToBack"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    // Read for its type only; the value is not used.
    call.Bool(0);
    // The app's activity is the task's root, so the task moves whatever the argument.
    _trace.Emit("moveTaskToBack", "true");
    return true;
  };
  _methods["android.app.Activity.runOnUiThread"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto task = call.Task(0);
    // Already on the UI thread, the task runs before the call returns, but through After, because
    // its bridge calls need the lock that this handler holds. An exception from it then reaches
    // the caller of runOnUiThread instead of RunOnUi.
    if (_ui.IsCurrent())
      call.After([task] { task->Run(); });  // Android runs it at once on its own thread
    else
      PostToUi(std::move(task));
    return {};
  };
  _methods["android.app.Activity.getSystemService"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    if (call.Text(0) == "download") return std::shared_ptr<JavaObject>(_downloadManager);
    return std::shared_ptr<JavaObject>();  // Android gives null for a service it lacks
  };
  _methods["android.app.Activity.getContentResolver"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(0);
    return std::shared_ptr<JavaObject>(_resolver);
  };
  _methods["android.app.Activity.startActivity"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto intent = call.Object<IntentObject>(0);
    std::optional<std::string> chooserTitle;
    // An intent is its own target unless it is a chooser, whose target is the intent in its
    // extras. A chooser without one leaves the target null, and the exception below then names the
    // chooser's action.
    std::shared_ptr<IntentObject> target = intent;
    if (intent->action == ActionChooser) {
      auto extra = intent->extras.find(std::string(ExtraIntent));
      auto* chosen =
          extra == intent->extras.end() ? nullptr : std::get_if<std::shared_ptr<IntentObject>>(&extra->second);
      target = chosen ? *chosen : nullptr;
      if (auto title = intent->extras.find(std::string(ExtraTitle)); title != intent->extras.end())
        if (auto* s = std::get_if<std::string>(&title->second)) chooserTitle = *s;
    }
    if (!target || target->action != ActionSend)
      throw call.Throw("android.content.ActivityNotFoundException",
                       "No Activity found to handle Intent { act=" + (target ? target->action : intent->action) + " }");
    // Reads an extra as text whether it was put as a string or as a URI. A missing key and an
    // extra of another kind both give nothing, and the share then lacks that field instead of
    // having an empty one.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = target->extras.find(key);
      if (it == target->extras.end()) return std::nullopt;
      if (auto* s = std::get_if<std::string>(&it->second)) return *s;
      if (auto* u = std::get_if<IntentObject::UriExtra>(&it->second)) return u->text;
      return std::nullopt;
    };
    JsonObject share;
    if (target->type) share.Add("type", *target->type);
    if (auto v = text("android.intent.extra.SUBJECT")) share.Add("subject", *v);
    if (auto v = text("android.intent.extra.TEXT")) share.Add("text", *v);
    if (auto v = text("android.intent.extra.STREAM")) {
      share.Add("stream", *v);
      // Without this flag the receiving app cannot open the shared content URI.
      share.Add("readGranted", (target->flags & FlagGrantReadUriPermission) != 0);
    }
    if (chooserTitle) share.Add("chooserTitle", *chooserTitle);
    _trace.Emit("share", share);
    return {};
  };
}

void AndroidEmulation::RegisterUri() {
  _classes.push_back("android.net.Uri");
  _statics["android.net.Uri.parse"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    std::string text = call.Text(0);
    // Stricter than Android, whose Uri.parse takes nearly any string: here a malformed address
    // fails at the parse and not at some later use.
    if (auto why = UnparsableReason(text))
      throw call.Throw("java.lang.IllegalArgumentException", "unparsable URI '" + text + "': " + *why);
    return std::make_shared<UriObject>(text);
  };
  _methods["android.net.Uri.toString"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(0);
    return static_cast<UriObject&>(*call.Self()).text;
  };
}

void AndroidEmulation::RegisterDownloads() {
  _classes.insert(_classes.end(), {"android.app.DownloadManager", "android.app.DownloadManager$Request"});
  _constructors["android.app.DownloadManager$Request"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto uri = call.Object<UriObject>(0);
    std::string scheme = Lower(uri->text.substr(0, uri->text.find(':')));
    if (scheme != "http" && scheme != "https")
      throw call.Throw("java.lang.IllegalArgumentException", "Can only download HTTP/HTTPS URIs: " + uri->text);
    return std::make_shared<DownloadRequestObject>(uri->text);
  };
  // Registers one setter of the request class. The given function only stores its values; the
  // wrapper casts the target and returns it, which costs the caller one more handle to release for
  // each setter in a chain.
  auto setter = [this](const char* method, std::function<void(DownloadRequestObject&, JavaCall&)> set) {
    _methods[std::string("android.app.DownloadManager$Request.") + method] =
        [set = std::move(set)](JavaCall& call) -> JavaCall::Result {
      set(static_cast<DownloadRequestObject&>(*call.Self()), call);
      return call.Self();  // a new reference to the same request
    };
  };
  setter("setTitle", [](DownloadRequestObject& r, JavaCall& call) {
    call.Expect(1);
    r.title = call.Text(0);
  });
  setter("setMimeType", [](DownloadRequestObject& r, JavaCall& call) {
    call.Expect(1);
    r.mime = call.Text(0);
  });
  setter("setNotificationVisibility", [](DownloadRequestObject& r, JavaCall& call) {
    call.Expect(1);
    r.notificationVisibility = call.Int(0);
  });
  setter("setDestinationInExternalPublicDir", [](DownloadRequestObject& r, JavaCall& call) {
    call.Expect(2);
    std::string dir = call.Text(0);
    std::string subpath = call.Text(1);
    // The name must match exactly, case included: "Download" is accepted, "Downloads" is not.
    if (std::find(std::begin(StandardDirectories), std::end(StandardDirectories), dir) == std::end(StandardDirectories))
      throw call.Throw("java.lang.IllegalStateException", "Not one of standard directories: " + dir);
    // The app cleans its names; the device does not rely on it.
    auto clean = DeviceStorage::Clean(subpath);
    if (!clean) throw call.Throw("java.lang.IllegalArgumentException", "refused destination - " + clean.Error().Text());
    // Both are set only after both checks passed, so a refused call leaves the earlier destination
    // as it was.
    r.dir = dir;
    r.subpath = subpath;
  });
  _methods["android.app.DownloadManager.enqueue"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto request = call.Object<DownloadRequestObject>(0);
    // This check must come before the enqueue below, which dereferences both. Title and type may
    // be missing and are passed on as they are.
    if (!request->dir || !request->subpath)
      throw call.Throw(
          "java.lang.IllegalArgumentException",
          "no destination: this device stores downloads only where setDestinationInExternalPublicDir says");
    return _downloads.Enqueue({request->url, request->title, request->mime, *request->dir, *request->subpath});
  };
}

void AndroidEmulation::RegisterIntents() {
  _classes.push_back("android.content.Intent");
  _constructors["android.content.Intent"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    return std::make_shared<IntentObject>(call.Text(0));
  };
  auto& intents = _methods;
  intents["android.content.Intent.setType"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    static_cast<IntentObject&>(*call.Self()).type = call.Text(0);
    return call.Self();
  };
  intents["android.content.Intent.putExtra"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(2);
    auto& intent = static_cast<IntentObject&>(*call.Self());
    std::string key = call.Text(0);
    // Only text and URIs have a putExtra here. A URI keeps its own kind in the extras, and a
    // second value under the same key replaces the first.
    if (call.IsText(1))
      intent.extras[key] = call.Text(1);
    else if (call.IsObject<UriObject>(1))
      intent.extras[key] = IntentObject::UriExtra{call.Object<UriObject>(1)->text};
    else
      throw call.NoSuchMethod();
    return call.Self();
  };
  intents["android.content.Intent.addFlags"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    // Flags add up and are never cleared here: adding 1 and then 2 gives 3, which still contains
    // the read permission.
    static_cast<IntentObject&>(*call.Self()).flags |= call.Int(0);
    return call.Self();
  };
  _statics["android.content.Intent.createChooser"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(2);
    auto target = call.Object<IntentObject>(0);
    auto chooser = std::make_shared<IntentObject>(std::string(ActionChooser));
    // The chooser shares the target and does not copy it, so a flag or extra added to the target
    // afterwards still counts at startActivity.
    chooser->extras[std::string(ExtraIntent)] = target;
    // A null title is left out, and the share is then traced without chooserTitle.
    if (!call.IsNull(1)) chooser->extras[std::string(ExtraTitle)] = call.Text(1);
    return chooser;
  };
}

void AndroidEmulation::RegisterMediaStore() {
  _classes.insert(_classes.end(), {"android.content.ContentResolver", "android.content.ContentValues",
                                   "android.provider.MediaStore$Images$Media", "java.io.OutputStream"});
  _fields["android.provider.MediaStore$Images$Media.EXTERNAL_CONTENT_URI"] = [] {
    return std::make_shared<UriObject>(std::string(MediaStoreEmulation::ImagesUri));
  };
  _constructors["android.content.ContentValues"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(0);
    return std::make_shared<ContentValuesObject>();
  };
  _methods["android.content.ContentValues.put"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(2);
    static_cast<ContentValuesObject&>(*call.Self()).values[call.Text(0)] = call.Text(1);
    return {};
  };
  _methods["android.content.ContentResolver.insert"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(2);
    auto collection = call.Object<UriObject>(0);
    auto values = call.Object<ContentValuesObject>(1);
    // The refusal of the media store becomes a Java exception; otherwise the caller gets the URI
    // of the new entry, to be used with openOutputStream and delete.
    auto uri = _media.Insert(collection->text, values->values);
    if (!uri) throw call.Throw("java.lang.IllegalArgumentException", uri.Error().message);
    return std::make_shared<UriObject>(uri.Value());
  };
  _methods["android.content.ContentResolver.openOutputStream"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto uri = call.Object<UriObject>(0);
    auto entry = _media.Find(uri->text);
    if (!entry) throw call.Throw("java.io.FileNotFoundException", "No item at " + uri->text);
    return std::make_shared<OutputStreamObject>(*entry);
  };
  _methods["android.content.ContentResolver.delete"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(3);
    auto uri = call.Object<UriObject>(0);
    // A selection or its arguments are not supported, so both must be null.
    if (!call.IsNull(1) || !call.IsNull(2)) throw call.NoSuchMethod();  // deletes one entry, by its URI
    return static_cast<std::int32_t>(_media.Delete(uri->text) ? 1 : 0);
  };
  _methods["java.io.OutputStream.write"] = [](JavaCall& call) -> JavaCall::Result {
    call.Expect(1);
    auto& stream = static_cast<OutputStreamObject&>(*call.Self());
    auto bytes = call.Bytes(0);
    if (stream.closed) throw call.Throw("java.io.IOException", "Stream Closed");
    // Bytes are only gathered in the stream object. The media store gets them in one piece at
    // close, so a stream that the caller never closes passes nothing on.
    stream.bytes.insert(stream.bytes.end(), bytes.begin(), bytes.end());
    return {};
  };
  _methods["java.io.OutputStream.close"] = [this](JavaCall& call) -> JavaCall::Result {
    call.Expect(0);
    auto& stream = static_cast<OutputStreamObject&>(*call.Self());
    // A second close does nothing, as Java asks of a Closeable.
    if (stream.closed) return {};
    // Marked closed before storing, so a failed store is reported once and closing again does not
    // try it a second time. The buffer is emptied on both outcomes, before the exception is
    // thrown.
    stream.closed = true;
    auto stored = _media.Store(stream.entry, stream.bytes);
    stream.bytes.clear();
    if (!stored) throw call.Throw("java.io.IOException", stored.Error().Text());
    return {};
  };
}

void AndroidEmulation::RegisterToast() {
  _classes.push_back("android.widget.Toast");
  _statics["android.widget.Toast.makeText"] = [this](JavaCall& call) -> JavaCall::Result {
    // The thread is tested before the arguments, so a call from the wrong thread is reported as
    // such even if its arguments are wrong too.
    RequireUiThread(call);
    call.Expect(3);
    // Called for its check that the first argument is an activity; the object itself is not kept.
    call.Object<ActivityObject>(0);  // the context
    return std::make_shared<ToastObject>(call.Text(1), call.Int(2));
  };
  _methods["android.widget.Toast.show"] = [this](JavaCall& call) -> JavaCall::Result {
    // Tested again, because a toast made on the UI thread could be shown from another one.
    RequireUiThread(call);
    call.Expect(0);
    auto& toast = static_cast<ToastObject&>(*call.Self());
    // The trace is written at show and not at makeText: a toast that is made but not shown leaves
    // no entry, and one shown twice leaves two.
    _trace.Emit("toast", JsonObject().Add("text", toast.text).Add("duration", toast.duration));
    return {};
  };
}

}  // namespace Tervane::Host::Android
