// Our resource compiler (velmora-rc, whose tables the Linux program loads) beside
// windres (whose binary resources the Windows program carries), on the same
// script: every dialog-template field the program uses, the string table and
// the icon. The two must agree but for the differences listed in kExplained,
// each of which must still occur; docs/resource-compilers.md says why for each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "afx/resources.h"
#include "resource.h"

namespace {

// ---- The binary resource file (.res) ---------------------------------------

constexpr int kDialogType = 5;
constexpr int kStringType = 6;
constexpr int kIconType = 3;
constexpr int kGroupIconType = 14;
constexpr int kVersionType = 16;

struct Resource {
  int type;
  int id;
  std::uint16_t language;
  std::vector<std::uint8_t> data;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  std::size_t Offset() const { return offset_; }
  void Align4() { offset_ = (offset_ + 3) & ~static_cast<std::size_t>(3); }
  void Skip(std::size_t n) { Need(n) ? offset_ += n : offset_; }

  std::uint8_t U8() { return Need(1) ? data_[offset_++] : 0; }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return v;
  }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }

  // A zero-terminated UTF-16 text, as UTF-8.
  std::string Text() {
    std::string out;
    for (std::uint32_t c = U16(); ok_ && c != 0; c = U16()) {
      if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (U16() - 0xDC00);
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
    return out;
  }
  // A number (0xFFFF, then the ordinal) or a text; a number reads as "#N".
  std::string NameOrOrdinal() {
    if (Need(2) && data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
      offset_ += 2;
      return "#" + std::to_string(U16());
    }
    return Text();
  }

 private:
  bool Need(std::size_t n) {
    if (offset_ + n > size_) ok_ = false;
    return ok_;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

std::vector<Resource> ReadResFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Resource> resources;
  std::size_t offset = 0;
  while (offset + 32 <= bytes.size()) {
    Reader r(bytes.data() + offset, bytes.size() - offset);
    const std::uint32_t dataSize = r.U32();
    const std::uint32_t headerSize = r.U32();
    const std::string type = r.NameOrOrdinal();
    const std::string name = r.NameOrOrdinal();
    r.Align4();
    r.U32();  // data version
    r.U16();  // memory flags
    const std::uint16_t language = r.U16();
    if (!r.Ok() || headerSize < 32 || offset + headerSize + dataSize > bytes.size()) break;
    const auto* begin = bytes.data() + offset + headerSize;
    if (dataSize > 0 && type[0] == '#' && name[0] == '#') {
      resources.push_back({std::stoi(type.substr(1)), std::stoi(name.substr(1)), language,
                           std::vector<std::uint8_t>(begin, begin + dataSize)});
    }
    offset += headerSize + ((dataSize + 3) & ~3u);
  }
  return resources;
}

const Resource* Find(const std::vector<Resource>& resources, int type, int id) {
  for (const Resource& r : resources) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

// ---- Comparing ---------------------------------------------------------------

std::string ClassName(const std::string& nameOrOrdinal) {
  static const std::map<std::string, std::string> kPredefined = {
      {"#128", "BUTTON"}, {"#129", "EDIT"}, {"#130", "STATIC"},
      {"#131", "LISTBOX"}, {"#132", "SCROLLBAR"}, {"#133", "COMBOBOX"}};
  const auto it = kPredefined.find(nameOrOrdinal);
  return it != kPredefined.end() ? it->second : nameOrOrdinal;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Every field that differs, one line each: "dialog D control N field: ours | windres".
class Differences {
 public:
  template <typename T>
  void Field(const std::string& where, const char* field, const T& ours, const T& theirs) {
    if (ours == theirs) return;
    std::ostringstream line;
    line << where << " " << field << ": " << ours << " | " << theirs;
    lines_.insert(line.str());
  }
  void Note(const std::string& line) { lines_.insert(line); }
  const std::set<std::string>& Lines() const { return lines_; }

 private:
  std::set<std::string> lines_;
};

void CompareDialog(const layer::rc::DialogTemplate& ours, const Resource& res, Differences& diff) {
  const std::string where = "dialog " + std::to_string(ours.id);
  diff.Field(where, "language", static_cast<int>(ours.language), static_cast<int>(res.language));
  Reader r(res.data.data(), res.data.size());
  const bool extended = res.data.size() >= 4 && res.data[2] == 0xFF && res.data[3] == 0xFF;
  diff.Field(where, "extended", ours.extended, extended);
  std::uint32_t style = 0, exStyle = 0;
  if (extended) {
    r.U16();  // version 1
    r.U16();  // 0xFFFF
    r.U32();  // help id
    exStyle = r.U32();
    style = r.U32();
  } else {
    style = r.U32();
    exStyle = r.U32();
  }
  const std::size_t count = r.U16();
  diff.Field(where, "x", static_cast<int>(ours.x), static_cast<int>(r.S16()));
  diff.Field(where, "y", static_cast<int>(ours.y), static_cast<int>(r.S16()));
  diff.Field(where, "cx", static_cast<int>(ours.cx), static_cast<int>(r.S16()));
  diff.Field(where, "cy", static_cast<int>(ours.cy), static_cast<int>(r.S16()));
  diff.Field(where, "style", Hex(ours.style), Hex(style));
  diff.Field(where, "exStyle", Hex(ours.exStyle), Hex(exStyle));
  diff.Field(where, "menu", std::string(), r.NameOrOrdinal());
  diff.Field(where, "class", std::string(), r.NameOrOrdinal());
  diff.Field(where, "caption", std::string(ours.caption != nullptr ? ours.caption : ""), r.Text());
  if ((style & 0x40u) != 0) {  // DS_SETFONT
    diff.Field(where, "font size", ours.fontPointSize, static_cast<int>(r.U16()));
    if (extended) {
      diff.Field(where, "font weight", ours.fontWeight, static_cast<int>(r.U16()));
      diff.Field(where, "font italic", ours.fontItalic, r.U8() != 0);
      diff.Field(where, "font charset", ours.fontCharset, static_cast<int>(r.U8()));
    }
    diff.Field(where, "font face", std::string(ours.fontFace != nullptr ? ours.fontFace : ""), r.Text());
  }
  diff.Field(where, "control count", ours.controlCount, count);

  for (std::size_t i = 0; i < count && i < ours.controlCount && r.Ok(); ++i) {
    const layer::rc::DialogControl& c = ours.controls[i];
    const std::string at = where + " control " + std::to_string(i + 1) + " (id " + std::to_string(c.id) + ")";
    r.Align4();
    std::uint32_t cStyle = 0, cExStyle = 0;
    if (extended) {
      r.U32();  // help id
      cExStyle = r.U32();
      cStyle = r.U32();
    } else {
      cStyle = r.U32();
      cExStyle = r.U32();
    }
    diff.Field(at, "x", static_cast<int>(c.x), static_cast<int>(r.S16()));
    diff.Field(at, "y", static_cast<int>(c.y), static_cast<int>(r.S16()));
    diff.Field(at, "cx", static_cast<int>(c.cx), static_cast<int>(r.S16()));
    diff.Field(at, "cy", static_cast<int>(c.cy), static_cast<int>(r.S16()));
    const int id = extended ? static_cast<int>(static_cast<std::int32_t>(r.U32())) : static_cast<int>(r.S16());
    diff.Field(at, "id", c.id, id);
    diff.Field(at, "class", std::string(c.className), ClassName(r.NameOrOrdinal()));
    diff.Field(at, "text", std::string(c.text != nullptr ? c.text : ""), r.NameOrOrdinal());
    r.Skip(r.U16());  // creation data
    diff.Field(at, "style", Hex(c.style), Hex(cStyle));
    diff.Field(at, "exStyle", Hex(c.exStyle), Hex(cExStyle));
  }
  if (!r.Ok()) diff.Note(where + ": windres' template ends early");
}

// What windres writes otherwise than we do, on purpose or as the platform reads
// it the same; docs/resource-compilers.md explains each line.
const char* const kExplained[] = {
    // The class of a control given by name: windres stores it in upper case; the
    // system compares class names without regard to case.
    "dialog 102 control 11 (id 1009) class: SysIPAddress32 | SYSIPADDRESS32",
    // An icon control's size: windres writes 0 by 0, and the static control sizes
    // itself to the icon (SS_ICON without SS_REALSIZEIMAGE); we keep the script's
    // 20 by 20, which the Linux backend centres the icon in.
    "dialog 100 control 1 (id -1) cx: 20 | 0",
    "dialog 100 control 1 (id -1) cy: 20 | 0",
    // An LTEXT whose script gives a style of its own (NOT WS_VISIBLE, SS_SUNKEN,
    // SS_NOPREFIX...): windres starts from SS_LEFT | WS_CHILD | WS_VISIBLE and
    // leaves out the WS_GROUP that LTEXT brings by default; we keep it, as the
    // platform's resource compiler documents. An LTEXT without a style of its own
    // (the About box's copyright line) has WS_GROUP in both.
    "dialog 100 control 2 (id -1) style: 0x50020080 | 0x50000080",
    "dialog 102 control 1 (id -1) style: 0x40020000 | 0x40000000",
    "dialog 102 control 2 (id -1) style: 0x40020000 | 0x40000000",
    "dialog 102 control 4 (id 1002) style: 0x5002120C | 0x5000120C",
    "dialog 102 control 5 (id 1003) style: 0x40021000 | 0x40001000",
    "dialog 102 control 6 (id 1005) style: 0x40021000 | 0x40001000",
    "dialog 102 control 7 (id -1) style: 0x40020000 | 0x40000000",
    "dialog 102 control 9 (id -1) style: 0x40020000 | 0x40000000",
    "dialog 102 control 10 (id -1) style: 0x40020000 | 0x40000000",
    "dialog 102 control 12 (id -1) style: 0x40020000 | 0x40000000",
};

TEST(ResourceCompilers, OursAndWindresAgreeOnEveryTemplateFieldButTheExplainedOnes) {
  const std::vector<Resource> resources = ReadResFile(VELMORA_WINDRES_RES);
  ASSERT_FALSE(resources.empty()) << "cannot read " << VELMORA_WINDRES_RES;
  Differences diff;
  for (std::size_t i = 0; i < g_moduleResources.dialogCount; ++i) {
    const layer::rc::DialogTemplate& dialog = g_moduleResources.dialogs[i];
    const Resource* res = Find(resources, kDialogType, dialog.id);
    if (res == nullptr) {
      diff.Note("dialog " + std::to_string(dialog.id) + ": not in windres' output");
      continue;
    }
    CompareDialog(dialog, *res, diff);
  }
  const std::set<std::string> explained(std::begin(kExplained), std::end(kExplained));
  for (const std::string& line : diff.Lines()) {
    EXPECT_TRUE(explained.count(line) > 0) << "unexplained difference: " << line;
  }
  for (const std::string& line : explained) {
    EXPECT_TRUE(diff.Lines().count(line) > 0) << "an explained difference no longer occurs: " << line;
  }
}

TEST(ResourceCompilers, StringTablesAgree) {
  const std::vector<Resource> resources = ReadResFile(VELMORA_WINDRES_RES);
  for (std::size_t i = 0; i < g_moduleResources.stringCount; ++i) {
    const layer::rc::StringEntry& s = g_moduleResources.strings[i];
    SCOPED_TRACE("string " + std::to_string(s.id));
    // Strings come in blocks of sixteen, each a length and that many UTF-16 units.
    const Resource* block = Find(resources, kStringType, s.id / 16 + 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->language, s.language);
    Reader r(block->data.data(), block->data.size());
    for (int skip = 0; skip < s.id % 16; ++skip) r.Skip(2u * r.U16());
    std::vector<std::uint8_t> text(2u * r.U16() + 2, 0);
    for (std::size_t k = 0; k + 2 < text.size(); ++k) text[k] = r.U8();
    EXPECT_EQ(Reader(text.data(), text.size()).Text(), s.text);
  }
}

TEST(ResourceCompilers, TheIconsImagesAreTheIcoFilesOwn) {
  const std::vector<Resource> resources = ReadResFile(VELMORA_WINDRES_RES);
  ASSERT_EQ(g_moduleResources.iconCount, 1u);
  const layer::rc::IconResource& icon = g_moduleResources.icons[0];
  const Resource* group = Find(resources, kGroupIconType, icon.id);
  ASSERT_NE(group, nullptr);
  Reader ico(icon.data, icon.size);
  ico.U16();
  ico.U16();
  const int count = ico.U16();
  Reader dir(group->data.data(), group->data.size());
  dir.Skip(4);
  ASSERT_EQ(dir.U16(), count);
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE("image " + std::to_string(k + 1));
    ico.Skip(8);  // width, height, colours, reserved, planes, bit count
    const std::uint32_t bytes = ico.U32();
    const std::uint32_t offset = ico.U32();
    dir.Skip(8);
    EXPECT_EQ(dir.U32(), bytes);
    const Resource* image = Find(resources, kIconType, dir.U16());
    ASSERT_NE(image, nullptr);
    ASSERT_LE(offset + bytes, icon.size);
    EXPECT_EQ(image->data, std::vector<std::uint8_t>(icon.data + offset, icon.data + offset + bytes));
  }
}

// The manifest, and any other resource the script takes from a file: the bytes
// windres wrote are the file's and ours, under the same language.
TEST(ResourceCompilers, DataResourcesAreTheFilesOwnBytes) {
  const std::vector<Resource> resources = ReadResFile(VELMORA_WINDRES_RES);
  ASSERT_GE(g_moduleResources.dataCount, 1u);
  for (std::size_t i = 0; i < g_moduleResources.dataCount; ++i) {
    const layer::rc::DataResource& d = g_moduleResources.data[i];
    SCOPED_TRACE("type " + std::to_string(d.type) + " id " + std::to_string(d.id));
    const Resource* res = Find(resources, d.type, d.id);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->language, d.language);
    EXPECT_EQ(res->data, std::vector<std::uint8_t>(d.data, d.data + d.size));
  }
}

// Nothing windres writes is missing from our tables, so the comparisons above
// cover the whole script: each resource is a dialog, a string block, an icon
// image or directory, the version block, or one of our data resources.
TEST(ResourceCompilers, EveryResourceWindresWritesIsOneOfOurs) {
  const std::vector<Resource> resources = ReadResFile(VELMORA_WINDRES_RES);
  ASSERT_FALSE(resources.empty());
  std::set<int> images;  // the icon images the group directories name
  for (const Resource& r : resources) {
    if (r.type != kGroupIconType) continue;
    Reader dir(r.data.data(), r.data.size());
    dir.Skip(4);
    for (int k = dir.U16(); k > 0 && dir.Ok(); --k) {
      dir.Skip(12);
      images.insert(dir.U16());
    }
  }
  auto ours = [&](const Resource& r) {
    switch (r.type) {
      case kDialogType:
        return layer::rc::FindDialog(g_moduleResources, r.id) != nullptr;
      case kStringType:
        for (std::size_t i = 0; i < g_moduleResources.stringCount; ++i) {
          if (g_moduleResources.strings[i].id / 16 + 1 == r.id) return true;
        }
        return false;
      case kGroupIconType:
        return layer::rc::FindIcon(g_moduleResources, r.id) != nullptr;
      case kIconType:
        return images.count(r.id) > 0;
      case kVersionType:
        return r.id == 1 && g_moduleResources.version != nullptr;
      default:
        for (std::size_t i = 0; i < g_moduleResources.dataCount; ++i) {
          if (g_moduleResources.data[i].type == r.type && g_moduleResources.data[i].id == r.id) return true;
        }
        return false;
    }
  };
  for (const Resource& r : resources) {
    EXPECT_TRUE(ours(r)) << "windres wrote resource " << r.id << " of type " << r.type << ", which our tables lack";
  }
}

}  // namespace
