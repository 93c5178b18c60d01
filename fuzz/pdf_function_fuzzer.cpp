// Calculator programs are outside input: parse whatever comes and run it at a few inputs. The first
// byte chooses the input and output counts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pdf/pdf_function.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  // Each count is 1 to 4: a first byte of 0x0E gives 1 + 2 = 3 inputs and 1 + 3 = 4 outputs.
  const int inputs = 1 + (data[0] & 3);
  const int outputs = 1 + ((data[0] >> 2) & 3);
  CPDF_DictObject* dict = CPDF_DictObject::Create();
  dict->SetInteger("FunctionType", 4);
  CPDF_ArrayObject* domain = CPDF_ArrayObject::Create();
  // Even positions get -100 and odd ones 100, giving each input the domain [-100 100].
  for (int i = 0; i < inputs * 2; ++i) domain->Add(CPDF_NumberObject::Create(i % 2 ? 100 : -100));
  dict->SetAt("Domain", domain);
  CPDF_ArrayObject* range = CPDF_ArrayObject::Create();
  // Each output likewise gets the range [-1000 1000].
  for (int i = 0; i < outputs * 2; ++i) range->Add(CPDF_NumberObject::Create(i % 2 ? 1000 : -1000));
  dict->SetAt("Range", range);
  // The allocation is the full size, so it is never zero bytes even when the program after the
  // first byte is empty.
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(size, 0));
  std::memcpy(bytes, data + 1, size - 1);
  CPDF_StreamObject* stream =
      CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(size - 1), dict);
  CPDF_Function* function = CPDF_Function::CreateFromObject(stream);
  if (function) {
    // Four inputs cover the largest count, and 16 outputs are more than the largest count of 4.
    float in[4] = {0.5f, -3.0f, 7.25f, 0.0f};
    float out[16];
    int count = 0;
    function->Compute(in, inputs, out, count);
    // The second run sets the first input to 99, still inside its domain.
    in[0] = 99.0f;
    function->Compute(in, inputs, out, count);
    delete function;
  }
  CPDF_Object::Destroy(stream);
  return 0;
}
