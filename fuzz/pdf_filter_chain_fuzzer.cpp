// Stream filter chains with their parameters, as a stream dictionary names them, through the
// filter runner and through the stream reader that pages and images use.
#include <cstddef>
#include <cstdint>

#include "pdf/stream_contents.h"
#include "pdf/stream_filters.h"
#include "pdf_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf_fuzz::InstallCodecs();
  CPDF_StreamObject* stream = pdf_fuzz::ReadStream(data, size);
  if (!stream) return 0;
  for (bool image_access : {false, true}) {
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    CQX_ByteStr encoding;
    CPDF_DictObject* params = nullptr;
    if (PDF_DecodeFilters(stream->GetInMemoryData(), stream->GetRawSize(), stream->GetDict(), &out,
                          &out_size, &encoding, &params, 0, image_access) &&
        out != stream->GetInMemoryData()) {
      QX_Free(out, 0);
    }
    CPDF_StreamContents contents;
    contents.Load(stream, false, 0, image_access);
  }
  CPDF_Object::Destroy(stream);
  return 0;
}
