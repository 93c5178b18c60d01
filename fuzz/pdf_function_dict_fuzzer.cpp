// Functions of every type as a document gives them: sampled (0), exponential (2), stitching (3)
// and calculator (4) dictionaries with their stream data, evaluated at a few inputs.
#include <cstddef>
#include <cstdint>

#include "pdf/pdf_function.h"
#include "pdf_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPDF_StreamObject* stream = pdf_fuzz::ReadStream(data, size);
  if (!stream) return 0;
  // As a stream (types 0 and 4) and as the bare dictionary (types 2 and 3).
  const CPDF_Object* forms[] = {stream, stream->GetDict()};
  for (const CPDF_Object* form : forms) {
    CPDF_Function* function = CPDF_Function::CreateFromObject(form);
    if (!function) continue;
    static const float kInputs[][4] = {{0.5f, 0.25f, 0.75f, 0.0f}, {-7.0f, 99.0f, 1e30f, -1e-30f}};
    if (function->CountInputs() <= 4 && function->CountOutputs() <= 64) {
      float out[64];
      for (const float* in : kInputs) {
        int count = 0;
        function->Compute(in, function->CountInputs(), out, count);
      }
    }
    delete function;
  }
  CPDF_Object::Destroy(stream);
  return 0;
}
