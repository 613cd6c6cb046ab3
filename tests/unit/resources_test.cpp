// The compiled resource script (g_moduleResources) against the window's layout, and
// the resource compiler's answer to scripts it cannot read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
  // Pins the number behind IDD_MAIN. The lookup above would still succeed if the constant and the
  // template's id were changed together.
  EXPECT_EQ(d->id, 102);
  EXPECT_TRUE(d->extended);
  EXPECT_EQ(d->language, 0x0804);  // Chinese, Simplified
  EXPECT_EQ(d->x, 0);
  EXPECT_EQ(d->y, 0);
  EXPECT_EQ(d->cx, 90);
  EXPECT_EQ(d->cy, 22);
  // WS_POPUP 0x80000000, WS_VISIBLE 0x10000000, WS_CAPTION 0xC00000, WS_SYSMENU 0x80000,
  // WS_MINIMIZEBOX 0x20000, DS_MODALFRAME 0x80 and DS_SETFONT 0x40. The last one is what says that
  // the template carries a font at all.
  EXPECT_EQ(d->style, 0x90CA00C0u);
  EXPECT_EQ(d->exStyle, 0x00040000u);  // WS_EX_APPWINDOW
  EXPECT_STREQ(d->caption, "ORBIQUE");
  EXPECT_EQ(d->fontPointSize, 72);
  EXPECT_STREQ(d->fontFace, "Times New Roman");
  // Weight 0 is FW_DONTCARE, and the character set 1 below is DEFAULT_CHARSET: the script leaves
  // both to the system.
  EXPECT_EQ(d->fontWeight, 0);
  EXPECT_FALSE(d->fontItalic);
  EXPECT_EQ(d->fontCharset, 1);

  // Styles as numbers: WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_GROUP 0x20000,
  // WS_TABSTOP 0x10000, BS_DEFPUSHBUTTON 1, SS_LEFTNOWORDWRAP 0xC, SS_CENTERIMAGE
  // 0x200, SS_SUNKEN 0x1000. Only the clock label is visible.
  static const ExpectedControl kControls[] = {
      {"STATIC", -1, "本机时间:", 7, 7, 36, 8, 0x40020000u},
      {"STATIC", -1, "校时时间:", 38, 7, 36, 8, 0x40020000u},
      {"BUTTON", 1000, "对时", 31, 7, 43, 8, 0x40010001u},
      {"STATIC", 1002, "", 7, 7, 67, 8, 0x5002120Cu},
      {"STATIC", 1003, "", 7, 7, 67, 8, 0x40021000u},
      {"STATIC", 1005, "", 7, 7, 67, 8, 0x40021000u},
      {"STATIC", -1, "ORBIQUE网络对时模块", 7, 7, 67, 8, 0x40020000u},
      {"BUTTON", 1006, "退出", 31, 7, 43, 8, 0x40010001u},
      {"STATIC", -1, "Tarvesk", 7, 7, 67, 8, 0x40020000u},
      {"STATIC", -1, "服务器IP地址：", 7, 7, 67, 8, 0x40020000u},
      {"SysIPAddress32", 1009, "IPAddress2", 7, 7, 67, 8, 0x40010000u},
      {"STATIC", -1, "延迟时间：", 11, 7, 41, 8, 0x40020000u},
  };
  // The length of the table is also the expected number of controls, twelve here, so a control
  // added to the script needs its row at the same position.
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
  // The main window's style without WS_VISIBLE and WS_MINIMIZEBOX: 0x80000000 + 0xC00000 + 0x80000
  // + 0x80 + 0x40.
  EXPECT_EQ(d->style, 0x80C800C0u);
  EXPECT_EQ(d->exStyle, 0u);
  EXPECT_STREQ(d->caption, "Velmora");
  EXPECT_EQ(d->fontPointSize, 9);
  EXPECT_STREQ(d->fontFace, "宋体");

  // Asserted before the third control is read by index; ExpectControls checks the count again, but
  // too late for that read.
  ASSERT_EQ(d->controlCount, 4u);
  // The pointer goes back into the expected row below, so the text of that row matches itself
  // while its position, size and style are still checked.
  const char* copyright = d->controls[2].text;  // the implementer's line: any text
  ASSERT_NE(copyright, nullptr);
  EXPECT_GT(std::string(copyright).size(), 0u);
  // SS_ICON 3, SS_NOPREFIX 0x80; the OK button is BS_DEFPUSHBUTTON with group and tab stop.
  const ExpectedControl kControls[] = {
      {"STATIC", -1, "#128", 11, 17, 20, 20, 0x50000003u},
      {"STATIC", -1, "Velmora 1.0", 40, 10, 119, 8, 0x50020080u},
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
  // The four parts in the order in which the script writes them, used for the file version and the
  // product version alike. The same numbers appear again as the text "1, 0, 0, 2" in the string
  // fields.
  const std::uint16_t kVersion[4] = {1, 0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v->fileVersion[i], kVersion[i]) << "file version part " << i;
    EXPECT_EQ(v->productVersion[i], kVersion[i]) << "product version part " << i;
  }
  EXPECT_EQ(v->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(v->fileFlags, 0x1u);  // debug build
  EXPECT_EQ(v->fileOS, 0x4u);     // 32-bit Windows
  EXPECT_EQ(v->fileType, 0x1u);   // application
  EXPECT_EQ(v->fileSubtype, 0u);
  // The version block names its own language, which is not the 0x0804 of the dialogs. Code page
  // 1200 is UTF-16.
  EXPECT_EQ(v->language, 0x0800);
  EXPECT_EQ(v->codePage, 1200);

  // An expected version string. An empty value demands that the key is present with an empty text,
  // which is not the same as the key being absent.
  struct Field {
    const char* key;
    const char* value;  // nullptr: any non-empty text
  };
  static const Field kFields[] = {
      {"Comments", ""},
      {"CompanyName", ""},
      {"FileDescription", "Velmora MFC"},
      {"FileVersion", "1, 0, 0, 2"},
      {"InternalName", "Velmora"},
      {"LegalCopyright", nullptr},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "Velmora.EXE"},
      {"PrivateBuild", ""},
      {"ProductName", "Velmora"},
      {"ProductVersion", "1, 0, 0, 2"},
      {"SpecialBuild", ""},
  };
  // Together with the search by key below, the count excludes extra or repeated keys: twelve
  // entries in which twelve different keys are found leave no room for another. Their order is not
  // checked.
  EXPECT_EQ(v->stringCount, std::size(kFields));
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.key);
    const char* found = nullptr;
    for (std::size_t i = 0; i < v->stringCount; ++i) {
      // Keys are compared by content through std::string; comparing the two pointers would depend
      // on how the literals are stored.
      if (std::string(v->strings[i].key) == f.key) found = v->strings[i].value;
    }
    // Ends the test at the first missing key, since the comparisons below would otherwise be
    // handed a null pointer.
    ASSERT_NE(found, nullptr) << "missing";
    if (f.value) {
      EXPECT_STREQ(found, f.value);
    } else {
      EXPECT_GT(std::string(found).size(), 0u);
    }
  }
}

// Runs the compiler on scripts written to a private directory.
class ResourceCompiler : public ::testing::Test {
 protected:
  // Gives each test a new directory, so no test sees the scripts or output of another, even when
  // several run at once.
  void SetUp() override {
    // A writable array and not a pointer to a literal: mkdtemp replaces the six X characters in
    // place, and the array then holds the directory's name.
    char pattern[] = "/tmp/velmora-rc-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up neither fails the test
    // nor hides its result.
    std::filesystem::remove_all(dir_, ec);
  }

  // Replaces any earlier file of that name. The stream is a temporary, destroyed at the end of the
  // statement, so the text is flushed and closed before Compile starts the compiler. Binary mode
  // and a std::string keep line ends and zero bytes as given.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Runs velmora-rc on `name`; the exit status, and stderr in `errors`. A run that
  // does not end within 30 s is stopped (status 124), so a runaway fails the
  // test instead of hanging the suite.
  int Compile(const std::string& name, std::string& errors) {
    // The single quotes keep the shell from splitting or expanding the paths; names passed in must
    // not contain a single quote themselves. The redirection empties errors.txt at each run, so
    // messages of an earlier run do not remain.
    std::string command = std::string("timeout 30 '") + VELMORA_RC_PATH + "' -o '" + (dir_ / "out.cpp").string() + "' '" +
                          (dir_ / name).string() + "' 2> '" + (dir_ / "errors.txt").string() + "'";
    int status = std::system(command.c_str());
    std::ifstream in(dir_ / "errors.txt");
    std::stringstream text;
    text << in.rdbuf();
    errors = text.str();
    // std::system returns a wait status, from which the exit code has to be extracted. If the
    // process ended by a signal or could not be started the result is -1, which cannot be mistaken
    // for the compiler's own 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The tables of the last successful run, read whole. A missing file reads as empty text, so
  // callers check the exit status first or search for a row that must be there.
  std::string Output() {
    std::ifstream in(dir_ / "out.cpp");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

constexpr const char* kHeader = "#pragma code_page(65001)\n#include \"afxres.h\"\n";  // lines 1 and 2

// Each script has one fault, and the compiler must answer with exit status 1, one line on stderr
// that starts with the file and line, and no output file.
TEST_F(ResourceCompiler, BrokenScriptsFailWithFileAndLine) {
  struct Case {
    const char* name;
    const char* script;  // after kHeader
    const char* file;    // where the fault is reported
    // Counted in the file named above: in bad.rc including the two lines of kHeader, in an
    // included header from that header's own first line.
    int line;
    const char* message;
  };
  static const Case kCases[] = {
      {"unknown style name", "1 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_BOGUS\nBEGIN\nEND\n", "bad.rc", 4,
       "unknown name WS_BOGUS"},
      {"dialog without END", "1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", -1, 0, 0, 5, 5\n", "bad.rc", 6,
       "has no END"},
      {"string not closed", "STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "bad.rc", 5, "string is not closed"},
      {"unknown control", "1 DIALOG 0, 0, 10, 10\nBEGIN\n  LISTVIEW \"a\", 1, 0, 0, 5, 5\nEND\n", "bad.rc", 5,
       "unknown control LISTVIEW"},
      {"missing comma", "1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\" -1, 0, 0, 5, 5\nEND\n", "bad.rc", 5,
       "expected ','"},
      {"fault in an included header", "#include \"ids.h\"\n", "ids.h", 2, "takes arguments"},
      {"include file missing", "\n#include \"nothere.h\"\n", "bad.rc", 4, "cannot open include file \"nothere.h\""},
      {"name that is not defined", "IDD_NOWHERE DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "bad.rc", 3,
       "resource name IDD_NOWHERE is not a number"},
      {"coordinate beyond 16 bits", "1 DIALOG 0, 0, 40000, 10\nBEGIN\nEND\n", "bad.rc", 3, "width out of range"},
      {"dialog defined twice", "1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "bad.rc",
       6, "dialog 1 is defined twice"},
      {"classic dialog with a weighted font", "1 DIALOG 0, 0, 10, 10\nFONT 9, \"x\", 700\nBEGIN\nEND\n", "bad.rc",
       4, "need a DIALOGEX"},
      {"text that is not UTF-8", "STRINGTABLE\nBEGIN\n  1 \"\\xff\"\nEND\n", "bad.rc", 5, "not valid UTF-8"},
      {"icon file missing", "1 ICON \"none.ico\"\n", "bad.rc", 3, "cannot open icon file \"none.ico\""},
      {"icon file not an icon", "1 ICON \"fake.ico\"\n", "bad.rc", 3, "\"fake.ico\" is not an icon file"},
      {"#if without #endif", "#ifdef X\n1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "bad.rc", 3, "#if without #endif"},
      {"data file missing", "1 RT_MANIFEST \"none.manifest\"\n", "bad.rc", 3,
       "cannot open resource file \"none.manifest\""},
      {"data file empty", "1 24 \"empty.manifest\"\n", "bad.rc", 3, "\"empty.manifest\" is empty"},
      {"data given inline", "1 24\nBEGIN\n  \"<assembly/>\"\nEND\n", "bad.rc", 4, "inline data is not supported"},
      {"data of a type with its own statement", "1 5 \"ok.manifest\"\n", "bad.rc", 3,
       "resource type 5 is written by its own statement"},
      {"data resource defined twice", "1 24 \"ok.manifest\"\n1 24 \"ok.manifest\"\n", "bad.rc", 4,
       "resource 1 of type 24 is defined twice"},
  };
  Write("ids.h", "#define IDD_ONE 1\n#define BAD(x) x\n");
  Write("fake.ico", "this is text, not an icon");
  Write("empty.manifest", "");
  // A valid data file, so that the cases using it fail for their type or their repeated id and not
  // because the file cannot be opened.
  Write("ok.manifest", "<assembly/>");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, a file left behind by an earlier case would make the last check fail for the
    // wrong case.
    std::filesystem::remove(dir_ / "out.cpp");
    Write("bad.rc", std::string(kHeader) + c.script);
    std::string errors;
    EXPECT_EQ(Compile("bad.rc", errors), 1);
    std::string where = (dir_ / c.file).string() + ":" + std::to_string(c.line) + ": ";
    // A search from the end that may begin no later than position 0 is a test for a prefix:
    // nothing may stand before the file name.
    EXPECT_EQ(errors.rfind(where, 0), 0u) << "stderr: " << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << "stderr: " << errors;
    // Counting line ends proves that the compiler stops at the first fault: a second message would
    // add another.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cpp")) << "no tables written";
  }
}

// Scripts made to exhaust the compiler: each ends with one file:line error that
// names the limit or shows the token it stopped at, within seconds, and writes no
// tables. Before the limits these overflowed the stack (exit 139), grew memory or
// time without bound, or showed a number as ''.
TEST_F(ResourceCompiler, HostileScriptsEndWithOneClearError) {
  auto times = [](const std::string& text, int n) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // A0 is `first`; every later name is the one before it twice.
  auto doubling = [](const std::string& first, int levels) {
    // The caller supplies the blank before the value: " 1" gives a macro that expands to 1, and ""
    // gives an empty one. Each level doubles the work, so A24 stands for 2^24 = 16,777,216 tokens,
    // and 40 levels of the empty macro mean 2^40 expansions that yield no token at all.
    std::string out = "#define A0" + first + "\n";
    for (int i = 1; i <= levels; ++i) {
      out += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    }
    return out;
  };
  struct Case {
    const char* name;
    // A std::string, unlike in the test above, because these scripts are put together at run time.
    std::string script;  // after kHeader
    const char* file;
    int line;
    std::string message;
  };
  // Shared start of the nesting messages. Most cases add the token at which the limit is met; the
  // mixed case leaves it off, since parentheses and signs alternate there.
  const std::string nested = "expression nests deeper than 256 levels at ";
  const Case kCases[] = {
      {"10,000 parentheses in #if", "#if " + times("(", 10000) + "1" + times(")", 10000) + "\n#endif\n", "bad.rc", 3,
       nested + "'('"},
      {"10,000 parentheses in a dialog field",
       "1 DIALOG " + times("(", 10000) + "0" + times(")", 10000) + ", 0, 10, 10\nBEGIN\nEND\n", "bad.rc", 3,
       nested + "'('"},
      {"300,000 minus signs", "1 DIALOG 0, 0, 10, " + times("-", 300000) + "10\nBEGIN\nEND\n", "bad.rc", 3,
       nested + "'-'"},
      {"parentheses and operators mixed", "STRINGTABLE\nBEGIN\n  " + times("(-", 200) + "1" + times(")", 200) +
       " \"x\"\nEND\n", "bad.rc", 5, nested},
      {"a macro that doubles 24 times", doubling(" 1", 24) + "#if A24\n#endif\n", "bad.rc", 28,
       "macro A24 takes this script's macro expansions beyond 1048576 tokens"},
      {"empty macros doubled 40 times", doubling("", 40) + "A40\n", "bad.rc", 44,
       "macro A40 takes this script's macro expansions beyond 1048576 tokens"},
      {"a macro defined in terms of itself", "#define LOOP 1 + LOOP\n#if LOOP\n#endif\n", "bad.rc", 4,
       "macro LOOP expands without end"},
      {"headers that include the next twice, 30 deep", "#include \"fan0.h\"\n", "fan28.h", 1,
       "more than 1024 files included in one script, at \"fan29.h\""},
      {"a header that includes itself", "#include \"self.h\"\n", "self.h", 1,
       "includes nest deeper than 32 files"},
      {"#if 1 1", "#if 1 1\n#endif\n", "bad.rc", 3, "unexpected '1' in #if"},
      {"a string after a number in #if", "#if 0x10 \"ten\"\n#endif\n", "bad.rc", 3, "unexpected \"ten\" in #if"},
      {"a number where a comma belongs", "1 DIALOG 0, 0, 10 0x20\nBEGIN\nEND\n", "bad.rc", 3,
       "expected ',', found '0x20'"},
      {"a long string where a number belongs", "1 DIALOG 0, 0, 10, \"" + times("x", 100) + "\"\nBEGIN\nEND\n",
       "bad.rc", 3, "expected a number, found \"" + times("x", 40) + "...\""},
      {"a malformed number", "#define BAD 12abc\n1 DIALOG 0, 0, 10, BAD\nBEGIN\nEND\n", "bad.rc", 3,
       "malformed number '12abc'"},
      {"a number beyond 32 bits", "1 DIALOG 0, 0, 10, 0x100000000\nBEGIN\nEND\n", "bad.rc", 3,
       "number '0x100000000' does not fit in 32 bits"},
      {"#ifdef with two names", "#ifdef A B\n#endif\n", "bad.rc", 3, "#ifdef needs one name, found 'B' after it"},
  };
  Write("self.h", "#include \"self.h\"\n");
  // fan0.h to fan29.h, each but the last including the next one twice, would open the last file
  // 2^29 times. With bad.rc the chain is 31 files deep, below the limit of 32 for nesting, so it
  // is the limit on the total number that has to stop it.
  for (int i = 0; i < 30; ++i) {
    std::string next = "#include \"fan" + std::to_string(i + 1) + ".h\"\n";
    Write("fan" + std::to_string(i) + ".h", i < 29 ? next + next : "// the leaf\n");
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "out.cpp");
    Write("bad.rc", std::string(kHeader) + c.script);
    std::string errors;
    auto start = std::chrono::steady_clock::now();
    // The message is cut to 500 characters here and below because a failing run on such a script
    // could print a very long one.
    EXPECT_EQ(Compile("bad.rc", errors), 1) << errors.substr(0, 500);
    // Tighter than the 30 seconds after which Compile stops a run, so a script that does end but
    // takes far too long fails as well.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    std::string where = (dir_ / c.file).string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(errors.rfind(where, 0), 0u) << "stderr: " << errors.substr(0, 500);
    EXPECT_NE(errors.find(c.message), std::string::npos) << "stderr: " << errors.substr(0, 500);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors.substr(0, 500);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cpp")) << "no tables written";
  }
}

// LF, CRLF and CR alone all end a line, also inside comments, continued directives
// and the line numbers of errors; a CR-only script once read as one line whose first
// // comment hid everything, and gave empty tables with status 0.
TEST_F(ResourceCompiler, ReadsLfCrlfAndCrLineEnds) {
  // Puts a line end in each place where it matters: after a line comment, inside a block comment,
  // after the backslash of a continued directive and between statements.
  const std::string script = std::string(kHeader) +
                             "// the strings\n"
                             "#define TWO \\\n"
                             "  2\n"
                             "/* two\n   lines */\n"
                             "STRINGTABLE\nBEGIN\n  1 \"one\"\n  TWO \"two\"\nEND\n";
  const std::string broken = std::string(kHeader) + "// a comment\nSTRINGTABLE\nBEGIN\n  1 \"one\"\n  2 WS_BOGUS\nEND\n";
  // Exchanges each newline for the given line end, so the variants differ in nothing else.
  auto withEnds = [](std::string text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  std::string errors;
  Write("lf.rc", script);
  ASSERT_EQ(Compile("lf.rc", errors), 0) << errors;
  const std::string expected = Output();
  // Checks the reference output itself before the others are compared with it; otherwise three
  // equally empty tables would count as agreement. The 0 is the language, as the script has no
  // LANGUAGE statement.
  ASSERT_NE(expected.find("{1, 0, \"one\"},\n    {2, 0, \"two\"},"), std::string::npos) << expected;

  for (const char* end : {"\n", "\r\n", "\r"}) {
    // For a lone CR, end[1] is the terminating zero of the literal, so reading it is within
    // bounds.
    SCOPED_TRACE(end[0] == '\n' ? "LF" : end[1] == '\n' ? "CRLF" : "CR");
    Write("ends.rc", withEnds(script, end));
    ASSERT_EQ(Compile("ends.rc", errors), 0) << errors;
    // The tables name the script they come from; beyond that they are the same.
    std::string out = Output();
    // Compares from the first line end onwards, which leaves out the opening line with the
    // script's name, lf.rc in one output and ends.rc in the other.
    EXPECT_EQ(out.substr(out.find('\n')), expected.substr(expected.find('\n')));

    Write("ends.rc", withEnds(broken, end));
    EXPECT_EQ(Compile("ends.rc", errors), 1);
    // The same line number for all three line ends: CRLF must not count twice, and a lone CR must
    // count.
    EXPECT_EQ(errors.rfind((dir_ / "ends.rc").string() + ":7: ", 0), 0u) << errors;
  }
}

// A string table of 65,536 entries in linear time: eight times the entries may take
// at most a little over eight times as long (the check for ids given twice once made
// it 64 times, 0.25 s for 16,384 and 3.6 s for 65,536).
TEST_F(ResourceCompiler, StringTableInLinearTime) {
  // Ids run from 0 to entries - 1, so the larger table takes up the whole 16-bit range, up to
  // 65535.
  auto table = [](int entries) {
    std::string text = std::string(kHeader) + "STRINGTABLE\nBEGIN\n";
    for (int i = 0; i < entries; ++i) text += "  " + std::to_string(i) + " \"s" + std::to_string(i) + "\"\n";
    return text + "END\n";
  };
  // Times the compiler run alone: the script is written before the clock starts, and the output is
  // read after the duration has been taken.
  auto seconds = [&](int entries) {
    Write("table.rc", table(entries));
    std::string errors;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Compile("table.rc", errors), 0) << errors;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::string out = Output();
    // Looks for the last row, so that a run which dropped entries cannot pass as a fast one.
    EXPECT_NE(out.find("{" + std::to_string(entries - 1) + ", 0, \"s" + std::to_string(entries - 1) + "\"},"),
              std::string::npos);
    return took.count();
  };
  double small = seconds(8192);
  double large = seconds(65536);
  // Linear growth gives a factor of about 8 and quadratic growth 64. The bound of 24 leaves room
  // for a busy machine and still separates the two.
  EXPECT_LT(large, 24 * small) << small << " s for 8,192 entries, " << large << " s for 65,536";
}

// Text beyond ASCII is only read as UTF-8 once the script says so: other code pages,
// or none, would turn the Chinese texts into other characters.
TEST_F(ResourceCompiler, ScriptsMustDeclareUtf8ForNonAsciiText) {
  struct Case {
    const char* name;
    // Used without kHeader, whose first line would declare the code page, so line numbers count
    // from 1 here.
    const char* script;
    int line;
    const char* message;
  };
  static const Case kCases[] = {
      {"no code page", "STRINGTABLE\nBEGIN\n  1 \"对时\"\nEND\n", 3, "needs #pragma code_page(65001)"},
      {"another code page", "#pragma code_page(936)\n", 1, "only code page 65001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("cp.rc", c.script);
    std::string errors;
    EXPECT_EQ(Compile("cp.rc", errors), 1);
    EXPECT_EQ(errors.rfind((dir_ / "cp.rc").string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

// The parts of the language the real script leaves out: default styles of the
// other controls and of a dialog without STYLE, NOT on a default (a control stays
// a child whatever NOT says), conditionals, escapes, and an icon control without
// a size.
TEST_F(ResourceCompiler, CompilesTheRestOfTheSubset) {
  // One script for all these parts. LANGUAGE comes after the dialog, so the dialog keeps language
  // 0 while the data resources after it get 1 * 1024 + 9 = 1033.
  Write("ok.rc", std::string(kHeader) +
                     "#define IDC_NAME 7\n"
                     "#ifdef IDC_NAME\n"
                     "#define CAPTION_TEXT \"yes\"\n"
                     "#else\n"
                     "#define CAPTION_TEXT \"no\"\n"
                     "#endif\n"
                     "/* a dialog without STYLE */\n"
                     "5 DIALOG DISCARDABLE 1, 2, 30, 40\n"
                     "CAPTION CAPTION_TEXT\n"
                     "{\n"
                     "  PUSHBUTTON \"say \"\"hi\"\"\\t\", IDC_NAME, 1, 2, 3, 4\n"
                     "  LTEXT \"x\", -1, 0, 0, 5, 5, NOT WS_GROUP | SS_RIGHT\n"
                     "  ICON 9, -1, 3, 4\n"
                     "  CONTROL \"c\", 8, \"Custom\", NOT WS_VISIBLE | NOT WS_CHILD, 0x10, 0, 5, 5\n"
                     "}\n"
                     "/* a file's bytes as they are, under the language in force */\n"
                     "LANGUAGE 9, 1\n"
                     "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"app.manifest\"\n"
                     "2 (256 + 44) PRELOAD \"blob.bin\"\n");
  Write("app.manifest", "<a/>");
  // The length is given because the text begins with a zero byte, at which a plain literal would
  // end. The zero, the 0xFF and the line feed must all reach the table unchanged.
  Write("blob.bin", std::string("\0\xff\n", 3));
  std::string errors;
  ASSERT_EQ(Compile("ok.rc", errors), 0) << errors;
  std::string out = Output();
  // Rows as they appear in the output. The LTEXT default 0x50020000 loses WS_GROUP 0x20000 and
  // gains SS_RIGHT 2, giving 0x50000002. The custom control loses WS_VISIBLE but keeps WS_CHILD,
  // giving 0x40000000. The script's \t comes out as the octal escape \011, and the type (256 + 44)
  // as 300.
  const char* kRows[] = {
      // WS_POPUP | WS_BORDER | WS_SYSMENU, and WS_CAPTION for the caption
      "{5, false, 0, 1, 2, 30, 40, 0x80C80000u, 0x00000000u,\n     \"yes\", 0, 0, false, 1, \"\",",
      "{\"BUTTON\", 7, \"say \\\"hi\\\"\\011\", 1, 2, 3, 4, 0x50010000u, 0x00000000u}",
      "{\"STATIC\", -1, \"x\", 0, 0, 5, 5, 0x50000002u, 0x00000000u}",
      "{\"STATIC\", -1, \"#9\", 3, 4, 0, 0, 0x50000003u, 0x00000000u}",
      "{\"Custom\", 8, \"c\", 16, 0, 5, 5, 0x40000000u, 0x00000000u}",
      "const unsigned char kData24_1[] = {\n    0x3C, 0x61, 0x2F, 0x3E,\n};",
      "const unsigned char kData300_2[] = {\n    0x00, 0xFF, 0x0A,\n};",
      "{24, 1, 1033, kData24_1, sizeof kData24_1},\n    {300, 2, 1033, kData300_2, sizeof kData300_2},",
  };
  // Each row is searched for on its own, so the order of the tables in the output is left open,
  // while spacing and line breaks inside a row have to match exactly.
  for (const char* row : kRows) EXPECT_NE(out.find(row), std::string::npos) << row << "\nin:\n" << out;
}

}  // namespace
