// The small word lexer shared by the CMap, ToUnicode and calculator-function parsers.
#ifndef PDF_WORD_LEXER_H_
#define PDF_WORD_LEXER_H_

#include <cstdint>

enum CPDF_WordKind { kWordNumber = 1, kWordRegular = 2, kWordDelimiter = 3, kWordName = 4 };

class CPDF_WordLexer {
 public:
  void Init(const uint8_t* data, uint32_t size);
  // Length 0 means the end of the data.
  void GetWord(const uint8_t*& start, uint32_t& length, int& kind);
  // As GetWord, but a "<...>" or balanced "(...)" string comes back whole.
  void GetNextWord(const uint8_t*& start, uint32_t& length);

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};

#endif  // PDF_WORD_LEXER_H_
