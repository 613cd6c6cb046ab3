// velmora-rc: the statements of the script: dialogs and their controls, the
// string table, icons and the version block.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "expr.h"
#include "script.h"
#include "tokens.h"
#include "win/styles.h"

namespace velmora_rc {

namespace {

// Folds ASCII letters by arithmetic instead of calling toupper, so the result does not depend on
// the locale and the bytes of a UTF-8 character pass through unchanged. IsWord matches keywords
// through it, which makes "Begin" and "BEGIN" the same word.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The lead byte gives the number n of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits. For E2 82 AC, n is 2 and cp goes 0x2, 0x82, 0x20AC. An
// empty string is valid.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so that index has to lie inside the string. This
    // test is what lets the loop below read without one of its own.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // The least code point each length may encode, indexed by n, which refuses overlong forms: C0
    // 80 decodes to 0, below kMin[1] = 0x80. The same test drops surrogates and values above
    // 0x10FFFF, which UTF-8 may not carry.
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Recursive descent over the token list the preprocessor left, with macros already replaced. Run
// calls Statement until the End token; the statement methods consume tokens through Next or
// through the evaluators, which move pos_, and store a finished record in script_. The first
// problem throws from Fail, so a partly read script is not returned. t_ stays unchanged after
// construction, which is why methods can hold a Token reference while pos_ moves on.
class Parser {
 public:
  Parser(Preprocessed pp, std::vector<std::string> includeDirs)
      : t_(std::move(pp.tokens)), includeDirs_(std::move(includeDirs)) {
    // The list starts with the files the preprocessor read; Data_ and Icon_ append theirs as they
    // load them.
    script_.inputs = std::move(pp.files);
  }

  // Statement consumes at least one token or throws, so the loop ends. script_ is moved out, so a
  // Parser serves for one Run.
  Script Run() {
    while (Peek().kind != TokenKind::End) Statement();
    return std::move(script_);
  }

 private:
  // Looking past the end yields the End token again, so callers can peek without checking a
  // length. This needs t_ to hold at least one token, which Preprocessor::Run ensures by appending
  // End.
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  // Does not step past End. A loop that calls Next at the end of the input sees End again and
  // fails on it instead of running on.
  const Token& Next() {
    const Token& tok = Peek();
    if (tok.kind != TokenKind::End) ++pos_;
    return tok;
  }

  // The token to blame is passed in and not taken from pos_, because many checks run after the
  // parser has moved beyond it. Its file pointer must be set, as it is dereferenced here.
  [[noreturn]] static void Fail(const Token& at, const std::string& what) {
    throw ScriptError(*at.file, at.line, what);
  }

  // The word has to be given in upper case, since the token's text alone is folded. A quoted
  // "BEGIN" does not match: its kind is String.
  bool IsWord(const Token& tok, const char* word) const {
    return tok.kind == TokenKind::Identifier && Upper(tok.text) == word;
  }
  bool IsPunct(const Token& tok, const char* p) const {
    return tok.kind == TokenKind::Punct && tok.text == p;
  }
  bool AtBegin() const { return IsWord(Peek(), "BEGIN") || IsPunct(Peek(), "{"); }
  bool AtEnd() const { return IsWord(Peek(), "END") || IsPunct(Peek(), "}"); }

  void ExpectBegin(const char* what) {
    if (!AtBegin()) Fail(Peek(), std::string("expected BEGIN of the ") + what + ", found " + Describe(Peek()));
    Next();
  }
  void ExpectEnd(const char* what) {
    // Tested before AtEnd so that input running out is reported as a missing END and not as an odd
    // token.
    if (Peek().kind == TokenKind::End) Fail(Peek(), std::string("the ") + what + " has no END");
    if (!AtEnd()) Fail(Peek(), std::string("expected END of the ") + what + ", found " + Describe(Peek()));
    Next();
  }
  void ExpectComma() {
    if (!IsPunct(Peek(), ",")) Fail(Peek(), "expected ',', found " + Describe(Peek()));
    Next();
  }
  bool SkipComma() {
    if (!IsPunct(Peek(), ",")) return false;
    Next();
    return true;
  }

  // Evaluates one expression and leaves pos_ behind it. A name still present here was no macro, so
  // it is reported as unknown before the evaluator sees it, with MAKELANGID let through. Both
  // bounds are inclusive, and a range error points at the expression's first token.
  std::int64_t Number(std::int64_t min, std::int64_t max, const std::string& what) {
    const Token& at = Peek();
    if (at.kind == TokenKind::Identifier && at.text != "MAKELANGID") {
      Fail(at, what + ": unknown name " + at.text);
    }
    if (at.kind == TokenKind::String || at.kind == TokenKind::End) {
      Fail(at, what + ": expected a number, found " + Describe(at));
    }
    std::int64_t v = EvaluateExpression(t_, pos_, false);
    if (v < min || v > max) Fail(at, what + " out of range: " + std::to_string(v));
    return v;
  }
  // The range admits the signed and the unsigned spelling of a 32-bit value: -1 passes and is
  // masked to 0xFFFFFFFF. Wider values are refused, not cut.
  std::uint32_t Bits32(const std::string& what) {
    return static_cast<std::uint32_t>(Number(-0x80000000LL, 0xFFFFFFFFLL, what) & 0xFFFFFFFFLL);
  }

  // A style: terms joined by '|'; NOT clears a term's bits from what is there
  // so far, starting from `base` (the statement's defaults).
  std::uint32_t Style(std::uint32_t base, const std::string& what) {
    // Terms apply from left to right, so their order counts. With a base of WS_BORDER |
    // WS_TABSTOP, "NOT WS_BORDER" leaves WS_TABSTOP, while "NOT WS_BORDER | WS_BORDER" ends with
    // both bits set.
    std::int64_t v = base;
    for (;;) {
      bool clear = IsWord(Peek(), "NOT");
      if (clear) Next();
      const Token& at = Peek();
      // These words are identifiers too. Without this test a style that stops short, as in "STYLE
      // WS_POPUP | BEGIN", would be reported as an unknown name and not as a missing style.
      bool keyword = IsWord(at, "BEGIN") || IsWord(at, "END") || IsWord(at, "NOT");
      if (at.kind == TokenKind::Identifier && at.text != "MAKELANGID" && !keyword) {
        Fail(at, what + ": unknown name " + at.text);
      }
      if (at.kind == TokenKind::String || at.kind == TokenKind::End || keyword) {
        Fail(at, what + ": expected a style, found " + Describe(at));
      }
      std::int64_t term = EvaluateStyleTerm(t_, pos_);
      v = clear ? (v & ~term) : (v | term);
      if (!IsPunct(Peek(), "|")) break;
      Next();
    }
    return static_cast<std::uint32_t>(v & 0xFFFFFFFFLL);
  }

  // Strings stored in Script pass through here, so its text holds valid UTF-8 without a NUL
  // inside. A caller that tolerates a trailing NUL, as Version_ does, has to strip it first.
  std::string Text(const Token& tok, const std::string& what) {
    if (tok.kind != TokenKind::String) Fail(tok, what + ": expected a string, found " + Describe(tok));
    if (tok.text.find('\0') != std::string::npos) Fail(tok, what + ": the text holds a NUL character");
    if (!ValidUtf8(tok.text)) Fail(tok, what + ": the text is not valid UTF-8");
    return tok.text;
  }
  std::string String(const std::string& what) { return Text(Next(), what); }

  // Packs the sublanguage into the upper six bits and the primary language into the lower ten:
  // LANGUAGE 9, 1 gives (1 << 10) | 9 = 0x0409. The two ranges match those widths, so neither part
  // can spill into the other.
  std::uint16_t Language() {
    auto primary = Number(0, 0x3FF, "LANGUAGE");
    ExpectComma();
    auto sub = Number(0, 0x3F, "LANGUAGE sublanguage");
    return static_cast<std::uint16_t>((sub << 10) | primary);
  }

  // The flags may come in any number and order. They are read and dropped; Script has no place for
  // them.
  void SkipMemoryFlags() {
    static const char* const kFlags[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                         "PURE", "IMPURE", "SHARED", "NONSHARED"};
    while (Peek().kind == TokenKind::Identifier &&
           std::any_of(std::begin(kFlags), std::end(kFlags), [&](const char* f) { return IsWord(Peek(), f); })) {
      Next();
    }
  }

  // The first token decides what follows. The two keywords are tested before the general
  // identifier case: a name with a number behind it was replaced before parsing, so another
  // identifier here cannot be a resource id.
  void Statement() {
    const Token& first = Peek();
    if (IsWord(first, "LANGUAGE")) {
      Next();
      language_ = Language();
      return;
    }
    if (IsWord(first, "STRINGTABLE")) {
      Next();
      StringTable(first);
      return;
    }
    if (first.kind == TokenKind::Identifier) {
      // Two identifiers in a row look like "IDD_MAIN DIALOG" with IDD_MAIN undefined, so the
      // message can name the likely cause.
      if (Peek(1).kind == TokenKind::Identifier) {
        Fail(first, "resource name " + first.text + " is not a number: define it in resource.h");
      }
      Fail(first, "unexpected " + first.text + " where a resource starts");
    }
    if (first.kind != TokenKind::Number && !IsPunct(first, "(") && !IsPunct(first, "-")) {
      Fail(first, "expected a resource, found " + Describe(first));
    }
    int id = static_cast<int>(Number(1, 0xFFFF, "resource id"));
    // A number or a parenthesis after the id is a numeric type: 1 24 "app.manifest" has id 1 and
    // type 24. A type given as a word, as in 1 ICON, is handled below.
    if (Peek().kind == TokenKind::Number || IsPunct(Peek(), "(")) {
      Data_(id);
      return;
    }
    const Token& type = Next();
    if (type.kind != TokenKind::Identifier) Fail(type, "expected a resource type, found " + Describe(type));
    std::string kind = Upper(type.text);
    if (kind == "DIALOG" || kind == "DIALOGEX") {
      Dialog_(type, id, kind == "DIALOGEX");
    } else if (kind == "ICON") {
      Icon_(type, id);
    } else if (kind == "VERSIONINFO") {
      Version_(type);
    } else {
      Fail(type, "unsupported resource type " + type.text);
    }
  }

  void Dialog_(const Token& at, int id, bool extended) {
    // Ids are unique among dialogs whatever their language, so one id in two languages is refused
    // as well.
    if (!dialogIds_.insert(id).second) Fail(at, "dialog " + std::to_string(id) + " is defined twice");
    SkipMemoryFlags();
    Dialog d;
    d.id = id;
    d.extended = extended;
    d.language = language_;
    d.x = Coordinate("x");
    ExpectComma();
    d.y = Coordinate("y");
    ExpectComma();
    d.cx = Coordinate("width");
    ExpectComma();
    d.cy = Coordinate("height");
    // The help id is checked for its range and dropped; Dialog has no field for it.
    if (extended && SkipComma()) Bits32("help id");

    // The options come in any order and may repeat, so the flags just note what was seen and the
    // style is settled after the loop. If CAPTION set WS_CAPTION at once, a later STYLE, which
    // assigns d.style, would wipe it out.
    bool styleGiven = false, captionGiven = false, fontGiven = false;
    for (;;) {
      const Token& opt = Peek();
      if (IsWord(opt, "STYLE")) {
        Next();
        d.style = Style(0, "STYLE");
        styleGiven = true;
      } else if (IsWord(opt, "EXSTYLE")) {
        Next();
        d.exStyle = Style(0, "EXSTYLE");
      } else if (IsWord(opt, "CAPTION")) {
        Next();
        d.caption = String("CAPTION");
        captionGiven = true;
      } else if (IsWord(opt, "FONT")) {
        Next();
        d.fontPointSize = static_cast<int>(Number(1, 0xFFFF, "FONT size"));
        ExpectComma();
        d.fontFace = String("FONT face");
        // The last three values are optional but positional: a FONT that stops after the weight
        // leaves italic false and the charset at its default of 1.
        if (IsPunct(Peek(), ",")) {
          if (!extended) Fail(Peek(), "FONT of a DIALOG takes a size and a face only; weight, italic and charset need a DIALOGEX");
          Next();
          d.fontWeight = static_cast<int>(Number(0, 1000, "FONT weight"));
          if (SkipComma()) {
            d.fontItalic = Number(0, 1, "FONT italic") != 0;
            if (SkipComma()) d.fontCharset = static_cast<int>(Number(0, 255, "FONT charset"));
          }
        }
        fontGiven = true;
      } else if (IsWord(opt, "LANGUAGE")) {
        Next();
        d.language = Language();
      } else if (IsWord(opt, "CHARACTERISTICS") || IsWord(opt, "VERSION")) {
        Next();
        Bits32(opt.text);
      } else if (IsWord(opt, "MENU") || IsWord(opt, "CLASS")) {
        Fail(opt, Upper(opt.text) + " in a dialog is not supported");
      } else {
        break;
      }
    }
    // An explicit STYLE replaces these defaults as a whole, and STYLE 0 counts as explicit. The
    // caption and font bits are added in both cases.
    if (!styleGiven) d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    if (captionGiven) d.style |= WS_CAPTION;
    if (fontGiven) d.style |= DS_SETFONT;

    ExpectBegin("dialog");
    while (!AtEnd()) {
      // Without this, the end of the input would go to Control_ and be reported as an unknown
      // control.
      if (Peek().kind == TokenKind::End) Fail(Peek(), "the dialog has no END");
      d.controls.push_back(Control_(extended));
    }
    ExpectEnd("dialog");
    script_.dialogs.push_back(std::move(d));
  }

  int Coordinate(const std::string& what) { return static_cast<int>(Number(-32768, 32767, what)); }

  struct Kind {
    const char* keyword;
    const char* className;
    std::uint32_t defaults;  // besides WS_CHILD | WS_VISIBLE
    bool hasText;
  };

  // The table settles the window class, the default style and whether a text comes first. After
  // the id the order differs: CONTROL gives its class and style before the position, the other
  // keywords an optional style after the size. An extended style and a help id may close either
  // form.
  Control Control_(bool extended) {
    static const Kind kKinds[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP, true},
        {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP, true},
        {"CTEXT", "STATIC", SS_CENTER | WS_GROUP, true},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"GROUPBOX", "BUTTON", BS_GROUPBOX, true},
        {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP, true},
        {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, true},
        {"RADIOBUTTON", "BUTTON", BS_RADIOBUTTON, true},
        {"AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON, true},
        {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"ICON", "STATIC", SS_ICON, true},
        {"CONTROL", nullptr, 0, true},
    };
    const Token& at = Next();
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
      if (IsWord(at, k.keyword)) kind = &k;
    }
    if (kind == nullptr) Fail(at, "unknown control " + (at.kind == TokenKind::Identifier ? at.text : Describe(at)));
    std::string keyword = kind->keyword;

    Control c;
    // CONTROL has no class in the table; its name stays empty until the class operand is read
    // below.
    c.className = kind->className ? kind->className : "";
    std::uint32_t base = WS_CHILD | WS_VISIBLE | kind->defaults;
    if (kind->hasText) {
      const Token& text = Peek();
      if (text.kind == TokenKind::String) {
        c.text = String(keyword + " text");
      } else {
        // A number in place of the text names a resource: ICON 101 gives the text "#101".
        c.text = "#" + std::to_string(Number(0, 0xFFFF, keyword + " resource id"));
      }
      ExpectComma();
    }
    // Signed and unsigned spellings of a 16-bit id both pass and are kept as written, so -1
    // (IDC_STATIC) stays -1 and does not become 65535.
    c.id = static_cast<int>(Number(-32768, 0xFFFF, keyword + " id"));
    ExpectComma();
    if (keyword == "CONTROL") {
      const Token& cls = Next();
      if (cls.kind == TokenKind::String) {
        c.className = Text(cls, "CONTROL class");
        if (c.className.empty()) Fail(cls, "CONTROL class is empty");
      } else if (cls.kind == TokenKind::Identifier) {
        // An unquoted class must be one of these names, in either case; another class has to be
        // quoted, and then any valid non-empty text will do.
        static const char* const kClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
        if (std::none_of(std::begin(kClasses), std::end(kClasses), [&](const char* k) { return IsWord(cls, k); })) {
          Fail(cls, "unknown control class " + cls.text);
        }
        c.className = Upper(cls.text);
      } else {
        Fail(cls, "CONTROL class: expected a string, found " + Describe(cls));
      }
      ExpectComma();
      c.style = Style(base, "CONTROL style");
      ExpectComma();
    }
    c.x = Coordinate(keyword + " x");
    ExpectComma();
    c.y = Coordinate(keyword + " y");
    // Becomes false for an ICON that ends after its y. Its cx and cy then stay 0 and no style can
    // follow, since the style's place comes after the size; the tests below therefore look at
    // sized first.
    bool sized = true;
    if (keyword == "ICON") {
      sized = SkipComma();  // an icon takes its size from the picture when none is given
    } else {
      ExpectComma();
    }
    if (sized) {
      c.cx = Coordinate(keyword + " width");
      ExpectComma();
      c.cy = Coordinate(keyword + " height");
    }
    if (keyword != "CONTROL") {
      // A style given in the script starts from these defaults: LTEXT with NOT WS_GROUP loses that
      // bit and keeps WS_CHILD and WS_VISIBLE.
      c.style = base;
      if (sized && SkipComma()) c.style = Style(base, keyword + " style");
    }
    // If the optional style was left out for want of a comma, this finds none either, so an
    // extended style cannot be taken for a style.
    if (sized && SkipComma()) {
      if (!extended) Fail(Peek(), "a control's extended style needs a DIALOGEX");
      c.exStyle = Style(0, keyword + " extended style");
      if (SkipComma()) Bits32(keyword + " help id");
    }
    // Needed because a NOT WS_CHILD in the script may have cleared the bit.
    c.style |= WS_CHILD;  // a control is always a child of its dialog
    return c;
  }

  // A LANGUAGE inside the table changes this local copy, so later resources keep the script's
  // current language. The token passed in is the STRINGTABLE keyword, where a missing END is
  // reported, and not the end of the file.
  void StringTable(const Token& at) {
    std::uint16_t language = language_;
    for (;;) {
      SkipMemoryFlags();
      if (IsWord(Peek(), "LANGUAGE")) {
        Next();
        language = Language();
      } else if (IsWord(Peek(), "CHARACTERISTICS") || IsWord(Peek(), "VERSION")) {
        Next();
        Bits32("STRINGTABLE option");
      } else {
        break;
      }
    }
    ExpectBegin("string table");
    while (!AtEnd()) {
      if (Peek().kind == TokenKind::End) Fail(at, "the string table has no END");
      const Token& idTok = Peek();
      int id = static_cast<int>(Number(0, 0xFFFF, "string id"));
      // The set spans all string tables, so an id may appear once in the whole script, across
      // languages too.
      if (!stringIds_.insert(id).second) Fail(idTok, "string " + std::to_string(id) + " is defined twice");
      SkipComma();
      script_.strings.push_back({id, language, String("string " + std::to_string(id))});
    }
    ExpectEnd("string table");
  }

  // A file the script names, beside the script, then in the include folders.
  std::string FindFile(const Token& at, const std::string& name, const char* what) {
    namespace fs = std::filesystem;
    // Relative to the file the token belongs to, which is the included file for a resource named
    // there. A name that comes from a macro carries the file where the macro was used.
    std::vector<fs::path> candidates = {fs::path(*at.file).parent_path() / name};
    for (const std::string& dir : includeDirs_) candidates.push_back(fs::path(dir) / name);
    for (const fs::path& p : candidates) {
      // The error_code form keeps a path that cannot be examined from throwing; the search goes on
      // with the next folder.
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    Fail(at, std::string("cannot open ") + what + " \"" + name + "\"");
  }

  // A resource of a numbered type whose bytes are a file's, as they are: the
  // manifest (type 24). The types the statements above write are refused here,
  // since the framework would not read them in this form.
  void Data_(int id) {
    const Token& typeTok = Peek();
    int type = static_cast<int>(Number(1, 0xFFFF, "resource type"));
    static const int kOwnStatements[] = {kIconType, kDialogType, kStringType, kGroupIconType, kVersionType};
    if (std::find(std::begin(kOwnStatements), std::end(kOwnStatements), type) != std::end(kOwnStatements)) {
      Fail(typeTok, "resource type " + std::to_string(type) + " is written by its own statement, not from a file");
    }
    // The pair is the key, so the same id may be used again under another type.
    if (!dataIds_.insert({type, id}).second) {
      Fail(typeTok, "resource " + std::to_string(id) + " of type " + std::to_string(type) + " is defined twice");
    }
    SkipMemoryFlags();
    if (AtBegin()) Fail(Peek(), "a resource of type " + std::to_string(type) + " must name its file; inline data is not supported");
    const Token& fileTok = Peek();
    std::string name = String("resource file");
    Data data;
    data.type = type;
    data.id = id;
    data.language = language_;
    data.path = FindFile(fileTok, name, "resource file");
    // The size is asked for before reading, so an oversized file is not loaded into memory.
    // Comparing it with the bytes read afterwards catches a file that changed in between or was
    // read short.
    std::error_code ec;
    const auto size = std::filesystem::file_size(data.path, ec);
    if (ec || size > kMaxDataFileBytes) {
      Fail(fileTok, "resource file \"" + name + "\" is larger than " + std::to_string(kMaxDataFileBytes) + " bytes");
    }
    std::ifstream in(data.path, std::ios::binary);
    data.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || data.bytes.size() != size || data.bytes.empty()) Fail(fileTok, "resource file \"" + name + "\" is empty or cannot be read");
    script_.inputs.push_back(data.path);
    script_.data.push_back(std::move(data));
  }

  void Icon_(const Token& at, int id) {
    if (!iconIds_.insert(id).second) Fail(at, "icon " + std::to_string(id) + " is defined twice");
    SkipMemoryFlags();
    const Token& fileTok = Peek();
    std::string name = String("ICON file");
    Icon icon;
    icon.id = id;
    icon.path = FindFile(fileTok, name, "icon file");
    std::ifstream in(icon.path, std::ios::binary);
    icon.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string problem = IconProblem(icon.bytes);
    if (!problem.empty()) Fail(fileTok, "\"" + name + "\" is not an icon file: " + problem);
    script_.inputs.push_back(icon.path);
    script_.icons.push_back(std::move(icon));
  }

  // The icon file's directory: a 6-byte header (0, type 1, count), then 16 bytes
  // per image whose last two fields give each image's size and offset.
  static std::string IconProblem(const std::vector<unsigned char>& b) {
    // Both helpers read little-endian values on any host and check no bounds. Each use below comes
    // after a size test that covers it.
    auto u16 = [&](size_t at) { return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 6) return "too short";
    if (u16(0) != 0 || u16(2) != 1) return "wrong header";
    std::uint32_t count = u16(4);
    if (count == 0) return "no images";
    // With two images the directory ends at 6 + 32 = 38, so the file needs at least 38 bytes. Once
    // this holds, the loop can read whole entries without further checks.
    if (6 + 16 * static_cast<size_t>(count) > b.size()) return "directory runs past the end";
    for (std::uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + 16 * static_cast<size_t>(i);
      // The sum needs 64 bits: in 32, an offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to
      // 0x10 and pass.
      std::uint64_t size = u32(e + 8), offset = u32(e + 12);
      if (size == 0 || offset + size > b.size()) return "image " + std::to_string(i + 1) + " runs past the end";
    }
    return "";
  }

  // Fixed fields come first, in any order, then the blocks. The result is built in a local and
  // stored after the closing END, so script_.version also tells whether one was read before.
  void Version_(const Token& at) {
    if (script_.version) Fail(at, "VERSIONINFO is given twice");
    Version v;
    for (;;) {
      const Token& opt = Peek();
      std::string word = opt.kind == TokenKind::Identifier ? Upper(opt.text) : "";
      if (word == "FILEVERSION" || word == "PRODUCTVERSION") {
        Next();
        std::uint16_t* parts = word == "FILEVERSION" ? v.fileVersion : v.productVersion;
        for (int i = 0; i < 4; ++i) {
          // Parts left out keep their 0: FILEVERSION 1, 2 gives 1, 2, 0, 0.
          if (i > 0 && !SkipComma()) break;
          parts[i] = static_cast<std::uint16_t>(Number(0, 0xFFFF, word));
        }
      } else if (word == "FILEFLAGSMASK") {
        Next();
        v.fileFlagsMask = Bits32(word);
      } else if (word == "FILEFLAGS") {
        Next();
        v.fileFlags = Bits32(word);
      } else if (word == "FILEOS") {
        Next();
        v.fileOS = Bits32(word);
      } else if (word == "FILETYPE") {
        Next();
        v.fileType = Bits32(word);
      } else if (word == "FILESUBTYPE") {
        Next();
        v.fileSubtype = Bits32(word);
      } else {
        break;
      }
    }
    ExpectBegin("version block");
    // Kept outside the loops, so a second string block is refused even when it stands in another
    // StringFileInfo.
    bool haveStrings = false;
    while (!AtEnd()) {
      const Token& blockTok = Next();
      if (!IsWord(blockTok, "BLOCK")) Fail(blockTok, "expected BLOCK in the version block, found " + Describe(blockTok));
      const Token& nameTok = Peek();
      std::string name = String("BLOCK name");
      if (name == "StringFileInfo") {
        ExpectBegin("StringFileInfo block");
        while (!AtEnd()) {
          const Token& inner = Next();
          if (!IsWord(inner, "BLOCK")) Fail(inner, "expected BLOCK in StringFileInfo, found " + Describe(inner));
          if (haveStrings) Fail(inner, "only one string block is supported in StringFileInfo");
          haveStrings = true;
          const Token& langTok = Peek();
          std::string lang = String("string block name");
          // Eight hex digits are what keeps stoul below from throwing. "040904B0" gives language
          // 0x0409 and code page 0x04B0, which is 1200.
          if (lang.size() != 8 || !std::all_of(lang.begin(), lang.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            Fail(langTok, "string block name \"" + lang + "\" is not eight hex digits (language and code page)");
          }
          v.language = static_cast<std::uint16_t>(std::stoul(lang.substr(0, 4), nullptr, 16));
          v.codePage = static_cast<std::uint16_t>(std::stoul(lang.substr(4, 4), nullptr, 16));
          ExpectBegin("string block");
          std::set<std::string> keys;
          while (!AtEnd()) {
            const Token& valueTok = Next();
            if (!IsWord(valueTok, "VALUE")) Fail(valueTok, "expected VALUE, found " + Describe(valueTok));
            std::string key = String("VALUE name");
            if (!keys.insert(key).second) Fail(valueTok, "VALUE \"" + key + "\" is given twice");
            ExpectComma();
            // A copy, because its text may be shortened and t_ has to stay as it is. One trailing
            // NUL goes; a NUL elsewhere is still refused by Text.
            Token text = Next();
            // Older scripts end every value with "\0"; that NUL is the terminator.
            if (text.kind == TokenKind::String && !text.text.empty() && text.text.back() == '\0') {
              text.text.pop_back();
            }
            v.strings.emplace_back(key, Text(text, "VALUE \"" + key + "\""));
          }
          ExpectEnd("string block");
        }
        ExpectEnd("StringFileInfo block");
      } else if (name == "VarFileInfo") {
        ExpectBegin("VarFileInfo block");
        while (!AtEnd()) {
          const Token& valueTok = Next();
          if (!IsWord(valueTok, "VALUE")) Fail(valueTok, "expected VALUE, found " + Describe(valueTok));
          // The name and the pairs are checked for form and dropped. The language and code page
          // kept in v come from the string block's name.
          String("VALUE name");
          do {
            ExpectComma();
            Number(0, 0xFFFF, "Translation language");
            ExpectComma();
            Number(0, 0xFFFF, "Translation code page");
          } while (IsPunct(Peek(), ","));
        }
        ExpectEnd("VarFileInfo block");
      } else {
        Fail(nameTok, "unknown block \"" + name + "\" in the version block");
      }
    }
    ExpectEnd("version block");
    script_.version = std::move(v);
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  std::vector<std::string> includeDirs_;
  // Set by a LANGUAGE statement and used for the resources after it until the next one; 0 before
  // the first.
  std::uint16_t language_ = 0;
  Script script_;
  // The ids taken so far, so that a table of thousands is checked in linear time.
  std::set<int> dialogIds_, stringIds_, iconIds_;
  std::set<std::pair<int, int>> dataIds_;  // type, id
};

}  // namespace

// The folders serve twice: the preprocessor looks for includes in them, the parser for icon and
// data files. Preprocessing is complete before parsing starts, so a bad directive near the end is
// reported ahead of a bad statement near the top.
Script ReadScript(const std::string& path, const std::vector<std::string>& includeDirs) {
  Parser parser(Preprocess(path, includeDirs), includeDirs);
  return parser.Run();
}

}  // namespace velmora_rc
