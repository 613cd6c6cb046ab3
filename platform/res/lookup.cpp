// Lookups in the resource tables: by id, and FindResource's by type, name and
// language.
#include "afx/resources.h"

namespace layer::rc {

namespace {

// The first match in table order wins, so an id present in several languages yields its earliest
// entry; the result points into the table's array.
template <typename T>
const T* FindById(const T* items, std::size_t count, int id) {
  if (items == nullptr) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i].id == id) return &items[i];
  }
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialog(const ResourceTable& table, int id) {
  return FindById(table.dialogs, table.dialogCount, id);
}

const StringEntry* FindString(const ResourceTable& table, int id) {
  return FindById(table.strings, table.stringCount, id);
}

const IconResource* FindIcon(const ResourceTable& table, int id) {
  return FindById(table.icons, table.iconCount, id);
}

const RawResource* FindResource(const ResourceTable& table, int type, int id, std::uint16_t language) {
  const RawResource* neutral = nullptr;
  const RawResource* first = nullptr;
  for (std::size_t i = 0; i < table.resourceCount; ++i) {
    const RawResource& r = table.resources[i];
    if (r.type != type || r.id != id) continue;
    // An exact language ends the search at once, even when a fallback was noted earlier.
    if (r.language == language) return &r;
    if (r.language == 0 && neutral == nullptr) neutral = &r;
    if (first == nullptr) first = &r;
  }
  // Asked for 0x0804 where the entries are 0x0409 and then 0, this gives the language 0 one;
  // without it, 0x0409; null when no type and id matched.
  return neutral != nullptr ? neutral : first;
}

}  // namespace layer::rc
