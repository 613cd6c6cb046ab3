// velmora-res: reads a binary resource file (.res) with the layer's reader and
// embeds it in a program. A resource the reader cannot read fails the build
// here, named, rather than the program at its start.
//
//   velmora-res IN.res OUT.cpp [OUT.cmake]
//
// OUT.cpp defines g_moduleResources over the file's bytes; OUT.cmake, for the
// packaging, sets VELMORA_RES_FILE_VERSION, VELMORA_RES_PRODUCT_VERSION, one
// VELMORA_RES_<key> per text of the version block, and VELMORA_RES_TEXTS_<id>,
// the list of each dialog's caption and control texts.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "afx/resources.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string CmakeQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == ';') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Dotted(const std::uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::string Values(const layer::rc::ResourceTable& t) {
  std::ostringstream out;
  out << "# Written by velmora-res from the compiled resources.\n";
  if (t.version != nullptr) {
    out << "set(VELMORA_RES_FILE_VERSION " << Dotted(t.version->fileVersion) << ")\n";
    out << "set(VELMORA_RES_PRODUCT_VERSION " << Dotted(t.version->productVersion) << ")\n";
    for (std::size_t i = 0; i < t.version->stringCount; ++i) {
      out << "set(VELMORA_RES_" << t.version->strings[i].key << " " << CmakeQuoted(t.version->strings[i].value) << ")\n";
    }
  }
  for (std::size_t i = 0; i < t.dialogCount; ++i) {
    const layer::rc::DialogTemplate& d = t.dialogs[i];
    out << "set(VELMORA_RES_TEXTS_" << d.id << " " << CmakeQuoted(d.caption);
    for (std::size_t k = 0; k < d.controlCount; ++k) out << " " << CmakeQuoted(d.controls[k].text);
    out << ")\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: velmora-res IN.res OUT.cpp [OUT.cmake]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::fprintf(stderr, "velmora-res: cannot read %s\n", argv[1]);
    return 1;
  }
  layer::rc::ResourceFile file;
  std::string error;
  if (!file.Load(bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }

  std::ostringstream cpp;
  cpp << "// Written by velmora-res: the program's compiled resources, byte for byte.\n"
         "#include \"afx/resources.h\"\n\nnamespace {\n\nconst unsigned char kResources[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    cpp << (i % 16 == 0 ? "\n    " : " ") << hex;
  }
  cpp << "\n};\n\n}  // namespace\n\n"
         "const layer::rc::ResourceTable g_moduleResources = layer::rc::LoadModuleResources(kResources, sizeof kResources);\n";
  if (!Write(argv[2], cpp.str())) {
    std::fprintf(stderr, "velmora-res: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 4 && !Write(argv[3], Values(file.Table()))) {
    std::fprintf(stderr, "velmora-res: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
