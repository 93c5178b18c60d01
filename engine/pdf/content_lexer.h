// Cuts a content stream into numbers, keywords, names and whole objects, and reads the data of
// inline images. Malformed syntax never stops it: unknown words are keywords, broken objects are
// null and the end of the data is EndOfData.
#ifndef PDF_CONTENT_LEXER_H_
#define PDF_CONTENT_LEXER_H_

#include <cstdint>

#include "base/byte_string.h"
#include "codec/scanline_decoder.h"
#include "pdf/pdf_object.h"

enum class CPDF_ContentElement {
  EndOfData = 0,
  Number = 1,
  Keyword = 2,
  Name = 3,
  Object = 4,
};

// What the inline-image reader needs of the document: the number of components of a colour
// space, 0 when it cannot be loaded.
class IPDF_ColorSpaceSource {
 public:
  virtual ~IPDF_ColorSpaceSource() = default;
  virtual int CountComponents(CPDF_Object* color_space) = 0;
};

class CPDF_ContentLexer {
 public:
  static constexpr uint32_t kMaxWordLength = 256;
  static constexpr int kMaxStringLength = 32767;
  // Objects nested deeper than this are broken: each level costs stack.
  static constexpr int kMaxNesting = 256;

  CPDF_ContentLexer(const uint8_t* data, uint32_t size);
  ~CPDF_ContentLexer();
  CPDF_ContentLexer(const CPDF_ContentLexer&) = delete;
  CPDF_ContentLexer& operator=(const CPDF_ContentLexer&) = delete;

  void GetNextWord(bool* is_number);
  // Called after the opening "(" or "<" was read.
  CQX_ByteStr ReadString();
  CQX_ByteStr ReadHexString();
  // A new object the caller owns, or null.
  CPDF_Object* ReadNextObject(bool allow_nested, bool in_array);
  CPDF_ContentElement ParseNextElement();
  // With the position just after the keyword ID; a new stream the caller owns, or null.
  CPDF_StreamObject* ReadInlineStream(IPDF_ColorSpaceSource* document, CPDF_DictObject* dict,
                                      CPDF_Object* color_space, bool decode);

  CQX_ByteSpan GetWord() const { return CQX_ByteSpan(word_, static_cast<int>(word_length_)); }
  uint32_t GetWordLength() const { return word_length_; }
  // The object of the last Object element; the lexer keeps owning it.
  CPDF_Object* GetLastObject() const { return last_object_; }
  // Hands the object of the last Object element to the caller.
  CPDF_Object* TakeLastObject();
  uint32_t GetPosition() const { return position_; }
  void SetPosition(uint32_t position) { position_ = position < size_ ? position : size_; }

  static bool IsWhitespace(uint8_t c);

 private:
  // False at the end of the data.
  bool SkipWhitespaceAndComments();
  void ReadRegularWord(bool* is_number);
  void AppendToWord(uint8_t c);
  CPDF_Object* ReadObjectBody(bool allow_nested, bool in_array);

  const uint8_t* data_;
  uint32_t size_;
  uint32_t position_ = 0;
  char word_[kMaxWordLength + 1] = {};
  uint32_t word_length_ = 0;
  CPDF_Object* last_object_ = nullptr;
  int nesting_ = 0;
};

#endif  // PDF_CONTENT_LEXER_H_
