#pragma once
// The scripted web view of the headless host: a browser without pages. Loads, page navigations
// and steps back are answered by a page-loaded callback on the next frame; the scenario makes
// the current page post messages, navigate and report errors. Everything it is asked to do is
// written to the trace as `webview` events.
//
//   HeadlessWebView::InstallFactory(trace);        // before the app's scene is built
//   ...
//   if (auto* view = HeadlessWebView::Current()) view->PostMessage(text, std::nullopt, true);
//   HeadlessWebView::DeliverDue(frame);            // at the start of each frame
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "host/headless/UrlPattern.h"
#include "host/trace/Trace.h"
#include "platform/webview.h"

namespace Tervane::Host {

class HeadlessWebView : public Web::Backend {
 public:
  explicit HeadlessWebView(Trace& trace);
  ~HeadlessWebView() override;

  static void InstallFactory(Trace& trace);
  // The most recently created web view that still exists, or null.
  static HeadlessWebView* Current();
  // Fires the page-loaded callbacks of loads asked for before `frame`.
  static void DeliverDue(std::int64_t frame);

  void Init(const Web::Settings& settings, Web::Callbacks callbacks) override;
  void SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) override;
  void SetMargins(int left, int top, int right, int bottom, bool relative) override;
  void Load(const std::string& url) override;
  void EvaluateJS(const std::string& script) override;
  void SetVisible(bool visible) override;
  bool CanGoBack() const override;
  void GoBack() override;

  // What the scenario's page does. The origin defaults to the current page's.
  void PostMessage(const std::string& message, const std::optional<std::string>& origin, bool topFrame);
  void Navigate(const std::string& url);
  void ReportError(const std::string& text);
  void ReportHttpError(const std::string& text);

  bool Visible() const { return _visible; }
  std::string Url() const { return _index >= 0 ? _history[static_cast<std::size_t>(_index)] : std::string(); }
  const std::vector<std::string>& Evaluated() const { return _evaluated; }

 private:
  void StartLoad(const std::string& url, bool push);
  bool Matches(const std::optional<UrlPattern>& pattern, const std::string& url) const;
  template <class F>
  void Guard(const char* what, F&& call);

  Trace& _trace;
  Web::Callbacks _callbacks;
  std::optional<UrlPattern> _allow, _deny, _hook;
  bool _visible = true;
  std::vector<std::string> _history;
  int _index = -1;
  std::vector<std::pair<std::int64_t, std::string>> _pendingLoads;  // (frame asked, url)
  std::vector<std::string> _evaluated;
};

}  // namespace Tervane::Host
