// Font dictionaries: the input is a dictionary in PDF syntax, optionally followed by a NUL and a
// font program that becomes the descriptor's (or descendant's) "FontFile2". The font is made and
// asked for codes, glyphs, widths, boxes and text of the input's own bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/graphics_module.h"
#include "pdf/content_lexer.h"
#include "pdf/pdf_font.h"

namespace {

// Finds the font descriptor directly, or else through the first descendant font, and gives it the
// bytes as a "FontFile2" stream carrying their length.
void AttachProgram(CPDF_DictObject* dict, const uint8_t* data, uint32_t size) {
  CPDF_DictObject* descriptor = dict->GetDict("FontDescriptor");
  if (!descriptor) {
    CPDF_ArrayObject* descendants = dict->GetArray("DescendantFonts");
    CPDF_DictObject* descendant = descendants ? descendants->GetDict(0) : nullptr;
    descriptor = descendant ? descendant->GetDict("FontDescriptor") : nullptr;
  }
  if (!descriptor || size == 0) return;
  // The stream is built over a copy of its own, since the input is read-only; a failed quiet
  // allocation leaves the font without a program.
  auto* copy = static_cast<uint8_t*>(QX_Allocate(size, QX_ALLOC_QUIET));
  if (!copy) return;
  std::memcpy(copy, data, size);
  CPDF_DictObject* stream_dict = CPDF_DictObject::Create();
  stream_dict->SetInteger("Length", static_cast<int>(size));
  descriptor->SetAt("FontFile2", CPDF_StreamObject::Create(copy, size, stream_dict));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 256 KiB are skipped.
  if (size > (1u << 18)) return 0;
  static bool started = [] {
    CQX_GraphicsModule::Create();
    return true;
  }();
  (void)started;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  // With a NUL at offset 10 of 20 bytes, the dictionary text is 10 bytes and the program gets 20 -
  // 10 - 1 = 9; a NUL as the last byte leaves 0, and AttachProgram then does nothing.
  const uint32_t text_size = static_cast<uint32_t>(nul ? nul - data : size);
  CPDF_ContentLexer lexer(data, text_size);
  CPDF_Object* object = lexer.ReadNextObject(true, false);
  CPDF_DictObject* dict = CPDF_Object::GetDict(object);
  // GetDict alone would also accept other objects that carry a dictionary, so the type test keeps
  // a plain dictionary only.
  if (!dict || object->GetType() != PDFOBJ_DICTIONARY) {
    CPDF_Object::Release(object);
    return 0;
  }
  // The program is attached before the font is made, so font creation finds it.
  if (nul) AttachProgram(dict, nul + 1, static_cast<uint32_t>(size - text_size - 1));
  CPDF_Font* font = CPDF_Font::Create(nullptr, dict);
  if (font) {
    // At most the first 256 bytes of the dictionary text are shown through the font.
    const CQX_ByteStr shown(data, static_cast<int>(text_size < 256 ? text_size : 256));
    CQX_WideStr text = font->DecodeString(shown);
    font->EncodeString(text);
    uint32_t offset = 0;
    const uint32_t length = static_cast<uint32_t>(shown.GetLength());
    while (offset < length) {
      const uint32_t before = offset;
      const uint32_t code = font->NextCharCode(shown.GetBytes(), length, &offset);
      // A code read that consumes no bytes ends the walk; without this check the loop would never
      // finish.
      if (offset == before) break;
      int vertical = 0;
      font->GlyphIndexOfCode(code, &vertical);
      font->CharWidth(code);
      QX_IntRect box;
      font->CharBBox(code, &box);
      font->GlyphAdvance(code);
    }
    // The font is deleted before the dictionary it was made from is released.
    delete font;
  }
  CPDF_Object::Release(dict);
  return 0;
}
