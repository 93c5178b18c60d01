// The calculator (type 4) functions' programs: a small stack language of arithmetic, comparison,
// stack and conditional operators, parsed once and run for every evaluation.
#ifndef PDF_PS_CALCULATOR_H_
#define PDF_PS_CALCULATOR_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/string_span.h"

// The number truncated toward zero; out-of-range values saturate and NaN gives 0.
int PDF_TruncateToInt(float value);

enum CPDF_PSOperator : int32_t {
  PSOP_ADD,
  PSOP_SUB,
  PSOP_MUL,
  PSOP_DIV,
  PSOP_IDIV,
  PSOP_MOD,
  PSOP_NEG,
  PSOP_ABS,
  PSOP_CEILING,
  PSOP_FLOOR,
  PSOP_ROUND,
  PSOP_TRUNCATE,
  PSOP_SQRT,
  PSOP_SIN,
  PSOP_COS,
  PSOP_ATAN,
  PSOP_EXP,
  PSOP_LN,
  PSOP_LOG,
  PSOP_CVI,
  PSOP_CVR,
  PSOP_EQ,
  PSOP_NE,
  PSOP_GT,
  PSOP_GE,
  PSOP_LT,
  PSOP_LE,
  PSOP_AND,
  PSOP_OR,
  PSOP_XOR,
  PSOP_NOT,
  PSOP_BITSHIFT,
  PSOP_TRUE,
  PSOP_FALSE,
  PSOP_IF,
  PSOP_IFELSE,
  PSOP_POP,
  PSOP_EXCH,
  PSOP_DUP,
  PSOP_COPY,
  PSOP_INDEX,
  PSOP_ROLL,
  PSOP_PROC = 42,
  PSOP_CONST = 43,
};

class CPDF_PSEngine;

// One procedure of a calculator program. Marker items carry a nested procedure or a constant.
class CPDF_PSProgram : public CQX_Object {
 public:
  CPDF_PSProgram() = default;
  ~CPDF_PSProgram();
  CPDF_PSProgram(const CPDF_PSProgram&) = delete;
  CPDF_PSProgram& operator=(const CPDF_PSProgram&) = delete;

  // Reads words after the opening brace up to the matching closing one.
  bool Parse(const CQX_ByteSpan& text, int& position, int nesting);
  int Execute(CPDF_PSEngine* engine) const;
  int GetItemCount() const { return count_; }

 private:
  struct Item {
    int32_t code;
    float value;
    CPDF_PSProgram* proc;
  };
  bool Append(int32_t code, float value, CPDF_PSProgram* proc);

  Item* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class CPDF_PSEngine {
 public:
  static constexpr int kStackSize = 100;

  // The text must start with "{"; words after the final "}" are ignored.
  bool Parse(const CQX_ByteSpan& text);
  void Reset() { count_ = 0; }
  int Execute() { return program_.Execute(this); }
  int DoOperator(int32_t op);

  void Push(float value) {
    if (count_ < kStackSize) stack_[count_++] = value;
  }
  float Pop() { return count_ > 0 ? stack_[--count_] : 0.0f; }
  int GetStackSize() const { return count_; }

 private:
  // Each runs op when it is one of its family and says whether it was.
  bool DoArithmetic(int32_t op);
  bool DoComparison(int32_t op);
  bool DoStackOperator(int32_t op);
  // Pops y, then x, and pushes op(x, y): as numbers, or truncated to integers.
  template <typename Op>
  void PushBinary(Op op) {
    const float y = Pop();
    const float x = Pop();
    Push(op(x, y));
  }
  template <typename Op>
  void PushIntBinary(Op op) {
    const int y = PDF_TruncateToInt(Pop());
    const int x = PDF_TruncateToInt(Pop());
    Push(static_cast<float>(op(x, y)));
  }

  float stack_[kStackSize] = {};
  int32_t count_ = 0;
  CPDF_PSProgram program_;
};

#endif  // PDF_PS_CALCULATOR_H_
