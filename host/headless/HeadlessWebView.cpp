/*
 * Stands in for the browser: it fetches and runs nothing, but keeps a history, traces what the app
 * asks for and plays the page's side through the app's callbacks. Load, GoBack and an accepted
 * Navigate queue a load stamped with the world's frame, and DeliverDue reports it as loaded in a
 * later frame. The callbacks run through Guard and may create or destroy views, so DeliverDue
 * checks the shared list of live views around them.
 */
#include "host/headless/HeadlessWebView.h"

#include <algorithm>

#include "platform/engine.h"

namespace Tervane::Host {

namespace {
// Holds plain pointers without owning them: the constructor adds a view and the destructor removes
// it. The newest is last and is the current one; when it goes, the one before it is current again.
std::vector<HeadlessWebView*>& Live() {
  static std::vector<HeadlessWebView*> live;
  return live;
}

// Not std::regex: it recurses once per character and overflows the stack on a long link.
std::optional<UrlPattern> Compile(const std::string& pattern) { return UrlPattern::Compile(pattern); }
}  // namespace

HeadlessWebView::HeadlessWebView(Trace& trace) : _trace(trace) {
  Live().push_back(this);
  _trace.Emit("webview", JsonObject().Add("created", true));
}

HeadlessWebView::~HeadlessWebView() { std::erase(Live(), this); }

void HeadlessWebView::InstallFactory(Trace& trace) {
  // The factory keeps a reference to the trace, which must therefore outlive every later use of
  // the factory.
  Web::SetBackendFactory([&trace] { return std::make_unique<HeadlessWebView>(trace); });
}

HeadlessWebView* HeadlessWebView::Current() { return Live().empty() ? nullptr : Live().back(); }

void HeadlessWebView::DeliverDue(std::int64_t frame) {
  // A copy, because a callback may add or remove views and so change the list during the loop.
  auto live = Live();
  for (auto* view : live) {
    // An earlier callback may have destroyed this view. Only the pointer is compared, so the check
    // does not touch the dead object.
    if (std::find(Live().begin(), Live().end(), view) == Live().end()) continue;
    std::vector<std::string> due;
    // Due loads are taken out before any callback runs, since a callback may start a load and
    // append to this same list.
    std::erase_if(view->_pendingLoads, [&](auto& p) {
      // A load never completes in the frame it started: one stamped 5 stays while frame is 5 and
      // is delivered at 6.
      if (p.first >= frame) return false;
      due.push_back(p.second);
      return true;
    });
    for (auto& url : due) {
      view->Guard("page-loaded", [&] {
        if (view->_callbacks.onPageLoaded) view->_callbacks.onPageLoaded(url);
      });
      // The callback may have destroyed its own view; its remaining loads are then dropped.
      if (std::find(Live().begin(), Live().end(), view) == Live().end()) break;
    }
  }
}

// A callback that throws would take the browser down on a device; here it is logged.
template <class F>
void HeadlessWebView::Guard(const char* what, F&& call) {
  try {
    call();
  } catch (const std::logic_error&) {
    // Logic errors pass through to the caller instead of being logged. This handler must stay
    // first, because std::exception is their base class and would catch them.
    throw;
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("WebView: ") + what + " callback failed - " + e.what());
  }
}

void HeadlessWebView::Init(const Web::Settings&, Web::Callbacks callbacks) { _callbacks = std::move(callbacks); }

void HeadlessWebView::SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) {
  _allow = Compile(allow);
  _deny = Compile(deny);
  _hook = Compile(hook);
}

void HeadlessWebView::SetMargins(int left, int top, int right, int bottom, bool relative) {
  _trace.Emit("webview", JsonObject().AddRaw("margins", "[" + std::to_string(left) + "," + std::to_string(top) + "," +
                                                            std::to_string(right) + "," + std::to_string(bottom) + "]")
                             .Add("relative", relative));
}

bool HeadlessWebView::Matches(const std::optional<UrlPattern>& pattern, const std::string& url) const {
  return pattern && pattern->Matches(url);
}

void HeadlessWebView::StartLoad(const std::string& url, bool push) {
  if (push) {
    // A new load after going back cuts off the entries ahead: with A, B, C and the index on B,
    // loading D leaves A, B, D with the index on D.
    if (_index + 1 < static_cast<int>(_history.size())) _history.resize(static_cast<std::size_t>(_index + 1));
    _history.push_back(url);
    _index = static_cast<int>(_history.size()) - 1;
  }
  _pendingLoads.emplace_back(Engine::World::Current().FrameCount(), url);
}

void HeadlessWebView::Load(const std::string& url) {
  _trace.Emit("webview", JsonObject().Add("load", url));
  StartLoad(url, true);
}

void HeadlessWebView::EvaluateJS(const std::string& script) {
  _evaluated.push_back(script);
  _trace.Emit("webview", JsonObject().Add("eval", script));
}

void HeadlessWebView::SetVisible(bool visible) {
  _visible = visible;
  _trace.Emit("webview", JsonObject().Add("visible", visible));
}

bool HeadlessWebView::CanGoBack() const { return _index > 0; }

void HeadlessWebView::GoBack() {
  if (_index <= 0) return;
  --_index;
  _trace.Emit("webview", JsonObject().Add("back", true));
  // The index has already moved, so nothing is pushed and the entries ahead stay in the history.
  StartLoad(_history[static_cast<std::size_t>(_index)], false);
}

void HeadlessWebView::PostMessage(const std::string& message, const std::optional<std::string>& origin,
                                  bool topFrame) {
  // Without a given origin the message counts as coming from the current page's own address.
  Web::MessageSender sender{origin ? *origin : Web::OriginOf(Url()), topFrame};
  Guard("page-message", [&] {
    if (_callbacks.onMessage) _callbacks.onMessage(message, sender);
  });
}

void HeadlessWebView::Navigate(const std::string& url) {
  // A hooked URL is never loaded: it goes to the hook callback, whatever the other patterns say.
  if (Matches(_hook, url)) {
    _trace.Emit("webview", JsonObject().Add("hooked", url));
    Guard("hooked-URL", [&] {
      if (_callbacks.onUrlHooked) _callbacks.onUrlHooked(url);
    });
    return;
  }
  // Deny wins over allow, and a missing allow pattern lets everything else through. Load does not
  // check the patterns; they apply only to navigation by the page.
  if (Matches(_deny, url) || (_allow && !Matches(_allow, url))) {
    _trace.Emit("webview", JsonObject().Add("denied", url));
    return;
  }
  _trace.Emit("webview", JsonObject().Add("load", url).Add("by", "page"));
  StartLoad(url, true);
}

void HeadlessWebView::ReportError(const std::string& text) {
  Guard("error", [&] {
    if (_callbacks.onError) _callbacks.onError(text);
  });
}

void HeadlessWebView::ReportHttpError(const std::string& text) {
  Guard("HTTP-error", [&] {
    if (_callbacks.onHttpError) _callbacks.onHttpError(text);
  });
}

}  // namespace Tervane::Host
