// What a backend shows of the model beyond the texts themselves: a static
// control's text as drawn, the names a screen reader announces, and which
// items of the system menu can be chosen now. Written once here, so every
// backend follows the same rules.
#include <cstring>
#include <string>

#include "internal.h"

namespace afx {
namespace {

bool IsStatic(HWND control) { return SameClass(control->className, "STATIC"); }
bool IsIcon(HWND control) { return IsStatic(control) && (control->style & SS_TYPEMASK) == SS_ICON; }
bool IsEntry(HWND control) { return SameClass(control->className, "EDIT") || SameClass(control->className, "SysIPAddress32"); }

// A name is one line: the line feeds a label's text may end with go.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// A label's text names the field after it without its closing colon, ASCII
// or full-width ("服务器IP地址：" names the address field "服务器IP地址").
std::string WithoutColon(std::string text) {
  text = OneLine(std::move(text));
  static const char kFullWidthColon[] = "\xEF\xBC\x9A";  // U+FF1A
  const std::size_t wide = std::strlen(kFullWidthColon);
  if (!text.empty() && text.back() == ':') {
    text.pop_back();
  } else if (text.size() >= wide && text.compare(text.size() - wide, wide, kFullWidthColon) == 0) {
    text.erase(text.size() - wide);
  }
  return OneLine(std::move(text));
}

// The program's name from the version block, which an icon control shows.
std::string ProductName() {
  const layer::rc::ResourceTable* table = CurrentResourceTable();
  if (table == nullptr || table->version == nullptr) return std::string();
  for (std::size_t i = 0; i < table->version->stringCount; ++i) {
    const layer::rc::VersionString& entry = table->version->strings[i];
    if (std::strcmp(entry.key, "ProductName") == 0) return entry.value;
  }
  return std::string();
}

}  // namespace

std::string ShownText(HWND control) {
  if (control == nullptr) return std::string();
  const std::string& text = control->text;
  if (IsIcon(control)) return std::string();  // its text names the picture, which is what it shows
  if (!IsStatic(control) || (control->style & SS_NOPREFIX) != 0) return text;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        shown += '&';
        ++i;
      }
      continue;
    }
    shown += text[i];
  }
  return shown;
}

HWND LabelOf(HWND control) {
  if (control == nullptr || control->parent == nullptr || !IsEntry(control)) return nullptr;
  // The label is the control just before the field in the template order, as a
  // dialog's screen reader takes it, when it is a text label.
  HWND previous = nullptr;
  for (const auto& child : control->parent->children) {
    if (child.get() == control) break;
    previous = child.get();
  }
  if (previous == nullptr || !IsStatic(previous) || IsIcon(previous)) return nullptr;
  return previous;
}

std::string AccessibleName(HWND control) {
  if (control == nullptr) return std::string();
  if (control->parent == nullptr) return control->text;  // a dialog: its caption
  if (IsIcon(control)) {
    // An icon control's text is its resource id; it shows the program's icon.
    std::string name = ProductName();
    return name.empty() ? control->parent->text : name;
  }
  if (IsEntry(control)) {
    HWND label = LabelOf(control);
    return label != nullptr ? WithoutColon(ShownText(label)) : std::string();
  }
  return OneLine(ShownText(control));
}

bool DescribesDialog(HWND control) {
  if (control == nullptr || control->parent == nullptr || !IsStatic(control) || IsIcon(control)) return false;
  for (const auto& sibling : control->parent->children) {
    if (LabelOf(sibling.get()) == control) return false;
  }
  return true;
}

std::string AccessibleDescription(HWND dialog) {
  std::string description;
  if (dialog == nullptr) return description;
  for (const auto& child : dialog->children) {
    if (!child->visible || !DescribesDialog(child.get())) continue;
    const std::string line = OneLine(ShownText(child.get()));
    if (line.empty()) continue;
    if (!description.empty()) description += ' ';
    description += line;
  }
  return description;
}

bool MenuItemShown(HWND dialog, const MenuItem& item) {
  if ((item.flags & MF_SEPARATOR) != 0 || (item.id & 0xFFF0) != SC_MOVE) return true;
  Backend* backend = CurrentBackend();
  return backend != nullptr && dialog != nullptr && backend->Can(dialog, Ability::kMoveByKeyboard);
}

bool MenuItemEnabled(HWND dialog, const MenuItem& item) {
  if ((item.flags & (MF_GRAYED | MF_DISABLED)) != 0) return false;
  if (dialog == nullptr) return true;
  // As the platform's system menu: Restore only undoes a minimise; a minimised
  // window cannot be minimised again or sized.
  switch (item.id & 0xFFF0) {
    case SC_RESTORE: return dialog->iconic;
    case SC_MINIMIZE:
    case SC_SIZE: return !dialog->iconic;
    default: return true;
  }
}

}  // namespace afx
