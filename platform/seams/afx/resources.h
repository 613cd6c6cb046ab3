// The program's resources as the framework reads them: the binary resources that
// windres compiles from the resource script (.res), embedded in the program as
// Windows embeds them, and read from those bytes (platform/res/reader.cpp) into
// the tables below, which the framework looks up by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An icon of the compiled resources (layer::rc::IconResource), which HICON points
// to: the .ico file itself; a backend decodes it when it shows it.
struct HICON__ {
  int id;
  const unsigned char* data;  // the .ico file, byte for byte
  std::size_t size;
};

namespace layer::rc {

// Numbered resource types.
constexpr int kIconType = 3;
constexpr int kDialogType = 5;
constexpr int kStringType = 6;
constexpr int kGroupIconType = 14;
constexpr int kVersionType = 16;
constexpr int kManifestType = 24;

struct DialogControl {
  // A predefined class given by number reads "BUTTON", "EDIT", "STATIC"...; one
  // given by name reads as the compiler wrote it (windres: "SYSIPADDRESS32").
  // Class names compare without regard to case (afx::SameClass).
  const char* className;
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

// One resource of the file as FindResource finds it: its type and name (a number,
// or a text where the number is -1), its language and its bytes.
struct RawResource {
  int type;
  const char* typeName;  // UTF-8; empty for a numbered type
  int id;
  const char* name;  // UTF-8; empty for a numbered name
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
  // Every resource of the file, in its order; empty for a table built by hand.
  const RawResource* resources = nullptr;
  std::size_t resourceCount = 0;
};

// Lookups over a table; nullptr when the id is not there.
const DialogTemplate* FindDialog(const ResourceTable& table, int id);
const StringEntry* FindString(const ResourceTable& table, int id);
const IconResource* FindIcon(const ResourceTable& table, int id);

// FindResource's lookup by numbered type and name: the resource in `language`,
// else the language-neutral one, else the first of that type and name; nullptr
// when there is none. Any language: kAnyLanguage.
constexpr std::uint16_t kAnyLanguage = 0xFFFF;
const RawResource* FindResource(const ResourceTable& table, int type, int id, std::uint16_t language = kAnyLanguage);

// The resources of one binary resource file (.res), read: the directory, each
// dialog template field by field, the strings from their bundles, each icon
// assembled from its group entry and images (as an .ico file), the version
// block. It keeps what it decoded; the table points into it and into `bytes`,
// which must outlive it.
class ResourceFile {
 public:
  ResourceFile();
  ~ResourceFile();
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  // False, with a message that names the resource and what is wrong in it,
  // when a resource cannot be read; the table is then empty.
  bool Load(const unsigned char* bytes, std::size_t size, std::string* error);
  const ResourceTable& Table() const;

  struct Storage;  // what was decoded, which the table points into

 private:
  std::unique_ptr<Storage> storage_;
};

// The table of a program's embedded resources: read once, kept for the life of
// the program. The build has read the same bytes (velmora-res), so a failure
// here is a corrupted program: it says which resource and ends the program.
ResourceTable LoadModuleResources(const unsigned char* bytes, std::size_t size);

}  // namespace layer::rc

// The program's own resources, defined by the embedded resource file that a
// program links (one per program).
extern const layer::rc::ResourceTable g_moduleResources;
