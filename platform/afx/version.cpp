// The version block of the program's own file, from its compiled resource
// table: the one file whose resources this program carries. The copy that
// GetFileVersionInfo makes is this framework's own layout; only VerQueryValue
// reads it.
#include "win/version.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "common.h"
#include "internal.h"

namespace {

// Written at the start of each block by GetFileVersionInfo. VerQueryValue refuses data that
// doesn't begin with it.
constexpr char kMagic[8] = {'V', 'e', 'l', 'm', 'V', 'e', 'r', '1'};

// What the caller's buffer holds. The info pointer leads back to the resource table, so a block
// means something only in this process and while that table lives.
struct VersionBlock {
  char magic[8];
  VS_FIXEDFILEINFO fixed;
  DWORD translation;
  const layer::rc::VersionInfo* info;
};

const layer::rc::VersionInfo* OwnVersion() {
  const layer::rc::ResourceTable* table = afx::CurrentResourceTable();
  return table != nullptr ? table->version : nullptr;
}

// Whether the path names the running program's file (the same file, by any path).
bool IsOwnFile(LPCSTR fileName, bool* exists) {
  struct stat named {};
  struct stat own {};
  *exists = fileName != nullptr && ::stat(fileName, &named) == 0;
  // An inode number is unique only within its device, so both are compared. stat follows links, so
  // a symbolic link to the program counts as its file.
  return *exists && ::stat("/proc/self/exe", &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

// Joins two 16-bit parts, the first one high: for 1, 2, 3, 4 the pair at 0 is 0x00010002 and the
// pair at 2 is 0x00030004.
DWORD Pair(const std::uint16_t words[4], int first) {
  return (static_cast<DWORD>(words[first]) << 16) | words[first + 1];
}

}  // namespace

// Only the null module, the program itself, is known here. A full copy returns the length without
// its NUL, which is less than size.
DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size) {
  if (module != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::string path = afx::common::ExecutablePath();
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A cut path returns size itself: a 10-byte path in a 5-byte buffer leaves 4 bytes and the NUL,
  // and returns 5.
  if (path.size() + 1 > size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  bool exists = false;
  // IsOwnFile runs first and fills exists, which then tells a missing file from one without a
  // version block to offer.
  if (!IsOwnFile(fileName, &exists) || OwnVersion() == nullptr) {
    SetLastError(exists ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return sizeof(VersionBlock);
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD size, void* data) {
  if (data == nullptr || size < sizeof(VersionBlock)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD handle = 0;
  // Repeats the file and version checks and leaves their error code set. Past this line
  // OwnVersion() is not null.
  if (GetFileVersionInfoSize(fileName, &handle) == 0) return FALSE;
  const layer::rc::VersionInfo* info = OwnVersion();
  // Built in a local and copied as bytes, so filling it asks no alignment of the caller's buffer.
  VersionBlock block{};
  std::memcpy(block.magic, kMagic, sizeof kMagic);
  block.fixed.dwSignature = VS_FFI_SIGNATURE;
  block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  block.fixed.dwFileVersionMS = Pair(info->fileVersion, 0);
  block.fixed.dwFileVersionLS = Pair(info->fileVersion, 2);
  block.fixed.dwProductVersionMS = Pair(info->productVersion, 0);
  block.fixed.dwProductVersionLS = Pair(info->productVersion, 2);
  block.fixed.dwFileFlagsMask = info->fileFlagsMask;
  block.fixed.dwFileFlags = info->fileFlags;
  block.fixed.dwFileOS = info->fileOS;
  block.fixed.dwFileType = info->fileType;
  block.fixed.dwFileSubtype = info->fileSubtype;
  // Language in the low word, code page in the high: 0x0409 and 0x04B0 give 0x04B00409.
  block.translation = info->language | (static_cast<DWORD>(info->codePage) << 16);
  block.info = info;
  std::memcpy(data, &block, sizeof block);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Looks up one value by its path, ignoring case. The fixed information and the translation are
// returned as pointers into the caller's block, so they last only as long as that buffer.
BOOL VerQueryValue(const void* data, LPCSTR subBlock, void** buffer, UINT* length) {
  if (data == nullptr || subBlock == nullptr || buffer == nullptr) return FALSE;
  // The caller's copy, in place: the values point into it.
  auto* block = static_cast<VersionBlock*>(const_cast<void*>(data));
  if (std::memcmp(block->magic, kMagic, sizeof kMagic) != 0) return FALSE;
  const std::string path = subBlock;
  auto found = [&](void* value, std::size_t size) {
    *buffer = value;
    if (length != nullptr) *length = static_cast<UINT>(size);
    return TRUE;
  };
  if (path == "\\" || path.empty()) return found(&block->fixed, sizeof block->fixed);
  if (strcasecmp(path.c_str(), "\\VarFileInfo\\Translation") == 0) return found(&block->translation, sizeof(DWORD));
  static const char kStrings[] = "\\StringFileInfo\\";
  if (strncasecmp(path.c_str(), kStrings, sizeof kStrings - 1) != 0) return FALSE;
  const std::string rest = path.substr(sizeof kStrings - 1);
  char table[9];
  // Eight hex digits and the NUL, language first: 0x0409 and 0x04B0 give "040904b0". This is the
  // reverse of the word order in the translation value.
  std::snprintf(table, sizeof table, "%04x%04x", block->info->language, block->info->codePage);
  // The shortest match is 10 characters: the eight digits, a backslash and one character of name.
  // The size test comes first, so rest[8] exists.
  if (rest.size() < 10 || strncasecmp(rest.c_str(), table, 8) != 0 || rest[8] != '\\') return FALSE;
  const std::string name = rest.substr(9);
  for (std::size_t i = 0; i < block->info->stringCount; ++i) {
    const layer::rc::VersionString& entry = block->info->strings[i];
    if (strcasecmp(entry.key, name.c_str()) == 0) {
      // A string value points into the resource table, not into the caller's block, so it must not
      // be written through. Its length counts the terminating NUL.
      return found(const_cast<char*>(entry.value), std::strlen(entry.value) + 1);
    }
  }
  return FALSE;
}
