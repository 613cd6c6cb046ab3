// The binary resource file (.res) that windres writes, read as the platform reads
// the resources of a module: a directory of resources, each a header and its
// bytes, then each structure walked field by field. The layouts are Microsoft's
// documented ones (RESOURCEHEADER, DLGTEMPLATE / DLGTEMPLATEEX and their items,
// string bundles, GRPICONDIR, VS_VERSIONINFO); every read is checked against the
// end of the resource it belongs to, and a failure names that resource.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "afx/resources.h"

namespace layer::rc {

namespace {

// A resource's name or type: a number, or a text (number -1).
struct Name {
  int number = -1;
  std::string text;
};

std::string Describe(const Name& type, const Name& name) {
  std::string kind;
  switch (type.number) {
    case kIconType: kind = "icon image"; break;
    case kDialogType: kind = "dialog"; break;
    case kStringType: kind = "string bundle"; break;
    case kGroupIconType: kind = "icon"; break;
    case kVersionType: kind = "version block"; break;
    case kManifestType: kind = "manifest"; break;
    default: kind = type.number >= 0 ? "resource of type " + std::to_string(type.number) : "resource of type \"" + type.text + "\"";
  }
  return kind + " " + (name.number >= 0 ? std::to_string(name.number) : "\"" + name.text + "\"");
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads little-endian fields from one resource's bytes. The first read past the
// end (or a text that is not UTF-16) marks it failed with what was being read;
// later reads return zero, so a walk can go on and check once.
class Cursor {
 public:
  Cursor(const unsigned char* data, std::size_t size, std::size_t offset = 0)
      : data_(data), size_(size), offset_(offset) {}

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  std::size_t Offset() const { return offset_; }
  std::size_t Left() const { return offset_ < size_ ? size_ - offset_ : 0; }
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " (at byte " + std::to_string(offset_) + " of " + std::to_string(size_) + ")";
  }

  // Moves to the next multiple of `unit` bytes from the start of the resource.
  void Align(std::size_t unit, const char* what) { Skip((unit - offset_ % unit) % unit, what); }
  void Skip(std::size_t n, const char* what) {
    if (!Need(n, what)) return;
    offset_ += n;
  }
  std::uint8_t U8(const char* what) { return Need(1, what) ? data_[offset_++] : 0; }
  std::uint16_t U16(const char* what) {
    if (!Need(2, what)) return 0;
    const auto v = static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return v;
  }
  std::uint32_t U32(const char* what) {
    if (!Need(4, what)) return 0;
    const std::uint32_t low = U16(what);
    return low | (static_cast<std::uint32_t>(U16(what)) << 16);
  }
  std::int16_t S16(const char* what) { return static_cast<std::int16_t>(U16(what)); }

  // `units` UTF-16 code units (or up to a NUL when units is npos), as UTF-8.
  std::string Utf16(std::size_t units, const char* what) {
    std::string out;
    for (std::size_t i = 0; i < units && Ok(); ++i) {
      std::uint32_t c = U16(what);
      if (units == kToNul && c == 0) return out;
      if (c >= 0xD800 && c < 0xDC00) {
        const std::uint32_t low = U16(what);
        ++i;
        if (low < 0xDC00 || low >= 0xE000) {
          Fail(std::string(what) + ": a lone surrogate");
          return out;
        }
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      } else if (c >= 0xDC00 && c < 0xE000) {
        Fail(std::string(what) + ": a lone surrogate");
        return out;
      }
      AppendUtf8(out, c);
    }
    return out;
  }
  std::string Text(const char* what) { return Utf16(kToNul, what); }

  // sz_Or_Ord: 0xFFFF and then a number, or a NUL-terminated text (empty: none).
  Name NameOrOrdinal(const char* what) {
    Name name;
    if (Left() >= 2 && data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
      offset_ += 2;
      name.number = U16(what);
    } else {
      name.text = Text(what);
    }
    return name;
  }

 private:
  static constexpr std::size_t kToNul = static_cast<std::size_t>(-1);
  bool Need(std::size_t n, const char* what) {
    if (!Ok()) return false;
    if (n > Left()) {
      Fail(std::string(what) + " runs past the end");
      return false;
    }
    return true;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t offset_;
  std::string error_;
};

}  // namespace

struct ResourceFile::Storage {
  ResourceTable table{};
  std::deque<std::string> texts;  // every decoded text; a deque keeps them in place
  std::deque<RawResource> raw;
  std::deque<DialogTemplate> dialogs;
  std::deque<std::vector<DialogControl>> controls;
  std::deque<StringEntry> strings;
  std::deque<IconResource> icons;
  std::deque<std::vector<unsigned char>> iconFiles;
  std::deque<DataResource> data;
  std::deque<VersionInfo> version;
  std::vector<VersionString> versionStrings;
  // The tables want arrays: copies of the deques, made once everything is read.
  std::vector<RawResource> rawArray;
  std::vector<DialogTemplate> dialogArray;
  std::vector<StringEntry> stringArray;
  std::vector<IconResource> iconArray;
  std::vector<DataResource> dataArray;

  const char* Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

namespace {

using Storage = ResourceFile::Storage;

struct Entry {
  Name type;
  Name name;
  std::uint16_t language = 0;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The file: RESOURCEHEADERs one after another, each DWORD-aligned, its data
// following it and padded to a DWORD. The first is the empty resource (type 0,
// size 0) that marks a 32-bit resource file.
bool ReadDirectory(const unsigned char* bytes, std::size_t size, std::vector<Entry>& entries, std::string* error) {
  std::size_t offset = 0;
  int index = 0;
  while (offset < size) {
    ++index;
    Cursor r(bytes, size, offset);
    const std::uint32_t dataSize = r.U32("the data size");
    const std::uint32_t headerSize = r.U32("the header size");
    Entry e;
    e.type = r.NameOrOrdinal("the type");
    e.name = r.NameOrOrdinal("the name");
    r.Align(4, "the header's padding");
    r.U32("the data version");
    r.U16("the memory-flags word");
    e.language = r.U16("the language");
    r.U32("the version");
    r.U32("the characteristics word");
    if (r.Ok() && r.Offset() - offset > headerSize) r.Fail("the header is longer than its size says");
    if (r.Ok() && (headerSize > size - offset || dataSize > size - offset - headerSize)) {
      r.Fail("the data runs past the end of the file");
    }
    if (!r.Ok()) {
      *error = "resource " + std::to_string(index) + (r.Offset() > offset + 8 ? " (" + Describe(e.type, e.name) + ")" : "") +
               " of the resource file: " + r.Error();
      return false;
    }
    e.data = bytes + offset + headerSize;
    e.size = dataSize;
    if (!(e.type.number == 0 && e.name.number == 0 && dataSize == 0)) entries.push_back(e);
    offset += headerSize + dataSize;
    offset += (4 - offset % 4) % 4;
  }
  return true;
}

// The predefined classes a template names by number (0x0080 to 0x0085).
std::string ClassName(const Name& name) {
  static const char* const kPredefined[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  if (name.number >= 0x80 && name.number <= 0x85) return kPredefined[name.number - 0x80];
  if (name.number >= 0) return "#" + std::to_string(name.number);
  return name.text;
}

// A control's text: a text, or a resource by number (an icon control's icon)
// that reads "#N".
std::string TitleText(const Name& title) { return title.number >= 0 ? "#" + std::to_string(title.number) : title.text; }

// DLGTEMPLATE (style first) or DLGTEMPLATEEX (version 1, signature 0xFFFF), then
// its items, each on a DWORD boundary: DLGITEMTEMPLATE or DLGITEMTEMPLATEEX.
bool ReadDialog(const Entry& e, Storage& s, std::string* error) {
  Cursor r(e.data, e.size);
  DialogTemplate t{};
  t.id = e.name.number;
  t.language = e.language;
  t.extended = e.size >= 4 && e.data[0] == 1 && e.data[1] == 0 && e.data[2] == 0xFF && e.data[3] == 0xFF;
  if (t.extended) {
    r.Skip(4, "the version and signature");
    r.U32("the help id");
    t.exStyle = r.U32("the extended style");
    t.style = r.U32("the style");
  } else {
    t.style = r.U32("the style");
    t.exStyle = r.U32("the extended style");
  }
  const std::size_t count = r.U16("the number of controls");
  t.x = r.S16("x");
  t.y = r.S16("y");
  t.cx = r.S16("cx");
  t.cy = r.S16("cy");
  const Name menu = r.NameOrOrdinal("the menu");
  const Name windowClass = r.NameOrOrdinal("the dialog's class");
  t.caption = s.Keep(r.Text("the caption"));
  if (r.Ok() && (menu.number >= 0 || !menu.text.empty())) r.Fail("a menu, which this framework does not show");
  if (r.Ok() && (windowClass.number >= 0 || !windowClass.text.empty())) r.Fail("a dialog class of its own");
  // DS_SETFONT: the point size, (extended) weight, italic and character set, the face.
  if ((t.style & 0x40u) != 0) {
    t.fontPointSize = r.U16("the font size");
    if (t.extended) {
      t.fontWeight = r.U16("the font weight");
      t.fontItalic = r.U8("the font's italic flag") != 0;
      t.fontCharset = r.U8("the font's character set");
    }
    t.fontFace = s.Keep(r.Text("the font face"));
  }
  std::vector<DialogControl>& controls = s.controls.emplace_back();
  for (std::size_t i = 0; i < count && r.Ok(); ++i) {
    DialogControl c{};
    r.Align(4, "the control's alignment");
    if (t.extended) {
      r.U32("the control's help id");
      c.exStyle = r.U32("the control's extended style");
      c.style = r.U32("the control's style");
    } else {
      c.style = r.U32("the control's style");
      c.exStyle = r.U32("the control's extended style");
    }
    c.x = r.S16("the control's x");
    c.y = r.S16("the control's y");
    c.cx = r.S16("the control's cx");
    c.cy = r.S16("the control's cy");
    c.id = t.extended ? static_cast<std::int32_t>(r.U32("the control's id")) : r.S16("the control's id");
    c.className = s.Keep(ClassName(r.NameOrOrdinal("the control's class")));
    c.text = s.Keep(TitleText(r.NameOrOrdinal("the control's text")));
    // Creation data for the control's window procedure: no control here reads
    // any, so it is passed over, from the next WORD on.
    const std::size_t extra = r.U16("the size of the control's creation data");
    r.Skip(extra, "the control's creation data");
    if (!r.Ok()) {
      *error = Describe(e.type, e.name) + ": control " + std::to_string(i + 1) + ": " + r.Error();
      return false;
    }
    controls.push_back(c);
  }
  if (!r.Ok()) {
    *error = Describe(e.type, e.name) + ": " + r.Error();
    return false;
  }
  t.controls = controls.data();
  t.controlCount = controls.size();
  s.dialogs.push_back(t);
  return true;
}

// Bundle N holds strings (N-1)*16 to (N-1)*16+15, each a count of UTF-16 units
// and the units, not terminated. A count of 0 is a string the script does not
// define: LoadString finds nothing there either.
bool ReadStringBundle(const Entry& e, Storage& s, std::string* error) {
  if (e.name.number < 1) {
    *error = Describe(e.type, e.name) + ": string bundles are numbered from 1";
    return false;
  }
  Cursor r(e.data, e.size);
  for (int k = 0; k < 16 && r.Ok(); ++k) {
    const std::size_t length = r.U16("a string's length");
    std::string text = r.Utf16(length, "a string");
    if (r.Ok() && length > 0) s.strings.push_back({(e.name.number - 1) * 16 + k, e.language, s.Keep(std::move(text))});
  }
  if (!r.Ok()) {
    *error = Describe(e.type, e.name) + ": " + r.Error();
    return false;
  }
  return true;
}

void PutLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

const Entry* FindEntry(const std::vector<Entry>& entries, int type, int id, std::uint16_t language) {
  const Entry* any = nullptr;
  for (const Entry& e : entries) {
    if (e.type.number != type || e.name.number != id) continue;
    if (e.language == language) return &e;
    if (any == nullptr) any = &e;
  }
  return any;
}

// GRPICONDIR (reserved, type 1, count) and its 14-byte GRPICONDIRENTRYs, each
// naming its image (RT_ICON) by number where the .ico file has an offset: the
// .ico is the directory with offsets, followed by the images in its order.
bool ReadIconGroup(const Entry& e, const std::vector<Entry>& entries, Storage& s, std::string* error) {
  Cursor r(e.data, e.size);
  r.U16("the reserved word");
  const std::uint16_t kind = r.U16("the type");
  const std::size_t count = r.U16("the number of images");
  if (r.Ok() && kind != 1) r.Fail("a cursor group, not an icon");
  std::vector<unsigned char> file;
  PutLe(file, 0, 2);
  PutLe(file, 1, 2);
  PutLe(file, static_cast<std::uint32_t>(count), 2);
  std::vector<const Entry*> images;
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * count);
  for (std::size_t i = 0; i < count && r.Ok(); ++i) {
    for (int k = 0; k < 4; ++k) file.push_back(r.U8("an image's size and colours"));
    PutLe(file, r.U16("an image's planes"), 2);
    PutLe(file, r.U16("an image's bit count"), 2);
    const std::uint32_t bytes = r.U32("an image's size in bytes");
    const int id = r.U16("an image's number");
    if (!r.Ok()) break;
    const Entry* image = FindEntry(entries, kIconType, id, e.language);
    if (image == nullptr) {
      r.Fail("image " + std::to_string(i + 1) + " names icon image " + std::to_string(id) + ", which the file lacks");
    } else if (image->size != bytes) {
      r.Fail("image " + std::to_string(i + 1) + " says " + std::to_string(bytes) + " bytes, icon image " +
             std::to_string(id) + " has " + std::to_string(image->size));
    }
    PutLe(file, bytes, 4);
    PutLe(file, offset, 4);
    offset += bytes;
    images.push_back(image);
  }
  if (!r.Ok()) {
    *error = Describe(e.type, e.name) + ": " + r.Error();
    return false;
  }
  for (const Entry* image : images) file.insert(file.end(), image->data, image->data + image->size);
  const std::vector<unsigned char>& kept = s.iconFiles.emplace_back(std::move(file));
  s.icons.push_back({e.name.number, kept.data(), kept.size()});
  return true;
}

// One node of the version block: wLength, wValueLength, wType, the key, padding
// to a DWORD, the value, padding, the children; `end` is where the node ends.
struct Node {
  std::size_t end = 0;
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::string key;
};

Node ReadNode(Cursor& r, std::size_t limit) {
  Node n;
  r.Align(4, "a node's alignment");
  const std::size_t start = r.Offset();
  const std::size_t length = r.U16("a node's length");
  n.valueLength = r.U16("a node's value length");
  n.type = r.U16("a node's type");
  n.key = r.Text("a node's key");
  r.Align(4, "a node's padding");
  n.end = start + length;
  if (r.Ok() && (length < 6 || n.end > limit || r.Offset() > n.end)) r.Fail("a node's length (" + n.key + ")");
  return n;
}

// VS_VERSIONINFO: the key "VS_VERSION_INFO", VS_FIXEDFILEINFO (signature
// 0xFEEF04BD), then a StringFileInfo (one StringTable per language and code page,
// its keys and texts) and a VarFileInfo (the Translation pairs).
bool ReadVersion(const Entry& e, Storage& s, std::string* error) {
  Cursor r(e.data, e.size);
  VersionInfo v{};
  const Node root = ReadNode(r, e.size);
  if (r.Ok() && root.key != "VS_VERSION_INFO") r.Fail("the key \"" + root.key + "\", not VS_VERSION_INFO");
  if (r.Ok() && root.valueLength != 52) r.Fail("a fixed part of " + std::to_string(root.valueLength) + " bytes, not 52");
  if (r.U32("the signature") != 0xFEEF04BDu && r.Ok()) r.Fail("the fixed part's signature");
  r.U32("the structure version");
  for (int i : {1, 0, 3, 2}) v.fileVersion[i] = r.U16("the file version");
  for (int i : {1, 0, 3, 2}) v.productVersion[i] = r.U16("the product version");
  v.fileFlagsMask = r.U32("the flags mask");
  v.fileFlags = r.U32("the flags");
  v.fileOS = r.U32("the system");
  v.fileType = r.U32("the file type");
  v.fileSubtype = r.U32("the file subtype");
  r.Skip(8, "the file date");
  bool haveTable = false;
  while (r.Ok() && r.Offset() + 6 <= root.end) {
    const Node info = ReadNode(r, root.end);
    if (!r.Ok()) break;
    if (info.key == "StringFileInfo") {
      while (r.Ok() && r.Offset() + 6 <= info.end) {
        const Node table = ReadNode(r, info.end);
        if (!r.Ok()) break;
        // The key is the language and code page, eight hex digits ("080004b0").
        char* endOfNumber = nullptr;
        const unsigned long both = std::strtoul(table.key.c_str(), &endOfNumber, 16);
        if (table.key.size() != 8 || *endOfNumber != '\0') {
          r.Fail("a string table's key \"" + table.key + "\"");
          break;
        }
        const bool first = !haveTable;
        if (first) {
          v.language = static_cast<std::uint16_t>(both >> 16);
          v.codePage = static_cast<std::uint16_t>(both & 0xFFFF);
          haveTable = true;
        }
        while (r.Ok() && r.Offset() + 6 <= table.end) {
          const Node value = ReadNode(r, table.end);
          // wValueLength counts the text's UTF-16 units, its NUL included.
          std::string text = r.Text("a value's text");
          if (r.Ok() && r.Offset() > value.end) r.Fail("the value of " + value.key + " runs past its node");
          if (r.Ok() && first) s.versionStrings.push_back({s.Keep(value.key), s.Keep(std::move(text))});
          r.Skip(value.end - std::min(value.end, r.Offset()), "a value's end");
        }
      }
    } else if (info.key == "VarFileInfo") {
      while (r.Ok() && r.Offset() + 6 <= info.end) {
        const Node var = ReadNode(r, info.end);
        r.Skip(var.end - std::min(var.end, r.Offset()), "a translation");
      }
    } else {
      r.Fail("a child \"" + info.key + "\"");
    }
    if (r.Ok()) r.Skip(info.end - std::min(info.end, r.Offset()), "a child's end");
  }
  if (!r.Ok()) {
    *error = Describe(e.type, e.name) + ": " + r.Error();
    return false;
  }
  s.version.push_back(v);
  return true;
}

}  // namespace

ResourceFile::ResourceFile() : storage_(std::make_unique<Storage>()) {}
ResourceFile::~ResourceFile() = default;

const ResourceTable& ResourceFile::Table() const { return storage_->table; }

bool ResourceFile::Load(const unsigned char* bytes, std::size_t size, std::string* error) {
  storage_ = std::make_unique<Storage>();
  Storage& s = *storage_;
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::vector<Entry> entries;
  bool ok = ReadDirectory(bytes, size, entries, error);
  for (std::size_t i = 0; ok && i < entries.size(); ++i) {
    const Entry& e = entries[i];
    s.raw.push_back({e.type.number, s.Keep(e.type.text), e.name.number, s.Keep(e.name.text), e.language, e.data, e.size});
    if (e.type.number < 0 || e.name.number < 0) continue;  // named: no part of the framework looks one up
    switch (e.type.number) {
      case kDialogType: ok = ReadDialog(e, s, error); break;
      case kStringType: ok = ReadStringBundle(e, s, error); break;
      case kGroupIconType: ok = ReadIconGroup(e, entries, s, error); break;
      case kVersionType:
        if (e.name.number == 1 && s.version.empty()) ok = ReadVersion(e, s, error);
        break;
      case kIconType: break;  // read through its group
      default: s.data.push_back({e.type.number, e.name.number, e.language, e.data, e.size});
    }
  }
  if (!ok) {
    storage_ = std::make_unique<Storage>();
    return false;
  }
  if (!s.version.empty()) {
    s.version.front().strings = s.versionStrings.data();
    s.version.front().stringCount = s.versionStrings.size();
  }
  s.rawArray.assign(s.raw.begin(), s.raw.end());
  s.dialogArray.assign(s.dialogs.begin(), s.dialogs.end());
  s.stringArray.assign(s.strings.begin(), s.strings.end());
  s.iconArray.assign(s.icons.begin(), s.icons.end());
  s.dataArray.assign(s.data.begin(), s.data.end());
  ResourceTable& t = s.table;
  t.dialogs = s.dialogArray.data();
  t.dialogCount = s.dialogArray.size();
  t.strings = s.stringArray.data();
  t.stringCount = s.stringArray.size();
  t.icons = s.iconArray.data();
  t.iconCount = s.iconArray.size();
  t.version = s.version.empty() ? nullptr : &s.version.front();
  t.data = s.dataArray.data();
  t.dataCount = s.dataArray.size();
  t.resources = s.rawArray.data();
  t.resourceCount = s.rawArray.size();
  return true;
}

ResourceTable LoadModuleResources(const unsigned char* bytes, std::size_t size) {
  static std::deque<ResourceFile> files;  // the program's, kept to its end
  ResourceFile& file = files.emplace_back();
  std::string error;
  if (!file.Load(bytes, size, &error)) {
    std::fprintf(stderr, "velmora: the program's embedded resources cannot be read: %s\n", error.c_str());
    std::abort();
  }
  return file.Table();
}

}  // namespace layer::rc
