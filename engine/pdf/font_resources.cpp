#include "pdf/font_resources.h"

#include "pdf/stream_contents.h"

namespace {

// Font programs are read whole; the sizes the dictionary gives make a good first buffer.
uint32_t EstimatedSize(const CPDF_StreamObject* stream) {
  const CPDF_DictObject* dict = stream->GetDict();
  const long long sum = static_cast<long long>(dict->GetInteger("Length1")) +
                        dict->GetInteger("Length2") + dict->GetInteger("Length3");
  return sum < 0 || sum > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(sum);
}

}  // namespace

CPDF_StreamContents* PDF_AcquireFontFile(CPDF_Document* document, CPDF_StreamObject* stream) {
  (void)document;
  if (!stream) return nullptr;
  auto* contents = new CPDF_StreamContents;
  if (!contents) return nullptr;
  contents->Load(stream, false, EstimatedSize(stream), false);
  return contents;
}

void PDF_ReleaseFontFile(CPDF_Document* document, CPDF_StreamObject* stream,
                         CPDF_StreamContents* contents) {
  (void)document;
  (void)stream;
  delete contents;
}

CPDF_CMapCache* PDF_GetFontCMapCache() { return nullptr; }
