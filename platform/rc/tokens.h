// velmora-rc: the script's tokens after preprocessing (includes read, conditionals
// resolved, macros expanded).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora_rc {

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;         // identifier name, punctuator, or the decoded string bytes
  std::int64_t value = 0;   // numbers
  std::shared_ptr<const std::string> file;
  int line = 0;
};

struct Preprocessed {
  std::vector<Token> tokens;  // ends with one End token
  std::vector<std::string> files;  // every file read
  int codePage = 0;                // from #pragma code_page, 0 when none
};

Preprocessed Preprocess(const std::string& path, const std::vector<std::string>& includeDirs);

// The names a script gets from the platform's headers ("afxres.h", "windows.h",
// "winres.h"): style bits, language ids, version values, dialog-result ids.
struct BuiltinName {
  const char* name;
  std::int64_t value;
};
const std::vector<BuiltinName>& PlatformNames();

}  // namespace velmora_rc
