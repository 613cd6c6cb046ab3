// velmora-rc: numeric expressions, with the operators and precedence of C.
#include "expr.h"

#include "script.h"

namespace velmora_rc {

namespace {

constexpr std::int64_t kLimit = 0x100000000LL;  // 2^32

// Computes the value while it parses and builds no tree. It moves the caller's position by
// reference and never tests it against the size of the list, so the tokens must end with one that
// no rule consumes, such as TokenKind::End.
class Evaluator {
 public:
  Evaluator(const std::vector<Token>& tokens, std::size_t& pos, bool preprocessor)
      : t_(tokens), pos_(pos), preprocessor_(preprocessor) {}

  // Levels, loosest first.
  enum Level { kLogOr, kLogAnd, kBitOr, kBitXor, kBitAnd, kEquality, kRelational, kShift,
               kAdditive, kMultiplicative, kUnary };

  // Takes operands from the next tighter level and folds this level's operators from the left: 10
  // - 4 - 3 becomes 6, then 3. In 2 + 3 * 4 the right operand is read at kMultiplicative, giving
  // 12 and then 14. Stepping with level + 1 depends on the enum's order, with kUnary last.
  std::int64_t Parse(Level level) {
    if (level == kUnary) return Unary();
    std::int64_t left = Parse(static_cast<Level>(level + 1));
    for (;;) {
      const Token& op = t_[pos_];
      if (op.kind != TokenKind::Punct || !Belongs(op.text, level)) return left;
      ++pos_;
      std::int64_t right = Parse(static_cast<Level>(level + 1));
      left = Apply(op, left, right);
    }
  }

 private:
  static bool Belongs(const std::string& op, Level level) {
    switch (level) {
      case kLogOr: return op == "||";
      case kLogAnd: return op == "&&";
      case kBitOr: return op == "|";
      case kBitXor: return op == "^";
      case kBitAnd: return op == "&";
      case kEquality: return op == "==" || op == "!=";
      case kRelational: return op == "<" || op == ">" || op == "<=" || op == ">=";
      case kShift: return op == "<<" || op == ">>";
      case kAdditive: return op == "+" || op == "-";
      case kMultiplicative: return op == "*" || op == "/" || op == "%";
      case kUnary: return false;
    }
    return false;
  }

  // The range is open at both ends, so signed and unsigned 32-bit values both pass: 0xFFFFFFFF is
  // accepted, 0xFFFFFFFF + 1 is refused.
  std::int64_t Checked(const Token& at, std::int64_t v) const {
    if (v <= -kLimit || v >= kLimit) {
      throw ScriptError(*at.file, at.line, "value does not fit in 32 bits at '" + at.text + "'");
    }
    return v;
  }

  std::int64_t Apply(const Token& op, std::int64_t a, std::int64_t b) {
    const std::string& o = op.text;
    std::int64_t r = 0;
    if (o == "||") r = (a != 0 || b != 0);
    else if (o == "&&") r = (a != 0 && b != 0);
    else if (o == "|") r = a | b;
    else if (o == "^") r = a ^ b;
    else if (o == "&") r = a & b;
    else if (o == "==") r = a == b;
    else if (o == "!=") r = a != b;
    else if (o == "<") r = a < b;
    else if (o == ">") r = a > b;
    else if (o == "<=") r = a <= b;
    else if (o == ">=") r = a >= b;
    else if (o == "<<" || o == ">>") {
      if (b < 0 || b > 31) {
        throw ScriptError(*op.file, op.line, "shift count " + std::to_string(b) + " out of range at '" + o + "'");
      }
      // Shifting as unsigned avoids overflowing a signed value. 1 << 31 passes Checked, while 2 <<
      // 31 reaches 2^32 and is refused there.
      r = o == "<<" ? static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << b) : a >> b;
    } else if (o == "+") r = a + b;
    else if (o == "-") r = a - b;
    else if (o == "*") {
      // The product of two 32-bit values can exceed even 64 signed bits, so overflow has to be
      // caught here, before Checked sees the result.
      if (__builtin_mul_overflow(a, b, &r)) {
        throw ScriptError(*op.file, op.line, "value does not fit in 32 bits at '*'");
      }
    } else {
      if (b == 0) throw ScriptError(*op.file, op.line, "division by zero at '" + o + "'");
      r = o == "/" ? a / b : a % b;
    }
    return Checked(op, r);
  }

  // Each '(' and each unary operator takes the parser one call deeper, so their
  // nesting is what is limited: a script cannot run the compiler out of stack.
  class Nested {
   public:
    Nested(Evaluator& e, const Token& at) : e_(e) {
      // A throwing constructor gets no destructor call, so the count stays raised; the exception
      // also ends the evaluation that owns it.
      if (++e_.nesting_ > kMaxExpressionNesting) {
        throw ScriptError(*at.file, at.line, "expression nests deeper than " + std::to_string(kMaxExpressionNesting) +
                                                 " levels at '" + at.text + "'");
      }
    }
    ~Nested() { --e_.nesting_; }
    // A copy would lower the count a second time when destroyed.
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Evaluator& e_;
  };

  std::int64_t Unary() {
    const Token& tok = t_[pos_];
    if (tok.kind == TokenKind::Punct &&
        (tok.text == "-" || tok.text == "+" || tok.text == "~" || tok.text == "!")) {
      Nested nested(*this, tok);
      ++pos_;
      // Recursing here rather than into Primary lets operators stack, the innermost applied first:
      // -~1 is -(-2), which is 2.
      std::int64_t v = Unary();
      if (tok.text == "-") return -v;
      if (tok.text == "~") return ~v;
      if (tok.text == "!") return v == 0;
      return v;
    }
    return Primary();
  }

  void Expect(const char* punct) {
    const Token& tok = t_[pos_];
    if (tok.kind != TokenKind::Punct || tok.text != punct) {
      throw ScriptError(*tok.file, tok.line, std::string("expected '") + punct + "'" + Found(tok));
    }
    ++pos_;
  }

  std::string Found(const Token& tok) const {
    if (tok.kind == TokenKind::End) return preprocessor_ ? " at the end of the line" : " at the end of the file";
    return ", found " + Describe(tok);
  }

  std::int64_t Primary() {
    const Token& tok = t_[pos_];
    if (tok.kind == TokenKind::Number) {
      ++pos_;
      return tok.value;
    }
    if (tok.kind == TokenKind::Punct && tok.text == "(") {
      Nested nested(*this, tok);
      ++pos_;
      // Parentheses restart at the loosest level, so a '|' inside them is evaluated even within a
      // style term.
      std::int64_t v = Parse(kLogOr);
      Expect(")");
      return v;
    }
    // Tested before the general identifier case, which would turn the name into 0 in a #if and
    // into an error elsewhere.
    if (tok.kind == TokenKind::Identifier && tok.text == "MAKELANGID") {
      Nested nested(*this, tok);
      ++pos_;
      Expect("(");
      std::int64_t primary = Parse(kLogOr);
      Expect(",");
      std::int64_t sub = Parse(kLogOr);
      Expect(")");
      if (primary < 0 || primary > 0x3FF || sub < 0 || sub > 0x3F) {
        throw ScriptError(*tok.file, tok.line, "MAKELANGID: language (" + std::to_string(primary) + ", " +
                                                   std::to_string(sub) + ") out of range");
      }
      // The range check keeps the two parts from overlapping and the result within 16 bits:
      // MAKELANGID(4, 2) is 0x0800 | 4, or 0x0804.
      return (sub << 10) | primary;
    }
    if (tok.kind == TokenKind::Identifier) {
      if (preprocessor_) {
        ++pos_;
        return 0;
      }
      throw ScriptError(*tok.file, tok.line, "unknown name " + tok.text);
    }
    throw ScriptError(*tok.file, tok.line, "expected a number" + Found(tok));
  }

  const std::vector<Token>& t_;
  std::size_t& pos_;
  bool preprocessor_;
  int nesting_ = 0;
};

}  // namespace

// Tokens left after the expression are not an error here: for "1 + 2 3" it returns 3 with pos at
// the last token, for the caller to judge.
std::int64_t EvaluateExpression(const std::vector<Token>& tokens, std::size_t& pos, bool preprocessor) {
  Evaluator e(tokens, pos, preprocessor);
  return e.Parse(Evaluator::kLogOr);
}

std::int64_t EvaluateStyleTerm(const std::vector<Token>& tokens, std::size_t& pos) {
  Evaluator e(tokens, pos, false);
  // Starting one level tighter than kBitOr leaves a top-level '|' unread: "1 ^ 3 | 4" returns 2
  // with pos at the '|'.
  return e.Parse(Evaluator::kBitXor);
}

}  // namespace velmora_rc
