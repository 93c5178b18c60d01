// Mesh shadings (types 4 to 7): the vertex reader over the stream's bit fields, as the bounds of a
// shading read them. The dictionary's ShadingType picks the mesh; a Function entry gives the
// one-value vertices.
#include <cstddef>
#include <cstdint>

#include "pdf/pdf_function.h"
#include "pdf/pdf_pattern.h"
#include "pdf_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPDF_StreamObject* stream = pdf_fuzz::ReadStream(data, size);
  if (!stream) return 0;
  const CPDF_DictObject* dict = stream->GetDict();
  CPDF_Function* function = CPDF_Function::CreateFromObject(dict->GetRaw("Function"));
  CPDF_Function* const functions[] = {function};
  const int components = 1 + (dict->GetInteger("N") & 3);
  const CQX_Matrix2x3 identity;
  for (int type = 4; type <= 7; ++type) {
    PDF_GetShadingBBox(stream, type, identity, function ? functions : nullptr, function ? 1 : 0,
                       components);
  }
  delete function;
  CPDF_Object::Destroy(stream);
  return 0;
}
