#pragma once
// The downloads of Android's download manager, shown where a phone shows them: in the status bar
// across the top of the screen (the screen's top inset, or a phone's 24 dp when the screen has
// none), one entry per download with its name, how far it is and a short bar (pulsing while the
// size is unknown), then "Téléchargé" or "Échec" for a moment once it ends. Its text is sized
// to the bar; it covers no more of the page than the status bar does.
//
//   Host::DownloadPanel downloads(GTK_OVERLAY(overlay), statusBarHeight);
//   downloads.Enqueued(url, "Plan du salon.pdf");   // from the `download` trace event
//   downloads.Failed(url);                           // from the `downloadFailed` trace event
//   downloads.Update(http, now);                     // each frame
//
// A row follows the transfers of the HTTP client for its address: the k-th download of an
// address ends with the k-th request for it that ends. The download manager's failure of a
// download (a name the storage cannot take, a file it could not store) fails the oldest row of
// that address that has not failed, shown or just ended, whether or not it fetched anything. GTK main thread only; the overlay and
// the client outlive it. It never takes the mouse.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/desktop/WatchedHttpClient.h"

typedef struct _GtkOverlay GtkOverlay;
typedef struct _GtkWidget GtkWidget;

namespace Tervane::Host {

class DownloadPanel {
 public:
  static constexpr double EndedSeconds = 2.5;  // how long an ended download stays listed

  enum class State { Running, Done, Failed };
  struct Row {
    std::string url, title;
    State state = State::Running;
    double fraction = -1;  // 0..1, or -1 while the size is unknown
  };

  static constexpr int MinBarHeight = 16;

  // `statusBarHeight`: window pixels at the top that the phone's status bar takes.
  DownloadPanel(GtkOverlay* overlay, int statusBarHeight);
  ~DownloadPanel();
  DownloadPanel(const DownloadPanel&) = delete;
  DownloadPanel& operator=(const DownloadPanel&) = delete;

  void Enqueued(const std::string& url, const std::string& title);
  void Failed(const std::string& url);
  void Update(const WatchedHttpClient& http, double now);
  std::vector<Row> Rows() const;
  // The status bar's strip (shown while a download is listed) and an entry's line, for a look.
  GtkWidget* Strip() const { return _list; }
  std::string Line(std::size_t row) const;

 private:
  struct Shown {
    Row row;
    std::uint64_t endsBefore = 0;  // ends of this address consumed by earlier rows
    double endedAt = 0;
    GtkWidget* box = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
  };
  void Refresh(Shown& shown);

  GtkOverlay* _overlay;
  int _barHeight;
  GtkWidget* _list = nullptr;
  std::vector<Shown> _rows;
  std::map<std::string, std::uint64_t> _consumed;  // per address: ends given to rows
  std::vector<std::string> _failed;                // failures not yet given to a row
};

}  // namespace Tervane::Host
