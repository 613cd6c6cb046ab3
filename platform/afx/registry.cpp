// What the framework keeps for the whole program: the installed backend, the
// resource table it loads from, the observer of modal loops, and the stack of
// running modal dialogs.
#include <algorithm>
#include <vector>

#include "installed.h"
#include "internal.h"

namespace afx {
namespace {

constinit layer::Slot<Backend> g_backend;
constinit layer::Slot<const layer::rc::ResourceTable> g_resources;
constinit layer::Slot<ModalLoopObserver> g_modalObserver;
std::vector<HWND> g_modalStack;

}  // namespace

Backend* SetBackend(Backend* backend) { return g_backend.Install(backend); }

Backend* CurrentBackend() { return g_backend.Get(); }

ModalLoopObserver* SetModalLoopObserver(ModalLoopObserver* observer) { return g_modalObserver.Install(observer); }

namespace detail {
ModalLoopObserver* CurrentModalLoopObserver() { return g_modalObserver.Get(); }
}  // namespace detail

const layer::rc::ResourceTable* SetResourceTable(const layer::rc::ResourceTable* table) {
  return g_resources.Install(table);
}

const layer::rc::ResourceTable* CurrentResourceTable() { return g_resources.Get(); }

HICON LoadIconResource(int id) {
  const layer::rc::ResourceTable* table = g_resources.Get();
  return table != nullptr ? layer::rc::FindIcon(*table, id) : nullptr;
}

namespace detail {

HWND ActiveModalDialog() { return g_modalStack.empty() ? nullptr : g_modalStack.back(); }
void PushModal(HWND dialog) { g_modalStack.push_back(dialog); }
void PopModal(HWND dialog) {
  auto it = std::find(g_modalStack.begin(), g_modalStack.end(), dialog);
  if (it != g_modalStack.end()) g_modalStack.erase(it);
}

}  // namespace detail
}  // namespace afx
