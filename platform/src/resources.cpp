// Lookups in the compiled resource tables.
#include "afx/resources.h"

namespace layer::rc {

namespace {

// Compares ids in table order, so the first of two equal ids wins. A null array gives nullptr
// whatever its count, as does an unknown id; a hit points into the table's own array.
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

}  // namespace layer::rc
