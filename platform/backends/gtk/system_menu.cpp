/*
 * Builds a dialog's system menu from the model's entries and pops it up. It is made anew each
 * time, so what is shown and enabled follows the dialog's present state. Each item carries its
 * command id as object data, which OnMenuItem reads back to send WM_SYSCOMMAND.
 */
#include "system_menu.h"

#include "x11.h"

namespace afx::gtk {
namespace {

extern "C" void OnMenuItem(GtkMenuItem* item, gpointer data) {
  auto id = static_cast<UINT>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "velmora-id")));
  SendMessage(static_cast<afx::Window*>(data), WM_SYSCOMMAND, id, 0);
}

// The window commands in the desktop's language: GTK's own catalogue has
// these words for the menu it shows on a title bar. The program's own items
// keep their texts.
const char* SystemMenuWord(const MenuItem& entry) {
  const char* english = nullptr;
  // The platform keeps the low four bits of a system command for itself, so they are masked off:
  // 0xF061 counts as 0xF060, SC_CLOSE.
  switch (entry.id & 0xFFF0) {
    case SC_RESTORE: english = "Restore"; break;
    case SC_MOVE: english = "Move"; break;
    case SC_SIZE: english = "Resize"; break;
    case SC_MINIMIZE: english = "Minimize"; break;
    case SC_MAXIMIZE: english = "Maximize"; break;
    case SC_CLOSE: english = "Close"; break;
    default: return entry.text.c_str();
  }
  // Without a translation this returns the English word itself.
  return g_dgettext("gtk30", english);
}

}  // namespace

bool IsSystemMenuKey(const GdkEventKey* event) {
  // The mask drops Num Lock and Caps Lock, so neither hides a key. The comparisons are exact:
  // Ctrl+Alt+Space does not match.
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  return (modifiers == GDK_MOD1_MASK && event->keyval == GDK_KEY_space) ||
         (modifiers == GDK_SHIFT_MASK && event->keyval == GDK_KEY_F10) ||
         (modifiers == 0 && event->keyval == GDK_KEY_Menu);
}

void PopupSystemMenu(HWND dialog, GtkWidget* window, GtkWidget*& menu, const GdkEvent* event, bool atPointer) {
  if (menu) gtk_widget_destroy(menu);
  menu = gtk_menu_new();
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  for (const MenuItem& entry : dialog->systemMenu) {
    if (!MenuItemShown(dialog, entry)) continue;  // Move, where it cannot be done
    GtkWidget* item = nullptr;
    if (entry.flags & MF_SEPARATOR) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(SystemMenuWord(entry));
      g_object_set_data(G_OBJECT(item), "velmora-id", GUINT_TO_POINTER(entry.id));
      gtk_widget_set_sensitive(item, MenuItemEnabled(dialog, entry));
      // The dialog is passed as a bare pointer and must still exist when an item is chosen.
      g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), dialog);
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  if (atPointer) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  } else {
    gtk_menu_popup_at_widget(GTK_MENU(menu), window, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  }
}

}  // namespace afx::gtk
