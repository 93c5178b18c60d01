/*
 * Parses the text of a calculator function into a tree of procedures and runs it on a float
 * operand stack. NextWord splits the text into words, and CPDF_PSProgram::Parse turns each word
 * into an item: an operator code, a constant, or a nested procedure that the item owns.
 * CPDF_PSEngine::Parse starts this at the opening brace. Execute walks the items and pushes
 * constants. It runs a procedure only through the if or ifelse that follows it, and sends every
 * other code to DoOperator, which tries the arithmetic, comparison and stack families in turn. All
 * procedures of one program share the engine's single stack, which Reset empties.
 */
#include "pdf/ps_calculator.h"

#include <cmath>
#include <cstring>

#include "base/geometry.h"
#include "base/number_text.h"

// Examples: 3.7 gives 3, -3.7 gives -3 and 1e10 gives 0x7FFFFFFF; value == value is false only for
// NaN.
int PDF_TruncateToInt(float value) {
  // Out-of-range and NaN values saturate instead of being undefined.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 0x7FFFFFFF;
  if (value <= -2147483648.0f) return static_cast<int>(0x80000000u);
  return static_cast<int>(value);
}

namespace {

// Procedures nested deeper than this are refused, so that a program cannot exhaust the stack.
constexpr int kMaxProcNesting = 64;

struct OperatorName {
  const char* name;
  int32_t code;
};

// Parse compares each word against this table in order, and a word found nowhere is taken as a
// number.
constexpr OperatorName kOperators[] = {
    {"add", PSOP_ADD},         {"sub", PSOP_SUB},
    {"mul", PSOP_MUL},         {"div", PSOP_DIV},
    {"idiv", PSOP_IDIV},       {"mod", PSOP_MOD},
    {"neg", PSOP_NEG},         {"abs", PSOP_ABS},
    {"ceiling", PSOP_CEILING}, {"floor", PSOP_FLOOR},
    {"round", PSOP_ROUND},     {"truncate", PSOP_TRUNCATE},
    {"sqrt", PSOP_SQRT},       {"sin", PSOP_SIN},
    {"cos", PSOP_COS},         {"atan", PSOP_ATAN},
    {"exp", PSOP_EXP},         {"ln", PSOP_LN},
    {"log", PSOP_LOG},         {"cvi", PSOP_CVI},
    {"cvr", PSOP_CVR},         {"eq", PSOP_EQ},
    {"ne", PSOP_NE},           {"gt", PSOP_GT},
    {"ge", PSOP_GE},           {"lt", PSOP_LT},
    {"le", PSOP_LE},           {"and", PSOP_AND},
    {"or", PSOP_OR},           {"xor", PSOP_XOR},
    {"not", PSOP_NOT},         {"bitshift", PSOP_BITSHIFT},
    {"true", PSOP_TRUE},       {"false", PSOP_FALSE},
    {"if", PSOP_IF},           {"ifelse", PSOP_IFELSE},
    {"pop", PSOP_POP},         {"exch", PSOP_EXCH},
    {"dup", PSOP_DUP},         {"copy", PSOP_COPY},
    {"index", PSOP_INDEX},     {"roll", PSOP_ROLL},
};

// The NUL byte also counts as white space, so embedded zeros separate words.
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  return c == '{' || c == '}' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
         c == ']' || c == '/' || c == '%';
}

// The next word of a calculator program: braces stand alone, comments are skipped. False at the
// end of the text.
bool NextWord(const CQX_ByteSpan& text, int& position, CQX_ByteSpan& word) {
  const int length = text.GetLength();
  // A '%' starts a comment that runs to the end of the line; the loop repeats, so several comment
  // lines in a row are all skipped.
  for (;;) {
    while (position < length && IsWhite(text[position])) ++position;
    if (position >= length) return false;
    if (text[position] != '%') break;
    while (position < length && text[position] != '\r' && text[position] != '\n') ++position;
  }
  const int start = position;
  // A delimiter is a word of one character, so "{1 add}" splits into "{", "1", "add", "}"; other
  // words run up to the next white space or delimiter.
  if (IsDelimiter(text[position])) {
    ++position;
  } else {
    while (position < length && !IsWhite(text[position]) && !IsDelimiter(text[position])) {
      ++position;
    }
  }
  word = CQX_ByteSpan(text.GetPtr() + start, position - start);
  return true;
}

}  // namespace

// Nested procedures are owned by the items that hold them, so deleting the outermost program frees
// the whole tree.
CPDF_PSProgram::~CPDF_PSProgram() {
  for (int i = 0; i < count_; ++i) delete items_[i].proc;
  QX_Free(items_, 0);
}

bool CPDF_PSProgram::Append(int32_t code, float value, CPDF_PSProgram* proc) {
  // The array doubles, starting at 16 items; the limit keeps capacity_ * 2 within int range, and
  // after a failed reallocation items_ is kept unchanged and the item is not added.
  if (count_ == capacity_) {
    if (capacity_ > 0x3FFFFFFF / 2) return false;
    const int32_t wanted = capacity_ ? capacity_ * 2 : 16;
    void* grown = QX_ReallocateArray(items_, wanted, sizeof(Item), QX_ALLOC_QUIET);
    if (!grown) return false;
    items_ = static_cast<Item*>(grown);
    capacity_ = wanted;
  }
  items_[count_++] = Item{code, value, proc};
  return true;
}

// Returns true only on the matching "}"; running out of text, nesting deeper than kMaxProcNesting
// or a failed allocation gives false, and items read before the failure stay in the program and
// are freed with it.
bool CPDF_PSProgram::Parse(const CQX_ByteSpan& text, int& position, int nesting) {
  CQX_ByteSpan word;
  while (NextWord(text, position, word)) {
    if (word == "}") return true;
    if (word == "{") {
      if (nesting >= kMaxProcNesting) return false;
      CPDF_PSProgram* proc = new CPDF_PSProgram();
      if (!proc) return false;
      // The procedure is appended before it is parsed, so the parent owns it even when the
      // procedure's own Parse fails.
      if (!Append(PSOP_PROC, 0, proc)) {
        delete proc;
        return false;
      }
      if (!proc->Parse(text, position, nesting + 1)) return false;
      continue;
    }
    bool found = false;
    for (const OperatorName& op : kOperators) {
      if (word == op.name) {
        if (!Append(op.code, 0, nullptr)) return false;
        found = true;
        break;
      }
    }
    // Any word outside the table, a misspelled operator included, becomes a constant with whatever
    // value QX_ParseFloat gives it.
    if (!found && !Append(PSOP_CONST, QX_ParseFloat(word), nullptr)) return false;
  }
  return false;
}

// Returns 0 when an if or ifelse has no procedure item right before it; items already run keep
// their effect on the stack. A procedure item does nothing when reached, since it runs only as the
// operand of the if or ifelse after it.
int CPDF_PSProgram::Execute(CPDF_PSEngine* engine) const {
  for (int i = 0; i < count_; ++i) {
    const Item& item = items_[i];
    switch (item.code) {
      case PSOP_PROC: break;
      case PSOP_CONST: engine->Push(item.value); break;
      case PSOP_IF: {
        // For "x {p} if", p runs when x truncates to a non-zero int, so 0.5 counts as false.
        if (i < 1 || items_[i - 1].code != PSOP_PROC) return 0;
        if (PDF_TruncateToInt(engine->Pop())) items_[i - 1].proc->Execute(engine);
        break;
      }
      case PSOP_IFELSE: {
        // The earlier procedure is the true branch: "x {a} {b} ifelse" runs a for non-zero x, else
        // b.
        if (i < 2 || items_[i - 1].code != PSOP_PROC || items_[i - 2].code != PSOP_PROC) return 0;
        if (PDF_TruncateToInt(engine->Pop())) items_[i - 2].proc->Execute(engine);
        else items_[i - 1].proc->Execute(engine);
        break;
      }
      default: engine->DoOperator(item.code); break;
    }
  }
  return 1;
}

bool CPDF_PSEngine::Parse(const CQX_ByteSpan& text) {
  int position = 0;
  CQX_ByteSpan word;
  // The first word must be the opening brace; the program's Parse then reads up to its match with
  // nesting 0.
  if (!NextWord(text, position, word) || word != "{") return false;
  return program_.Parse(text, position, 0);
}

// Arithmetic and mathematical operators; angles are in degrees.
bool CPDF_PSEngine::DoArithmetic(int32_t op) {
  constexpr float kPi = 3.1415927f;
  float a = 0, b = 0;
  int ia = 0, ib = 0;
  switch (op) {
    case PSOP_ADD: PushBinary([](float x, float y) { return x + y; }); break;
    case PSOP_SUB: PushBinary([](float x, float y) { return x - y; }); break;
    case PSOP_MUL: PushBinary([](float x, float y) { return x * y; }); break;
    case PSOP_DIV: PushBinary([](float x, float y) { return x / y; }); break;
    // The divisor is on top: "7 2 idiv" pops ia = 2 and ib = 7 and pushes 3, "7 2 mod" pushes 1,
    // and "-7 2 idiv" gives -3, as int division truncates toward zero.
    case PSOP_IDIV:
    case PSOP_MOD:
      ia = PDF_TruncateToInt(Pop());
      ib = PDF_TruncateToInt(Pop());
      // A zero divisor gives 0, and the one quotient that overflows an int is taken as it wraps.
      if (ia == 0) {
        Push(0);
      } else if (ia == -1) {
        Push(op == PSOP_IDIV ? static_cast<float>(-static_cast<int64_t>(ib)) : 0.0f);
      } else {
        Push(static_cast<float>(op == PSOP_IDIV ? ib / ia : ib % ia));
      }
      break;
    case PSOP_NEG: Push(-Pop()); break;
    case PSOP_ABS: Push(std::fabs(Pop())); break;
    case PSOP_CEILING: Push(QX_Ceil(Pop())); break;
    case PSOP_FLOOR: Push(std::floor(Pop())); break;
    case PSOP_ROUND: Push(static_cast<float>(QX_Round(Pop()))); break;
    case PSOP_TRUNCATE:
    case PSOP_CVI: Push(static_cast<float>(PDF_TruncateToInt(Pop()))); break;
    // Operands are already floats, so cvr leaves the stack as it is.
    case PSOP_CVR: break;
    case PSOP_SQRT: Push(std::sqrt(Pop())); break;
    case PSOP_SIN: Push(std::sin(Pop() * kPi / 180.0f)); break;
    case PSOP_COS: Push(std::cos(Pop() * kPi / 180.0f)); break;
    // The denominator is popped first: "1 0 atan" gives 90, "0 -1 atan" gives 180, and "-1 0 atan"
    // gives -90, which is moved to 270, so results lie in [0, 360).
    case PSOP_ATAN: {
      a = Pop();
      b = Pop();
      float angle = static_cast<float>(std::atan2(b, a) * 180.0f / kPi);
      if (angle < 0) angle += 360;
      Push(angle);
      break;
    }
    case PSOP_EXP: PushBinary([](float x, float y) { return std::pow(x, y); }); break;
    case PSOP_LN: Push(std::log(Pop())); break;
    case PSOP_LOG: Push(std::log10(Pop())); break;
    default: return false;
  }
  return true;
}

// Relational, boolean and bitwise operators; true is 1 and false 0.
bool CPDF_PSEngine::DoComparison(int32_t op) {
  int ia = 0, ib = 0;
  switch (op) {
    case PSOP_EQ: PushBinary([](float x, float y) { return x == y ? 1.0f : 0.0f; }); break;
    case PSOP_NE: PushBinary([](float x, float y) { return x != y ? 1.0f : 0.0f; }); break;
    case PSOP_GT: PushBinary([](float x, float y) { return x > y ? 1.0f : 0.0f; }); break;
    case PSOP_GE: PushBinary([](float x, float y) { return x >= y ? 1.0f : 0.0f; }); break;
    case PSOP_LT: PushBinary([](float x, float y) { return x < y ? 1.0f : 0.0f; }); break;
    case PSOP_LE: PushBinary([](float x, float y) { return x <= y ? 1.0f : 0.0f; }); break;
    case PSOP_AND: PushIntBinary([](int x, int y) { return x & y; }); break;
    case PSOP_OR: PushIntBinary([](int x, int y) { return x | y; }); break;
    case PSOP_XOR: PushIntBinary([](int x, int y) { return x ^ y; }); break;
    case PSOP_NOT: Push(PDF_TruncateToInt(Pop()) == 0 ? 1.0f : 0.0f); break;
    // The shift count is on top: "1 3 bitshift" gives 8, and a negative count shifts the signed
    // value right, so "-8 -1 bitshift" gives -4.
    case PSOP_BITSHIFT: {
      ia = PDF_TruncateToInt(Pop());
      ib = PDF_TruncateToInt(Pop());
      // Shifts of 32 or more places leave nothing, instead of being undefined.
      const uint32_t value = static_cast<uint32_t>(ib);
      uint32_t shifted = 0;
      // Right shifts of 32 or more places keep only the sign: 0xFFFFFFFF (-1) for a negative value
      // and 0 otherwise.
      if (ia > 0) shifted = ia < 32 ? value << ia : 0;
      else if (ia > -32) shifted = static_cast<uint32_t>(ib >> -ia);
      else shifted = ib < 0 ? 0xFFFFFFFFu : 0;
      Push(static_cast<float>(static_cast<int32_t>(shifted)));
      break;
    }
    case PSOP_TRUE: Push(1); break;
    case PSOP_FALSE: Push(0); break;
    default: return false;
  }
  return true;
}

// Operators that rearrange the operand stack.
bool CPDF_PSEngine::DoStackOperator(int32_t op) {
  float a = 0, b = 0;
  switch (op) {
    case PSOP_POP: Pop(); break;
    case PSOP_EXCH:
      a = Pop();
      b = Pop();
      Push(a);
      Push(b);
      break;
    case PSOP_DUP:
      a = Pop();
      Push(a);
      Push(a);
      break;
    case PSOP_COPY: {
      // "n copy" duplicates the top n values, so [1 2 3] with "2 copy" becomes [1 2 3 2 3]; an n
      // larger than the stack or than the room left is ignored, with n already popped.
      const int n = PDF_TruncateToInt(Pop());
      if (n < 0 || n > kStackSize || n > count_ || count_ + n > kStackSize) break;
      std::memcpy(stack_ + count_, stack_ + count_ - n, sizeof(float) * static_cast<size_t>(n));
      count_ += n;
      break;
    }
    case PSOP_INDEX: {
      // "0 index" copies the top like dup, and "1 index" copies the value below it; an n outside
      // the stack pushes nothing.
      const int n = PDF_TruncateToInt(Pop());
      if (n < 0 || n >= count_) break;
      Push(stack_[count_ - n - 1]);
      break;
    }
    case PSOP_ROLL: {
      // j is on top with n below it: [a b c] with "3 1 roll" gives [c a b], and "3 -1 roll" gives
      // [b c a]; since % keeps the sign, a j of 4 rolls once and -4 rolls once the other way.
      int j = PDF_TruncateToInt(Pop());
      const int n = PDF_TruncateToInt(Pop());
      if (count_ == 0 || n < 0 || n > count_ || n == 0) break;
      // Whole turns change nothing, so only the remainder is rolled.
      j %= n;
      float* top = stack_ + count_ - n;
      // Each positive turn moves the top value of the n to their bottom; each negative turn moves
      // the bottom one to the top.
      if (j > 0) {
        for (int t = 0; t < j; ++t) {
          const float last = top[n - 1];
          std::memmove(top + 1, top, sizeof(float) * static_cast<size_t>(n - 1));
          top[0] = last;
        }
      } else {
        for (int t = 0; t < -j; ++t) {
          const float first = top[0];
          std::memmove(top, top + 1, sizeof(float) * static_cast<size_t>(n - 1));
          top[n - 1] = first;
        }
      }
      break;
    }
    default: return false;
  }
  return true;
}

int CPDF_PSEngine::DoOperator(int32_t op) {
  // An op in no family, such as the procedure or constant codes, gives 0 without touching the
  // stack.
  return DoArithmetic(op) || DoComparison(op) || DoStackOperator(op) ? 1 : 0;
}
