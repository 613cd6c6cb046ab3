// What the layer does once, at the very start of the program, before any window,
// toolkit or thread exists.
#pragma once

namespace layer {

// Lowers the clock right (CAP_SYS_TIME) from the effective and inheritable sets,
// clears the ambient set, and, when the process may (CAP_SETPCAP, as when run as
// root), drops the right from the bounding set. The permitted set keeps it, so
// the one call that sets the clock can still raise it for its span; nothing else
// runs with it, and no program started from this one can inherit it, whether the
// launch was as root, with an ambient right or with the file's right.
//
// Capabilities belong to each thread and a new thread copies its creator's, so
// this must run on the main thread before any other thread starts (the toolkit
// starts its own). Returns false only when the right is still effective,
// inheritable or ambient afterwards; true when there was nothing to lower,
// including on a system without capabilities.
bool LowerClockRightAtStart();

}  // namespace layer
