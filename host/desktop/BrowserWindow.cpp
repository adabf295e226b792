/*
 * Shows a page in a separate GTK window, with its address in a label above the WebKit view. The
 * signal handlers do no real work themselves: an app link and the close button both go through
 * Later, which runs the work from an idle source once the signal has returned. Both end in Close,
 * which only tells the owner; the window goes away when the owner destroys this object. _pending
 * holds the ids of the sources still to run, so that the destructor can cancel them.
 */
#include "host/desktop/BrowserWindow.h"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace Tervane::Host {

namespace {

// Owned by its idle source: GLib's destroy notification deletes it, whether the source has run or
// was removed. `pending` points into the window, so it is valid only while the window lives.
struct Deferred {
  BrowserWindow* window;
  std::vector<unsigned>* pending;
  unsigned id = 0;
  std::function<void()> work;
};

}  // namespace

struct BrowserWindow::Signals {
  static gboolean Decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
    // Only these two types carry a navigation action, which the cast below relies on. Returning
    // FALSE leaves the decision to WebKit.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto& w = *static_cast<BrowserWindow*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Compares just the scheme's 8 characters and ignores case, so "TERVANE:pay" is an app link
    // too.
    if (!uri || g_ascii_strncasecmp(uri, AppScheme, std::char_traits<char>::length(AppScheme)) != 0) return FALSE;
    webkit_policy_decision_ignore(decision);
    // Copied, because the request that owns `uri` may be gone when the work runs.
    std::string link = uri;
    w.Later([&w, link] {
      // The link goes out before Close, which may destroy `w`; nothing may touch `w` after that.
      if (w._onAppLink) w._onAppLink(link);
      w.Close();
    });
    return TRUE;
  }
  static void Changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* uri = webkit_web_view_get_uri(view);
    gtk_label_set_text(GTK_LABEL(static_cast<BrowserWindow*>(self)->_address), uri ? uri : "");
  }
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& w = *static_cast<BrowserWindow*>(self);
    w.Later([&w] { w.Close(); });
    // TRUE stops GTK's default handler, which would destroy the widget while this object still
    // uses it.
    return TRUE;
  }
};

BrowserWindow::BrowserWindow(BrowserContext& browser, GtkWindow* beside, const std::string& url,
                             std::function<void(const std::string&)> onAppLink,
                             std::function<void(BrowserWindow&)> onClose)
    : _onAppLink(std::move(onAppLink)), _onClose(std::move(onClose)) {
  _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A reference of our own keeps the pointer valid until the destructor drops it.
  g_object_ref_sink(_window);
  gtk_window_set_title(GTK_WINDOW(_window), "Navigateur");
  gtk_window_set_default_size(GTK_WINDOW(_window), 520, 720);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  _address = gtk_label_new(url.c_str());
  gtk_label_set_xalign(GTK_LABEL(_address), 0);
  gtk_label_set_ellipsize(GTK_LABEL(_address), PANGO_ELLIPSIZE_END);
  gtk_widget_set_margin_start(_address, 8);
  gtk_widget_set_margin_top(_address, 4);
  gtk_widget_set_margin_bottom(_address, 4);
  _view = GTK_WIDGET(webkit_web_view_new_with_context(browser.Context()));
  gtk_widget_set_vexpand(_view, TRUE);
  gtk_container_add(GTK_CONTAINER(column), _address);
  gtk_container_add(GTK_CONTAINER(column), _view);
  gtk_container_add(GTK_CONTAINER(_window), column);
  g_signal_connect(_view, "decide-policy", G_CALLBACK(Signals::Decide), this);
  g_signal_connect(_view, "notify::uri", G_CALLBACK(Signals::Changed), this);
  g_signal_connect(_window, "delete-event", G_CALLBACK(Signals::Delete), this);
  if (beside) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(beside, &x, &y);
    gtk_window_get_size(beside, &width, &height);
    // Just right of the phone with a gap of 16: at x 100 and width 400, the browser starts at 516.
    gtk_window_move(GTK_WINDOW(_window), x + width + 16, y);
  }
  gtk_widget_show_all(_window);
  // Loaded last, with the handlers connected, so the first address passes through Decide as well.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(_view), url.c_str());
}

BrowserWindow::~BrowserWindow() {
  // Removing a source frees its Deferred without running the work. That does not touch _pending,
  // so the loop stays valid.
  for (unsigned id : _pending) g_source_remove(id);
  // Disconnected first, so that stopping the load and destroying the widgets cannot call back into
  // this object.
  g_signal_handlers_disconnect_by_data(_view, this);
  g_signal_handlers_disconnect_by_data(_window, this);
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(_view));
  gtk_widget_destroy(_window);
  g_object_unref(_window);
}

// A copy runs: the owner may destroy this window, and the stored function with it.
void BrowserWindow::Close() {
  auto onClose = _onClose;
  if (onClose) onClose(*this);
}

GtkWindow* BrowserWindow::Window() const { return GTK_WINDOW(_window); }

std::string BrowserWindow::Uri() const {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(_view));
  return uri ? uri : "";
}

void BrowserWindow::Later(std::function<void()> work) {
  auto* deferred = new Deferred{this, &_pending, 0, std::move(work)};
  deferred->id = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* d = static_cast<Deferred*>(data);
        auto& pending = *d->pending;
        // The id leaves the list before the work runs. Otherwise a destructor called from the work
        // would remove the very source that is running.
        pending.erase(std::remove(pending.begin(), pending.end(), d->id), pending.end());
        d->id = 0;
        auto work = std::move(d->work);
        work();  // may destroy the window, and with it nothing of `d`
        return G_SOURCE_REMOVE;
      },
      deferred, +[](gpointer data) { delete static_cast<Deferred*>(data); });
  // The source cannot have run yet: it needs the main loop, and this code is on the main loop's
  // thread.
  _pending.push_back(deferred->id);
}

}  // namespace Tervane::Host
