// velmora-rc: the resource script as read, before it is written out as C++ tables.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora_rc {

// A script that cannot be read: where, and what is wrong there.
struct ScriptError : std::runtime_error {
  ScriptError(std::string file_, int line_, const std::string& what)
      : std::runtime_error(what), file(std::move(file_)), line(line_) {}
  std::string file;
  int line;
};

struct Control {
  std::string className;
  int id = 0;
  std::string text;  // UTF-8; "#<id>" when the text names a resource by number
  int x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
};

struct Dialog {
  int id = 0;
  bool extended = false;
  std::uint16_t language = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::string caption;
  int fontPointSize = 0;
  int fontWeight = 0;
  bool fontItalic = false;
  int fontCharset = 1;  // DEFAULT_CHARSET
  std::string fontFace;
  std::vector<Control> controls;
};

struct String {
  int id = 0;
  std::uint16_t language = 0;
  std::string text;
};

struct Icon {
  int id = 0;
  std::string path;
  std::vector<unsigned char> bytes;
};

// The resource types the script's own statements write.
inline constexpr int kIconType = 3, kDialogType = 5, kStringType = 6, kGroupIconType = 14, kVersionType = 16;

// A resource of a numbered type taken from a file as it is (the manifest, type 24).
struct Data {
  int type = 0;
  int id = 0;
  std::uint16_t language = 0;
  std::string path;
  std::vector<unsigned char> bytes;
};

struct Version {
  std::uint16_t fileVersion[4] = {0, 0, 0, 0};
  std::uint16_t productVersion[4] = {0, 0, 0, 0};
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOS = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
  std::vector<std::pair<std::string, std::string>> strings;
};

struct Script {
  std::vector<Dialog> dialogs;
  std::vector<String> strings;
  std::vector<Icon> icons;
  std::optional<Version> version;
  std::vector<Data> data;
  std::vector<std::string> inputs;  // every file read: the script, its includes, the icons
};

// Reads the script at `path`; includes are looked up beside the including file,
// then in `includeDirs`. Throws ScriptError.
Script ReadScript(const std::string& path, const std::vector<std::string>& includeDirs);

// The C++ source holding the tables and g_moduleResources.
std::string WriteTables(const Script& script, const std::string& scriptName);

}  // namespace velmora_rc
