/*
 * Toasts wait in a queue and take turns in one reusable card. Show appends a text and starts the
 * card only when no timer is running; each timeout then calls Next, which shows the following text
 * or hides the card. A nonzero _timer therefore means that a toast is on the screen.
 */
#include "host/desktop/ToastOverlay.h"

#include <gtk/gtk.h>

namespace Tervane::Host {

ToastOverlay::ToastOverlay(GtkOverlay* overlay) : _overlay(overlay) {
  _box = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(_box), "tervane-toast");
  _label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(_label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(_label), 34);
  gtk_label_set_justify(GTK_LABEL(_label), GTK_JUSTIFY_CENTER);
  // The card's padding: an event box has none of its own.
  gtk_widget_set_margin_start(_label, 20);
  gtk_widget_set_margin_end(_label, 20);
  gtk_widget_set_margin_top(_label, 10);
  gtk_widget_set_margin_bottom(_label, 10);
  gtk_container_add(GTK_CONTAINER(_box), _label);
  gtk_widget_show(_label);
  gtk_widget_set_halign(_box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(_box, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(_box, 72);
  // Keeps a gtk_widget_show_all on a parent from revealing the card while it has no text.
  gtk_widget_set_no_show_all(_box, TRUE);
  gtk_overlay_add_overlay(_overlay, _box);
  gtk_overlay_set_overlay_pass_through(_overlay, _box, TRUE);
}

ToastOverlay::~ToastOverlay() {
  // The pending timeout holds a raw pointer to this object.
  if (_timer) g_source_remove(_timer);
  gtk_container_remove(GTK_CONTAINER(_overlay), _box);
}

void ToastOverlay::Show(std::string text, int duration) {
  _queue.emplace_back(std::move(text), duration == 1 ? LongSeconds : ShortSeconds);
  if (!_timer) Next();
}

void ToastOverlay::Next() {
  if (_queue.empty()) {
    _shown.reset();
    gtk_widget_hide(_box);
    return;
  }
  auto [text, seconds] = std::move(_queue.front());
  _queue.pop_front();
  gtk_label_set_text(GTK_LABEL(_label), text.c_str());
  _shown = std::move(text);
  gtk_widget_show(_box);
  // GLib counts in milliseconds: 3.5 s becomes 3500.
  _timer = g_timeout_add(static_cast<guint>(seconds * 1000), OnTimeout, this);
}

int ToastOverlay::OnTimeout(void* self) {
  auto& toasts = *static_cast<ToastOverlay*>(self);
  // The source ends with this call, so its id is dropped first. Kept, it would make the next Show
  // wait for a timeout that never comes.
  toasts._timer = 0;
  toasts.Next();
  return G_SOURCE_REMOVE;
}

}  // namespace Tervane::Host
