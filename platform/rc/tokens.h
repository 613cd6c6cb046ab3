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
  std::string text;         // identifier name, punctuator, number as written, or the decoded string bytes
  std::int64_t value = 0;   // numbers
  std::shared_ptr<const std::string> file;
  int line = 0;
};

// The token as an error message shows it: 'name', '0x10', "text" (long texts cut
// short, bytes that do not print as \x escapes), or `atEnd` for the End token.
std::string Describe(const Token& tok, const char* atEnd = "the end of the file");

struct Preprocessed {
  std::vector<Token> tokens;  // ends with one End token
  std::vector<std::string> files;  // every file read, each once
  int codePage = 0;                // from #pragma code_page, 0 when none
};

// Limits that keep a hostile script from running the compiler out of stack, memory
// or time; each is far beyond what a real script needs.
inline constexpr int kMaxExpressionNesting = 256;     // parentheses and unary operators in one expression
inline constexpr int kMaxMacroNesting = 64;           // a macro within a macro within ...
inline constexpr long kMaxMacroExpansion = 1 << 20;  // tokens taken from macro bodies in one script
inline constexpr int kMaxIncludeNesting = 32;
inline constexpr int kMaxIncludes = 1024;             // files included, counting repeats, in one script
inline constexpr long kMaxDataFileBytes = 1 << 20;    // one resource taken from a file as it is (a manifest)

Preprocessed Preprocess(const std::string& path, const std::vector<std::string>& includeDirs);

}  // namespace velmora_rc
