// velmora-rc: reading the script's files into tokens, with the preprocessor the
// platform's resource compiler has (#include, #define, #undef, #if and friends,
// #pragma code_page).
#include "tokens.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "expr.h"
#include "script.h"

namespace velmora_rc {

// The layer's header of style names and numbers (win/styles.h), built into the
// compiler as text, so that the script and the C++ code read the same list.
extern const char kStylesHeader[];

namespace {

using FileName = std::shared_ptr<const std::string>;

// The name is dereferenced, so it must not be null. ReadFile therefore reports a script it cannot
// open by another way, as no including file exists then.
[[noreturn]] void Fail(const FileName& file, int line, const std::string& what) {
  throw ScriptError(*file, line, what);
}

// Plain ranges instead of isalpha: the answer does not vary with the locale, and a char with a
// negative value, as UTF-8 bytes can have, is simply no match.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character IsHexDigit accepts; anything else yields a meaningless number. ReadNumber
// uses it for decimal digits as well.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// For error messages: a visible ASCII character is shown in quotes, anything else, the blank
// included, as its byte value. The byte C3 becomes 0xc3, so half a UTF-8 character does not get
// into the output.
std::string Printable(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  std::ostringstream s;
  s << "0x" << std::hex << static_cast<int>(u);
  return s.str();
}

// Every line end as '\n': scripts come with LF (Unix), CRLF (the platform's own
// editors) and CR alone (old Mac editors), and a file read as one long line would
// let its first // comment swallow the rest of it.
std::string UnixLineEnds(std::string text) {
  // Most of the work is skipped when no CR occurs. Otherwise a CR becomes '\n' and an LF right
  // after it is swallowed, so "a\r\nb\rc" turns into "a\nb\nc" and the line count stays right.
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// Splits one file's text (line ends as '\n') into tokens. Preprocessor directives are handed back as
// whole lines, for the preprocessor to read.
class Lexer {
 public:
  // The first line can be set so that LexLine, which lexes a piece of a directive, gives its
  // tokens the line the directive stands on.
  Lexer(std::string text, FileName file, int firstLine = 1)
      : text_(std::move(text)), file_(std::move(file)), line_(firstLine) {
    // The mark's bytes belong to no token, so left in place they would fail as an unexpected
    // character.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // byte-order mark
  }

  struct Item {
    bool directive = false;
    std::string directiveText;  // without the '#', continuation lines joined
    Token token;
  };

  // The next directive or token. At the end of the text the token is returned with its default
  // kind, which callers compare with TokenKind::End. The line is noted before anything is read, so
  // a directive with continuation lines is reported at its first one.
  Item Next() {
    bool lineStart = SkipSpace();
    Item item;
    item.token.file = file_;
    item.token.line = line_;
    if (pos_ >= text_.size()) return item;
    char c = text_[pos_];
    if (c == '#' && lineStart) {
      item.directive = true;
      ++pos_;
      item.directiveText = ReadDirectiveLine();
      return item;
    }
    // Has to come before the identifier test, or the L of L"text" would be read as a name. The
    // prefix is dropped: both forms give the same token.
    if (c == '"' || ((c == 'L' || c == 'l') && Peek(1) == '"')) {
      if (c != '"') ++pos_;
      item.token.kind = TokenKind::String;
      item.token.text = ReadString();
      return item;
    }
    if (IsIdentStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      item.token.kind = TokenKind::Identifier;
      item.token.text = text_.substr(start, pos_ - start);
      return item;
    }
    if (IsDigit(c)) {
      size_t start = pos_;
      item.token.kind = TokenKind::Number;
      item.token.value = ReadNumber();
      item.token.text = text_.substr(start, pos_ - start);
      return item;
    }
    // Tried before the single characters, or "<<" would come out as two "<" tokens.
    static const char* const kTwo[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
    for (const char* p : kTwo) {
      if (c == p[0] && Peek(1) == p[1]) {
        pos_ += 2;
        item.token.kind = TokenKind::Punct;
        item.token.text = p;
        return item;
      }
    }
    if (std::string("(),|&^~!+-*/%<>{}").find(c) != std::string::npos) {
      ++pos_;
      item.token.kind = TokenKind::Punct;
      item.token.text = std::string(1, c);
      return item;
    }
    Fail(file_, line_, "unexpected character " + Printable(c));
  }

  int line() const { return line_; }

 private:
  // Gives '\0' past the end, so tests for a second character need no length check.
  char Peek(size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Skips blanks and comments; true when nothing but blanks precedes the next
  // character on its line.
  bool SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        atLineStart_ = true;
      } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else {
        break;
      }
    }
    bool lineStart = atLineStart_;
    atLineStart_ = false;
    return lineStart;
  }

  void SkipBlockComment() {
    // Remembered because line_ moves on inside the comment; an unclosed one is reported where it
    // opens and not at the end of the file.
    int startLine = line_;
    pos_ += 2;
    while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size()) Fail(file_, startLine, "comment is not closed");
    pos_ += 2;
  }

  // The rest of a directive line: continuation lines joined, comments dropped,
  // strings kept as they are.
  std::string ReadDirectiveLine() {
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // The newline is left in the text, so SkipSpace counts it and marks the start of the next
      // line.
      if (c == '\n') break;
      if (c == '\\' && Peek(1) == '\n') {
        pos_ += 2;
        ++line_;
        // A blank stands in for the line break, and below for a comment, so the words on either
        // side do not run together.
        out += ' ';
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
        out += ' ';
      } else if (c == '"') {
        size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') {
          if (text_[pos_] == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '\n') ++pos_;
          ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '"') ++pos_;
        out += text_.substr(start, pos_ - start);
      } else {
        out += c;
        ++pos_;
      }
    }
    return out;
  }

  // The number at pos_, with its suffixes; its spelling is what an error shows.
  std::int64_t ReadNumber() {
    size_t start = pos_;
    // Hex is the one prefix known here. A leading 0 does not mean octal: 010 is ten.
    bool hex = text_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
    if (hex) pos_ += 2;
    size_t digits = pos_;
    while (pos_ < text_.size() && (hex ? IsHexDigit(text_[pos_]) : IsDigit(text_[pos_]))) ++pos_;
    size_t digitsEnd = pos_;
    while (pos_ < text_.size() && std::string("uUlL").find(text_[pos_]) != std::string::npos) ++pos_;
    // Catches "0x" without digits and a number that runs into letters. The rest of the word is
    // taken first so that the message shows 12ab whole and not just 12.
    if (digits == digitsEnd || (pos_ < text_.size() && IsIdentChar(text_[pos_]))) {
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      Fail(file_, line_, "malformed number '" + text_.substr(start, pos_ - start) + "'");
    }
    std::int64_t value = 0;
    for (size_t i = digits; i < digitsEnd; ++i) {
      value = value * (hex ? 16 : 10) + HexValue(text_[i]);
      // Tested at each digit, so value is at most 0xFFFFFFFF before the next step and the 64-bit
      // arithmetic cannot overflow however long the number is. A minus sign is a token of its own
      // and plays no part here.
      if (value > 0xFFFFFFFFLL) {
        Fail(file_, line_, "number '" + text_.substr(start, pos_ - start) + "' does not fit in 32 bits");
      }
    }
    return value;
  }

  // A quoted string: "" stands for one quote; the C escapes are understood.
  std::string ReadString() {
    int startLine = line_;
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      // A string may not span lines, even with a backslash at the line's end, so a forgotten quote
      // is reported on its own line and does not swallow the next statements.
      if (pos_ >= text_.size() || text_[pos_] == '\n') {
        Fail(file_, startLine, "string is not closed on its line");
      }
      char c = text_[pos_++];
      if (c == '"') {
        // The doubled quote has to be looked for before the string is closed: "say ""hi""" holds
        // say "hi". It also means that two strings written with nothing between them are read as
        // one with a quote inside.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          out += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size() || text_[pos_] == '\n') {
        Fail(file_, startLine, "string is not closed on its line");
      }
      char e = text_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '?': out += '?'; break;
        case 'x': {
          int v = 0, n = 0;
          // At most two digits are taken, so "\x41BC" is the letter A followed by BC. The value is
          // one byte: a character beyond ASCII needs an escape for each of its UTF-8 bytes.
          while (n < 2 && pos_ < text_.size() && IsHexDigit(text_[pos_])) {
            v = v * 16 + HexValue(text_[pos_++]);
            ++n;
          }
          if (n == 0) Fail(file_, line_, "\\x in a string needs hex digits");
          out += static_cast<char>(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three octal digits, the first already in e: "\101" is 65, the letter A, and
            // "\0" a NUL. Three digits can reach 511, hence the test against 0xFF.
            int v = e - '0', n = 1;
            while (n < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
              v = v * 8 + (text_[pos_++] - '0');
              ++n;
            }
            if (v > 0xFF) Fail(file_, line_, "octal escape out of range");
            out += static_cast<char>(v);
          } else {
            Fail(file_, line_, std::string("unknown escape \\") + e + " in a string");
          }
      }
    }
    return out;
  }

  std::string text_;
  FileName file_;
  size_t pos_ = 0;
  int line_;
  bool atLineStart_ = true;
};

// A plain name and its tokens, unexpanded: names inside the body are looked up when the macro is
// used, so they may be defined after it.
struct Macro {
  std::vector<Token> body;
};

// One open #if with the state of its branches. For "#if 0, #elif 1, #else", active goes false,
// true, false and taken turns true at the #elif, which is what keeps the #else from being read.
struct Condition {
  bool enclosingActive;  // whether the text around the #if is read at all
  bool active;           // whether the current branch is read
  bool taken;            // whether some branch has been read already
  bool sawElse;
  FileName file;
  int line;
};

// Compared without regard to case and as a whole name. Such a header is not looked for on disk;
// Include hands out the names kept in platform_ instead.
bool IsPlatformHeader(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "afxres.h" || lower == "windows.h" || lower == "winres.h" ||
         lower == "winresrc.h" || lower == "winuser.h" || lower == "commctrl.h";
}

// What the platform's resource headers give a script besides the style names, which
// come from the layer's own header (kStylesHeader): dialog results, the id of
// labels nobody addresses, and the manifest's type and the id the loader reads it by.
constexpr const char kDialogResults[] =
    "#define IDOK 1\n#define IDCANCEL 2\n#define IDABORT 3\n#define IDRETRY 4\n#define IDIGNORE 5\n"
    "#define IDYES 6\n#define IDNO 7\n#define IDHELP 9\n#define IDC_STATIC (-1)\n"
    "#define RT_MANIFEST 24\n#define CREATEPROCESS_MANIFEST_RESOURCE_ID 1\n";

// Turns the script and its includes into one flat token list. ReadText pulls items from a Lexer:
// directives go to Directive, which changes macros_ and conditions_ or reads another file by
// recursion, and tokens in a branch that is read go through Emit into out_. Macros, conditions,
// counters and the code page are shared by all files, so what an include defines holds in the text
// after it.
class Preprocessor {
 public:
  explicit Preprocessor(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {
    ReadPlatformNames();
  }

  // The End token carries the last position read, so that the parser can say where the input ran
  // out. out_ is moved away, so this serves for one script.
  Preprocessed Run(const std::string& path) {
    ReadFile(path, nullptr, 0);
    Token end;
    end.kind = TokenKind::End;
    end.file = lastFile_;
    end.line = lastLine_;
    out_.tokens.push_back(end);
    return std::move(out_);
  }

 private:
  // The innermost condition is enough, because a branch becomes active only if the text around it
  // is.
  bool Active() const { return conditions_.empty() || conditions_.back().active; }

  // The names a platform header include brings in, read once from the headers'
  // text with RC_INVOKED defined (the guard that hides their C++ from a resource
  // compiler), and kept apart until a script includes one.
  void ReadPlatformNames() {
    readingPlatform_ = true;
    Token one;
    one.kind = TokenKind::Number;
    one.text = "1";
    one.value = 1;
    macros_["RC_INVOKED"].body = {one};
    ReadText(kStylesHeader, std::make_shared<const std::string>("win/styles.h"));
    ReadText(kDialogResults, std::make_shared<const std::string>("afxres.h"));
    // Removed before the names are kept, so that a platform include does not define RC_INVOKED for
    // the script.
    macros_.erase("RC_INVOKED");
    platform_ = std::move(macros_);
    // A moved-from map may hold anything, and the script has to start with no macros defined.
    macros_.clear();
    readingPlatform_ = false;
  }

  void ReadFile(const std::string& path, const FileName& from, int fromLine) {
    if (depth_ >= kMaxIncludeNesting) {
      Fail(from, fromLine,
           "includes nest deeper than " + std::to_string(kMaxIncludeNesting) + " files at \"" + path + "\"");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (from) Fail(from, fromLine, "cannot open include file \"" + path + "\"");
      throw ScriptError(path, 0, "cannot open the script");
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // A file included several times is read each time but listed once, in the order of first
    // reading.
    if (filesSeen_.insert(path).second) out_.files.push_back(path);
    ++depth_;
    ReadText(buffer.str(), std::make_shared<const std::string>(path));
    --depth_;
  }

  void ReadText(std::string text, const FileName& file) {
    // Directives in an included file work on the same stack as those of the file around it. The
    // depth at the start tells a condition left open here from one that the including file has yet
    // to close.
    size_t conditionsAtStart = conditions_.size();
    Lexer lexer(UnixLineEnds(std::move(text)), file);
    for (;;) {
      Lexer::Item item = lexer.Next();
      lastFile_ = file;
      lastLine_ = item.token.line;
      if (item.directive) {
        Directive(item.directiveText, file, item.token.line);
        continue;
      }
      if (item.token.kind == TokenKind::End) break;
      // Text in a branch that is not read is still split into tokens and dropped here, because the
      // #else or #endif that ends the branch is found by the same lexer.
      if (!Active()) continue;
      if (readingPlatform_) Fail(file, item.token.line, "unexpected " + Describe(item.token) + " in a platform header");
      Emit(item.token, item.token.file, item.token.line);
    }
    if (conditions_.size() > conditionsAtStart) {
      const Condition& open = conditions_.back();
      Fail(open.file, open.line, "#if without #endif");
    }
  }

  // Appends a token, replacing macro names by their bodies (at the place of use).
  void Emit(const Token& token, const FileName& file, int line) { Expand(token, file, line, 0, token); }

  // Replaces names depth first, with level counting the macros within each other. With A defined
  // as B + 1 and B as 2, a use of A appends 2, + and 1. The original token is handed down as use,
  // so a message can name the macro the script wrote and not one deep inside it.
  void Expand(const Token& token, const FileName& file, int line, int level, const Token& use) {
    if (token.kind == TokenKind::Identifier) {
      auto it = macros_.find(token.text);
      if (it != macros_.end()) {
        // A name is not protected from its own expansion, so a macro that mentions itself runs
        // into this limit when used.
        if (level >= kMaxMacroNesting) {
          Fail(file, line, "macro " + token.text + " expands without end (more than " +
                               std::to_string(kMaxMacroNesting) + " macros within each other)");
        }
        // Counted as taken from the bodies, not as written out, so that bodies
        // which double at every level are stopped even when they are empty.
        expanded_ += static_cast<long>(it->second.body.size());
        if (expanded_ > kMaxMacroExpansion) {
          Fail(file, line, "macro " + use.text + " takes this script's macro expansions beyond " +
                               std::to_string(kMaxMacroExpansion) + " tokens");
        }
        for (const Token& t : it->second.body) Expand(t, file, line, level + 1, use);
        return;
      }
    }
    if (token.kind == TokenKind::String && out_.codePage != 65001 &&
        std::any_of(token.text.begin(), token.text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      Fail(file, line, "text beyond ASCII needs #pragma code_page(65001) before it");
    }
    // The copy takes the position of the use, so the parser's messages point into the script's
    // text, and a file named by a macro is looked for beside the file that uses it.
    Token copy = token;
    copy.file = file;
    copy.line = line;
    out_.tokens.push_back(copy);
  }

  // Splits what follows a directive's name, with no macro replaced. A '#' that comes first would
  // look like a directive to the lexer and is refused.
  static std::vector<Token> LexLine(const std::string& text, const FileName& file, int line) {
    std::vector<Token> tokens;
    Lexer lexer(text, file, line);
    for (;;) {
      Lexer::Item item = lexer.Next();
      if (item.directive) Fail(file, line, "unexpected '#' in a directive");
      if (item.token.kind == TokenKind::End) break;
      tokens.push_back(item.token);
    }
    return tokens;
  }

  // What follows a directive's name when it should have been one name.
  static std::string OneNameProblem(const std::vector<Token>& t) {
    // Called when the list is not exactly one identifier. Once the empty list and a wrong first
    // token are ruled out, there must be a second token, so t[1] exists.
    if (t.empty()) return "";
    if (t[0].kind != TokenKind::Identifier) return ", found " + Describe(t[0]);
    return ", found " + Describe(t[1]) + " after it";
  }

  void Directive(const std::string& text, const FileName& file, int line) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    size_t start = p;
    while (p < text.size() && IsIdentChar(text[p])) ++p;
    std::string name = text.substr(start, p - start);
    std::string rest = text.substr(p);

    if (name == "if" || name == "ifdef" || name == "ifndef") {
      bool enclosing = Active();
      // Inside a branch that is not read the condition is not evaluated, so it may use names that
      // mean nothing here. The entry is pushed all the same, or its #endif would close the outer
      // #if.
      bool value = enclosing && Condition_(name, rest, file, line);
      conditions_.push_back({enclosing, value, value, false, file, line});
      return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
      if (conditions_.empty()) Fail(file, line, "#" + name + " without #if");
      Condition& c = conditions_.back();
      if (name == "endif") {
        conditions_.pop_back();
      } else if (c.sawElse) {
        Fail(file, line, "#" + name + " after #else");
      } else if (name == "else") {
        c.sawElse = true;
        c.active = c.enclosingActive && !c.taken;
        c.taken = c.taken || c.active;
      } else {
        // The order of the tests matters: after a branch has been read, the #elif expression is
        // not evaluated and cannot fail. The reference c stays valid, since Condition_ does not
        // touch the stack.
        c.active = c.enclosingActive && !c.taken && Condition_("if", rest, file, line);
        c.taken = c.taken || c.active;
      }
      return;
    }
    // The conditionals above are handled even in text that is not read, to keep the nesting right.
    // The directives below count in active text alone, so an #error in a skipped branch does
    // nothing.
    if (!Active()) return;

    if (name.empty()) {
      size_t first = rest.find_first_not_of(" \t");
      if (first == std::string::npos) return;  // a lone '#'
      Fail(file, line, "malformed directive '#" + rest.substr(first, 20) + "'");
    }
    if (name == "include") {
      Include(rest, file, line);
    } else if (name == "define") {
      Define(rest, file, line);
    } else if (name == "undef") {
      std::vector<Token> t = LexLine(rest, file, line);
      if (t.size() != 1 || t[0].kind != TokenKind::Identifier) {
        Fail(file, line, "#undef needs one name" + OneNameProblem(t));
      }
      macros_.erase(t[0].text);
    } else if (name == "pragma") {
      Pragma(rest, file, line);
    } else if (name == "error") {
      Fail(file, line, "#error" + rest);
    } else {
      Fail(file, line, "unknown directive #" + name);
    }
  }

  bool Condition_(const std::string& kind, const std::string& rest, const FileName& file, int line) {
    std::vector<Token> t = LexLine(rest, file, line);
    if (kind != "if") {
      if (t.size() != 1 || t[0].kind != TokenKind::Identifier) {
        Fail(file, line, "#" + kind + " needs one name" + OneNameProblem(t));
      }
      bool defined = macros_.count(t[0].text) != 0;
      return kind == "ifdef" ? defined : !defined;
    }
    // defined(NAME) and defined NAME are read before macros are replaced.
    std::vector<Token> expanded;
    // The end of out_.tokens serves as scratch space, so Emit can replace macros here as it does
    // for the script. The new tokens are then copied out and the list is cut back to this length,
    // so nothing of the condition reaches the parser.
    size_t keep = out_.tokens.size();
    for (size_t i = 0; i < t.size(); ++i) {
      // With A defined and B as 3, "defined(A) && B > 2" becomes 1 && 3 > 2. Had A been replaced
      // first, its value would stand where the name is needed.
      if (t[i].kind == TokenKind::Identifier && t[i].text == "defined") {
        bool paren = i + 1 < t.size() && t[i + 1].text == "(";
        size_t n = i + (paren ? 2 : 1);
        if (n >= t.size() || t[n].kind != TokenKind::Identifier ||
            (paren && (n + 1 >= t.size() || t[n + 1].text != ")"))) {
          Fail(file, line, "defined needs a name" + (n < t.size() ? ", found " + Describe(t[n]) : std::string()));
        }
        Token one = t[i];
        one.kind = TokenKind::Number;
        one.value = macros_.count(t[n].text) ? 1 : 0;
        one.text = std::to_string(one.value);
        out_.tokens.push_back(one);
        i = n + (paren ? 1 : 0);
      } else {
        Emit(t[i], file, line);
      }
    }
    expanded.assign(out_.tokens.begin() + static_cast<std::ptrdiff_t>(keep), out_.tokens.end());
    out_.tokens.resize(keep);
    if (expanded.empty()) Fail(file, line, "#if needs an expression");
    // Closes the list, so that expanded[pos] exists after the evaluation and shows whether
    // anything was left over, as in "#if 1 2".
    Token end;
    end.file = file;
    end.line = line;
    expanded.push_back(end);
    size_t pos = 0;
    std::int64_t value = EvaluateExpression(expanded, pos, /*preprocessor=*/true);
    if (expanded[pos].kind != TokenKind::End) {
      Fail(file, line, "unexpected " + Describe(expanded[pos]) + " in #if");
    }
    return value != 0;
  }

  // Counts includes over the whole script, repeated ones too. The nesting limit alone would not
  // do: if each file includes the next one twice, ten levels already mean 1024 reads of the last.
  void CountInclude(const std::string& name, const FileName& file, int line) {
    if (++includes_ > kMaxIncludes) {
      Fail(file, line,
           "more than " + std::to_string(kMaxIncludes) + " files included in one script, at \"" + name + "\"");
    }
  }

  void Include(const std::string& rest, const FileName& file, int line) {
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) Fail(file, line, "#include needs a file name");
    char open = rest[a];
    // Neither kind of quote gives '\0', which leads to the same error as a missing closing mark.
    // Macros are not replaced, so the name has to be written out.
    char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    size_t b = close ? rest.find(close, a + 1) : std::string::npos;
    if (b == std::string::npos || rest.find_first_not_of(" \t", b + 1) != std::string::npos) {
      Fail(file, line, "#include needs a file name in quotes or angle brackets, found '" + rest.substr(a, 40) + "'");
    }
    std::string name = rest.substr(a + 1, b - a - 1);
    if (name.empty()) Fail(file, line, "#include needs a file name");
    if (IsPlatformHeader(name)) {
      if (readingPlatform_) return;
      CountInclude(name, file, line);
      for (const auto& [macro, definition] : platform_) {
        // A value the script gave before the include is kept. One given after it is accepted by
        // Define, so the script's own value wins in either order.
        if (!macros_.count(macro)) macros_[macro] = definition;
      }
      return;
    }
    if (readingPlatform_) Fail(file, line, "a platform header includes \"" + name + "\" outside #ifndef RC_INVOKED");
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    // A name in quotes is tried beside the including file first, one in angle brackets just in the
    // include folders. The first regular file found is taken.
    if (open == '"') candidates.push_back(fs::path(*file).parent_path() / name);
    for (const std::string& dir : includeDirs_) candidates.push_back(fs::path(dir) / name);
    for (const fs::path& candidate : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) {
        std::string resolved = candidate.lexically_normal().string();
        // The full path is compared, so a file reached by two spellings is still read once. It
        // returns before CountInclude, so a skipped file does not use up the limit.
        if (once_.count(fs::weakly_canonical(candidate, ec).string())) return;
        CountInclude(name, file, line);
        ReadFile(resolved, file, line);
        return;
      }
    }
    Fail(file, line, "cannot open include file \"" + name + "\"");
  }

  void Define(const std::string& rest, const FileName& file, int line) {
    size_t p = rest.find_first_not_of(" \t");
    if (p == std::string::npos || !IsIdentStart(rest[p])) {
      std::string found = p == std::string::npos ? std::string() : ", found '" + rest.substr(p, 20) + "'";
      Fail(file, line, "#define needs a name" + found);
    }
    size_t start = p;
    while (p < rest.size() && IsIdentChar(rest[p])) ++p;
    std::string name = rest.substr(start, p - start);
    // A parenthesis right after the name means parameters, as in C. With a blank between, as in
    // "IDC_STATIC (-1)", it belongs to the value.
    if (p < rest.size() && rest[p] == '(') {
      Fail(file, line, "macro " + name + " takes arguments; only plain names can be defined");
    }
    std::vector<Token> body = LexLine(rest.substr(p), file, line);
    auto it = macros_.find(name);
    // Defining a name again with the same value is fine, which lets two headers share a
    // definition. Names from the platform headers may be given a new value at any time, whether or
    // not the script includes one.
    if (it != macros_.end() && !SameTokens(it->second.body, body) && !platform_.count(name)) {
      Fail(file, line, name + " is defined again with another value");
    }
    macros_[name].body = body;
  }

  // Numbers are compared by value and not by spelling, so 0x10 and 16 count as the same
  // definition.
  static bool SameTokens(const std::vector<Token>& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind != b[i].kind || a[i].value != b[i].value ||
          (a[i].kind != TokenKind::Number && a[i].text != b[i].text)) {
        return false;
      }
    }
    return true;
  }

  void Pragma(const std::string& rest, const FileName& file, int line) {
    std::vector<Token> t = LexLine(rest, file, line);
    if (t.empty()) return;
    if (t[0].kind == TokenKind::Identifier && t[0].text == "once") {
      if (readingPlatform_) return;  // read once anyway
      std::error_code ec;
      // Stored in the form Include compares with. The mark takes effect at the next include of the
      // file; the current reading goes on.
      once_.insert(std::filesystem::weakly_canonical(*file, ec).string());
      return;
    }
    if (t[0].kind == TokenKind::Identifier && t[0].text == "code_page") {
      if (t.size() != 4 || t[1].text != "(" || t[3].text != ")") {
        Fail(file, line, "#pragma code_page needs one code page in parentheses");
      }
      if (t[2].kind != TokenKind::Number || t[2].value != 65001) {
        Fail(file, line, "only code page 65001 (UTF-8) is supported, found " + Describe(t[2]));
      }
      // Holds from here to the end of the script, across files, and is not undone when an include
      // ends. Text before it has already been checked without it.
      out_.codePage = 65001;
      return;
    }
    // Other pragmas are for other tools, as C compilers treat them.
  }

  std::vector<std::string> includeDirs_;
  std::map<std::string, Macro> macros_;
  std::map<std::string, Macro> platform_;  // what a platform header include defines
  bool readingPlatform_ = false;
  std::vector<Condition> conditions_;
  std::set<std::string> once_;
  std::set<std::string> filesSeen_;
  Preprocessed out_;
  // Set before any file is read so that the pointer is not null; ReadText updates it with each
  // item, and also after returning from an include.
  FileName lastFile_ = std::make_shared<const std::string>("");
  int lastLine_ = 0;
  int depth_ = 0;
  int includes_ = 0;
  // A total for the whole script that is not reset between uses, so many moderate expansions reach
  // the limit just as one huge one does.
  long expanded_ = 0;
};

}  // namespace

// Names a token for an error message. A string is cut after 40 bytes and its control characters
// are shown as \x escapes, so that text from the script cannot break the message's single line.
// Names, numbers and punctuation appear as they were spelled.
std::string Describe(const Token& tok, const char* atEnd) {
  switch (tok.kind) {
    case TokenKind::End:
      return atEnd;
    case TokenKind::String: {
      constexpr size_t kShown = 40;
      std::string out = "\"";
      for (size_t i = 0; i < tok.text.size() && i < kShown; ++i) {
        auto c = static_cast<unsigned char>(tok.text[i]);
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c >= 0x20 && c != 0x7F) {
          out += static_cast<char>(c);  // UTF-8 stays as it is
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
      }
      return out + (tok.text.size() > kShown ? "...\"" : "\"");
    }
    default:
      return "'" + tok.text + "'";
  }
}

Preprocessed Preprocess(const std::string& path, const std::vector<std::string>& includeDirs) {
  Preprocessor pp(includeDirs);
  return pp.Run(path);
}

}  // namespace velmora_rc
