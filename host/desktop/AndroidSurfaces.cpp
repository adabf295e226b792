/*
 * Turns trace events, each a key and a JSON value, into what the user sees around the phone
 * window. Show parses an event and passes it to the toasts, the download rows, the gallery map or
 * a new share sheet. A share finds its file through the map that earlier gallery events filled, so
 * the gallery event must come first. A sheet that closes moves from _sheets to _closed, and a
 * one-shot idle source destroys it later.
 */
#include "host/desktop/AndroidSurfaces.h"

#include <gtk/gtk.h>
#include <simdjson.h>

namespace Tervane::Host {

namespace {

using simdjson::dom::element;

// simdjson carries a lookup error through the chain, so a missing key and a value of another type
// both end as nullopt, and the caller picks the default.
std::optional<std::string> Text(element o, const char* key) {
  std::string_view v;
  if (o[key].get_string().get(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::int64_t> Int(element o, const char* key) {
  std::int64_t v;
  if (o[key].get_int64().get(v)) return std::nullopt;
  return v;
}

}  // namespace

AndroidSurfaces::AndroidSurfaces(GtkWindow* window, GtkOverlay* overlay, int statusBarHeight,
                                 std::filesystem::path storageRoot, ShareSheet::Opener open)
    : _window(window),
      _storage(std::move(storageRoot)),
      _open(std::move(open)),
      _toasts(overlay),
      _downloads(overlay, statusBarHeight) {}

AndroidSurfaces::~AndroidSurfaces() {
  // The idle source holds a raw pointer to this object, so it must not outlive it.
  if (_reaper) g_source_remove(_reaper);
  _closed.clear();
  _sheets.clear();
}

void AndroidSurfaces::Show(const std::string& key, const std::string& json) {
  // Filtered before parsing, so events of other kinds cost no parse and log no warning.
  if (key != "share" && key != "toast" && key != "download" && key != "downloadFailed" && key != "gallery" &&
      key != "moveTaskToBack")
    return;
  if (key == "moveTaskToBack") {
    gtk_window_iconify(_window);
    return;
  }
  // The parser owns the memory that `e` points into, so it has to live as long as `e` is read.
  simdjson::dom::parser parser;
  element e;
  if (parser.parse(simdjson::padded_string(json)).get(e) || !e.is_object()) {
    Engine::Log::Warning("AndroidSurfaces: unreadable " + key + " event " + json);
    return;
  }
  if (key == "toast") {
    _toasts.Show(Text(e, "text").value_or(""), static_cast<int>(Int(e, "duration").value_or(0)));
  } else if (key == "download") {
    std::string url = Text(e, "url").value_or("");
    std::string title = Text(e, "title").value_or("");
    // Without a title the row shows the last path segment: "Lunavo/a.pdf" gives "a.pdf". With no
    // slash, npos + 1 wraps to 0 and the whole string is kept.
    if (title.empty()) {
      std::string subpath = Text(e, "subpath").value_or(url);
      title = subpath.substr(subpath.find_last_of('/') + 1);
    }
    _downloads.Enqueued(url, title);
  } else if (key == "downloadFailed") {
    _downloads.Failed(Text(e, "url").value_or(""));
  } else if (key == "gallery") {
    auto uri = Text(e, "uri");
    auto folder = Text(e, "relativePath");
    auto name = Text(e, "displayName");
    // An event that lacks one of the three columns is dropped; a URI seen again takes the newer
    // path.
    if (uri && folder && name) _galleryFiles[*uri] = *folder + "/" + *name;
  } else {
    ShareSheet::Content content;
    content.type = Text(e, "type");
    content.subject = Text(e, "subject");
    content.text = Text(e, "text");
    content.stream = Text(e, "stream");
    content.chooserTitle = Text(e, "chooserTitle");
    if (content.stream) content.file = FileOf(*content.stream);
    Share(std::move(content));
  }
}

void AndroidSurfaces::Share(ShareSheet::Content content) {
  _sheets.push_back(std::make_unique<ShareSheet>(_window, std::move(content), _open,
                                                 [this](ShareSheet& sheet) { Close(sheet); }));
}

// The sheet itself calls this through its callback, so destroying it here would pull it from under
// its own running code. It is hidden at once and parked in _closed instead.
void AndroidSurfaces::Close(ShareSheet& sheet) {
  for (auto it = _sheets.begin(); it != _sheets.end(); ++it) {
    if (it->get() != &sheet) continue;
    gtk_widget_hide(GTK_WIDGET(sheet.Window()));
    _closed.push_back(std::move(*it));
    _sheets.erase(it);
    break;
  }
  // A nonzero id means a source is already waiting; it will clear every sheet closed before it
  // runs.
  if (!_reaper)
    _reaper = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer self) -> gboolean {
          auto& surfaces = *static_cast<AndroidSurfaces*>(self);
          // The source ends with this call, so its id is forgotten; the destructor would otherwise
          // remove a source that is gone.
          surfaces._reaper = 0;
          surfaces._closed.clear();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void AndroidSurfaces::Update(const WatchedHttpClient& http, double now) { _downloads.Update(http, now); }

std::vector<ShareSheet*> AndroidSurfaces::Sheets() const {
  std::vector<ShareSheet*> out;
  for (const auto& s : _sheets) out.push_back(s.get());
  return out;
}

std::optional<std::filesystem::path> AndroidSurfaces::FileOf(const std::string& uri) const {
  auto it = _galleryFiles.find(uri);
  if (it == _galleryFiles.end()) return std::nullopt;
  return _storage / it->second;
}

}  // namespace Tervane::Host
