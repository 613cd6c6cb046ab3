// The version text of the running program's file.
#include "ProgramVersion.h"

#include <vector>

#include "win/version.h"

// Loads the version block of the running executable and formats its fixed numeric version after a
// product name; a failure to get that block or version returns empty text, a missing name only
// keeps the default.
CString ProgramVersionText() {
  CString text;
  char path[MAX_PATH];
  const DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means the path was truncated.
  if (length == 0 || length >= MAX_PATH) return text;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path, &handle);
  if (size == 0) return text;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfo(path, handle, size, block.data())) return text;
  void* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValue(block.data(), "\\", &value, &valueLength) || valueLength < sizeof(VS_FIXEDFILEINFO)) {
    return text;
  }
  // Points into block, which must outlive it.
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  CString name = "Velmora";
  void* translation = nullptr;
  UINT translationLength = 0;
  if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &translation, &translationLength) &&
      translationLength >= sizeof(DWORD)) {
    const auto* words = static_cast<const WORD*>(translation);
    CString key;
    // Only the first language and code page pair is tried: 0x0409 and 0x04B0 give the key part
    // 040904b0.
    key.Format("\\StringFileInfo\\%04x%04x\\ProductName", words[0], words[1]);
    void* product = nullptr;
    UINT productLength = 0;
    // The length counts the terminating null, so 1 is an empty name.
    if (VerQueryValue(block.data(), key, &product, &productLength) && productLength > 1) {
      name = static_cast<const char*>(product);
    }
  }
  // Each DWORD packs two numbers, high word first: 0x00010002 prints as 1.2.
  text.Format("%s %u.%u.%u.%u", static_cast<LPCSTR>(name), static_cast<unsigned>(fixed->dwFileVersionMS >> 16),
              static_cast<unsigned>(fixed->dwFileVersionMS & 0xFFFF),
              static_cast<unsigned>(fixed->dwFileVersionLS >> 16),
              static_cast<unsigned>(fixed->dwFileVersionLS & 0xFFFF));
  return text;
}
