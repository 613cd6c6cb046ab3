// The program's resources as windres compiled Velmora.rc and the layer's reader
// read them (g_moduleResources) against the window's layout, and the reader on
// small hand-built resource files: each structure it walks, and resources it
// must refuse, named, without reading past their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "afx/resources.h"
#include "resource.h"
#include "win/styles.h"

namespace {

using layer::rc::DialogControl;
using layer::rc::DialogTemplate;

// One row of a template's expected controls. There is no field for the extended style, because
// ExpectControls requires zero there for each control it compares.
struct ExpectedControl {
  const char* className;
  int id;
  // A control that shows a resource by number carries it as text after a hash mark, so icon 128 is
  // expected as "#128".
  const char* text;
  short x, y, cx, cy;
  std::uint32_t style;
};

// Compares a dialog's controls with the expected rows, position by position, so a changed order
// fails just as a changed value does. An ASSERT in here leaves this helper alone; the calling test
// runs on after it.
void ExpectControls(const DialogTemplate& dialog, const ExpectedControl* expected, std::size_t count) {
  // Must stop here on a mismatch: the loop indexes both arrays up to count, and a shorter template
  // would be read past its end.
  ASSERT_EQ(dialog.controlCount, count);
  for (std::size_t i = 0; i < count; ++i) {
    // The position is part of the trace because several controls share the id -1 and the id alone
    // would not tell them apart.
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(expected[i].id) + ")");
    const DialogControl& c = dialog.controls[i];
    const ExpectedControl& e = expected[i];
    EXPECT_STREQ(c.className, e.className);
    EXPECT_EQ(c.id, e.id);
    // EXPECT_STREQ tells a null pointer from an empty string, so a control without text has to
    // hold "" in the table and not null.
    EXPECT_STREQ(c.text, e.text);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.cx, e.cx);
    EXPECT_EQ(c.cy, e.cy);
    // The streamed hexadecimal is for the reader of a failure: the test framework prints the two
    // values in decimal, where single style bits are hard to make out.
    EXPECT_EQ(c.style, e.style) << std::hex << "got 0x" << c.style << ", want 0x" << e.style;
    EXPECT_EQ(c.exStyle, 0u);
  }
}

TEST(CompiledResources, MainWindowTemplate) {
  const DialogTemplate* d = layer::rc::FindDialog(g_moduleResources, IDD_MAIN);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->id, 102);
  EXPECT_TRUE(d->extended);
  EXPECT_EQ(d->language, 0x0804);  // Chinese, Simplified
  EXPECT_EQ(d->x, 0);
  EXPECT_EQ(d->y, 0);
  EXPECT_EQ(d->cx, 90);
  EXPECT_EQ(d->cy, 22);
  EXPECT_EQ(d->style, 0x90CA00C0u);
  EXPECT_EQ(d->exStyle, 0x00040000u);  // WS_EX_APPWINDOW
  EXPECT_STREQ(d->caption, "ORBIQUE");
  EXPECT_EQ(d->fontPointSize, 72);
  EXPECT_STREQ(d->fontFace, "Times New Roman");
  EXPECT_EQ(d->fontWeight, 0);
  EXPECT_FALSE(d->fontItalic);
  EXPECT_EQ(d->fontCharset, 1);

  // Styles as numbers: WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_GROUP 0x20000,
  // WS_TABSTOP 0x10000, BS_DEFPUSHBUTTON 1, SS_LEFTNOWORDWRAP 0xC, SS_CENTERIMAGE
  // 0x200, SS_SUNKEN 0x1000. Only the clock label is visible. As windres writes
  // them: an LTEXT given a style of its own starts from WS_CHILD | WS_VISIBLE,
  // without LTEXT's WS_GROUP, and a class given by name is in capitals.
  static const ExpectedControl kControls[] = {
      {"STATIC", -1, "本机时间:", 7, 7, 36, 8, 0x40000000u},
      {"STATIC", -1, "校时时间:", 38, 7, 36, 8, 0x40000000u},
      {"BUTTON", 1000, "对时", 31, 7, 43, 8, 0x40010001u},
      {"STATIC", 1002, "", 7, 7, 67, 8, 0x5000120Cu},
      {"STATIC", 1003, "", 7, 7, 67, 8, 0x40001000u},
      {"STATIC", 1005, "", 7, 7, 67, 8, 0x40001000u},
      {"STATIC", -1, "ORBIQUE网络对时模块", 7, 7, 67, 8, 0x40000000u},
      {"BUTTON", 1006, "退出", 31, 7, 43, 8, 0x40010001u},
      {"STATIC", -1, "Tarvesk", 7, 7, 67, 8, 0x40000000u},
      {"STATIC", -1, "服务器IP地址：", 7, 7, 67, 8, 0x40000000u},
      {"SYSIPADDRESS32", 1009, "IPAddress2", 7, 7, 67, 8, 0x40010000u},
      {"STATIC", -1, "延迟时间：", 11, 7, 41, 8, 0x40000000u},
  };
  ExpectControls(*d, kControls, std::size(kControls));
}

TEST(CompiledResources, AboutBoxTemplate) {
  const DialogTemplate* d = layer::rc::FindDialog(g_moduleResources, IDD_ABOUTBOX);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->extended);
  EXPECT_EQ(d->language, 0x0804);
  EXPECT_EQ(d->x, 0);
  EXPECT_EQ(d->y, 0);
  EXPECT_EQ(d->cx, 235);
  EXPECT_EQ(d->cy, 55);
  EXPECT_EQ(d->style, 0x80C800C0u);
  EXPECT_EQ(d->exStyle, 0u);
  EXPECT_STREQ(d->caption, "Velmora");
  EXPECT_EQ(d->fontPointSize, 9);
  EXPECT_STREQ(d->fontFace, "宋体");

  ASSERT_EQ(d->controlCount, 4u);
  const char* copyright = d->controls[2].text;  // the implementer's line: any text
  ASSERT_NE(copyright, nullptr);
  EXPECT_GT(std::string(copyright).size(), 0u);
  // SS_ICON 3, SS_NOPREFIX 0x80; the OK button is BS_DEFPUSHBUTTON with group and
  // tab stop. windres writes the icon control 0 by 0: it takes its icon's size.
  const ExpectedControl kControls[] = {
      {"STATIC", -1, "#128", 11, 17, 0, 0, 0x50000003u},
      {"STATIC", -1, "Velmora 1.0", 40, 10, 119, 8, 0x50000080u},
      {"STATIC", -1, copyright, 40, 25, 119, 8, 0x50020000u},
      {"BUTTON", 1, "确定", 178, 7, 50, 14, 0x50030001u},
  };
  ExpectControls(*d, kControls, std::size(kControls));
}

TEST(CompiledResources, StringsAndLookups) {
  const layer::rc::StringEntry* s = layer::rc::FindString(g_moduleResources, IDS_ABOUT_ITEM);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "Velmora");
  // 102 is the main dialog's id. The lookup for strings must not find it, since ids are separate
  // for each kind of resource.
  EXPECT_EQ(layer::rc::FindString(g_moduleResources, 102), nullptr);
  EXPECT_EQ(layer::rc::FindDialog(g_moduleResources, 101), nullptr);
  EXPECT_EQ(layer::rc::FindIcon(g_moduleResources, 129), nullptr);
  // Value-initialised, so its counts are zero and its pointers null. The lookups have to answer
  // null for such a table without reading through those pointers.
  layer::rc::ResourceTable empty{};
  EXPECT_EQ(layer::rc::FindDialog(empty, IDD_MAIN), nullptr);
  EXPECT_EQ(layer::rc::FindString(empty, IDS_ABOUT_ITEM), nullptr);
  EXPECT_EQ(layer::rc::FindIcon(empty, IDR_MAINFRAME), nullptr);
}

// Reads a little-endian number of up to four bytes, whatever the alignment of p. It starts at the
// highest byte and shifts: the bytes 0x10 0x02 give 0x02, then 0x0210.
std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The icon as a file: a directory of two images, each a 4-bit bitmap (header,
// 16-colour palette, colour bits) followed by its 1-bit AND mask.
TEST(CompiledResources, IconIsAnIcoWithTwoSixteenColourImages) {
  const layer::rc::IconResource* icon = layer::rc::FindIcon(g_moduleResources, IDR_MAINFRAME);
  ASSERT_NE(icon, nullptr);
  const unsigned char* b = icon->data;
  // Six bytes of directory header and two entries of sixteen, 38 in all. The reads of the header
  // and of both entries below rely on this check.
  ASSERT_GE(icon->size, 6u + 2 * 16);
  EXPECT_EQ(Le(b, 2), 0u);
  EXPECT_EQ(Le(b + 2, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(Le(b + 4, 2), 2u);

  std::set<unsigned> sizes;
  // Walks the two directory entries and follows each to its bitmap. The entry and the bitmap
  // header state the same facts twice, width, height, planes and depth, and both places have to
  // agree.
  for (int i = 0; i < 2; ++i) {
    const unsigned char* e = b + 6 + 16 * i;
    // The width is a single byte, in which the icon format writes 256 as 0. The final check on the
    // set of sizes rules that value out here.
    unsigned size = e[0];
    SCOPED_TRACE("image " + std::to_string(size) + "x" + std::to_string(size));
    sizes.insert(size);
    EXPECT_EQ(e[1], size);
    EXPECT_EQ(e[2], 16);          // colours
    EXPECT_EQ(Le(e + 4, 2), 1u);  // planes
    EXPECT_EQ(Le(e + 6, 2), 4u);  // bits per pixel
    std::uint32_t bytes = Le(e + 8, 4), offset = Le(e + 12, 4);
    // Added in 64 bits because both values come from the file: in 32 bits an offset of 0xFFFFFFF0
    // plus 0x20 would wrap to 0x10 and pass. The pointer into the bitmap is formed after this
    // check.
    ASSERT_LE(std::uint64_t{offset} + bytes, icon->size);

    const unsigned char* bmp = b + offset;
    // Bitmap rows are padded to whole groups of four bytes. At 16 pixels a colour row is (64 + 31)
    // / 32 * 4 = 8 bytes and a mask row (16 + 31) / 32 * 4 = 4; at 32 pixels they are 16 and 4.
    std::uint32_t xorRow = (size * 4 + 31) / 32 * 4, andRow = (size + 31) / 32 * 4;
    EXPECT_EQ(Le(bmp, 4), 40u);
    EXPECT_EQ(Le(bmp + 4, 4), size);
    EXPECT_EQ(Le(bmp + 8, 4), 2 * size);  // colour bits and mask stacked
    EXPECT_EQ(Le(bmp + 12, 2), 1u);
    EXPECT_EQ(Le(bmp + 14, 2), 4u);
    EXPECT_EQ(Le(bmp + 16, 4), 0u);  // uncompressed
    // Header, palette, colour rows and mask rows must fill the image exactly: 40 + 64 + 128 + 64 =
    // 296 bytes at 16 pixels, 40 + 64 + 512 + 128 = 744 at 32. It is an ASSERT because the pixel
    // loops below walk these very lengths.
    ASSERT_EQ(bytes, 40 + 16 * 4 + size * xorRow + size * andRow);

    // A picture, not a blank: several colours, and a mask with both opaque and
    // transparent pixels (the face is round).
    const unsigned char* bits = bmp + 40 + 64;
    // Collects palette indexes, not colours as such. Each byte holds two pixels, the left one in
    // the high four bits.
    std::set<int> colours;
    for (std::uint32_t k = 0; k < size * xorRow; ++k) {
      colours.insert(bits[k] >> 4);
      colours.insert(bits[k] & 0xF);
    }
    EXPECT_GE(colours.size(), 3u);
    const unsigned char* mask = bits + size * xorRow;
    int transparent = 0;
    for (std::uint32_t y = 0; y < size; ++y) {
      // Mask pixels run from the high bit of each byte to the low one, and a set bit is
      // transparent. Pixel x = 10 is in byte 1 at bit 7 - 2 = 5. Rows are stepped by andRow, not
      // by size / 8, because of the padding.
      for (std::uint32_t x = 0; x < size; ++x) transparent += (mask[y * andRow + x / 8] >> (7 - x % 8)) & 1;
    }
    EXPECT_GT(transparent, 0);
    // Keeps the picture mostly opaque: fewer than 128 transparent pixels of 256 in the small
    // image, fewer than 512 of 1024 in the large one.
    EXPECT_LT(transparent, static_cast<int>(size * size / 2));
  }
  // Comparing sets leaves the order of the images in the file open, yet two images of one size
  // would collapse into a single member and fail.
  EXPECT_EQ(sizes, (std::set<unsigned>{16, 32}));
}

TEST(CompiledResources, VersionBlock) {
  const layer::rc::VersionInfo* v = g_moduleResources.version;
  ASSERT_NE(v, nullptr);
  const std::uint16_t kVersion[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v->fileVersion[i], kVersion[i]) << "file version part " << i;
    EXPECT_EQ(v->productVersion[i], kVersion[i]) << "product version part " << i;
  }
  EXPECT_EQ(v->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(v->fileFlags, 0x1u);  // debug build
  EXPECT_EQ(v->fileOS, 0x4u);     // 32-bit Windows
  EXPECT_EQ(v->fileType, 0x1u);   // application
  EXPECT_EQ(v->fileSubtype, 0u);
  EXPECT_EQ(v->language, 0x0800);
  EXPECT_EQ(v->codePage, 1200);

  struct Field {
    const char* key;
    const char* value;  // nullptr: any non-empty text
  };
  static const Field kFields[] = {
      {"Comments", ""},
      {"CompanyName", ""},
      {"FileDescription", "Velmora MFC"},
      {"FileVersion", "1, 0, 0, 1"},
      {"InternalName", "Velmora"},
      {"LegalCopyright", nullptr},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "Velmora.EXE"},
      {"PrivateBuild", ""},
      {"ProductName", "Velmora"},
      {"ProductVersion", "1, 0, 0, 1"},
      {"SpecialBuild", ""},
  };
  EXPECT_EQ(v->stringCount, std::size(kFields));
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.key);
    const char* found = nullptr;
    for (std::size_t i = 0; i < v->stringCount; ++i) {
      if (std::string(v->strings[i].key) == f.key) found = v->strings[i].value;
    }
    ASSERT_NE(found, nullptr) << "missing";
    if (f.value) {
      EXPECT_STREQ(found, f.value);
    } else {
      EXPECT_GT(std::string(found).size(), 0u);
    }
  }
}

// The icon the reader assembles from the group and its images is the script's
// .ico file, byte for byte.
TEST(CompiledResources, IconIsTheIcoFileItself) {
  const layer::rc::IconResource* icon = layer::rc::FindIcon(g_moduleResources, IDR_MAINFRAME);
  ASSERT_NE(icon, nullptr);
  std::ifstream in(VELMORA_ICO, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty()) << VELMORA_ICO;
  EXPECT_EQ(std::vector<unsigned char>(icon->data, icon->data + icon->size), file);
}

// ---- Hand-built resource files ---------------------------------------------

// Little-endian fields, appended one by one.
struct Bytes {
  std::vector<unsigned char> b;
  Bytes& U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Text(const std::u16string& text) {  // NUL-terminated UTF-16
    for (char16_t c : text) U16(c);
    return U16(0);
  }
  Bytes& Ordinal(unsigned v) { return U16(0xFFFF).U16(v); }
  Bytes& Align4() {
    while (b.size() % 4 != 0) U8(0);
    return *this;
  }
};

struct Res {
  int type;
  int id;
  std::vector<unsigned char> data;
  std::uint16_t language = 0x0804;
};

// A .res file: the empty resource that marks a 32-bit file, then each resource
// (a 32-byte header of numbered type and name, its data, padding to a DWORD).
std::vector<unsigned char> ResFile(const std::vector<Res>& resources) {
  Bytes f;
  f.U32(0).U32(32).Ordinal(0).Ordinal(0).U32(0).U16(0).U16(0).U32(0).U32(0);
  for (const Res& r : resources) {
    f.U32(static_cast<std::uint32_t>(r.data.size())).U32(32).Ordinal(r.type).Ordinal(r.id);
    f.U32(0).U16(0x1030).U16(r.language).U32(0).U32(0);
    f.b.insert(f.b.end(), r.data.begin(), r.data.end());
    f.Align4();
  }
  return f.b;
}

// DLGTEMPLATEEX with DS_SETFONT: 72-point bold italic "Times" in character set 1,
// two controls. The first: a predefined class by number and a text of odd
// length, so the second begins after two bytes of padding; it names its class by
// text, its text an icon by number, and carries four bytes of creation data.
std::vector<unsigned char> ExtendedDialog() {
  Bytes d;
  d.U16(1).U16(0xFFFF).U32(0).U32(0x40000).U32(0x90CA00C0u).U16(3).U16(1).U16(2).U16(90).U16(22);
  d.U16(0).U16(0).Text(u"Cap").U16(72).U16(700).U8(1).U8(1).Text(u"Times");
  d.Align4().U32(0).U32(0).U32(0x50010001u).U16(5).U16(6).U16(40).U16(14).U32(1000).Ordinal(0x80).Text(u"OK!").U16(0);
  d.Align4().U32(0).U32(0x200).U32(0x50000003u).U16(7).U16(8).U16(0).U16(0).U32(0xFFFFFFFFu);
  d.Text(u"SysIPAddress32").Ordinal(128).U16(4).U32(0xDEADBEEFu);
  d.Align4().U32(0).U32(0).U32(0x50000000u).U16(1).U16(1).U16(1).U16(1).U32(7).Ordinal(0x82).Text(u"").U16(0);
  return d.b;
}

// DLGTEMPLATE (no version, no signature) with DS_SETFONT: a size and a face only.
std::vector<unsigned char> PlainDialog() {
  Bytes d;
  d.U32(0x80C800C0u).U32(0).U16(1).U16(0).U16(0).U16(235).U16(55).U16(0).U16(0).Text(u"About").U16(9).Text(u"宋体");
  d.Align4().U32(0x50030001u).U32(0).U16(178).U16(7).U16(50).U16(14).U16(1).Ordinal(0x80).Text(u"确定").U16(0);
  return d.b;
}

// Bundle 7 holds strings 96 to 111: 101 is "Velmora", 110 a text beyond the BMP.
std::vector<unsigned char> StringBundle() {
  Bytes s;
  for (int id = 96; id < 112; ++id) {
    if (id == 101) {
      s.U16(7);
      for (char16_t c : std::u16string(u"Velmora")) s.U16(c);
    } else if (id == 110) {
      s.U16(3).U16(0xD83D).U16(0xDD52).U16('!');  // U+1F552 and "!"
    } else {
      s.U16(0);
    }
  }
  return s.b;
}

// GRPICONDIR with two 14-byte entries naming images 1 and 2.
std::vector<unsigned char> IconGroup(std::uint32_t firstSize = 5) {
  Bytes g;
  g.U16(0).U16(1).U16(2);
  g.U8(32).U8(32).U8(16).U8(0).U16(1).U16(4).U32(firstSize).U16(1);
  g.U8(16).U8(16).U8(16).U8(0).U16(1).U16(4).U32(3).U16(2);
  return g.b;
}

const std::vector<unsigned char> kImage1 = {'a', 'b', 'c', 'd', 'e'};
const std::vector<unsigned char> kImage2 = {'x', 'y', 'z'};

TEST(ResourceReader, WalksEachStructure) {
  using layer::rc::ResourceTable;
  struct Case {
    const char* name;
    std::vector<Res> resources;
    std::function<void(const ResourceTable&)> check;
  };
  const Case kCases[] = {
      {"extended template: ordinal and string class, font, padding, creation data",
       {{5, 102, ExtendedDialog()}},
       [](const ResourceTable& t) {
         const DialogTemplate* d = layer::rc::FindDialog(t, 102);
         ASSERT_NE(d, nullptr);
         EXPECT_TRUE(d->extended);
         EXPECT_EQ(d->language, 0x0804);
         EXPECT_EQ(d->style, 0x90CA00C0u);
         EXPECT_EQ(d->exStyle, 0x40000u);
         EXPECT_EQ(d->x, 1);
         EXPECT_EQ(d->cy, 22);
         EXPECT_STREQ(d->caption, "Cap");
         EXPECT_EQ(d->fontPointSize, 72);
         EXPECT_EQ(d->fontWeight, 700);
         EXPECT_TRUE(d->fontItalic);
         EXPECT_EQ(d->fontCharset, 1);
         EXPECT_STREQ(d->fontFace, "Times");
         ASSERT_EQ(d->controlCount, 3u);
         const DialogControl& ok = d->controls[0];
         EXPECT_STREQ(ok.className, "BUTTON");
         EXPECT_STREQ(ok.text, "OK!");
         EXPECT_EQ(ok.id, 1000);
         EXPECT_EQ(ok.style, 0x50010001u);
         EXPECT_EQ(ok.cx, 40);
         const DialogControl& icon = d->controls[1];
         EXPECT_STREQ(icon.className, "SysIPAddress32");
         EXPECT_STREQ(icon.text, "#128");
         EXPECT_EQ(icon.id, -1);
         EXPECT_EQ(icon.exStyle, 0x200u);
         EXPECT_EQ(icon.cx, 0);
         const DialogControl& last = d->controls[2];  // after the creation data
         EXPECT_STREQ(last.className, "STATIC");
         EXPECT_STREQ(last.text, "");
         EXPECT_EQ(last.id, 7);
       }},
      {"plain template: size and face only",
       {{5, 100, PlainDialog()}},
       [](const ResourceTable& t) {
         const DialogTemplate* d = layer::rc::FindDialog(t, 100);
         ASSERT_NE(d, nullptr);
         EXPECT_FALSE(d->extended);
         EXPECT_EQ(d->style, 0x80C800C0u);
         EXPECT_EQ(d->cx, 235);
         EXPECT_STREQ(d->caption, "About");
         EXPECT_EQ(d->fontPointSize, 9);
         EXPECT_STREQ(d->fontFace, "宋体");
         ASSERT_EQ(d->controlCount, 1u);
         EXPECT_STREQ(d->controls[0].className, "BUTTON");
         EXPECT_STREQ(d->controls[0].text, "确定");
         EXPECT_EQ(d->controls[0].id, 1);
         EXPECT_EQ(d->controls[0].x, 178);
       }},
      {"string bundle",
       {{6, 7, StringBundle()}},
       [](const ResourceTable& t) {
         ASSERT_EQ(t.stringCount, 2u);
         const layer::rc::StringEntry* s = layer::rc::FindString(t, 101);
         ASSERT_NE(s, nullptr);
         EXPECT_STREQ(s->text, "Velmora");
         EXPECT_EQ(s->language, 0x0804);
         ASSERT_NE(layer::rc::FindString(t, 110), nullptr);
         EXPECT_STREQ(layer::rc::FindString(t, 110)->text, "\xF0\x9F\x95\x92!");
         EXPECT_EQ(layer::rc::FindString(t, 100), nullptr);  // a zero length: not defined
       }},
      {"icon group with two images",
       {{3, 2, kImage2}, {3, 1, kImage1}, {14, 128, IconGroup()}},
       [](const ResourceTable& t) {
         const layer::rc::IconResource* icon = layer::rc::FindIcon(t, 128);
         ASSERT_NE(icon, nullptr);
         Bytes ico;  // ICONDIR, two 16-byte entries with offsets, the images in order
         ico.U16(0).U16(1).U16(2);
         ico.U8(32).U8(32).U8(16).U8(0).U16(1).U16(4).U32(5).U32(38);
         ico.U8(16).U8(16).U8(16).U8(0).U16(1).U16(4).U32(3).U32(43);
         ico.b.insert(ico.b.end(), kImage1.begin(), kImage1.end());
         ico.b.insert(ico.b.end(), kImage2.begin(), kImage2.end());
         EXPECT_EQ(std::vector<unsigned char>(icon->data, icon->data + icon->size), ico.b);
         EXPECT_EQ(t.dataCount, 0u);  // the images are the icon's, not data of their own
       }},
      {"lookup by type, name and language",
       {{24, 1, {'m'}, 0}, {10, 5, {'e', 'n'}, 0x0409}, {10, 5, {'z', 'h'}, 0x0804}},
       [](const ResourceTable& t) {
         ASSERT_EQ(t.resourceCount, 3u);
         const layer::rc::RawResource* zh = layer::rc::FindResource(t, 10, 5, 0x0804);
         ASSERT_NE(zh, nullptr);
         EXPECT_EQ(std::string(zh->data, zh->data + zh->size), "zh");
         const layer::rc::RawResource* other = layer::rc::FindResource(t, 10, 5, 0x0407);
         ASSERT_NE(other, nullptr);
         EXPECT_EQ(other->language, 0x0409);  // no German, none neutral: the first
         const layer::rc::RawResource* manifest = layer::rc::FindResource(t, 24, 1, 0x0804);
         ASSERT_NE(manifest, nullptr);
         EXPECT_EQ(manifest->language, 0);  // the neutral one
         EXPECT_EQ(layer::rc::FindResource(t, 10, 6), nullptr);
         EXPECT_EQ(t.dataCount, 3u);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> bytes = ResFile(c.resources);
    layer::rc::ResourceFile file;
    std::string error;
    ASSERT_TRUE(file.Load(bytes.data(), bytes.size(), &error)) << error;
    c.check(file.Table());
  }
}

TEST(ResourceReader, RefusesBrokenResourcesNamingThem) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* error;  // a part of the message
  };
  std::vector<unsigned char> cutDialog = ExtendedDialog();
  cutDialog.resize(86);  // inside the first control's text
  std::vector<unsigned char> cutBundle = StringBundle();
  cutBundle.resize(9);
  std::vector<unsigned char> cutHeader = ResFile({{5, 102, PlainDialog()}});
  cutHeader.resize(32 + 20);
  Bytes badVersion;
  badVersion.U16(92).U16(52).U16(0).Text(u"VS_VERSION_INFO").Align4().U32(0x12345678u);
  const Case kCases[] = {
      {"a dialog cut short", ResFile({{5, 102, cutDialog}}), "dialog 102: control 1: the control's text runs past the end"},
      {"a header cut short", cutHeader, "resource 2 (dialog 102) of the resource file: the memory-flags word runs past the end"},
      {"a group naming an image the file lacks", ResFile({{3, 1, kImage1}, {14, 128, IconGroup()}}),
       "icon 128: image 2 names icon image 2, which the file lacks"},
      {"a group whose size disagrees with its image", ResFile({{3, 1, kImage1}, {3, 2, kImage2}, {14, 128, IconGroup(6)}}),
       "icon 128: image 1 says 6 bytes, icon image 1 has 5"},
      {"a string bundle cut short", ResFile({{6, 7, cutBundle}}), "string bundle 7: a string"},
      {"a version block with a wrong signature", ResFile({{16, 1, badVersion.b}}), "version block 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    layer::rc::ResourceFile file;
    std::string error;
    EXPECT_FALSE(file.Load(c.bytes.data(), c.bytes.size(), &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(file.Table().dialogCount, 0u);
  }
}

// Every resource the reader walks, cut at every length, is refused with its name,
// and no read goes past the cut (the sanitizers watch).
TEST(ResourceReader, EveryCutOfTheProgramsResourcesIsRefused) {
  const layer::rc::ResourceTable& t = g_moduleResources;
  ASSERT_GT(t.resourceCount, 0u);
  int cuts = 0;
  for (std::size_t i = 0; i < t.resourceCount; ++i) {
    const layer::rc::RawResource& r = t.resources[i];
    if (r.type != 5 && r.type != 6 && r.type != 14 && r.type != 16) continue;
    std::vector<Res> all;
    for (std::size_t k = 0; k < t.resourceCount; ++k) {
      const layer::rc::RawResource& o = t.resources[k];
      all.push_back({o.type, o.id, std::vector<unsigned char>(o.data, o.data + o.size), o.language});
    }
    for (std::size_t length = 0; length < r.size; ++length) {
      all[i].data.assign(r.data, r.data + length);
      std::vector<unsigned char> bytes = ResFile(all);
      // Copied into a buffer of its own size, so that a read past it is caught.
      std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), exact.get());
      layer::rc::ResourceFile file;
      std::string error;
      ++cuts;
      ASSERT_FALSE(file.Load(exact.get(), bytes.size(), &error)) << "type " << r.type << " id " << r.id << " cut at " << length;
      EXPECT_NE(error.find(" " + std::to_string(r.id)), std::string::npos) << error;
    }
  }
  EXPECT_GT(cuts, 1000);
}

}  // namespace
