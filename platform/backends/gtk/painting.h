// Drawing: the dialog's font as Pango has it, the icon resources as pixbufs,
// a static control painted from the model, and the device context a dialog's
// WM_PAINT draws through.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <utility>

#include "afx/backend.h"

namespace afx::gtk {

// A new description of font, which the caller frees.
PangoFontDescription* NewFontDescription(const FontSpec& font);

// The template's faces resolve to the same fonts in every locale: the Pango
// context takes the template's language (LANGUAGE in the resources), not the
// user's, which would otherwise choose the fonts for the glyphs the face lacks
// (and with them a fontset's metrics) by LANG. Set on each context that lays
// out a dialog's text.
void UseTemplateLanguage(PangoContext* context, const FontSpec& font);

// The line height (ascent + descent, pixels) of the font the face resolves to,
// as the platform gives a font's own height; not the fontset's, whose fallback
// fonts for other scripts would make it taller.
int FontLineHeight(PangoContext* context, const PangoFontDescription* description);

// The control's type within its class (SS_ICON, BS_PUSHBUTTON...); 0 for an edit.
int ControlType(HWND control);

// The icon resources decoded and scaled, kept for the process.
class IconCache {
 public:
  IconCache() = default;
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;
  ~IconCache();

  // The icon scaled to size x size, owned by the cache; null when the icon has
  // no resource or it does not decode.
  GdkPixbuf* Pixbuf(HICON icon, int size);

 private:
  std::map<std::pair<HICON, int>, GdkPixbuf*> m_pixbufs;
};

// Paints the static control on its widget: the icon, or the sunken edge and the
// text in the dialog's font, clipped to the control, in the theme's text colour.
void PaintStatic(HWND control, GtkWidget* widget, cairo_t* cr, IconCache& icons);

// The device contexts of WM_PAINT: one draws only while its window's draw
// signal runs (PaintDialog), and does nothing otherwise.
class Painter {
 public:
  explicit Painter(IconCache& icons) : m_icons(icons) {}

  // Sends the dialog WM_PAINT with cr as what its device contexts draw on;
  // background is the widget whose theme background an icon is erased to.
  void PaintDialog(HWND dialog, GtkWidget* background, cairo_t* cr);

  std::unique_ptr<afx::PaintContext> BeginPaint(HWND window);
  void EraseIconBackground(HDC dc);
  void DrawIcon(HDC dc, int x, int y, HICON icon);

 private:
  struct Current {
    HWND window = nullptr;
    GtkWidget* background = nullptr;
    cairo_t* cr = nullptr;
  };
  IconCache& m_icons;
  Current m_painting;
};

}  // namespace afx::gtk
