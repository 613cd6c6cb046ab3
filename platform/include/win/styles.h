// Window, dialog and control style bits, language identifiers and version-block
// values, with the platform's numbers. On Linux this file is also the resource
// compiler's list of these names: windres reads it, with RC_INVOKED defined,
// through platform/res/afxres.h, so the script and the C++ code share one list.
// Keep it to plain #define NAME value lines (numbers in WIN_U); C++ goes under
// #ifndef RC_INVOKED.
#pragma once

#ifndef RC_INVOKED
#include "win/types.h"
#endif

// Unsigned in C++; the resource compiler, which reads this file too, knows no
// suffix.
#ifdef RC_INVOKED
#define WIN_U(n) n
#else
#define WIN_U(n) n##u
#endif

// Window styles.
#define WS_OVERLAPPED WIN_U(0x00000000)
#define WS_POPUP WIN_U(0x80000000)
#define WS_CHILD WIN_U(0x40000000)
#define WS_MINIMIZE WIN_U(0x20000000)
#define WS_VISIBLE WIN_U(0x10000000)
#define WS_DISABLED WIN_U(0x08000000)
#define WS_CLIPSIBLINGS WIN_U(0x04000000)
#define WS_CLIPCHILDREN WIN_U(0x02000000)
#define WS_MAXIMIZE WIN_U(0x01000000)
#define WS_CAPTION WIN_U(0x00C00000)  // WS_BORDER | WS_DLGFRAME
#define WS_BORDER WIN_U(0x00800000)
#define WS_DLGFRAME WIN_U(0x00400000)
#define WS_VSCROLL WIN_U(0x00200000)
#define WS_HSCROLL WIN_U(0x00100000)
#define WS_SYSMENU WIN_U(0x00080000)
#define WS_THICKFRAME WIN_U(0x00040000)
#define WS_GROUP WIN_U(0x00020000)
#define WS_TABSTOP WIN_U(0x00010000)
#define WS_MINIMIZEBOX WIN_U(0x00020000)  // same bit as WS_GROUP: top-level windows only
#define WS_MAXIMIZEBOX WIN_U(0x00010000)  // same bit as WS_TABSTOP: top-level windows only
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended window styles.
#define WS_EX_DLGMODALFRAME WIN_U(0x00000001)
#define WS_EX_NOPARENTNOTIFY WIN_U(0x00000004)
#define WS_EX_TOPMOST WIN_U(0x00000008)
#define WS_EX_ACCEPTFILES WIN_U(0x00000010)
#define WS_EX_TRANSPARENT WIN_U(0x00000020)
#define WS_EX_TOOLWINDOW WIN_U(0x00000080)
#define WS_EX_WINDOWEDGE WIN_U(0x00000100)
#define WS_EX_CLIENTEDGE WIN_U(0x00000200)
#define WS_EX_CONTEXTHELP WIN_U(0x00000400)
#define WS_EX_RIGHT WIN_U(0x00001000)
#define WS_EX_LEFT WIN_U(0x00000000)
#define WS_EX_RTLREADING WIN_U(0x00002000)
#define WS_EX_LTRREADING WIN_U(0x00000000)
#define WS_EX_LEFTSCROLLBAR WIN_U(0x00004000)
#define WS_EX_CONTROLPARENT WIN_U(0x00010000)
#define WS_EX_STATICEDGE WIN_U(0x00020000)
#define WS_EX_APPWINDOW WIN_U(0x00040000)

// Dialog styles.
#define DS_ABSALIGN WIN_U(0x0001)
#define DS_SYSMODAL WIN_U(0x0002)
#define DS_3DLOOK WIN_U(0x0004)
#define DS_FIXEDSYS WIN_U(0x0008)
#define DS_NOFAILCREATE WIN_U(0x0010)
#define DS_LOCALEDIT WIN_U(0x0020)
#define DS_SETFONT WIN_U(0x0040)
#define DS_MODALFRAME WIN_U(0x0080)
#define DS_NOIDLEMSG WIN_U(0x0100)
#define DS_SETFOREGROUND WIN_U(0x0200)
#define DS_CONTROL WIN_U(0x0400)
#define DS_CENTER WIN_U(0x0800)
#define DS_CENTERMOUSE WIN_U(0x1000)
#define DS_CONTEXTHELP WIN_U(0x2000)

// Static control styles. The low five bits are the control's type, not flags.
#define SS_LEFT WIN_U(0x0000)
#define SS_CENTER WIN_U(0x0001)
#define SS_RIGHT WIN_U(0x0002)
#define SS_ICON WIN_U(0x0003)
#define SS_BLACKRECT WIN_U(0x0004)
#define SS_GRAYRECT WIN_U(0x0005)
#define SS_WHITERECT WIN_U(0x0006)
#define SS_BLACKFRAME WIN_U(0x0007)
#define SS_GRAYFRAME WIN_U(0x0008)
#define SS_WHITEFRAME WIN_U(0x0009)
#define SS_SIMPLE WIN_U(0x000B)
#define SS_LEFTNOWORDWRAP WIN_U(0x000C)
#define SS_BITMAP WIN_U(0x000E)
#define SS_TYPEMASK WIN_U(0x001F)
#define SS_NOPREFIX WIN_U(0x0080)
#define SS_NOTIFY WIN_U(0x0100)
#define SS_CENTERIMAGE WIN_U(0x0200)
#define SS_RIGHTJUST WIN_U(0x0400)
#define SS_REALSIZEIMAGE WIN_U(0x0800)
#define SS_SUNKEN WIN_U(0x1000)

// Button styles. The low four bits are the button's type, not flags.
#define BS_PUSHBUTTON WIN_U(0x0000)
#define BS_DEFPUSHBUTTON WIN_U(0x0001)
#define BS_CHECKBOX WIN_U(0x0002)
#define BS_AUTOCHECKBOX WIN_U(0x0003)
#define BS_RADIOBUTTON WIN_U(0x0004)
#define BS_3STATE WIN_U(0x0005)
#define BS_AUTO3STATE WIN_U(0x0006)
#define BS_GROUPBOX WIN_U(0x0007)
#define BS_AUTORADIOBUTTON WIN_U(0x0009)
#define BS_OWNERDRAW WIN_U(0x000B)
#define BS_TYPEMASK WIN_U(0x000F)
#define BS_LEFTTEXT WIN_U(0x0020)
#define BS_TEXT WIN_U(0x0000)
#define BS_ICON WIN_U(0x0040)
#define BS_BITMAP WIN_U(0x0080)
#define BS_LEFT WIN_U(0x0100)
#define BS_RIGHT WIN_U(0x0200)
#define BS_CENTER WIN_U(0x0300)
#define BS_TOP WIN_U(0x0400)
#define BS_BOTTOM WIN_U(0x0800)
#define BS_VCENTER WIN_U(0x0C00)
#define BS_PUSHLIKE WIN_U(0x1000)
#define BS_MULTILINE WIN_U(0x2000)
#define BS_NOTIFY WIN_U(0x4000)
#define BS_FLAT WIN_U(0x8000)

// Edit control styles.
#define ES_LEFT WIN_U(0x0000)
#define ES_CENTER WIN_U(0x0001)
#define ES_RIGHT WIN_U(0x0002)
#define ES_MULTILINE WIN_U(0x0004)
#define ES_UPPERCASE WIN_U(0x0008)
#define ES_LOWERCASE WIN_U(0x0010)
#define ES_PASSWORD WIN_U(0x0020)
#define ES_AUTOVSCROLL WIN_U(0x0040)
#define ES_AUTOHSCROLL WIN_U(0x0080)
#define ES_NOHIDESEL WIN_U(0x0100)
#define ES_OEMCONVERT WIN_U(0x0400)
#define ES_READONLY WIN_U(0x0800)
#define ES_WANTRETURN WIN_U(0x1000)
#define ES_NUMBER WIN_U(0x2000)

// Languages: a primary language in the low ten bits, a sublanguage above it.
#define LANG_NEUTRAL WIN_U(0x00)
#define LANG_CHINESE WIN_U(0x04)
#define LANG_ENGLISH WIN_U(0x09)
#define SUBLANG_NEUTRAL WIN_U(0x00)
#define SUBLANG_DEFAULT WIN_U(0x01)
#define SUBLANG_SYS_DEFAULT WIN_U(0x02)
#define SUBLANG_CHINESE_TRADITIONAL WIN_U(0x01)
#define SUBLANG_CHINESE_SIMPLIFIED WIN_U(0x02)
#define SUBLANG_ENGLISH_US WIN_U(0x01)
#ifndef RC_INVOKED  // the resource compiler knows MAKELANGID itself
#define MAKELANGID(primary, sub) \
  (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(lang) (static_cast<WORD>(static_cast<WORD>(lang) & 0x3FF))
#define SUBLANGID(lang) (static_cast<WORD>(static_cast<WORD>(lang) >> 10))
#endif

// Version block.
#define VS_VERSION_INFO 1
#define VS_FFI_FILEFLAGSMASK WIN_U(0x0000003F)
#define VS_FF_DEBUG WIN_U(0x00000001)
#define VS_FF_PRERELEASE WIN_U(0x00000002)
#define VS_FF_PATCHED WIN_U(0x00000004)
#define VS_FF_PRIVATEBUILD WIN_U(0x00000008)
#define VS_FF_INFOINFERRED WIN_U(0x00000010)
#define VS_FF_SPECIALBUILD WIN_U(0x00000020)
#define VOS_UNKNOWN WIN_U(0x00000000)
#define VOS_DOS WIN_U(0x00010000)
#define VOS_NT WIN_U(0x00040000)
#define VOS__WINDOWS32 WIN_U(0x00000004)
#define VOS_DOS_WINDOWS32 WIN_U(0x00010004)
#define VOS_NT_WINDOWS32 WIN_U(0x00040004)
#define VFT_UNKNOWN WIN_U(0x00000000)
#define VFT_APP WIN_U(0x00000001)
#define VFT_DLL WIN_U(0x00000002)
#define VFT_STATIC_LIB WIN_U(0x00000007)
#define VFT2_UNKNOWN WIN_U(0x00000000)

// Character sets of a dialog font.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
