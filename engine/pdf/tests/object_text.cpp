/*
 * Turns object text into linked objects: the content lexer reads one object, then Link walks it,
 * rebuilding each array and dictionary from clones of its children so that '@n' names become
 * references into the given table and dictionaries carrying '@data' become streams. Each step
 * takes ownership of the object it is handed and returns a replacement, destroying the original
 * container once its children are copied. TextObjectLoader keeps texts by object number and runs
 * the same parse when the table asks for an indirect object, so references made here resolve
 * through it on lookup.
 */
#include "object_text.h"

#include <cstdlib>
#include <cstring>

#include "pdf/content_lexer.h"

namespace {

// Containers nested deeper than this are returned as read, so names inside them stay names and
// '@data' stays an ordinary entry.
constexpr int kMaxDepth = 64;

CPDF_Object* Link(CPDF_Object* object, CPDF_ObjectTable* table, int depth);

// A name "@n" becomes a reference; anything else is kept.
CPDF_Object* LinkName(CPDF_Object* object, CPDF_ObjectTable* table) {
  const CQX_ByteStr name = CPDF_Object::GetString(object);
  // Names shorter than two characters or not starting with '@' pass through untouched, as does
  // every name when there is no table; '@12', for example, becomes a reference to object 12.
  if (name.GetLength() < 2 || name[0] != '@' || !table) return object;
  const uint32_t number = static_cast<uint32_t>(std::strtoul(name.c_str() + 1, nullptr, 10));
  CPDF_Object::Destroy(object);
  return CPDF_RefObject::Create(table, number);
}

CPDF_Object* LinkDict(CPDF_DictObject* dict, CPDF_ObjectTable* table, int depth) {
  auto* linked = CPDF_DictObject::Create();
  QX_Position position = dict->FirstPosition();
  CQX_ByteStr data;
  bool is_stream = false;
  while (position) {
    CQX_ByteStr key;
    CPDF_Object* value = dict->NextEntry(position, key);
    if (key == "@data") {
      is_stream = true;
      data = CPDF_Object::GetString(value);
      // The '@data' value is neither cloned nor linked; only its bytes are kept for the stream,
      // and the key is left out of the new dictionary.
      continue;
    }
    CPDF_Object* copy = Link(CPDF_Object::Clone(value, false), table, depth + 1);
    if (copy) linked->SetDirect(key, copy);
  }
  CPDF_Object::Destroy(dict);
  if (!is_stream) return linked;
  // One byte more than the data is requested, so an empty '@data' still asks for a nonzero
  // allocation; the stream's length leaves that byte out.
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(data.GetLength() + 1, 0));
  if (data.GetLength()) std::memcpy(bytes, data.GetBytes(), data.GetLength());
  return CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(data.GetLength()), linked);
}

// Takes ownership of object and returns what replaces it; arrays and dictionaries are rebuilt from
// linked clones of their items, other objects come back as they are, and a child whose link yields
// null is left out.
CPDF_Object* Link(CPDF_Object* object, CPDF_ObjectTable* table, int depth) {
  if (!object || depth > kMaxDepth) return object;
  switch (object->GetType()) {
    case PDFOBJ_NAME: return LinkName(object, table);
    case PDFOBJ_ARRAY: {
      auto* array = static_cast<CPDF_ArrayObject*>(object);
      auto* linked = CPDF_ArrayObject::Create();
      for (int i = 0; i < array->GetCount(); ++i) {
        CPDF_Object* copy = Link(CPDF_Object::Clone(array->GetRaw(i), false), table, depth + 1);
        if (copy) linked->AppendDirect(copy);
      }
      CPDF_Object::Destroy(array);
      return linked;
    }
    case PDFOBJ_DICTIONARY: return LinkDict(static_cast<CPDF_DictObject*>(object), table, depth);
    default: return object;
  }
}

}  // namespace

CPDF_Object* ParseLinkedObject(const std::string& text, CPDF_ObjectTable* table) {
  CPDF_ContentLexer lexer(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()));
  return Link(lexer.ReadNextObject(true, false), table, 0);
}

CPDF_Object* TextObjectLoader::ParseIndirectObject(CPDF_ObjectTable* table, uint32_t objnum,
                                                   CPDF_ParseContext* context) {
  (void)context;
  auto it = texts_.find(objnum);
  // Numbers never given to Set yield null; each lookup parses the text afresh and returns a new
  // object.
  return it == texts_.end() ? nullptr : ParseLinkedObject(it->second, table);
}

int TextObjectLoader::IsFormStream(uint32_t objnum, int* is_form) {
  (void)objnum;
  *is_form = 0;
  return 1;
}
