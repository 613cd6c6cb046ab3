// A program file's version block (the VERSIONINFO resource), read as the
// platform reads it: GetFileVersionInfoSize and GetFileVersionInfo copy the
// block, VerQueryValue finds a value in the copy.
#pragma once

#include "win/types.h"

using HMODULE = void*;

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;

// "\\" in the block: the numbers. Versions are two DWORDs of two WORDs each,
// most significant first: 1.0.0.1 is MS 0x00010000, LS 0x00000001.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// The path of the program's own file (module null); the result is its length,
// or size with ERROR_INSUFFICIENT_BUFFER when it was cut to fit (NUL included).
DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);

// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND when there
// is no such file, ERROR_RESOURCE_TYPE_NOT_FOUND when the file has no block
// this program can read (here: any file but the program's own). handle is set to 0.
DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle);
// Copies the block into data (size bytes, as GetFileVersionInfoSize said).
BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD size, void* data);
// A value of a copied block: "\\" (VS_FIXEDFILEINFO), "\\VarFileInfo\\Translation"
// (the string table's language in the low WORD, its code page in the high one),
// or "\\StringFileInfo\\LLLLCCCC\\Name" (a NUL-terminated UTF-8 text; length
// counts its characters with the NUL). FALSE when the block has no such value.
BOOL VerQueryValue(const void* block, LPCSTR subBlock, void** buffer, UINT* length);
