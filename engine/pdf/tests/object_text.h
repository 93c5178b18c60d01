// Objects of a test document written as text. Inside the text, a name "/@n"
// stands for a reference to object n of the table, and a dictionary with the
// key "/@data" and a string value becomes a stream holding those bytes (the key removed).
#ifndef PDF_TESTS_OBJECT_TEXT_H_
#define PDF_TESTS_OBJECT_TEXT_H_

#include <cstdint>
#include <map>
#include <string>

#include "pdf/pdf_object.h"

// A new object the caller releases, or null when the text holds none.
CPDF_Object* ParseLinkedObject(const std::string& text, CPDF_ObjectTable* table);

// Loads indirect objects from their texts on first lookup.
class TextObjectLoader : public CPDF_ObjectLoader {
 public:
  void Set(uint32_t objnum, const std::string& text) { texts_[objnum] = text; }
  CPDF_Object* ParseIndirectObject(CPDF_ObjectTable* table, uint32_t objnum,
                                   CPDF_ParseContext* context) override;
  int IsFormStream(uint32_t objnum, int* is_form) override;

 private:
  std::map<uint32_t, std::string> texts_;
};

#endif  // PDF_TESTS_OBJECT_TEXT_H_
