/*
 * Turns errno values and resolver failures into the platform's error numbers through one constant
 * table searched row by row. The two errno lookups share that search; when a row is missing or its
 * column is 0, they trace the gap and return a general failure code. Resolver failures are settled
 * first, and only an error without one goes on to the errno lookup.
 */
#include "errors.h"

#include <cerrno>
#include <cstring>

#include "win/trace.h"
#include "win/winsock_errors.h"

namespace layer {
namespace {

// One row per errno the layer meets: its Windows Sockets number and its number
// for the other calls; 0 where that side has none.
struct Row {
  int err;
  int wsa;
  DWORD error;
};
// The search stops at the first match, so a second row for the same errno number would never be
// reached. Several errnos may share a result (EPERM and EACCES both give WSAEACCES), so the table
// cannot be read backwards.
constexpr Row kRows[] = {
    {EPERM, WSAEACCES, ERROR_PRIVILEGE_NOT_HELD},
    {EACCES, WSAEACCES, ERROR_ACCESS_DENIED},
    {EINTR, WSAEINTR, 0},
    {EBADF, WSAENOTSOCK, ERROR_INVALID_HANDLE},
    {EFAULT, WSAEFAULT, ERROR_INVALID_PARAMETER},
    {EINVAL, WSAEINVAL, ERROR_INVALID_PARAMETER},
    {EMFILE, WSAEMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, WSAEMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSYS, WSASYSNOTREADY, ERROR_CALL_NOT_IMPLEMENTED},
    {EAGAIN, WSAEWOULDBLOCK, 0},  // EWOULDBLOCK is the same number here
    {EINPROGRESS, WSAEINPROGRESS, 0},
    {EALREADY, WSAEALREADY, 0},
    {ENOTSOCK, WSAENOTSOCK, 0},
    {EDESTADDRREQ, WSAEDESTADDRREQ, 0},
    {EMSGSIZE, WSAEMSGSIZE, 0},
    {EPROTOTYPE, WSAEPROTOTYPE, 0},
    {ENOPROTOOPT, WSAENOPROTOOPT, 0},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT, 0},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT, 0},
    {EOPNOTSUPP, WSAEOPNOTSUPP, 0},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT, 0},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT, 0},
    {EADDRINUSE, WSAEADDRINUSE, 0},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, 0},
    {ENETDOWN, WSAENETDOWN, 0},
    {ENETUNREACH, WSAENETUNREACH, 0},
    {ENETRESET, WSAENETRESET, 0},
    {ECONNABORTED, WSAECONNABORTED, 0},
    {ECONNRESET, WSAECONNRESET, 0},
    {ENOBUFS, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY},
    {EISCONN, WSAEISCONN, 0},
    {ENOTCONN, WSAENOTCONN, 0},
    {EPIPE, WSAESHUTDOWN, 0},
    {ESHUTDOWN, WSAESHUTDOWN, 0},
    {ETOOMANYREFS, WSAETOOMANYREFS, 0},
    {ETIMEDOUT, WSAETIMEDOUT, 0},
    {ECONNREFUSED, WSAECONNREFUSED, 0},
    {ELOOP, WSAELOOP, 0},
    {ENAMETOOLONG, WSAENAMETOOLONG, 0},
    {EHOSTDOWN, WSAEHOSTDOWN, 0},
    {EHOSTUNREACH, WSAEHOSTUNREACH, 0},
    {ENOTEMPTY, WSAENOTEMPTY, 0},
    {EUSERS, WSAEUSERS, 0},
    {EDQUOT, WSAEDQUOT, 0},
    {ESTALE, WSAESTALE, 0},
    {EREMOTE, WSAEREMOTE, 0},
};

const Row* Find(int err) {
  for (const Row& row : kRows) {
    if (row.err == err) return &row;
  }
  return nullptr;
}

// A number with no counterpart is a gap in the table: say so, so it shows.
void TraceGap(int err, const char* side) {
  TRACE("layer: errno %d (%s) has no %s error number\n", err, std::strerror(err), side);
}

}  // namespace

int WsaErrorFromErrno(int err) {
  const Row* row = Find(err);
  // EAGAIN gives WSAEWOULDBLOCK here, but ERROR_GEN_FAILURE from ErrorFromErrno, where its column
  // is 0. An err of 0 has no row and comes out as a failure too, so call this only after a call
  // has failed.
  if (row != nullptr && row->wsa != 0) return row->wsa;
  TraceGap(err, "Windows Sockets");
  return WSASYSCALLFAILURE;
}

DWORD ErrorFromErrno(int err) {
  const Row* row = Find(err);
  if (row != nullptr && row->error != 0) return row->error;
  TraceGap(err, "Windows");
  return ERROR_GEN_FAILURE;
}

int WsaErrorFrom(const SocketError& error) {
  switch (error.resolve) {
    // Only this case reads error.err; the resolver cases return without looking at it.
    case ResolveFailure::kNone: break;
    case ResolveFailure::kNoName: return WSAHOST_NOT_FOUND;
    case ResolveFailure::kTryAgain: return WSATRY_AGAIN;
    case ResolveFailure::kFail: return WSANO_RECOVERY;
    case ResolveFailure::kNoData: return WSANO_DATA;
    case ResolveFailure::kNoMemory: return WSAENOBUFS;
  }
  return WsaErrorFromErrno(error.err);
}

BOOL FailWithErrno(int err) {
  // The lookup, with any trace it writes, finishes before SetLastError runs, so tracing cannot
  // overwrite the value set here.
  SetLastError(ErrorFromErrno(err));
  return FALSE;
}

}  // namespace layer
