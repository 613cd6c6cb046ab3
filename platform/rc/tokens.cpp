// velmora-rc: reading the script's files into tokens, with the preprocessor the
// platform's resource compiler has (#include, #define, #undef, #if and friends,
// #pragma code_page).
#include "tokens.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "expr.h"
#include "script.h"
#include "win/styles.h"

namespace velmora_rc {

namespace {

using FileName = std::shared_ptr<const std::string>;

[[noreturn]] void Fail(const FileName& file, int line, const std::string& what) {
  throw ScriptError(*file, line, what);
}

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string Printable(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  std::ostringstream s;
  s << "0x" << std::hex << static_cast<int>(u);
  return s.str();
}

// Splits one file's text into tokens. Preprocessor directives are handed back as
// whole lines, for the preprocessor to read.
class Lexer {
 public:
  Lexer(std::string text, FileName file, int firstLine = 1)
      : text_(std::move(text)), file_(std::move(file)), line_(firstLine) {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // byte-order mark
  }

  struct Item {
    bool directive = false;
    std::string directiveText;  // without the '#', continuation lines joined
    Token token;
  };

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
      item.token.kind = TokenKind::Number;
      item.token.value = ReadNumber();
      return item;
    }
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
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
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
      if (c == '\n') break;
      if (c == '\\' && Peek(1) == '\n') {
        pos_ += 2;
        ++line_;
        out += ' ';
      } else if (c == '\\' && Peek(1) == '\r' && Peek(2) == '\n') {
        pos_ += 3;
        ++line_;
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

  std::int64_t ReadNumber() {
    std::int64_t value = 0;
    bool hex = text_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
    bool any = false;
    if (hex) {
      pos_ += 2;
      while (pos_ < text_.size() && IsHexDigit(text_[pos_])) {
        value = value * 16 + HexValue(text_[pos_++]);
        any = true;
        if (value > 0xFFFFFFFFLL) Fail(file_, line_, "number does not fit in 32 bits");
      }
    } else {
      while (pos_ < text_.size() && IsDigit(text_[pos_])) {
        value = value * 10 + (text_[pos_++] - '0');
        any = true;
        if (value > 0xFFFFFFFFLL) Fail(file_, line_, "number does not fit in 32 bits");
      }
    }
    while (pos_ < text_.size() && std::string("uUlL").find(text_[pos_]) != std::string::npos) {
      ++pos_;
    }
    if (!any || (pos_ < text_.size() && IsIdentChar(text_[pos_]))) {
      Fail(file_, line_, "malformed number");
    }
    return value;
  }

  // A quoted string: "" stands for one quote; the C escapes are understood.
  std::string ReadString() {
    int startLine = line_;
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') {
        Fail(file_, startLine, "string is not closed on its line");
      }
      char c = text_[pos_++];
      if (c == '"') {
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

struct Macro {
  std::vector<Token> body;
};

struct Condition {
  bool enclosingActive;  // whether the text around the #if is read at all
  bool active;           // whether the current branch is read
  bool taken;            // whether some branch has been read already
  bool sawElse;
  FileName file;
  int line;
};

bool IsPlatformHeader(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "afxres.h" || lower == "windows.h" || lower == "winres.h" ||
         lower == "winresrc.h" || lower == "winuser.h" || lower == "commctrl.h";
}

class Preprocessor {
 public:
  explicit Preprocessor(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {}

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
  bool Active() const { return conditions_.empty() || conditions_.back().active; }

  void ReadFile(const std::string& path, const FileName& from, int fromLine) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (from) Fail(from, fromLine, "cannot open include file \"" + path + "\"");
      throw ScriptError(path, 0, "cannot open the script");
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (++depth_ > 32) Fail(from, fromLine, "includes nest deeper than 32 files");
    auto file = std::make_shared<const std::string>(path);
    out_.files.push_back(path);
    size_t conditionsAtStart = conditions_.size();
    Lexer lexer(buffer.str(), file);
    for (;;) {
      Lexer::Item item = lexer.Next();
      lastFile_ = file;
      lastLine_ = item.token.line;
      if (item.directive) {
        Directive(item.directiveText, file, item.token.line);
        continue;
      }
      if (item.token.kind == TokenKind::End) break;
      if (!Active()) continue;
      Emit(item.token, item.token.file, item.token.line, 0);
    }
    if (conditions_.size() > conditionsAtStart) {
      const Condition& open = conditions_.back();
      Fail(open.file, open.line, "#if without #endif");
    }
    --depth_;
  }

  // Appends a token, replacing macro names by their bodies (at the place of use).
  void Emit(const Token& token, const FileName& file, int line, int level) {
    if (token.kind == TokenKind::Identifier) {
      auto it = macros_.find(token.text);
      if (it != macros_.end()) {
        if (level > 64) Fail(file, line, "macro " + token.text + " expands without end");
        for (const Token& t : it->second.body) Emit(t, file, line, level + 1);
        return;
      }
    }
    if (token.kind == TokenKind::String && out_.codePage != 65001 &&
        std::any_of(token.text.begin(), token.text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      Fail(file, line, "text beyond ASCII needs #pragma code_page(65001) before it");
    }
    Token copy = token;
    copy.file = file;
    copy.line = line;
    out_.tokens.push_back(copy);
  }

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

  void Directive(const std::string& text, const FileName& file, int line) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    size_t start = p;
    while (p < text.size() && IsIdentChar(text[p])) ++p;
    std::string name = text.substr(start, p - start);
    std::string rest = text.substr(p);

    if (name == "if" || name == "ifdef" || name == "ifndef") {
      bool enclosing = Active();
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
        c.active = c.enclosingActive && !c.taken && Condition_("if", rest, file, line);
        c.taken = c.taken || c.active;
      }
      return;
    }
    if (!Active()) return;

    if (name.empty()) {
      if (rest.find_first_not_of(" \t\r") == std::string::npos) return;  // a lone '#'
      Fail(file, line, "malformed directive");
    }
    if (name == "include") {
      Include(rest, file, line);
    } else if (name == "define") {
      Define(rest, file, line);
    } else if (name == "undef") {
      std::vector<Token> t = LexLine(rest, file, line);
      if (t.size() != 1 || t[0].kind != TokenKind::Identifier) {
        Fail(file, line, "#undef needs one name");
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
        Fail(file, line, "#" + kind + " needs one name");
      }
      bool defined = macros_.count(t[0].text) != 0;
      return kind == "ifdef" ? defined : !defined;
    }
    // defined(NAME) and defined NAME are read before macros are replaced.
    std::vector<Token> expanded;
    size_t keep = out_.tokens.size();
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind == TokenKind::Identifier && t[i].text == "defined") {
        bool paren = i + 1 < t.size() && t[i + 1].text == "(";
        size_t n = i + (paren ? 2 : 1);
        if (n >= t.size() || t[n].kind != TokenKind::Identifier ||
            (paren && (n + 1 >= t.size() || t[n + 1].text != ")"))) {
          Fail(file, line, "defined needs a name");
        }
        Token one = t[i];
        one.kind = TokenKind::Number;
        one.value = macros_.count(t[n].text) ? 1 : 0;
        out_.tokens.push_back(one);
        i = n + (paren ? 1 : 0);
      } else {
        Emit(t[i], file, line, 0);
      }
    }
    expanded.assign(out_.tokens.begin() + static_cast<std::ptrdiff_t>(keep), out_.tokens.end());
    out_.tokens.resize(keep);
    if (expanded.empty()) Fail(file, line, "#if needs an expression");
    Token end;
    end.file = file;
    end.line = line;
    expanded.push_back(end);
    size_t pos = 0;
    std::int64_t value = EvaluateExpression(expanded, pos, /*preprocessor=*/true);
    if (expanded[pos].kind != TokenKind::End) {
      Fail(file, line, "unexpected '" + expanded[pos].text + "' in #if");
    }
    return value != 0;
  }

  void Include(const std::string& rest, const FileName& file, int line) {
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) Fail(file, line, "#include needs a file name");
    char open = rest[a];
    char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    size_t b = close ? rest.find(close, a + 1) : std::string::npos;
    if (b == std::string::npos || rest.find_first_not_of(" \t\r", b + 1) != std::string::npos) {
      Fail(file, line, "#include needs a file name in quotes or angle brackets");
    }
    std::string name = rest.substr(a + 1, b - a - 1);
    if (name.empty()) Fail(file, line, "#include needs a file name");
    if (IsPlatformHeader(name)) {
      for (const BuiltinName& n : PlatformNames()) {
        if (macros_.count(n.name)) continue;
        Token t;
        t.kind = TokenKind::Number;
        t.value = n.value;
        if (n.value < 0) {  // as the headers write it: (-1)
          Token paren, minus, number, closeParen;
          paren.kind = minus.kind = closeParen.kind = TokenKind::Punct;
          paren.text = "(";
          minus.text = "-";
          closeParen.text = ")";
          number.kind = TokenKind::Number;
          number.value = -n.value;
          macros_[n.name].body = {paren, minus, number, closeParen};
        } else {
          macros_[n.name].body = {t};
        }
      }
      return;
    }
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    if (open == '"') candidates.push_back(fs::path(*file).parent_path() / name);
    for (const std::string& dir : includeDirs_) candidates.push_back(fs::path(dir) / name);
    for (const fs::path& candidate : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) {
        std::string resolved = candidate.lexically_normal().string();
        if (once_.count(fs::weakly_canonical(candidate, ec).string())) return;
        ReadFile(resolved, file, line);
        return;
      }
    }
    Fail(file, line, "cannot open include file \"" + name + "\"");
  }

  void Define(const std::string& rest, const FileName& file, int line) {
    size_t p = rest.find_first_not_of(" \t");
    if (p == std::string::npos || !IsIdentStart(rest[p])) Fail(file, line, "#define needs a name");
    size_t start = p;
    while (p < rest.size() && IsIdentChar(rest[p])) ++p;
    std::string name = rest.substr(start, p - start);
    if (p < rest.size() && rest[p] == '(') {
      Fail(file, line, "macro " + name + " takes arguments; only plain names can be defined");
    }
    std::vector<Token> body = LexLine(rest.substr(p), file, line);
    auto it = macros_.find(name);
    if (it != macros_.end() && !SameTokens(it->second.body, body) && !IsBuiltin(name)) {
      Fail(file, line, name + " is defined again with another value");
    }
    macros_[name].body = body;
  }

  static bool IsBuiltin(const std::string& name) {
    for (const BuiltinName& n : PlatformNames()) {
      if (name == n.name) return true;
    }
    return false;
  }

  static bool SameTokens(const std::vector<Token>& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].value != b[i].value) return false;
    }
    return true;
  }

  void Pragma(const std::string& rest, const FileName& file, int line) {
    std::vector<Token> t = LexLine(rest, file, line);
    if (t.empty()) return;
    if (t[0].kind == TokenKind::Identifier && t[0].text == "once") {
      std::error_code ec;
      once_.insert(std::filesystem::weakly_canonical(*file, ec).string());
      return;
    }
    if (t[0].kind == TokenKind::Identifier && t[0].text == "code_page") {
      if (t.size() != 4 || t[1].text != "(" || t[3].text != ")") {
        Fail(file, line, "#pragma code_page needs one code page in parentheses");
      }
      if (t[2].kind != TokenKind::Number || t[2].value != 65001) {
        Fail(file, line, "only code page 65001 (UTF-8) is supported");
      }
      out_.codePage = 65001;
      return;
    }
    // Other pragmas are for other tools, as C compilers treat them.
  }

  std::vector<std::string> includeDirs_;
  std::map<std::string, Macro> macros_;
  std::vector<Condition> conditions_;
  std::set<std::string> once_;
  Preprocessed out_;
  FileName lastFile_ = std::make_shared<const std::string>("");
  int lastLine_ = 0;
  int depth_ = 0;
};

}  // namespace

Preprocessed Preprocess(const std::string& path, const std::vector<std::string>& includeDirs) {
  Preprocessor pp(includeDirs);
  return pp.Run(path);
}

#define VELMORA_RC_NAME(n) {#n, static_cast<std::int64_t>(n)}

const std::vector<BuiltinName>& PlatformNames() {
  static const std::vector<BuiltinName> names = {
      VELMORA_RC_NAME(WS_OVERLAPPED), VELMORA_RC_NAME(WS_POPUP), VELMORA_RC_NAME(WS_CHILD),
      VELMORA_RC_NAME(WS_MINIMIZE), VELMORA_RC_NAME(WS_VISIBLE), VELMORA_RC_NAME(WS_DISABLED),
      VELMORA_RC_NAME(WS_CLIPSIBLINGS), VELMORA_RC_NAME(WS_CLIPCHILDREN),
      VELMORA_RC_NAME(WS_MAXIMIZE), VELMORA_RC_NAME(WS_CAPTION), VELMORA_RC_NAME(WS_BORDER),
      VELMORA_RC_NAME(WS_DLGFRAME), VELMORA_RC_NAME(WS_VSCROLL), VELMORA_RC_NAME(WS_HSCROLL),
      VELMORA_RC_NAME(WS_SYSMENU), VELMORA_RC_NAME(WS_THICKFRAME), VELMORA_RC_NAME(WS_GROUP),
      VELMORA_RC_NAME(WS_TABSTOP), VELMORA_RC_NAME(WS_MINIMIZEBOX),
      VELMORA_RC_NAME(WS_MAXIMIZEBOX), VELMORA_RC_NAME(WS_OVERLAPPEDWINDOW),
      VELMORA_RC_NAME(WS_POPUPWINDOW),
      VELMORA_RC_NAME(WS_EX_DLGMODALFRAME), VELMORA_RC_NAME(WS_EX_NOPARENTNOTIFY),
      VELMORA_RC_NAME(WS_EX_TOPMOST), VELMORA_RC_NAME(WS_EX_ACCEPTFILES),
      VELMORA_RC_NAME(WS_EX_TRANSPARENT), VELMORA_RC_NAME(WS_EX_TOOLWINDOW),
      VELMORA_RC_NAME(WS_EX_WINDOWEDGE), VELMORA_RC_NAME(WS_EX_CLIENTEDGE),
      VELMORA_RC_NAME(WS_EX_CONTEXTHELP), VELMORA_RC_NAME(WS_EX_RIGHT),
      VELMORA_RC_NAME(WS_EX_LEFT), VELMORA_RC_NAME(WS_EX_RTLREADING),
      VELMORA_RC_NAME(WS_EX_LTRREADING), VELMORA_RC_NAME(WS_EX_LEFTSCROLLBAR),
      VELMORA_RC_NAME(WS_EX_CONTROLPARENT), VELMORA_RC_NAME(WS_EX_STATICEDGE),
      VELMORA_RC_NAME(WS_EX_APPWINDOW),
      VELMORA_RC_NAME(DS_ABSALIGN), VELMORA_RC_NAME(DS_SYSMODAL), VELMORA_RC_NAME(DS_3DLOOK),
      VELMORA_RC_NAME(DS_FIXEDSYS), VELMORA_RC_NAME(DS_NOFAILCREATE),
      VELMORA_RC_NAME(DS_LOCALEDIT), VELMORA_RC_NAME(DS_SETFONT), VELMORA_RC_NAME(DS_MODALFRAME),
      VELMORA_RC_NAME(DS_NOIDLEMSG), VELMORA_RC_NAME(DS_SETFOREGROUND),
      VELMORA_RC_NAME(DS_CONTROL), VELMORA_RC_NAME(DS_CENTER), VELMORA_RC_NAME(DS_CENTERMOUSE),
      VELMORA_RC_NAME(DS_CONTEXTHELP),
      VELMORA_RC_NAME(SS_LEFT), VELMORA_RC_NAME(SS_CENTER), VELMORA_RC_NAME(SS_RIGHT),
      VELMORA_RC_NAME(SS_ICON), VELMORA_RC_NAME(SS_BLACKRECT), VELMORA_RC_NAME(SS_GRAYRECT),
      VELMORA_RC_NAME(SS_WHITERECT), VELMORA_RC_NAME(SS_BLACKFRAME),
      VELMORA_RC_NAME(SS_GRAYFRAME), VELMORA_RC_NAME(SS_WHITEFRAME), VELMORA_RC_NAME(SS_SIMPLE),
      VELMORA_RC_NAME(SS_LEFTNOWORDWRAP), VELMORA_RC_NAME(SS_BITMAP),
      VELMORA_RC_NAME(SS_TYPEMASK), VELMORA_RC_NAME(SS_NOPREFIX), VELMORA_RC_NAME(SS_NOTIFY),
      VELMORA_RC_NAME(SS_CENTERIMAGE), VELMORA_RC_NAME(SS_RIGHTJUST),
      VELMORA_RC_NAME(SS_REALSIZEIMAGE), VELMORA_RC_NAME(SS_SUNKEN),
      VELMORA_RC_NAME(BS_PUSHBUTTON), VELMORA_RC_NAME(BS_DEFPUSHBUTTON),
      VELMORA_RC_NAME(BS_CHECKBOX), VELMORA_RC_NAME(BS_AUTOCHECKBOX),
      VELMORA_RC_NAME(BS_RADIOBUTTON), VELMORA_RC_NAME(BS_3STATE), VELMORA_RC_NAME(BS_AUTO3STATE),
      VELMORA_RC_NAME(BS_GROUPBOX), VELMORA_RC_NAME(BS_AUTORADIOBUTTON),
      VELMORA_RC_NAME(BS_OWNERDRAW), VELMORA_RC_NAME(BS_TYPEMASK), VELMORA_RC_NAME(BS_LEFTTEXT),
      VELMORA_RC_NAME(BS_TEXT), VELMORA_RC_NAME(BS_ICON), VELMORA_RC_NAME(BS_BITMAP),
      VELMORA_RC_NAME(BS_LEFT), VELMORA_RC_NAME(BS_RIGHT), VELMORA_RC_NAME(BS_CENTER),
      VELMORA_RC_NAME(BS_TOP), VELMORA_RC_NAME(BS_BOTTOM), VELMORA_RC_NAME(BS_VCENTER),
      VELMORA_RC_NAME(BS_PUSHLIKE), VELMORA_RC_NAME(BS_MULTILINE), VELMORA_RC_NAME(BS_NOTIFY),
      VELMORA_RC_NAME(BS_FLAT),
      VELMORA_RC_NAME(ES_LEFT), VELMORA_RC_NAME(ES_CENTER), VELMORA_RC_NAME(ES_RIGHT),
      VELMORA_RC_NAME(ES_MULTILINE), VELMORA_RC_NAME(ES_UPPERCASE), VELMORA_RC_NAME(ES_LOWERCASE),
      VELMORA_RC_NAME(ES_PASSWORD), VELMORA_RC_NAME(ES_AUTOVSCROLL),
      VELMORA_RC_NAME(ES_AUTOHSCROLL), VELMORA_RC_NAME(ES_NOHIDESEL),
      VELMORA_RC_NAME(ES_OEMCONVERT), VELMORA_RC_NAME(ES_READONLY),
      VELMORA_RC_NAME(ES_WANTRETURN), VELMORA_RC_NAME(ES_NUMBER),
      VELMORA_RC_NAME(LANG_NEUTRAL), VELMORA_RC_NAME(LANG_CHINESE), VELMORA_RC_NAME(LANG_ENGLISH),
      VELMORA_RC_NAME(SUBLANG_NEUTRAL), VELMORA_RC_NAME(SUBLANG_DEFAULT),
      VELMORA_RC_NAME(SUBLANG_SYS_DEFAULT), VELMORA_RC_NAME(SUBLANG_CHINESE_TRADITIONAL),
      VELMORA_RC_NAME(SUBLANG_CHINESE_SIMPLIFIED), VELMORA_RC_NAME(SUBLANG_ENGLISH_US),
      VELMORA_RC_NAME(VS_VERSION_INFO), VELMORA_RC_NAME(VS_FFI_FILEFLAGSMASK),
      VELMORA_RC_NAME(VS_FF_DEBUG), VELMORA_RC_NAME(VS_FF_PRERELEASE),
      VELMORA_RC_NAME(VS_FF_PATCHED), VELMORA_RC_NAME(VS_FF_PRIVATEBUILD),
      VELMORA_RC_NAME(VS_FF_INFOINFERRED), VELMORA_RC_NAME(VS_FF_SPECIALBUILD),
      VELMORA_RC_NAME(VOS_UNKNOWN), VELMORA_RC_NAME(VOS_DOS), VELMORA_RC_NAME(VOS_NT),
      VELMORA_RC_NAME(VOS__WINDOWS32), VELMORA_RC_NAME(VOS_DOS_WINDOWS32),
      VELMORA_RC_NAME(VOS_NT_WINDOWS32), VELMORA_RC_NAME(VFT_UNKNOWN), VELMORA_RC_NAME(VFT_APP),
      VELMORA_RC_NAME(VFT_DLL), VELMORA_RC_NAME(VFT_STATIC_LIB), VELMORA_RC_NAME(VFT2_UNKNOWN),
      VELMORA_RC_NAME(ANSI_CHARSET), VELMORA_RC_NAME(DEFAULT_CHARSET),
      VELMORA_RC_NAME(GB2312_CHARSET),
      // Dialog results and the id of labels nobody addresses.
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
      {"IDYES", 6}, {"IDNO", 7}, {"IDHELP", 9}, {"IDC_STATIC", -1},
  };
  return names;
}

}  // namespace velmora_rc
