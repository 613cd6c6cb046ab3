// The framework's windows shown with GTK 3.
//
// A dialog is a GtkWindow holding a GtkFixed; every control of the model is a
// widget on it at its pixel rectangle, created when the dialog is and shown only
// when the model says it is visible. Static controls are drawing areas painted
// from the model (painting.cpp: text in the dialog's font, clipped to the
// control, as a dialog's static control is), so a text never stretches its
// control. Timers are GLib timeouts on the main loop; a modal loop is a nested
// GMainLoop. The message box (message_box.cpp), the system menu
// (system_menu.cpp), the static controls' accessible text (static_control.cpp)
// and what is asked of X11 itself (x11.cpp) live in files of their own.
//
// Every GTK callback below is an extern "C" trampoline. Input goes to the
// framework (SendMessage, ClickButton, PressKey, NotifyClose, NotifyIconic,
// NotifyText), whose message routing decides what happens, exactly as with the
// headless backend; only drawing, the window manager's frame and the popping up
// of the system menu stay here, in the backend.

#include "gtk_backend.h"
#include "dialog_faces.h"
#include "dialog_window.h"
#include "message_box.h"
#include "painting.h"
#include "static_control.h"
#include "system_menu.h"
#include "x11.h"

#include <gtk/gtk.h>


#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace afx::gtk {
namespace {

class GtkBackend;
// The one GTK backend, for the toolkit's callbacks (the framework's installed
// backend is afx::CurrentBackend()).
GtkBackend* g_gtk = nullptr;

struct TimerKey {
  HWND window;
  UINT_PTR id;
  bool operator<(const TimerKey& other) const {
    return window != other.window ? std::less<HWND>()(window, other.window) : id < other.id;
  }
};

struct TimerData {
  HWND window;
  UINT_PTR id;
};

// What the backend keeps for a dialog (Window::backendData of a dialog).
struct DialogData final : afx::BackendData {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* menu = nullptr;  // the system menu while it pops up
  GMainLoop* loop = nullptr;
  bool endRequested = false;
};

// What the backend keeps for a control.
struct ControlData final : afx::BackendData {
  GtkWidget* widget = nullptr;
  gulong changedHandler = 0;  // an entry's "changed", blocked while the model sets it
  std::string shownText;      // a static control's text as a screen reader last had it
};

DialogData* DialogOf(HWND dialog) { return static_cast<DialogData*>(dialog->backendData.get()); }
ControlData* ControlOf(HWND control) { return static_cast<ControlData*>(control->backendData.get()); }

extern "C" {

gboolean OnTimerDue(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  SendMessage(timer->window, WM_TIMER, timer->id, 0);
  return G_SOURCE_CONTINUE;
}

void FreeTimerData(gpointer data) { delete static_cast<TimerData*>(data); }

gboolean OnDialogDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
gboolean OnStaticDraw(GtkWidget* widget, cairo_t* cr, gpointer data);

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  NotifyClose(static_cast<afx::Window*>(data));
  return TRUE;  // the dialog ends through the framework, never by GTK alone
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data);
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data);

void OnButtonClicked(GtkButton*, gpointer data) { ClickButton(static_cast<afx::Window*>(data)); }

void OnEntryChanged(GtkEditable* editable, gpointer data) {
  NotifyText(static_cast<afx::Window*>(data), gtk_entry_get_text(GTK_ENTRY(editable)));
}

void OnRealize(GtkWidget*, gpointer data);


gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    auto dialog = static_cast<afx::Window*>(data);
    NotifyIconic(dialog, (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0, dialog->client);
  }
  return FALSE;
}

}  // extern "C"

class GtkBackend final : public Backend {
 public:
  GtkBackend() { g_gtk = this; }
  ~GtkBackend() override {
    for (auto& [key, source] : m_timers) g_source_remove(source);
    g_gtk = nullptr;
  }

  FontMetrics MeasureFont(const FontSpec& font) override {
    RequireDisplay();
    PangoContext* context = gdk_pango_context_get();
    UseTemplateLanguage(context, font);
    PangoFontDescription* description = NewFontDescription(font);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    FontMetrics result;
    // The average of the 52 letters, rounded half up, as a dialog computes it.
    // Not Pango's approximate character width: that one follows lowercase text
    // and is about a quarter narrower for the serif face (about 40 px against 54 px at
    // 72 points), which would make the 67-unit clock label too narrow for
    // "2024-03-05 09:04:07" (814 px): 670 px instead of 905 px.
    result.averageCharWidth = (logical.width / 26 + 1) / 2;
    result.height = FontLineHeight(context, description);
    g_object_unref(layout);
    pango_font_description_free(description);
    g_object_unref(context);
    return result;
  }

  // The window manager draws the caption and borders outside the GTK window and
  // their size is not known before the window is mapped; the model's frame is the
  // client area, so centring places the client area centred.
  RECT FrameInsets(DWORD, DWORD) override { return RECT{0, 0, 0, 0}; }

  SIZE ScreenSize() override {
    RequireDisplay();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return SIZE{0, 0};
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    return SIZE{geometry.width, geometry.height};
  }

  void CreateWindow(HWND dialog) override {
    RequireDisplay();
    dialog->backendData = std::make_unique<DialogData>();
    DialogData* data = DialogOf(dialog);
    data->window = NewDialogWindow(dialog);
    GtkWindow* window = GTK_WINDOW(data->window);
    gtk_window_set_title(window, dialog->text.c_str());
    gtk_window_set_resizable(window, FALSE);
    if (dialog->owner && dialog->owner->backendData) {
      gtk_window_set_transient_for(window, GTK_WINDOW(DialogOf(dialog->owner)->window));
      gtk_window_set_modal(window, TRUE);
    }
    gtk_widget_add_events(data->window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(data->window, "delete-event", G_CALLBACK(OnDelete), dialog);
    g_signal_connect(data->window, "key-press-event", G_CALLBACK(OnKeyPress), dialog);
    g_signal_connect(data->window, "button-press-event", G_CALLBACK(OnButtonPress), dialog);
    g_signal_connect(data->window, "window-state-event", G_CALLBACK(OnWindowState), dialog);
    g_signal_connect(data->window, "realize", G_CALLBACK(OnRealize), dialog);

    data->fixed = gtk_fixed_new();
    gtk_widget_set_size_request(data->fixed, dialog->client.cx, dialog->client.cy);
    // The dialog paints (WM_PAINT) after the window's background, under its controls.
    g_signal_connect(data->fixed, "draw", G_CALLBACK(OnDialogDraw), dialog);
    gtk_container_add(GTK_CONTAINER(data->window), data->fixed);
    gtk_widget_show(data->fixed);

    for (auto& child : dialog->children) CreateControl(dialog, child.get());
    for (auto& child : dialog->children) {
      RelateLabel(child.get());
      RelateDescription(data->window, child.get(), ControlOf(child.get())->widget);
    }
    ApplyIcons(dialog);
    ApplyPosition(dialog);
  }

  void ShowWindow(HWND dialog) override {
    DialogData* data = DialogOf(dialog);
    ApplyPosition(dialog);
    gtk_widget_show(data->window);
  }

  void DestroyWindow(HWND dialog) override {
    DialogData* data = DialogOf(dialog);
    if (!data) return;
    StopTimersOf(dialog);
    for (auto& child : dialog->children) {
      StopTimersOf(child.get());
      child->backendData.reset();
    }
    if (data->menu) gtk_widget_destroy(data->menu);
    gtk_widget_destroy(data->window);
    if (data->loop) g_main_loop_unref(data->loop);
    dialog->backendData.reset();
    // The window goes from the screen now: what the framework does after this
    // (the main window leaves the bus) happens with the window already gone.
    gdk_display_flush(gdk_display_get_default());
  }

  void RunModalLoop(HWND dialog) override {
    DialogData* data = DialogOf(dialog);
    if (data->endRequested) return;
    if (!data->loop) data->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(data->loop);
  }

  void EndModalLoop(HWND dialog) override {
    DialogData* data = DialogOf(dialog);
    if (!data) return;
    data->endRequested = true;
    if (data->loop) g_main_loop_quit(data->loop);
  }

  void WindowChanged(HWND window, Change what) override {
    if (!window->backendData) return;
    if (!window->parent) {
      DialogChanged(window, what);
    } else {
      ControlChanged(window, what);
    }
  }

  void Invalidate(HWND window, bool) override {
    if (!window->backendData) return;
    gtk_widget_queue_draw(window->parent ? ControlOf(window)->widget : DialogOf(window)->window);
  }

  void SetIconic(HWND dialog, bool iconic) override {
    if (!dialog->backendData) return;
    GtkWindow* window = GTK_WINDOW(DialogOf(dialog)->window);
    if (iconic) {
      gtk_window_iconify(window);
    } else {
      gtk_window_deiconify(window);
    }
  }

  bool Can(HWND dialog, Ability ability) override {
    switch (ability) {
      case Ability::kMoveByKeyboard: {
        // The window manager moves it (it says it supports the move request).
        if (!dialog->backendData) return false;
        GtkWidget* widget = DialogOf(dialog)->window;
        return gtk_widget_get_visible(widget) && WindowManagerMovesWindows(widget);
      }
    }
    return false;
  }

  void BeginMove(HWND dialog) override {
    if (!dialog->backendData) return;
    GtkWidget* widget = DialogOf(dialog)->window;
    if (!gtk_widget_get_visible(widget) || !WindowManagerMovesWindows(widget)) return;
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    // Button 0 asks for the window manager's keyboard move: the arrow keys move
    // the window, Enter ends the move and Escape takes it back.
    gtk_window_begin_move_drag(GTK_WINDOW(widget), 0, x + gtk_widget_get_allocated_width(widget) / 2,
                               y + gtk_widget_get_allocated_height(widget) / 2, gtk_get_current_event_time());
  }

  bool StartTimer(HWND window, UINT_PTR id, UINT elapseMs) override {
    StopTimer(window, id);
    guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs, OnTimerDue, new TimerData{window, id},
                                      FreeTimerData);
    if (source == 0) return false;
    m_timers[TimerKey{window, id}] = source;
    return true;
  }

  void StopTimer(HWND window, UINT_PTR id) override {
    auto found = m_timers.find(TimerKey{window, id});
    if (found == m_timers.end()) return;
    g_source_remove(found->second);
    m_timers.erase(found);
  }

  int MessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
    RequireDisplay();
    GtkWindow* parent = nullptr;
    if (owner) {
      HWND dialog = owner->parent ? HWND(owner->parent) : owner;
      if (dialog->backendData) parent = GTK_WINDOW(DialogOf(dialog)->window);
    }
    return RunMessageBox(parent, text, caption, type);
  }

  std::unique_ptr<PaintContext> BeginPaint(HWND window) override { return m_painter.BeginPaint(window); }
  void EndPaint(HWND, std::unique_ptr<PaintContext>) override {}
  void EraseIconBackground(HDC dc) override { m_painter.EraseIconBackground(dc); }
  void DrawIcon(HDC dc, int x, int y, HICON icon) override { m_painter.DrawIcon(dc, x, y, icon); }

  // --- Called from the trampolines.

  void PaintDialog(HWND dialog, cairo_t* cr) { m_painter.PaintDialog(dialog, DialogOf(dialog)->window, cr); }

  void PaintStatic(HWND control, GtkWidget* widget, cairo_t* cr) { afx::gtk::PaintStatic(control, widget, cr, m_icons); }

  // What the window manager offers for the window follows its style, as the
  // platform's caption does: a close with the system menu, minimise and maximise
  // only with their boxes, resizing only with a sizing frame. The main window
  // (no maximise box, no sizing frame) so gets no maximise button.
  void ApplyFrameFunctions(HWND dialog, GdkWindow* window) {
    int functions = GDK_FUNC_MOVE;
    int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
    if (dialog->style & WS_SYSMENU) {
      functions |= GDK_FUNC_CLOSE;
      decorations |= GDK_DECOR_MENU;
    }
    if (dialog->style & WS_MINIMIZEBOX) {
      functions |= GDK_FUNC_MINIMIZE;
      decorations |= GDK_DECOR_MINIMIZE;
    }
    if (dialog->style & WS_MAXIMIZEBOX) {
      functions |= GDK_FUNC_MAXIMIZE;
      decorations |= GDK_DECOR_MAXIMIZE;
    }
    if (dialog->style & WS_THICKFRAME) {
      functions |= GDK_FUNC_RESIZE;
      decorations |= GDK_DECOR_RESIZEH;
    }
    gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
    gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(decorations));
  }

  void PopupSystemMenu(HWND dialog, const GdkEvent* event, bool atPointer) {
    DialogData* data = DialogOf(dialog);
    afx::gtk::PopupSystemMenu(dialog, data->window, data->menu, event, atPointer);
  }

 private:
  // The display opens when the first window needs it, not at start: a program
  // that only answers its command line (--help) needs none. Without one the
  // program ends here, as it cannot show anything.
  void RequireDisplay() {
    if (m_displayOpen) return;
    // The display that --display named, else DISPLAY's.
    GdkDisplay* display = gdk_display_open(gdk_get_display_arg_name());
    if (display == nullptr) {
      std::fputs("velmora: cannot open the display; set DISPLAY to an X server\n", stderr);
      std::fflush(stderr);
      _exit(1);
    }
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    m_displayOpen = true;
    ReportLostDisplay();
  }

  void CreateControl(HWND dialog, HWND control) {
    control->backendData = std::make_unique<ControlData>();
    ControlData* data = ControlOf(control);
    const std::string& kind = control->className;
    if (SameClass(kind, "BUTTON")) {
      data->widget = gtk_button_new_with_label(control->text.c_str());
      g_signal_connect(data->widget, "clicked", G_CALLBACK(OnButtonClicked), control);
    } else if (SameClass(kind, "EDIT") || SameClass(kind, "SysIPAddress32")) {
      data->widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(data->widget), control->text.c_str());
      data->changedHandler = g_signal_connect(data->widget, "changed", G_CALLBACK(OnEntryChanged), control);
    } else {
      data->widget = NewStaticControl(control);
      data->shownText = ShownText(control);
      g_signal_connect(data->widget, "draw", G_CALLBACK(OnStaticDraw), control);
    }
    ApplyControlFont(dialog, data->widget);
    if (GTK_IS_DRAWING_AREA(data->widget)) {
      // Drawn here, a static control is a label (or an icon) to a screen reader.
      atk_object_set_role(gtk_widget_get_accessible(data->widget),
                          ControlType(control) == static_cast<int>(SS_ICON) ? ATK_ROLE_ICON : ATK_ROLE_LABEL);
    }
    ApplyAccessibleName(control);
    gtk_widget_set_size_request(data->widget, control->rect.right - control->rect.left,
                                control->rect.bottom - control->rect.top);
    gtk_fixed_put(GTK_FIXED(DialogOf(dialog)->fixed), data->widget, control->rect.left, control->rect.top);
    gtk_widget_set_sensitive(data->widget, control->enabled);
    // Hidden controls exist but are not shown.
    gtk_widget_set_visible(data->widget, control->visible);
  }

  // The control's name over the accessibility bus, as the framework names it;
  // set (and announced, as ATK does for every set) only when it changes: the
  // clock is set twice a second and changes once.
  static void ApplyAccessibleName(HWND control) {
    AtkObject* accessible = gtk_widget_get_accessible(ControlOf(control)->widget);
    const std::string name = AccessibleName(control);
    const char* current = atk_object_get_name(accessible);
    if (current != nullptr && name == current) return;
    atk_object_set_name(accessible, name.c_str());
  }

  // A field and the label that names it point at each other.
  static void RelateLabel(HWND control) {
    HWND label = LabelOf(control);
    if (label == nullptr || !label->backendData) return;
    AtkObject* field = gtk_widget_get_accessible(ControlOf(control)->widget);
    AtkObject* text = gtk_widget_get_accessible(ControlOf(label)->widget);
    atk_object_add_relationship(field, ATK_RELATION_LABELLED_BY, text);
    atk_object_add_relationship(text, ATK_RELATION_LABEL_FOR, field);
  }

  static void ApplyControlFont(HWND dialog, GtkWidget* widget) {
    // Buttons and entries take the dialog's font through their own Pango context;
    // static controls set it on each layout they draw.
    if (GTK_IS_DRAWING_AREA(widget)) return;
    PangoFontDescription* description = NewFontDescription(dialog->font);
    GtkWidget* target = GTK_IS_BIN(widget) && gtk_bin_get_child(GTK_BIN(widget))
                            ? gtk_bin_get_child(GTK_BIN(widget))
                            : widget;
    PangoContext* context = gtk_widget_get_pango_context(target);
    UseTemplateLanguage(context, dialog->font);
    pango_context_set_font_description(context, description);
    pango_font_description_free(description);
  }

  void DialogChanged(HWND dialog, Change what) {
    DialogData* data = DialogOf(dialog);
    switch (what) {
      case Change::Text:
        gtk_window_set_title(GTK_WINDOW(data->window), dialog->text.c_str());
        break;
      case Change::Visible:
        gtk_widget_set_visible(data->window, dialog->visible);
        break;
      case Change::Enabled:
        gtk_widget_set_sensitive(data->window, dialog->enabled);
        break;
      case Change::Icon:
        ApplyIcons(dialog);
        break;
      case Change::Position:
        ApplyPosition(dialog);
        break;
      case Change::Menu:  // built afresh each time it pops up
      case Change::Iconic:
        break;
    }
  }

  void ControlChanged(HWND control, Change what) {
    ControlData* data = ControlOf(control);
    switch (what) {
      case Change::Text:
        if (GTK_IS_BUTTON(data->widget)) {
          gtk_button_set_label(GTK_BUTTON(data->widget), control->text.c_str());
          ApplyControlFont(control->parent, data->widget);
        } else if (GTK_IS_ENTRY(data->widget)) {
          g_signal_handler_block(data->widget, data->changedHandler);
          gtk_entry_set_text(GTK_ENTRY(data->widget), control->text.c_str());
          g_signal_handler_unblock(data->widget, data->changedHandler);
        }
        ApplyAccessibleName(control);
        if (GTK_IS_DRAWING_AREA(data->widget)) {
          AnnounceStaticText(data->widget, data->shownText);
          data->shownText = ShownText(control);
        }
        // A field's name follows its label's text.
        for (auto& sibling : control->parent->children) {
          if (LabelOf(sibling.get()) == control && sibling->backendData) ApplyAccessibleName(sibling.get());
        }
        gtk_widget_queue_draw(data->widget);
        break;
      case Change::Visible:
        gtk_widget_set_visible(data->widget, control->visible);
        RelateDescription(DialogOf(control->parent)->window, control, data->widget);
        break;
      case Change::Enabled:
        gtk_widget_set_sensitive(data->widget, control->enabled);
        break;
      case Change::Position:
        gtk_widget_set_size_request(data->widget, control->rect.right - control->rect.left,
                                    control->rect.bottom - control->rect.top);
        gtk_fixed_move(GTK_FIXED(DialogOf(control->parent)->fixed), data->widget, control->rect.left,
                       control->rect.top);
        break;
      case Change::Icon:
      case Change::Menu:
      case Change::Iconic:
        gtk_widget_queue_draw(data->widget);
        break;
    }
  }

  void ApplyPosition(HWND dialog) {
    DialogData* data = DialogOf(dialog);
    gtk_widget_set_size_request(data->fixed, dialog->client.cx, dialog->client.cy);
    gtk_window_move(GTK_WINDOW(data->window), dialog->rect.left, dialog->rect.top);
  }

  void ApplyIcons(HWND dialog) {
    GList* list = nullptr;
    if (GdkPixbuf* big = m_icons.Pixbuf(dialog->bigIcon, 32)) list = g_list_append(list, big);
    if (GdkPixbuf* small = m_icons.Pixbuf(dialog->smallIcon, 16)) list = g_list_append(list, small);
    gtk_window_set_icon_list(GTK_WINDOW(DialogOf(dialog)->window), list);
    g_list_free(list);
  }

  void StopTimersOf(HWND window) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
      if (it->first.window == window) {
        g_source_remove(it->second);
        it = m_timers.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::map<TimerKey, guint> m_timers;
  IconCache m_icons;
  Painter m_painter{m_icons};
  bool m_displayOpen = false;
};

extern "C" {

gboolean OnDialogDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  if (g_gtk) g_gtk->PaintDialog(static_cast<afx::Window*>(data), cr);
  return FALSE;  // the controls draw after
}

gboolean OnStaticDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  if (g_gtk) g_gtk->PaintStatic(static_cast<afx::Window*>(data), widget, cr);
  return FALSE;
}

void OnRealize(GtkWidget* widget, gpointer data) {
  auto dialog = static_cast<afx::Window*>(data);
  EndWhenDestroyedElsewhere(gtk_widget_get_window(widget), &dialog->text);
  if (g_gtk) g_gtk->ApplyFrameFunctions(dialog, gtk_widget_get_window(widget));
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto dialog = static_cast<afx::Window*>(data);
  if (IsSystemMenuKey(event)) {
    if (g_gtk && TakesInput(dialog)) g_gtk->PopupSystemMenu(dialog, reinterpret_cast<GdkEvent*>(event), false);
    return TRUE;
  }
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      PressKey(dialog, VK_RETURN);
      return TRUE;
    case GDK_KEY_Escape:
      PressKey(dialog, VK_ESCAPE);
      return TRUE;
    case GDK_KEY_F1:
      PressKey(dialog, VK_F1);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
  if (g_gtk && TakesInput(static_cast<afx::Window*>(data))) g_gtk->PopupSystemMenu(static_cast<afx::Window*>(data), reinterpret_cast<GdkEvent*>(event), true);
  return TRUE;
}

}  // extern "C"

// The toolkit's options that velmora takes (the manual page lists them), those
// with a value. Given last without one, the toolkit would warn, leave it, and
// the program would call it unknown: say what is wrong, as for --server, and
// end with a bad command line's status.
void RefuseToolkitOptionWithoutValue(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (i + 1 < argc) continue;
    for (const char* option : {"--display", "--class", "--name", "--gtk-module"}) {
      if (std::strcmp(argv[i], option) == 0) {
        std::fprintf(stderr, "velmora: option '%s' needs a value\n", option);
        std::fflush(stderr);
        std::exit(2);
      }
    }
  }
}

}  // namespace

std::unique_ptr<Backend> CreateBackend(int& argc, char**& argv) {
  // X11 (XWayland on a Wayland desktop): a window there can be placed where the
  // framework centres it, which Wayland does not allow a program to do.
  gdk_set_allowed_backends("x11");
  AddDialogFaces();
  // The toolkit's own options (--display...) leave argc/argv here; the display
  // itself opens with the first window (RequireDisplay).
  RefuseToolkitOptionWithoutValue(argc, argv);
  if (!gtk_parse_args(&argc, &argv)) return nullptr;
  // Left to right in every locale: the toolkit would mirror the widgets and the
  // entries under a right-to-left language (ar, he), where the platform lays out
  // a dialog without a right-to-left style as its template says.
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  // The window class (WM_CLASS "velmora", "Velmora") whatever name the program was
  // started by: the desktop entry's StartupWMClass names it, so launchers and task
  // bars group the windows under the entry.
  g_set_prgname("velmora");
  gdk_set_program_class("Velmora");
  return std::make_unique<GtkBackend>();
}

}  // namespace afx::gtk
