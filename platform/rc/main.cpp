// velmora-rc: compiles a resource script into a C++ source with its tables.
//
//   velmora-rc [-I dir]... -o tables.cpp script.rc
//
// A script it cannot read ends it with "file:line: what is wrong" on stderr and
// status 1; nothing is written then. Hostile scripts meet the same answer: the
// limits in tokens.h bound the stack, memory and time any script can take.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "script.h"

int main(int argc, char** argv) {
  std::vector<std::string> includeDirs;
  std::string output, input;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-I" && i + 1 < argc) {
      includeDirs.emplace_back(argv[++i]);
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
      includeDirs.push_back(a.substr(2));
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::cerr << "usage: velmora-rc [-I dir]... -o tables.cpp script.rc\n";
    return 2;
  }

  std::string text;
  try {
    velmora_rc::Script script = velmora_rc::ReadScript(input, includeDirs);
    text = velmora_rc::WriteTables(script, std::filesystem::path(input).filename().string());
  } catch (const velmora_rc::ScriptError& e) {
    if (e.line > 0) {
      std::cerr << e.file << ":" << e.line << ": " << e.what() << "\n";
    } else {
      std::cerr << e.file << ": " << e.what() << "\n";
    }
    return 1;
  } catch (const std::exception& e) {
    // Not a fault the script names a line for (out of memory on a huge script):
    // still one line, status 1 and no tables.
    std::cerr << input << ": cannot compile the script: " << e.what() << "\n";
    return 1;
  }

  // Written beside the target and renamed, so a build never sees half a file.
  std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::cerr << output << ": cannot write the tables\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::cerr << output << ": cannot write the tables: " << ec.message() << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
