/*
 * Loads fixture files, turns PDF objects into one canonical text for comparing against expected
 * lines, parses single objects from text, and starts and stops the engine's modules for tests.
 * Canon recurses through arrays and dictionaries and passes every string, name and key through
 * Hex, so its output uses only letters, digits, spaces and brackets. RunningPageModel's
 * constructor and destructor form a pair: modules come up as graphics, codecs, then the PDF
 * manager, and go down in the reverse order.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "graphics/graphics_module.h"
#include "pdf/content_lexer.h"
#include "pdf/module_manager.h"

// The path is relative to PDF_FIXTURE_DIR; a file that cannot be opened yields an empty string
// rather than an error.
std::string ReadFixture(const std::string& relative_path) {
  std::ifstream in(std::string(PDF_FIXTURE_DIR) + "/" + relative_path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Empty lines are skipped, so a trailing newline or a blank separator adds no entry; a line
// holding only a carriage return is not empty and is kept.
std::vector<std::string> FixtureLines(const std::string& relative_path) {
  std::vector<std::string> lines;
  std::stringstream in(ReadFixture(relative_path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Lowercase, high nibble first, two characters per byte: the byte 0xA7 gives "a7", and size 0
// gives an empty string.
std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Canon(const CPDF_Object* object) {
  if (!object) return "<none>";
  switch (object->GetType()) {
    case PDFOBJ_BOOLEAN:
      return static_cast<const CPDF_BoolObject*>(object)->GetValue() ? "true" : "false";
    case PDFOBJ_NULL: return "null";
    case PDFOBJ_NUMBER: {
      auto* number = static_cast<const CPDF_NumberObject*>(object);
      char text[64];
      // Integers and reals get different prefixes, so 1 and 1.0 differ; reals keep three decimals,
      // so 1.5 gives "r1.500" and values that differ only past the third place compare equal.
      if (number->IsInteger()) std::snprintf(text, sizeof text, "i%d", number->GetIntValue());
      else std::snprintf(text, sizeof text, "r%.3f", static_cast<double>(number->GetFloatValue()));
      return text;
    }
    case PDFOBJ_STRING: {
      const CQX_ByteStr& bytes = static_cast<const CPDF_StringObject*>(object)->GetBytes();
      return "s" + Hex(bytes.GetBytes(), static_cast<size_t>(bytes.GetLength()));
    }
    case PDFOBJ_NAME: {
      const CQX_ByteStr& name = static_cast<const CPDF_NameObject*>(object)->GetName();
      return "n" + Hex(name.GetBytes(), static_cast<size_t>(name.GetLength()));
    }
    case PDFOBJ_ARRAY: {
      auto* array = static_cast<const CPDF_ArrayObject*>(object);
      std::string out = "[";
      // Elements are joined by single spaces with none at either end: two integers 1 and 2 give
      // "[i1 i2]".
      for (int i = 0; i < array->GetCount(); ++i) out += (i ? " " : "") + Canon(array->GetRaw(i));
      return out + "]";
    }
    case PDFOBJ_DICTIONARY: {
      auto* dict = static_cast<const CPDF_DictObject*>(object);
      std::vector<std::pair<std::string, std::string>> items;
      // Entries are collected and sorted so the dictionary's iteration order does not matter;
      // sorting fixed-width hex keys orders them the same way as their raw bytes.
      QX_Position position = dict->FirstPosition();
      while (position) {
        CQX_ByteStr key;
        CPDF_Object* value = dict->NextEntry(position, key);
        items.emplace_back(Hex(key.GetBytes(), static_cast<size_t>(key.GetLength())), Canon(value));
      }
      std::sort(items.begin(), items.end());
      std::string out = "<<";
      for (size_t i = 0; i < items.size(); ++i)
        out += (i ? " n" : "n") + items[i].first + " " + items[i].second;
      return out + ">>";
    }
    default: return "<other>";
  }
}

CPDF_Object* ParseObject(const std::string& text) {
  CPDF_ContentLexer lexer(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()));
  return lexer.ReadNextObject(true, false);
}

// The codec manager is handed to the PDF module manager before the page module is installed; the
// render module is installed only when asked.
RunningPageModel::RunningPageModel(bool with_render_module) {
  CQX_GraphicsModule::Create();
  codecs_ = CCodec_ModuleManager::Create();
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager::Get()->SetCodecModule(codecs_);
  CPDF_ModuleManager::Get()->InstallPageModule();
  if (with_render_module) CPDF_ModuleManager::Get()->InstallRenderModule();
}

// Teardown reverses construction: the PDF manager, which was given the codec manager, goes first,
// then the codecs, then graphics.
RunningPageModel::~RunningPageModel() {
  CPDF_ModuleManager::Destroy();
  CCodec_ModuleManager::Destroy(codecs_);
  CQX_GraphicsModule::Destroy();
}
