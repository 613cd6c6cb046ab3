// The compiled form of the resource script: tables that the resource compiler
// (platform/rc) writes at build time and the framework loads by id.
#pragma once

#include <cstddef>
#include <cstdint>

// An icon of the compiled resources (layer::rc::IconResource), which HICON points
// to: the .ico file itself; a backend decodes it when it shows it.
struct HICON__ {
  int id;
  const unsigned char* data;  // the .ico file, byte for byte
  std::size_t size;
};

namespace layer::rc {

struct DialogControl {
  const char* className;  // "STATIC", "BUTTON", "EDIT", "SysIPAddress32", ...
  int id;                 // -1 for IDC_STATIC
  const char* text;       // UTF-8; for an icon control, the icon's id as "#128"
  short x, y, cx, cy;     // dialog units
  std::uint32_t style;    // WS_* | SS_* | BS_* bits, as the platform's resource compiler sets them
  std::uint32_t exStyle;
};

struct DialogTemplate {
  int id;
  bool extended;  // DIALOGEX
  std::uint16_t language;  // MAKELANGID(primary, sub)
  short x, y, cx, cy;
  std::uint32_t style;
  std::uint32_t exStyle;
  const char* caption;  // UTF-8
  int fontPointSize;
  int fontWeight;
  bool fontItalic;
  int fontCharset;
  const char* fontFace;  // UTF-8
  const DialogControl* controls;
  std::size_t controlCount;
};

struct StringEntry {
  int id;
  std::uint16_t language;
  const char* text;  // UTF-8
};

using IconResource = ::HICON__;

struct VersionString {
  const char* key;
  const char* value;
};

struct VersionInfo {
  std::uint16_t fileVersion[4];
  std::uint16_t productVersion[4];
  std::uint32_t fileFlagsMask;
  std::uint32_t fileFlags;
  std::uint32_t fileOS;
  std::uint32_t fileType;
  std::uint32_t fileSubtype;
  std::uint16_t language;  // of the string block, e.g. 0x0800
  std::uint16_t codePage;  // e.g. 1200
  const VersionString* strings;
  std::size_t stringCount;
};

// A resource the script takes from a file as it is, by its numbered type: the
// manifest (type 24), which only the Windows loader reads; the tables keep it
// so that they hold every resource the script names.
struct DataResource {
  int type;
  int id;
  std::uint16_t language;
  const unsigned char* data;
  std::size_t size;
};

struct ResourceTable {
  const DialogTemplate* dialogs;
  std::size_t dialogCount;
  const StringEntry* strings;
  std::size_t stringCount;
  const IconResource* icons;
  std::size_t iconCount;
  const VersionInfo* version;  // nullptr when the script has none
  const DataResource* data;
  std::size_t dataCount;
};

// Lookups over a table; nullptr when the id is not there.
const DialogTemplate* FindDialog(const ResourceTable& table, int id);
const StringEntry* FindString(const ResourceTable& table, int id);
const IconResource* FindIcon(const ResourceTable& table, int id);

}  // namespace layer::rc

// Defined by the compiled resource script that a program links (one per program).
extern const layer::rc::ResourceTable g_moduleResources;
