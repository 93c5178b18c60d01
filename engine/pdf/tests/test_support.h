// Shared helpers of the page-model tests: fixture files and a canonical text of objects that the
// fixture script writes the same way.
#ifndef PDF_TESTS_TEST_SUPPORT_H_
#define PDF_TESTS_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "pdf/pdf_object.h"

std::string ReadFixture(const std::string& relative_path);
std::vector<std::string> FixtureLines(const std::string& relative_path);
std::string Hex(const void* data, size_t size);
// Booleans and null as words, i<int>, r<real to 3 places>, s<hex bytes>, n<hex name>, arrays in
// brackets and dictionaries sorted by key.
std::string Canon(const CPDF_Object* object);
// Parses one object written in PDF syntax; the caller releases it.
CPDF_Object* ParseObject(const std::string& text);

#endif  // PDF_TESTS_TEST_SUPPORT_H_
