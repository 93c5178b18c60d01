// Functions of PDF documents: m input numbers to n output numbers, as tint transforms and shading
// colours use them. Sampled (0), exponential (2), stitching (3) and calculator (4) types.
#ifndef PDF_PDF_FUNCTION_H_
#define PDF_PDF_FUNCTION_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "pdf/pdf_object.h"
#include "pdf/ps_calculator.h"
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

class CPDF_PSFunc : public CPDF_Function {
 protected:
  int InitFromObject(const CPDF_Object* object) override;
  int Evaluate(const float* inputs, float* outputs) const override;

 private:
  // Evaluation keeps its operand stack in the engine; the function's lock is for its users.
  mutable CPDF_PSEngine engine_;
};

#endif  // PDF_PDF_FUNCTION_H_
