// velmora-rc: writing the script's resources as C++ tables (afx/resources.h).
#include <cstdio>
#include <sstream>

#include "script.h"

namespace velmora_rc {

namespace {

// A C++ string literal holding exactly the given bytes (UTF-8 stays as bytes).
std::string Literal(const std::string& s) {
  // The text is built with its own quotes, so callers stream the result as it is; an empty string
  // gives "" and never a null pointer.
  std::string out = "\"";
  for (char ch : s) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and %03o would
    // print the widened int. With it, byte 0xC3 becomes \303.
    auto c = static_cast<unsigned char>(ch);
    // The question mark is escaped as well, because two in a row can begin a trigraph, which some
    // language modes replace even inside a literal.
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);  // three digits: nothing after it can join
      out += buf;
    }
  }
  return out + "\"";
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08Xu", v);
  return buf;
}

// Bytes as the body of an unsigned char array, sixteen to a line.
std::string Bytes(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // True for byte 0 too, so the first row starts below the opening brace the caller has written.
    if (i % 16 == 0) out += "\n   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, " 0x%02X,", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace

// Builds the whole C++ source in memory and returns it. Each array is written before the table
// that points to it, since the generated code must declare a name before using it. An empty list
// gets no array, as C++ has no zero-length ones, and the final table repeats the same empty tests
// to write nullptr, 0 instead.
std::string WriteTables(const Script& script, const std::string& scriptName) {
  std::ostringstream o;
  o << "// Written by velmora-rc from " << scriptName << "; edit the script, not this file.\n"
    << "#include \"afx/resources.h\"\n\n"
    << "namespace {\n\n"
    << "using namespace layer::rc;\n\n";

  for (const Dialog& d : script.dialogs) {
    if (d.controls.empty()) continue;
    o << "const DialogControl kDialog" << d.id << "Controls[] = {\n";
    for (const Control& c : d.controls) {
      // The values are matched to DialogControl's fields by position alone, so a change to that
      // struct's field order has to be made here too.
      o << "    {" << Literal(c.className) << ", " << c.id << ", " << Literal(c.text) << ", " << c.x << ", "
        << c.y << ", " << c.cx << ", " << c.cy << ", " << Hex(c.style) << ", " << Hex(c.exStyle) << "},\n";
    }
    o << "};\n\n";
  }
  if (!script.dialogs.empty()) {
    o << "const DialogTemplate kDialogs[] = {\n";
    for (const Dialog& d : script.dialogs) {
      o << "    {" << d.id << ", " << (d.extended ? "true" : "false") << ", " << d.language << ", " << d.x
        << ", " << d.y << ", " << d.cx << ", " << d.cy << ", " << Hex(d.style) << ", " << Hex(d.exStyle)
        << ",\n     " << Literal(d.caption) << ", " << d.fontPointSize << ", " << d.fontWeight << ", "
        << (d.fontItalic ? "true" : "false") << ", " << d.fontCharset << ", " << Literal(d.fontFace) << ",\n     ";
      // Has to agree with the test that skipped the control array above, or the row would name an
      // array that was never written.
      if (d.controls.empty()) {
        o << "nullptr, 0},\n";
      } else {
        o << "kDialog" << d.id << "Controls, " << d.controls.size() << "},\n";
      }
    }
    o << "};\n\n";
  }
  if (!script.strings.empty()) {
    o << "const StringEntry kStrings[] = {\n";
    for (const String& s : script.strings) {
      o << "    {" << s.id << ", " << s.language << ", " << Literal(s.text) << "},\n";
    }
    o << "};\n\n";
  }
  for (const Icon& icon : script.icons) {
    o << "const unsigned char kIcon" << icon.id << "[] = {" << Bytes(icon.bytes) << "\n};\n\n";
  }
  if (!script.icons.empty()) {
    o << "const IconResource kIcons[] = {\n";
    for (const Icon& icon : script.icons) {
      o << "    {" << icon.id << ", kIcon" << icon.id << ", sizeof kIcon" << icon.id << "},\n";
    }
    o << "};\n\n";
  }
  if (script.version) {
    const Version& v = *script.version;
    if (!v.strings.empty()) {
      o << "const VersionString kVersionStrings[] = {\n";
      for (const auto& [key, value] : v.strings) o << "    {" << Literal(key) << ", " << Literal(value) << "},\n";
      o << "};\n\n";
    }
    // Reads exactly four elements from p; 1, 0, 2, 7 becomes {1, 0, 2, 7}.
    auto four = [](const std::uint16_t* p) {
      std::string text = "{";
      for (int i = 0; i < 4; ++i) text.append(i ? ", " : "").append(std::to_string(p[i]));
      return text.append("}");
    };
    o << "const VersionInfo kVersion = {\n    " << four(v.fileVersion) << ", " << four(v.productVersion) << ",\n    "
      << Hex(v.fileFlagsMask) << ", " << Hex(v.fileFlags) << ", " << Hex(v.fileOS) << ", " << Hex(v.fileType)
      << ", " << Hex(v.fileSubtype) << ",\n    " << v.language << ", " << v.codePage << ",\n    "
      << (v.strings.empty() ? "nullptr, 0" : "kVersionStrings, " + std::to_string(v.strings.size())) << "};\n\n";
  }
  for (const Data& d : script.data) {
    // The underscore keeps names apart: type 1 with id 11 gives kData1_11, type 11 with id 1 gives
    // kData11_1.
    o << "const unsigned char kData" << d.type << "_" << d.id << "[] = {" << Bytes(d.bytes) << "\n};\n\n";
  }
  if (!script.data.empty()) {
    o << "const DataResource kData[] = {\n";
    for (const Data& d : script.data) {
      // Must spell the name just as the array's definition above does; sizeof then supplies the
      // length.
      const std::string name = "kData" + std::to_string(d.type) + "_" + std::to_string(d.id);
      o << "    {" << d.type << ", " << d.id << ", " << d.language << ", " << name << ", sizeof " << name << "},\n";
    }
    o << "};\n\n";
  }
  // The unnamed namespace closes first, so that the table can be seen from other source files. A
  // const at namespace scope also needs an earlier extern declaration for that, which can only
  // come from the included header.
  o << "}  // namespace\n\n"
    << "const layer::rc::ResourceTable g_moduleResources = {\n    "
    << (script.dialogs.empty() ? "nullptr, 0" : "kDialogs, " + std::to_string(script.dialogs.size())) << ",\n    "
    << (script.strings.empty() ? "nullptr, 0" : "kStrings, " + std::to_string(script.strings.size())) << ",\n    "
    << (script.icons.empty() ? "nullptr, 0" : "kIcons, " + std::to_string(script.icons.size())) << ",\n    "
    << (script.version ? "&kVersion" : "nullptr") << ",\n    "
    << (script.data.empty() ? "nullptr, 0" : "kData, " + std::to_string(script.data.size())) << ",\n};\n";
  return o.str();
}

}  // namespace velmora_rc
