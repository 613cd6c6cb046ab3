// The resources the Linux program reads are the very bytes velmora.exe carries:
// the exe's resource section (the PE's .rsrc tree: type, name, language, data)
// read back and compared with the Linux program's embedded resources, resource
// by resource.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "afx/resources.h"

namespace {

using Key = std::tuple<int, int, int>;  // type, name, language

std::uint32_t Le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  if (at + bytes > b.size()) throw std::runtime_error("read past the end of the exe at " + std::to_string(at));
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The resource tree of a PE32 file: three levels of IMAGE_RESOURCE_DIRECTORY
// (16 bytes, then 8-byte entries, named ones first), then IMAGE_RESOURCE_DATA_ENTRY
// (the data's RVA and size). Named types or names would be an error here: the
// script numbers every resource.
std::map<Key, std::vector<unsigned char>> ExeResources(const std::vector<unsigned char>& exe) {
  const std::uint32_t pe = Le(exe, 0x3C, 4);
  if (Le(exe, pe, 4) != 0x4550) throw std::runtime_error("not a PE file");
  const std::uint32_t sections = Le(exe, pe + 6, 2);
  const std::uint32_t optionalSize = Le(exe, pe + 20, 2);
  const std::size_t optional = pe + 24;
  if (Le(exe, optional, 2) != 0x10B) throw std::runtime_error("not PE32");
  const std::uint32_t rsrcRva = Le(exe, optional + 96 + 2 * 8, 4);  // data directory 2
  // An RVA to a file offset, through the section that holds it.
  auto at = [&](std::uint32_t rva) -> std::size_t {
    for (std::uint32_t s = 0; s < sections; ++s) {
      const std::size_t h = optional + optionalSize + 40 * s;
      const std::uint32_t va = Le(exe, h + 12, 4), rawSize = Le(exe, h + 16, 4), raw = Le(exe, h + 20, 4);
      if (rva >= va && rva < va + rawSize) return raw + (rva - va);
    }
    throw std::runtime_error("RVA " + std::to_string(rva) + " is in no section");
  };
  const std::size_t root = at(rsrcRva);
  std::map<Key, std::vector<unsigned char>> out;
  auto entries = [&](std::size_t dir, auto&& each) {
    const std::uint32_t named = Le(exe, dir + 12, 2), numbered = Le(exe, dir + 14, 2);
    if (named != 0) throw std::runtime_error("a named resource type or name");
    for (std::uint32_t i = 0; i < numbered; ++i) {
      const std::size_t e = dir + 16 + 8 * i;
      each(static_cast<int>(Le(exe, e, 4)), Le(exe, e + 4, 4));
    }
  };
  entries(root, [&](int type, std::uint32_t types) {
    entries(root + (types & 0x7FFFFFFF), [&](int name, std::uint32_t names) {
      entries(root + (names & 0x7FFFFFFF), [&](int language, std::uint32_t data) {
        const std::size_t d = root + data;
        const std::size_t begin = at(Le(exe, d, 4));
        const std::uint32_t size = Le(exe, d + 4, 4);
        if (begin + size > exe.size()) throw std::runtime_error("a resource runs past the end of the exe");
        out[{type, name, language}] = std::vector<unsigned char>(exe.begin() + begin, exe.begin() + begin + size);
      });
    });
  });
  return out;
}

TEST(ResourcesMatchExe, EveryResourceIsTheExesOwnBytes) {
  std::ifstream in(VELMORA_EXE, std::ios::binary);
  const std::vector<unsigned char> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(exe.empty()) << "cannot read " << VELMORA_EXE;
  const std::map<Key, std::vector<unsigned char>> theirs = ExeResources(exe);

  std::map<Key, std::vector<unsigned char>> ours;
  for (std::size_t i = 0; i < g_moduleResources.resourceCount; ++i) {
    const layer::rc::RawResource& r = g_moduleResources.resources[i];
    ASSERT_GE(r.type, 0) << "a named type";
    ASSERT_GE(r.id, 0) << "a named resource";
    ours[{r.type, r.id, r.language}] = std::vector<unsigned char>(r.data, r.data + r.size);
  }
  // Dialogs, strings, icon group and images, version block, manifest: all there.
  std::map<int, int> types;
  for (const auto& [key, bytes] : ours) ++types[std::get<0>(key)];
  EXPECT_EQ(types, (std::map<int, int>{{3, 2}, {5, 2}, {6, 1}, {14, 1}, {16, 1}, {24, 1}}));

  for (const auto& [key, bytes] : theirs) {
    const auto& [type, name, language] = key;
    SCOPED_TRACE("type " + std::to_string(type) + " name " + std::to_string(name) + " language " + std::to_string(language));
    const auto it = ours.find(key);
    ASSERT_NE(it, ours.end()) << "in the exe, not in the Linux program";
    EXPECT_EQ(it->second, bytes) << "the bytes differ";
  }
  for (const auto& [key, bytes] : ours) {
    EXPECT_EQ(theirs.count(key), 1u) << "type " << std::get<0>(key) << " name " << std::get<1>(key)
                                     << ": in the Linux program, not in the exe";
  }
}

}  // namespace
