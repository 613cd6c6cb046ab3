/*
 * Turns a message box's type bits into a modal GTK dialog, runs it until it is answered and hands
 * back a button id. The icon bits and the button bits are read independently, so every icon goes
 * with every set of buttons. The button ids double as GTK response ids, so a pressed button's
 * answer needs no translation.
 */
#include "message_box.h"

namespace afx::gtk {

int RunMessageBox(GtkWindow* parent, const char* text, const char* caption, UINT type) {
  GtkMessageType kind = GTK_MESSAGE_OTHER;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    case MB_ICONEXCLAMATION: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONASTERISK: kind = GTK_MESSAGE_INFO; break;
    default: break;
  }
  // The text is an argument of "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", text);
  // GTK 3 no longer draws the kind's picture itself; the box shows it beside
  // the text, as a message box shows its icon.
  const char* iconName = kind == GTK_MESSAGE_ERROR      ? "dialog-error"
                         : kind == GTK_MESSAGE_QUESTION ? "dialog-question"
                         : kind == GTK_MESSAGE_WARNING  ? "dialog-warning"
                         : kind == GTK_MESSAGE_INFO     ? "dialog-information"
                                                        : nullptr;
  GtkWidget* textArea = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GtkWidget* row = gtk_widget_get_parent(textArea);
  // The row is part of GTK's own layout of the dialog; were it not a box, the message would appear
  // without its picture.
  if (iconName && GTK_IS_BOX(row)) {
    GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_widget_show(image);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), image, 0);
  }
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_position(GTK_WINDOW(box), parent && gtk_widget_get_visible(GTK_WIDGET(parent))
                                               ? GTK_WIN_POS_CENTER_ON_PARENT
                                               : GTK_WIN_POS_CENTER);
  int closeAnswer = IDOK;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      gtk_dialog_add_buttons(GTK_DIALOG(box), "_OK", IDOK, "_Cancel", IDCANCEL, nullptr);
      closeAnswer = IDCANCEL;
      break;
    case MB_YESNO:
      gtk_dialog_add_buttons(GTK_DIALOG(box), "_Yes", IDYES, "_No", IDNO, nullptr);
      closeAnswer = IDNO;
      break;
    default:
      gtk_dialog_add_button(GTK_DIALOG(box), "_OK", IDOK);
      break;
  }
  int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // The ids are positive and GTK's own responses negative: closing a Yes/No box gives
  // GTK_RESPONSE_DELETE_EVENT (-4), which becomes IDNO.
  return answer > 0 ? answer : closeAnswer;
}

}  // namespace afx::gtk
