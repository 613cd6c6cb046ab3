// The program entry's first step on its own: DropFileRightAtStart from the
// .preinit_array, registered as velmora's main.cpp registers it, and a library
// (file_right_early.c) whose constructor notes the rights it ran with. Prints
// on standard output:
//   early CapPrm HEX                   what the library's constructor held
//   main CapPrm HEX CapEff HEX CapInh HEX CapAmb HEX
//   secure 0|1                         AT_SECURE, as the kernel set it
// The drop's own line, if any, is on standard error. Run by file_right_test.
#include <sys/auxv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "layer/start.h"

extern "C" const char* file_right_early_permitted(void);

[[gnu::section(".preinit_array"), gnu::used]] static void (*g_dropFileRight)(int, char**, char**) =
    layer::DropFileRightAtStart;

int main() {
  std::printf("early CapPrm %s\n", file_right_early_permitted());
  std::ifstream status("/proc/self/status");
  std::string line, sets = "main";
  while (std::getline(status, line)) {
    for (const char* set : {"CapPrm:", "CapEff:", "CapInh:", "CapAmb:"}) {
      if (line.rfind(set, 0) == 0) {
        const std::size_t value = line.find_first_not_of(" \t", std::strlen(set));
        sets += " " + line.substr(0, std::strlen(set) - 1) + " " + line.substr(value);
      }
    }
  }
  std::printf("%s\nsecure %lu\n", sets.c_str(), getauxval(AT_SECURE));
  return 0;
}
