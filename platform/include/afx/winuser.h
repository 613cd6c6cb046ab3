// The window system's handles, records, message numbers and a few of its calls,
// with the platform's numbers.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "win/styles.h"
#include "win/types.h"

// Handles are opaque to the program, as the platform's are: a window handle is
// a value from the layer's table that reads as a window record, and a device
// context and an icon point to records; only the layer defines the records.
struct HWND__;
struct HDC__;
struct HICON__;

// The program's arguments, as the platform's C runtime keeps them for a program
// that starts in WinMain: set by AfxWinMain before InitInstance runs, with the
// toolkit's own options (GTK's --display...) already taken out.
extern int __argc;    // NOLINT(bugprone-reserved-identifier): the platform's name
extern char** __argv;  // NOLINT(bugprone-reserved-identifier)

// A window handle, as the platform's: a value handed out once, to one window,
// and never again (as socket and token handles are), so a handle kept
// past its window's end, or made up, names no window and touches nothing. It
// reads as the window it names, or as null when it names none: a stale handle
// compares equal to nullptr, and every call that takes one refuses it as it
// refuses null.
class HWND {
 public:
  constexpr HWND() = default;
  constexpr HWND(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): as the platform's pointer
  HWND(HWND__* window);              // NOLINT(google-explicit-constructor): the window's handle

  // The window named now, or null.
  HWND__* Get() const;
  operator HWND__*() const { return Get(); }  // NOLINT(google-explicit-constructor)
  // The window named; only for a handle known to name one.
  HWND__* operator->() const { return Get(); }
  // The handle's value, which never comes back once its window is gone.
  std::uintptr_t Value() const { return value_; }

  friend bool operator==(HWND a, HWND b) { return a.value_ == b.value_; }
  friend bool operator==(HWND a, std::nullptr_t) { return a.Get() == nullptr; }
  friend bool operator==(HWND a, HWND__* b) { return a.Get() == b; }
  friend bool operator==(HWND a, const HWND__* b) { return a.Get() == b; }
  friend auto operator<=>(HWND a, HWND b) { return a.value_ <=> b.value_; }

 private:
  std::uintptr_t value_ = 0;
};
using HDC = HDC__*;
using HICON = const HICON__*;
using HCURSOR = HICON;
using UINT_PTR = std::uintptr_t;
using LPCTSTR = const char*;
using LPTSTR = char*;

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

#define MAKEWPARAM(low, high) \
  (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(low))) | (static_cast<DWORD>(static_cast<WORD>(high)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF))

// Messages.
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_SETICON 0x0080
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define BM_CLICK 0x00F5  // a button clicked as if by the user: BN_CLICKED to its dialog

// System commands (WM_SYSCOMMAND); the system uses the low four bits itself.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Notification codes in the high word of WM_COMMAND's wParam.
#define BN_CLICKED 0

// Dialog results and the standard command ids.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define ID_HELP 0xE146

// Message box types.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u

// Menu item flags.
#define MF_STRING 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_SEPARATOR 0x00000800u

// Icon slots of a window.
#define ICON_SMALL 0
#define ICON_BIG 1

// Keys the dialog manager handles.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_F1 0x70

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// The size of an icon is fixed at 32 by 32; the screen size is the backend's.
int GetSystemMetrics(int index);

// a * b / c with the 64-bit product, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Delivers a message to a window through its message routing; 0 for no window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
