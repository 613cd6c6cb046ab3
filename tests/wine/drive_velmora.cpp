// Another program of the same user driving Velmora's hidden controls with window
// messages, as the platform lets any such program do:
//
//   drive_velmora.exe ADDRESS
//
// waits (up to 20 s) for the window "ORBIQUE", sets the address field (1009) with
// IPM_SETADDRESS, clicks the synchronise button (1000) with BM_CLICK, which
// returns once the command has run, and prints what the controls then read
// (WM_GETTEXT), one "ID=TEXT" line each, UTF-8, a line break shown as \n:
// 1009 (the address), 1005 (the offset) and 1003 (the time after setting);
// first, 1002 (the running clock) and 1009 (as "1009-before") as they read
// before.
// Exit status 0, or 2 for a bad address, 3 when the window or a control is not
// there, 4 when a message is not answered within 20 s.
#include "win/windows_base.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kTimeoutMs = 20000;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

bool ReadText(HWND control, std::string* text) {
  wchar_t buffer[512] = {};
  DWORD_PTR copied = 0;
  if (SendMessageTimeoutW(control, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer),
                          SMTO_ABORTIFHUNG, kTimeoutMs, &copied) == 0) {
    return false;
  }
  std::string escaped;
  for (char c : Utf8(std::wstring(buffer, copied))) {
    if (c == '\n') escaped += "\\n";
    else if (c == '\r') escaped += "\\r";
    else escaped += c;
  }
  *text = escaped;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n, as the test reads them
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (argc != 2 || std::sscanf(argv[1], "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
      c > 255 || d > 255) {
    std::fprintf(stderr, "usage: drive_velmora.exe A.B.C.D\n");
    return 2;
  }

  HWND window = nullptr;
  for (int i = 0; i < 200 && window == nullptr; ++i) {
    window = FindWindowW(L"#32770", L"ORBIQUE");
    if (window == nullptr) Sleep(100);
  }
  HWND address = window != nullptr ? GetDlgItem(window, 1009) : nullptr;
  HWND sync = window != nullptr ? GetDlgItem(window, 1000) : nullptr;
  if (address == nullptr || sync == nullptr) {
    std::fprintf(stderr, "drive_velmora: no window \"ORBIQUE\" with controls 1009 and 1000\n");
    return 3;
  }

  std::string clock;
  if (!ReadText(GetDlgItem(window, 1002), &clock)) {
    std::fprintf(stderr, "drive_velmora: no text from 1002, error %lu\n", GetLastError());
    return 4;
  }
  std::printf("1002=%s\n", clock.c_str());
  std::string before;
  if (!ReadText(address, &before)) {
    std::fprintf(stderr, "drive_velmora: no text from 1009, error %lu\n", GetLastError());
    return 4;
  }
  std::printf("1009-before=%s\n", before.c_str());

  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutW(address, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)),
                          SMTO_ABORTIFHUNG, kTimeoutMs, &ignored) == 0 ||
      SendMessageTimeoutW(sync, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &ignored) == 0) {
    std::fprintf(stderr, "drive_velmora: a message was not answered, error %lu\n", GetLastError());
    return 4;
  }

  for (int id : {1009, 1005, 1003}) {
    std::string text;
    if (!ReadText(GetDlgItem(window, id), &text)) {
      std::fprintf(stderr, "drive_velmora: no text from %d, error %lu\n", id, GetLastError());
      return 4;
    }
    std::printf("%d=%s\n", id, text.c_str());
  }
  std::fflush(stdout);
  return 0;
}
