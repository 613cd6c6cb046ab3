/*
 * Paints static controls from the model and carries a dialog's own drawing to cairo. PaintStatic
 * draws straight on the context it is given. A dialog's drawing goes through the framework
 * instead: PaintDialog records the cairo context and sends WM_PAINT, a BeginPaint for that window
 * during the message picks the context up, and EraseIconBackground and DrawIcon draw through it.
 * Both ways take their pictures from an IconCache, which keeps ownership of them.
 */
#include "painting.h"

#include <string>

namespace afx::gtk {
namespace {

// What an HDC really points to here: the drawing methods cast it back without a check, so it must
// come from Painter::BeginPaint.
struct GtkPaint : PaintContext {
  GtkWidget* background = nullptr;
  cairo_t* cr = nullptr;  // null outside a draw of this window: nothing is drawn
};

}  // namespace

PangoFontDescription* NewFontDescription(const FontSpec& font) {
  // Family and size are set apart: parsed from one string, "Times New Roman 72"
  // would lose "Roman" as a style word.
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.face.c_str());
  // Pango counts sizes in 1/1024 of a point (PANGO_SCALE), so 9 points are set as 9216.
  pango_font_description_set_size(description, font.pointSize * PANGO_SCALE);
  // A weight of 0 leaves Pango's normal weight. Others pass unchanged, as both scales put normal
  // at 400 and bold at 700.
  if (font.weight > 0) {
    pango_font_description_set_weight(description, static_cast<PangoWeight>(font.weight));
  }
  if (font.italic) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
  return description;
}

void UseTemplateLanguage(PangoContext* context, const FontSpec& font) {
  // The languages of the platform's identifiers (primary, sub) that templates
  // name; any other resolves as English, whatever the locale.
  const char* tag = "en";
  switch (font.language) {
    case 0x0804: tag = "zh-cn"; break;  // Chinese (Simplified)
    case 0x0404: tag = "zh-tw"; break;  // Chinese (Traditional)
    case 0x0411: tag = "ja"; break;
    case 0x0412: tag = "ko"; break;
    default: break;
  }
  pango_context_set_language(context, pango_language_from_string(tag));
}

int FontLineHeight(PangoContext* context, const PangoFontDescription* description) {
  PangoFont* loaded = pango_context_load_font(context, description);
  if (loaded == nullptr) return 0;
  PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
  // Each part is rounded up by itself, so 10.2 and 3.3 pixels give 11 + 4 = 15, where rounding the
  // sum would give 14.
  const int height = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics)) +
                     PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  g_object_unref(loaded);
  return height;
}

// The number means something only together with the class: 0 is also SS_LEFT and BS_PUSHBUTTON.
int ControlType(HWND control) {
  if (SameClass(control->className, "STATIC")) return static_cast<int>(control->style & SS_TYPEMASK);
  if (SameClass(control->className, "BUTTON")) return static_cast<int>(control->style & BS_TYPEMASK);
  return 0;
}

IconCache::~IconCache() {
  for (auto& [icon, pixbuf] : m_pixbufs) g_object_unref(pixbuf);
}

GdkPixbuf* IconCache::Pixbuf(HICON icon, int size) {
  if (!icon || !icon->data) return nullptr;
  // The key is the icon's pointer and the size, so one icon at two sizes is decoded twice. A
  // failure is not stored, and the next call tries again.
  auto key = std::make_pair(icon, size);
  auto found = m_pixbufs.find(key);
  if (found != m_pixbufs.end()) return found->second;
  GdkPixbuf* result = nullptr;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", &error);
  if (loader) {
    // The size has to be set before the first write, as the loader scales while it loads.
    gdk_pixbuf_loader_set_size(loader, size, size);
    if (gdk_pixbuf_loader_write(loader, icon->data, icon->size, &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
      if (decoded) {
        // The loader only lends its pixbuf, so the matching case takes a reference of its own,
        // while a scaled copy is already new. Either way the cache ends up with one reference,
        // which its destructor drops.
        result = gdk_pixbuf_get_width(decoded) == size && gdk_pixbuf_get_height(decoded) == size
                     ? GDK_PIXBUF(g_object_ref(decoded))
                     : gdk_pixbuf_scale_simple(decoded, size, size, GDK_INTERP_BILINEAR);
      }
    } else {
      // A loader must be closed before it is released. The error goes to null because `error` may
      // already hold the first failure, and a GError that is set must not be written over.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (error) g_error_free(error);
  if (result) m_pixbufs[key] = result;
  return result;
}

void PaintStatic(HWND control, GtkWidget* widget, cairo_t* cr, IconCache& icons) {
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  int type = ControlType(control);
  if (type == static_cast<int>(SS_ICON)) {
    if (GdkPixbuf* pixbuf = icons.Pixbuf(control->icon, 32)) {
      gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
      cairo_paint(cr);
    }
    return;
  }
  int inset = 0;
  if (control->style & SS_SUNKEN) {
    // A one-pixel sunken edge: shadow on top and left, light on bottom and right.
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.50, 0.50, 0.50);
    // A one-pixel line is centred on its path, so the half-pixel coordinates make it fill one row
    // or column instead of blurring over two.
    cairo_move_to(cr, 0.5, height - 0.5);
    cairo_line_to(cr, 0.5, 0.5);
    cairo_line_to(cr, width - 0.5, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_move_to(cr, width - 0.5, 0.5);
    cairo_line_to(cr, width - 0.5, height - 0.5);
    cairo_line_to(cr, 0.5, height - 0.5);
    cairo_stroke(cr);
    inset = 1;
  }
  std::string text = ShownText(control);
  if (text.empty()) return;
  // The clip leaves out the sunken edge, so long text cannot run over it: a sunken control 100
  // pixels wide leaves 98 for text.
  cairo_rectangle(cr, inset, inset, width - 2 * inset, height - 2 * inset);
  cairo_clip(cr);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  UseTemplateLanguage(pango_layout_get_context(layout), control->parent->font);
  // The template is absolute, as a dialog without a right-to-left layout is on
  // the platform: left is left in every locale, and a text runs in its own
  // order (the clock's date before its time) rather than the locale's.
  pango_layout_set_auto_dir(layout, FALSE);
  pango_context_set_base_dir(pango_layout_get_context(layout), PANGO_DIRECTION_LTR);
  // Pango asks for this call when a context changes after its layout was made, as the language and
  // direction just did.
  pango_layout_context_changed(layout);
  PangoFontDescription* description = NewFontDescription(control->parent->font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  int inner = width - 2 * inset;
  // Other types get no width, so their lines break only where the text itself does, and the clip
  // cuts what is too long.
  if (type == static_cast<int>(SS_LEFT) || type == static_cast<int>(SS_CENTER) ||
      type == static_cast<int>(SS_RIGHT)) {
    pango_layout_set_width(layout, inner * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, type == static_cast<int>(SS_CENTER)  ? PANGO_ALIGN_CENTER
                                       : type == static_cast<int>(SS_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
  }
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int y = inset;
  // With height 40, inset 1 and text 14 high, y is 1 + (40 - 2 - 14) / 2 = 13. Text taller than
  // the control starts above it and loses its top and bottom to the clip.
  if (control->style & SS_CENTERIMAGE) y = inset + (height - 2 * inset - logical.height) / 2;
  // The theme's colour for text, as a label of the toolkit takes it (a dark
  // theme's light text; the insensitive colour of a disabled control).
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  GdkRGBA colour{0, 0, 0, 1};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_move_to(cr, inset, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void Painter::PaintDialog(HWND dialog, GtkWidget* background, cairo_t* cr) {
  // The earlier state is put back, not cleared, so a draw nested in another's WM_PAINT leaves the
  // outer one able to go on. After the outermost draw it is empty again, and no later BeginPaint
  // finds a cairo context whose draw has ended.
  Current previous = m_painting;
  m_painting = Current{dialog, background, cr};
  SendMessage(dialog, WM_PAINT, 0, 0);
  m_painting = previous;
}

std::unique_ptr<afx::PaintContext> Painter::BeginPaint(HWND window) {
  auto paint = std::make_unique<GtkPaint>();
  paint->window = window;
  // A window that is not being drawn still gets a context, never null, but with cr null, so its
  // handler runs as usual and the drawing methods return early.
  if (m_painting.window == window) {
    paint->background = m_painting.background;
    paint->cr = m_painting.cr;
  }
  return paint;
}

void Painter::EraseIconBackground(HDC dc) {
  auto* paint = static_cast<GtkPaint*>(dc);
  if (!paint->cr || !paint->window->backendData) return;
  GtkWidget* widget = paint->background;
  // Covers the whole background widget, not just the icon's square.
  gtk_render_background(gtk_widget_get_style_context(widget), paint->cr, 0, 0,
                        gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

void Painter::DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto* paint = static_cast<GtkPaint*>(dc);
  GdkPixbuf* pixbuf = m_icons.Pixbuf(icon, 32);
  if (!paint->cr || !pixbuf) return;
  // The pixbuf is transparent beyond its edges, so painting everywhere changes only the 32 by 32
  // square at x, y.
  gdk_cairo_set_source_pixbuf(paint->cr, pixbuf, x, y);
  cairo_paint(paint->cr);
}

}  // namespace afx::gtk
