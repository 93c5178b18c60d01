// Content streams are outside input: tokenise whatever comes, inline images included, and run
// the same bytes through the stream filters.
#include <cstddef>
#include <cstdint>

#include "pdf/content_lexer.h"
#include "pdf/stream_filters.h"
#include "pdf_fuzz_input.h"

namespace {

// Answers the component count that ReadInlineStream asks of an inline image's colour space,
// without needing any document or resources to look the space up in.
class AnySpace : public IPDF_ColorSpaceSource {
 public:
  int CountComponents(CPDF_Object* color_space) override {
    // Length modulo 5 gives counts from 0 to 4, so the reader meets zero components as well as
    // unusual counts; a string of length 7 gives 2.
    return CPDF_Object::GetString(color_space).GetLength() % 5;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf_fuzz::InstallCodecs();
  // The 1 MiB cap also keeps the size within the uint32_t that the lexer and filters take.
  if (size > 1 << 20) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  AnySpace spaces;
  CPDF_ContentLexer lexer(data, length);
  // The step bound ends the loop even if the lexer stops advancing without reporting EndOfData.
  for (int steps = 0; steps < 100000; ++steps) {
    const CPDF_ContentElement element = lexer.ParseNextElement();
    if (element == CPDF_ContentElement::EndOfData) break;
    if (element != CPDF_ContentElement::Keyword || lexer.GetWord() != "BI") continue;
    CPDF_DictObject* dict = CPDF_DictObject::Create();
    while (lexer.ParseNextElement() == CPDF_ContentElement::Name) {
      const CQX_ByteSpan word = lexer.GetWord();
      // The name token keeps its leading slash, so one byte is skipped to make the dictionary key.
      const CQX_ByteStr key(word.GetPtr() + 1, word.GetLength() - 1);
      dict->SetAt(key, lexer.ReadNextObject(false, false));
    }
    // An even step count sets the last argument and an odd one clears it, so both settings are
    // tried.
    CPDF_StreamObject* stream =
        lexer.ReadInlineStream(&spaces, dict, dict->GetRaw("ColorSpace"), steps % 2 == 0);
    // When a stream comes back only it is released, as it holds the dictionary; otherwise the
    // dictionary is released on its own.
    if (stream) CPDF_Object::Release(stream);
    else CPDF_Object::Release(dict);
  }
  // The first byte picks a filter; the rest is its data.
  if (size > 0) {
    static const char* const kFilters[] = {"AHx", "A85", "RL", "Fl", "LZW"};
    CPDF_DictObject* dict = CPDF_DictObject::Create();
    // The first byte modulo 5 picks the filter: a first byte of 7 picks "Fl".
    dict->SetName("Filter", kFilters[data[0] % 5]);
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    CQX_ByteStr encoding;
    CPDF_DictObject* params = nullptr;
    // The decoder may hand back the input pointer itself, so only a separate buffer is freed.
    if (PDF_DecodeFilters(data + 1, length - 1, dict, &out, &out_size, &encoding, &params, 0,
                          false) &&
        out != data + 1)
      QX_Free(out, 0);
    CPDF_Object::Release(dict);
  }
  return 0;
}
