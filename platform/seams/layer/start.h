// What the layer does once, at the very start of the program, before any window,
// toolkit or thread exists.
#pragma once

namespace layer {

// First, a set-user-ID or set-group-ID start (the effective user or group is
// not the real one, from the file's mode or a wrapper's change): the program
// ends at once with status 1 and one line on standard error, since the
// libraries would read the user's environment with another account's rights.
//
// Then a right that came from the program file (a file capability, such as
// `setcap cap_sys_time+p`) given to a user who does not hold it: the kernel
// marks such a start secure (AT_SECURE) and the real user is not root. This
// drops every right of the process from every set (permitted, effective,
// inheritable, ambient) and writes one line on standard error that says so and
// how the clock is set instead (through the system's authorization, see
// layer/time_service.h). Root and a launch that hands the process the right
// itself (an ambient capability) are left as they are.
//
// The process reads the user's environment, and the toolkit loads modules the
// environment names, so nothing of the user's may run with a right the user
// does not hold: the program's entry runs this from its .preinit_array, before
// the initialisation of any library, with the signature that array takes. It
// makes only raw system calls, so it works before any library is ready.
void DropFileRightAtStart(int argc, char** argv, char** envp);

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
