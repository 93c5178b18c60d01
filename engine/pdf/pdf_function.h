// Functions of PDF documents: m input numbers to n output numbers, as tint transforms and shading
// colours use them. Sampled (0), exponential (2), stitching (3) and calculator (4) types.
#ifndef PDF_PDF_FUNCTION_H_
#define PDF_PDF_FUNCTION_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "pdf/pdf_object.h"
#include "pdf/stream_contents.h"

float PDF_Interpolate(float x, float xmin, float xmax, float ymin, float ymax);
// The bits (1 to 32) at the bit offset, most significant bit first.
uint32_t PDF_GetBits32(const uint8_t* data, uint32_t bit_offset, int bit_count);

class CPDF_Function : public CQX_Object {
 public:
  virtual ~CPDF_Function();
  CPDF_Function(const CPDF_Function&) = delete;
  CPDF_Function& operator=(const CPDF_Function&) = delete;

  // The dictionary or stream of a function; null when it cannot be loaded.
  static CPDF_Function* CreateFromObject(const CPDF_Object* object);
  int LoadFromObject(const CPDF_Object* object);
  // Clamps inputs to the domain and outputs to the range; outputs has room for CountOutputs().
  int Compute(const float* inputs, int input_count, float* outputs, int& out_count) const;

  int CountInputs() const { return inputs_; }
  int CountOutputs() const { return outputs_; }
  const float* GetDomain() const { return domain_; }
  const float* GetRange() const { return range_; }

 protected:
  CPDF_Function() = default;
  virtual int InitFromObject(const CPDF_Object* object) = 0;
  virtual int Evaluate(const float* inputs, float* outputs) const = 0;

  // How deep in a chain of stitching functions this one is loaded.
  static CPDF_Function* Create(const CPDF_Object* object, int nesting);

  QX_Mutex mutex_;
  int32_t inputs_ = 0;
  int32_t outputs_ = 0;
  float* domain_ = nullptr;
  float* range_ = nullptr;
  int32_t nesting_ = 0;
};

class CPDF_SampledFunc : public CPDF_Function {
 public:
  ~CPDF_SampledFunc() override;

 protected:
  int InitFromObject(const CPDF_Object* object) override;
  int Evaluate(const float* inputs, float* outputs) const override;

 private:
  struct EncodeInfo {
    float encode_max;
    float encode_min;
    uint32_t size;
  };
  struct DecodeInfo {
    float decode_max;
    float decode_min;
  };
  EncodeInfo* encode_ = nullptr;
  DecodeInfo* decode_ = nullptr;
  uint32_t bits_ = 0;
  uint32_t sample_max_ = 0;
  CPDF_StreamContents samples_;
  uint32_t sample_bits_needed_ = 0;
};

class CPDF_ExpIntFunc : public CPDF_Function {
 public:
  ~CPDF_ExpIntFunc() override;

 protected:
  int InitFromObject(const CPDF_Object* object) override;
  int Evaluate(const float* inputs, float* outputs) const override;

 private:
  float exponent_ = 0;
  float* c0_ = nullptr;
  float* c1_ = nullptr;
  int32_t base_outputs_ = 0;
};

class CPDF_StitchFunc : public CPDF_Function {
 public:
  ~CPDF_StitchFunc() override;

 protected:
  int InitFromObject(const CPDF_Object* object) override;
  int Evaluate(const float* inputs, float* outputs) const override;

 private:
  int32_t count_ = 0;
  CPDF_Function** functions_ = nullptr;
  float* bounds_ = nullptr;
  float* encode_ = nullptr;
};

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
  float stack_[kStackSize] = {};
  int32_t count_ = 0;
  CPDF_PSProgram program_;
};

class CPDF_PSFunc : public CPDF_Function {
 protected:
  int InitFromObject(const CPDF_Object* object) override;
  int Evaluate(const float* inputs, float* outputs) const override;

 private:
  // Evaluation keeps its operand stack in the engine; the function's lock is for its users.
  mutable CPDF_PSEngine engine_;
};

#endif  // PDF_PDF_FUNCTION_H_
