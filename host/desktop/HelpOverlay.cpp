/*
 * Builds a help card on a veil that fills the window's overlay, and shows or hides it. The
 * constructor sizes the text, lays out the labels and leaves the veil hidden; SetShown and a click
 * on the veil then change its visibility. That visibility is the only record of whether the help
 * is open, so a click and SetShown cannot disagree.
 */
#include "host/desktop/HelpOverlay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace Tervane::Host {

std::string HelpOverlay::Text(const KeyNames& k) {
  return "Souris : un doigt. Cliquez pour toucher, glissez pour faire glisser.\n\n"
         "Ctrl ou Maj + glisser : deux doigts autour du point de départ. "
         "Vers la gauche ou la droite, ils tournent ; vers le haut ou le bas, ils s'écartent ou se rapprochent.\n\n"
         "En mode AR, le téléphone se déplace dans la pièce virtuelle :\n"
         "  " + k.forward + " / " + k.back + " : avancer / reculer\n"
         "  " + k.left + " / " + k.right + " : pas à gauche / à droite\n"
         "  " + k.up + " / " + k.down + " : monter / descendre\n"
         "  Flèches : tourner, regarder en haut ou en bas\n\n"
         "Échap : touche Retour du téléphone\n"
         "F1 : afficher ou masquer cette aide\n"
         "F9 : terminer l'enregistrement de la session (avec --record)";
}

HelpOverlay::HelpOverlay(GtkOverlay* overlay, const KeyNames& keys, int windowWidth, double pixelsPerDp)
    : _overlay(overlay) {
  // Never smaller than a desktop's small print, never wider than the window.
  _bodyPixels = std::max(11.0, BodySp * pixelsPerDp);
  const int margin = std::max(8, windowWidth / 24);
  // Wraps the text by an estimated mean character width of 0.52 of the font size. With a window of
  // 432 and 15 pixel text, the margin is 18 and the line (432 - 36 - 40) / 7.8, cut to 45
  // characters.
  const int chars = std::max(16, static_cast<int>((windowWidth - 2 * margin - 40) / (0.52 * _bodyPixels)));
  // An event box, as it has to receive clicks over the whole window, not just on the card.
  _veil = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(_veil), "tervane-help-veil");
  gtk_widget_set_halign(_veil, GTK_ALIGN_FILL);
  gtk_widget_set_valign(_veil, GTK_ALIGN_FILL);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(card), "tervane-help");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(card, margin);
  gtk_widget_set_margin_end(card, margin);
  GtkCssProvider* size = gtk_css_provider_new();
  const std::string css = ".tervane-help { font-size: " + std::to_string(static_cast<int>(std::lround(_bodyPixels))) + "px; }";
  gtk_css_provider_load_from_data(size, css.c_str(), -1, nullptr);
  // This provider is attached to the card's own context, and the labels inherit the font size. The
  // priority one above APPLICATION lets it win over an application style sheet's size for the same
  // class.
  gtk_style_context_add_provider(gtk_widget_get_style_context(card), GTK_STYLE_PROVIDER(size),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The style context holds its own reference to the provider.
  g_object_unref(size);
  GtkWidget* title = gtk_label_new("Commandes");
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "tervane-help-title");
  GtkWidget* body = gtk_label_new(Text(keys).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(body), chars);
  gtk_label_set_xalign(GTK_LABEL(body), 0);
  GtkWidget* hint = _hint = gtk_label_new("Cliquez pour commencer.");
  gtk_style_context_add_class(gtk_widget_get_style_context(hint), "tervane-help-hint");
  gtk_container_add(GTK_CONTAINER(card), title);
  gtk_container_add(GTK_CONTAINER(card), body);
  gtk_container_add(GTK_CONTAINER(card), hint);
  gtk_container_add(GTK_CONTAINER(_veil), card);
  gtk_widget_show_all(card);
  // Keeps a show_all on the window from opening the help. Such a call then skips the veil's
  // children too, which is why the card was shown just before.
  gtk_widget_set_no_show_all(_veil, TRUE);
  // Hiding waits for the button's release, so that the release lands on the veil as well. The
  // handler needs only the widget, so no pointer to this object is passed.
  g_signal_connect(_veil, "button-release-event", G_CALLBACK(+[](GtkWidget* veil, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(veil);
                     return TRUE;
                   }),
                   nullptr);
  gtk_overlay_add_overlay(_overlay, _veil);
}

// Takes the veil, and the card and labels within it, out of the overlay, which must therefore
// still exist.
HelpOverlay::~HelpOverlay() { gtk_container_remove(GTK_CONTAINER(_overlay), _veil); }

void HelpOverlay::SetShown(bool shown) {
  // The hint changes only on going from hidden to shown: showing the help twice in a row keeps the
  // first text.
  if (shown && !Shown()) {
    gtk_label_set_text(GTK_LABEL(_hint), _shownOnce ? "Cliquez pour fermer." : "Cliquez pour commencer.");
    _shownOnce = true;
  }
  if (shown)
    gtk_widget_show(_veil);
  else
    gtk_widget_hide(_veil);
}

std::string HelpOverlay::Hint() const { return gtk_label_get_text(GTK_LABEL(_hint)); }

bool HelpOverlay::Shown() const { return gtk_widget_get_visible(_veil); }

}  // namespace Tervane::Host
