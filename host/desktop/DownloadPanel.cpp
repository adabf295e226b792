/*
 * Shows downloads as lines in a bar across the top of the overlay and follows their progress
 * through the HTTP client. Enqueued adds a row, Failed notes an address, and Update does the rest
 * at each call: it applies the noted failures, matches the running rows with ended and live
 * transfers, and drops rows that ended long enough ago. Transfers are known by address alone, so
 * rows that share one are told apart by their order, with counts kept in _consumed and endsBefore.
 */
#include "host/desktop/DownloadPanel.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace Tervane::Host {

DownloadPanel::DownloadPanel(GtkOverlay* overlay, int statusBarHeight)
    : _overlay(overlay), _barHeight(std::max(MinBarHeight, statusBarHeight)) {
  // The phone's status bar, across the top of the screen: a download shows there as Android's
  // download manager shows it, a line with its progress, not as a card over the page.
  _list = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, _barHeight / 3);
  gtk_style_context_add_class(gtk_widget_get_style_context(_list), "tervane-notifications");
  gtk_widget_set_halign(_list, GTK_ALIGN_FILL);
  gtk_widget_set_valign(_list, GTK_ALIGN_START);
  gtk_widget_set_size_request(_list, -1, _barHeight);
  GtkCssProvider* size = gtk_css_provider_new();
  // Padding and font follow the bar in whole pixels: a height of 40 gives 13 of padding and a font
  // of 40 * 11 / 20 = 22. The font does not go below 9.
  const std::string css = ".tervane-notifications { background-color: rgba(24, 24, 24, 0.92); color: #ffffff; "
                          "padding: 0 " + std::to_string(_barHeight / 3) + "px; font-size: " +
                          std::to_string(std::max(9, _barHeight * 11 / 20)) + "px; }";
  gtk_css_provider_load_from_data(size, css.c_str(), -1, nullptr);
  // One step above the application priority, so these sizes win over style sheets added at that
  // level.
  gtk_style_context_add_provider(gtk_widget_get_style_context(_list), GTK_STYLE_PROVIDER(size),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_unref(size);
  // Keeps a gtk_widget_show_all on the window from revealing the empty bar; Enqueued shows it with
  // the first row.
  gtk_widget_set_no_show_all(_list, TRUE);
  gtk_overlay_add_overlay(_overlay, _list);
  // The mouse reaches the view underneath, so the bar does not block the top of the page.
  gtk_overlay_set_overlay_pass_through(_overlay, _list, TRUE);
}

// The overlay must still exist here. Removing the list takes the widgets of the remaining rows
// with it.
DownloadPanel::~DownloadPanel() { gtk_container_remove(GTK_CONTAINER(_overlay), _list); }

void DownloadPanel::Enqueued(const std::string& url, const std::string& title) {
  Shown shown;
  shown.row = {url, title, State::Running, -1};
  // The number of ends of this address that belong to earlier rows. Two downloads of one address
  // get 0 and 1, so the first is over when the client has counted 1 end and the second when it has
  // counted 2.
  shown.endsBefore = _consumed[url]++;
  // One download: its line, then a short bar of its progress, side by side in the status bar.
  shown.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, _barHeight / 4);
  gtk_widget_set_hexpand(shown.box, TRUE);
  shown.label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(shown.label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(shown.label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(shown.label, TRUE);
  shown.bar = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(shown.bar), 0.015);
  gtk_widget_set_valign(shown.bar, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(shown.bar, _barHeight * 2, -1);
  gtk_container_add(GTK_CONTAINER(shown.box), shown.label);
  gtk_container_add(GTK_CONTAINER(shown.box), shown.bar);
  gtk_widget_show_all(shown.box);
  gtk_container_add(GTK_CONTAINER(_list), shown.box);
  gtk_widget_show(_list);
  _rows.push_back(std::move(shown));
  Refresh(_rows.back());
}

void DownloadPanel::Failed(const std::string& url) { _failed.push_back(url); }

void DownloadPanel::Update(const WatchedHttpClient& http, double now) {
  for (const std::string& url : _failed) {
    // Takes the oldest row of the address that has not failed. Done rows count too, so a download
    // whose request ended well can still turn to failed.
    auto row = std::find_if(_rows.begin(), _rows.end(),
                            [&](const Shown& s) { return s.row.url == url && s.row.state != State::Failed; });
    if (row == _rows.end()) continue;
    auto ended = http.LastEnded(url);
    if (row->row.state == State::Running && !(ended && ended->count > row->endsBefore)) {
      // Failed before its request ended, so it never will (none was made): the later rows of
      // the address wait for one end fewer.
      for (auto later = row + 1; later != _rows.end(); ++later)
        if (later->row.url == url && later->endsBefore > 0) --later->endsBefore;
      // The next download of the address must not wait for the missing end either. With rows at 0
      // and 1 and _consumed at 2, a failure of the first without an end moves the second to 0 and
      // _consumed to 1.
      if (_consumed[url] > 0) --_consumed[url];
    }
    row->row.state = State::Failed;
    row->endedAt = now;
    Refresh(*row);
  }
  _failed.clear();
  auto transfers = http.Transfers();
  std::map<std::string, std::size_t> taken;  // live transfers of an address given to rows this frame
  for (auto& shown : _rows) {
    Row& row = shown.row;
    if (row.state != State::Running) continue;
    auto ended = http.LastEnded(row.url);
    if (ended && ended->count > shown.endsBefore) {
      row.state = ended->ok ? State::Done : State::Failed;
      row.fraction = ended->ok ? 1.0 : row.fraction;
      shown.endedAt = now;
      Refresh(shown);
      continue;
    }
    // The first running row of an address takes its first live transfer, the second row the next.
    // The skip count drops only on transfers of the same address, because the comparison before it
    // short-circuits.
    std::size_t skip = taken[row.url]++;
    for (const auto& t : transfers) {
      if (t.url != row.url || skip-- > 0) continue;
      // An unknown or zero size gives -1, which Refresh shows as a pulsing bar. The clamp holds
      // the value at 1 when more arrives than was announced.
      row.fraction = t.expected && *t.expected > 0
                         ? std::clamp(static_cast<double>(t.received) / static_cast<double>(*t.expected), 0.0, 1.0)
                         : -1;
      break;
    }
    Refresh(shown);
  }
  for (auto it = _rows.begin(); it != _rows.end();) {
    if (it->row.state != State::Running && now - it->endedAt >= EndedSeconds) {
      // Removing the box destroys its label and bar, so the row that points to them is erased in
      // the same step.
      gtk_container_remove(GTK_CONTAINER(_list), it->box);
      it = _rows.erase(it);
    } else {
      ++it;
    }
  }
  if (_rows.empty()) gtk_widget_hide(_list);
}

// Each call moves a pulsing bar one step, so its animation runs at the rate of Update. The
// percentage is cut, not rounded: 0.999 shows 99 %, and 100 appears once the fraction is 1.
void DownloadPanel::Refresh(Shown& shown) {
  const Row& row = shown.row;
  std::string text = row.state == State::Running ? "↓ " + row.title
                     : row.state == State::Done  ? "✓ Téléchargé : " + row.title
                                                 : "✕ Échec : " + row.title;
  if (row.state == State::Running && row.fraction >= 0)
    text += " " + std::to_string(static_cast<int>(row.fraction * 100)) + " %";
  gtk_label_set_text(GTK_LABEL(shown.label), text.c_str());
  if (row.fraction >= 0)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(shown.bar), row.fraction);
  else
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(shown.bar));
}

// Reads the text back from the widget, so it gives what the panel shows; an index past the last
// row gives an empty string.
std::string DownloadPanel::Line(std::size_t row) const {
  return row < _rows.size() ? gtk_label_get_text(GTK_LABEL(_rows[row].label)) : "";
}

std::vector<DownloadPanel::Row> DownloadPanel::Rows() const {
  std::vector<Row> rows;
  for (const auto& shown : _rows) rows.push_back(shown.row);
  return rows;
}

}  // namespace Tervane::Host
