// CString's string resources, from the compiled resource tables.
#include "afx/afxstr.h"
#include "afx/backend.h"

// Replaces the text with a string resource. The old text is cleared first, so a failed load leaves
// the string empty, and an empty resource also returns FALSE.
BOOL CString::LoadString(UINT id) {
  text_.clear();
  const layer::rc::ResourceTable* table = afx::CurrentResourceTable();
  if (table == nullptr) return FALSE;
  const layer::rc::StringEntry* entry = layer::rc::FindString(*table, static_cast<int>(id));
  if (entry == nullptr || entry->text == nullptr) return FALSE;
  text_ = entry->text;
  return text_.empty() ? FALSE : TRUE;
}
