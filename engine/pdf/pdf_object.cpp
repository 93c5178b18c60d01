/*
 * Implements the PDF object model: booleans, numbers, strings, names, arrays, dictionaries,
 * streams, nulls and references, plus the table that maps object numbers to loaded indirect
 * objects. An object with number 0 is direct and belongs to the container that holds it, and
 * Release destroys only such objects; the table owns numbered objects and destroys them in its own
 * destructor. The editing calls store a numbered object in a container as a new reference rather
 * than as the object itself. References are followed through the table's Lookup, which parses an
 * object on first use through its loader. Edits set the modified flag on the topmost parent.
 */
#include "pdf/pdf_object.h"

#include <cstring>

#include "base/number_text.h"
#include "pdf/stream_contents.h"

namespace {

// Deep enough for any real document, small enough that a loop of references ends quickly.
constexpr int kMaxReferenceChain = 64;

// Object numbers serve directly as pointer-sized keys, both in the table and in the map of visited
// objects used by Clone.
void* ObjNumKey(uint32_t objnum) { return reinterpret_cast<void*>(static_cast<uintptr_t>(objnum)); }

CPDF_Object* CloneWithVisited(const CPDF_Object* object, bool direct, CQX_PtrHashMap& visited);

}  // namespace

// --- CPDF_Object ---------------------------------------------------------------------------

void CPDF_Object::MarkModified() {
  // Climbs the parent chain, so only the outermost container records the change.
  CPDF_Object* top = this;
  while (top->parent_) top = top->parent_;
  top->modified_ = 1;
}

void CPDF_Object::Release(CPDF_Object* object) {
  // Numbered objects belong to the object table, so releasing one from a container leaves it
  // alive.
  if (object && object->objnum_ == 0) Destroy(object);
}

void CPDF_Object::Destroy(CPDF_Object* object) {
  if (!object) return;
  // Deletes through the concrete type chosen by type_; an unknown type is left untouched.
  switch (object->type_) {
    case PDFOBJ_BOOLEAN: delete static_cast<CPDF_BoolObject*>(object); break;
    case PDFOBJ_NUMBER: delete static_cast<CPDF_NumberObject*>(object); break;
    case PDFOBJ_STRING: delete static_cast<CPDF_StringObject*>(object); break;
    case PDFOBJ_NAME: delete static_cast<CPDF_NameObject*>(object); break;
    case PDFOBJ_ARRAY: delete static_cast<CPDF_ArrayObject*>(object); break;
    case PDFOBJ_DICTIONARY: delete static_cast<CPDF_DictObject*>(object); break;
    case PDFOBJ_STREAM: delete static_cast<CPDF_StreamObject*>(object); break;
    case PDFOBJ_NULL: delete static_cast<CPDF_NullObject*>(object); break;
    case PDFOBJ_REFERENCE: delete static_cast<CPDF_RefObject*>(object); break;
    default: break;
  }
}

// Follows a single step only. A non-reference is returned as it is, and a reference without a
// table gives null.
CPDF_Object* CPDF_Object::Resolve(const CPDF_Object* object, CPDF_ParseContext* context) {
  if (!object) return nullptr;
  if (object->type_ != PDFOBJ_REFERENCE) return const_cast<CPDF_Object*>(object);
  auto* ref = static_cast<const CPDF_RefObject*>(object);
  if (!ref->GetTable()) return nullptr;
  return ref->GetTable()->Lookup(ref->GetRefNum(), context);
}

CPDF_Object* CPDF_Object::ResolveFully(const CPDF_Object* object) {
  CPDF_Object* current = const_cast<CPDF_Object*>(object);
  // Follows chains of references up to kMaxReferenceChain steps; a longer chain, or a loop such as
  // A to B to A, gives null.
  for (int i = 0; current && current->type_ == PDFOBJ_REFERENCE; ++i) {
    if (i == kMaxReferenceChain) return nullptr;
    current = Resolve(current);
  }
  return current;
}

// Booleans become "true" or "false" and numbers are formatted as text. Arrays, dictionaries,
// streams and nulls give an empty string.
CQX_ByteStr CPDF_Object::GetString(const CPDF_Object* object) {
  if (!object) return CQX_ByteStr();
  switch (object->type_) {
    case PDFOBJ_BOOLEAN:
      return static_cast<const CPDF_BoolObject*>(object)->GetValue() ? "true" : "false";
    case PDFOBJ_NUMBER: {
      auto* number = static_cast<const CPDF_NumberObject*>(object);
      if (number->IsInteger()) return CQX_ByteStr::FormatInteger(number->GetIntValue(), 1);
      return CQX_ByteStr::FromFloat(number->GetFloatValue());
    }
    case PDFOBJ_STRING: return static_cast<const CPDF_StringObject*>(object)->GetBytes();
    case PDFOBJ_NAME: return static_cast<const CPDF_NameObject*>(object)->GetName();
    case PDFOBJ_REFERENCE: {
      CPDF_Object* target = ResolveFully(object);
      return target ? GetString(target) : CQX_ByteStr();
    }
    default: return CQX_ByteStr();
  }
}

// Only strings and names give a view, after any references are followed; numbers and booleans give
// an empty span.
CQX_ByteSpan CPDF_Object::GetStringView(const CPDF_Object* object) {
  if (!object) return CQX_ByteSpan();
  switch (object->type_) {
    case PDFOBJ_STRING: return static_cast<const CPDF_StringObject*>(object)->GetBytes().AsSpan();
    case PDFOBJ_NAME: return static_cast<const CPDF_NameObject*>(object)->GetName().AsSpan();
    case PDFOBJ_REFERENCE: {
      CPDF_Object* target = ResolveFully(object);
      return target ? GetStringView(target) : CQX_ByteSpan();
    }
    default: return CQX_ByteSpan();
  }
}

float CPDF_Object::GetNumber(const CPDF_Object* object) {
  const CPDF_Object* target = ResolveFully(object);
  // A missing or non-numeric object reads as 0.
  if (!target || target->type_ != PDFOBJ_NUMBER) return 0;
  auto* number = static_cast<const CPDF_NumberObject*>(target);
  return number->IsInteger() ? static_cast<float>(number->GetIntValue()) : number->GetFloatValue();
}

int CPDF_Object::GetInteger(const CPDF_Object* object) {
  const CPDF_Object* target = object;
  // Each step resolves with a fresh parse context; chains longer than kMaxReferenceChain give 0.
  for (int i = 0; target && target->type_ == PDFOBJ_REFERENCE; ++i) {
    if (i == kMaxReferenceChain) return 0;
    CPDF_ParseContext context;
    target = Resolve(target, &context);
  }
  if (!target) return 0;
  // Booleans read as 1 or 0.
  if (target->type_ == PDFOBJ_BOOLEAN)
    return static_cast<const CPDF_BoolObject*>(target)->GetValue();
  if (target->type_ != PDFOBJ_NUMBER) return 0;
  auto* number = static_cast<const CPDF_NumberObject*>(target);
  if (number->IsInteger()) return number->GetIntValue();
  const float value = number->GetFloatValue();
  // Out-of-range and NaN floats would be undefined to convert; clamp them instead.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  // Floats inside the range truncate toward zero: -2.7 gives -2, and 3e9 has already been clamped
  // to 2147483647.
  return static_cast<int>(value);
}

CPDF_DictObject* CPDF_Object::GetDict(const CPDF_Object* object) {
  CPDF_Object* target = ResolveFully(object);
  if (!target) return nullptr;
  if (target->type_ == PDFOBJ_DICTIONARY) return static_cast<CPDF_DictObject*>(target);
  // A stream stands for its dictionary, so callers can read stream and dictionary keys alike.
  if (target->type_ == PDFOBJ_STREAM) return static_cast<CPDF_StreamObject*>(target)->GetDict();
  return nullptr;
}

// Does not follow references: a reference gives null, unlike GetDict.
const CPDF_DictObject* CPDF_Object::GetDirectDict(const CPDF_Object* object) {
  if (!object) return nullptr;
  if (object->type_ == PDFOBJ_DICTIONARY) return static_cast<const CPDF_DictObject*>(object);
  if (object->type_ == PDFOBJ_STREAM)
    return static_cast<const CPDF_StreamObject*>(object)->GetDict();
  return nullptr;
}

CPDF_ArrayObject* CPDF_Object::AsArray(CPDF_Object* object) {
  return object && object->type_ == PDFOBJ_ARRAY ? static_cast<CPDF_ArrayObject*>(object) : nullptr;
}

CPDF_Object* CPDF_Object::Clone(const CPDF_Object* object, bool direct) {
  // The visited map is shared by the whole recursion, so with direct each object number is copied
  // into the result at most once.
  CQX_PtrHashMap visited(10);
  return CloneWithVisited(object, direct, visited);
}

namespace {

CPDF_Object* CloneWithVisited(const CPDF_Object* object, bool direct, CQX_PtrHashMap& visited) {
  if (!object) return nullptr;
  switch (object->GetType()) {
    case PDFOBJ_BOOLEAN:
      return CPDF_BoolObject::Create(static_cast<const CPDF_BoolObject*>(object)->GetValue());
    case PDFOBJ_NUMBER: {
      auto* number = static_cast<const CPDF_NumberObject*>(object);
      if (number->IsInteger()) return CPDF_NumberObject::Create(number->GetIntValue());
      return CPDF_NumberObject::CreateFloat(number->GetFloatValue());
    }
    case PDFOBJ_STRING: {
      auto* string = static_cast<const CPDF_StringObject*>(object);
      return CPDF_StringObject::Create(string->GetBytes(), string->IsHex());
    }
    case PDFOBJ_NAME:
      return CPDF_NameObject::Create(static_cast<const CPDF_NameObject*>(object)->GetName());
    case PDFOBJ_NULL: return CPDF_NullObject::Create();
    case PDFOBJ_ARRAY: {
      auto* source = static_cast<const CPDF_ArrayObject*>(object);
      CPDF_ArrayObject* copy = CPDF_ArrayObject::Create();
      if (!copy) return nullptr;
      for (int i = 0; i < source->GetCount(); ++i) {
        CPDF_Object* element = CloneWithVisited(source->GetRaw(i), direct, visited);
        // An element that fails to clone is dropped, so the copy can be shorter than the source;
        // an element that cannot be appended is destroyed.
        if (element && !copy->AppendDirect(element)) CPDF_Object::Destroy(element);
      }
      return copy;
    }
    case PDFOBJ_DICTIONARY: {
      auto* source = static_cast<const CPDF_DictObject*>(object);
      CPDF_DictObject* copy = CPDF_DictObject::Create();
      if (!copy) return nullptr;
      QX_Position position = source->FirstPosition();
      while (position) {
        CQX_ByteStr key;
        CPDF_Object* value = source->NextEntry(position, key);
        CPDF_Object* element = CloneWithVisited(value, direct, visited);
        if (element && !copy->SetDirect(key, element)) CPDF_Object::Destroy(element);
      }
      return copy;
    }
    case PDFOBJ_STREAM: {
      auto* source = static_cast<const CPDF_StreamObject*>(object);
      CPDF_StreamContents contents;
      contents.Load(source, true, 0, false);
      const uint32_t size = contents.GetSize();
      uint8_t* data = nullptr;
      // An empty stream keeps null data; otherwise the copy takes over the loaded buffer.
      if (size) {
        data = contents.TakeData();
        if (!data) return nullptr;
      }
      auto* dict =
          static_cast<CPDF_DictObject*>(CloneWithVisited(source->GetDict(), direct, visited));
      CPDF_StreamObject* copy = CPDF_StreamObject::Create(data, size, dict);
      // When the stream cannot be created, both the buffer and the cloned dictionary are freed,
      // since no object owns them.
      if (!copy) {
        QX_Free(data, 0);
        CPDF_Object::Destroy(dict);
      }
      return copy;
    }
    case PDFOBJ_REFERENCE: {
      auto* ref = static_cast<const CPDF_RefObject*>(object);
      void* seen = nullptr;
      // With direct, the first reference to each object number is replaced by a copy of its
      // target. Later references to that number, including a loop back to an object being copied,
      // stay references, which ends the recursion.
      if (direct && !visited.Lookup(ObjNumKey(ref->GetRefNum()), seen)) {
        visited[ObjNumKey(ref->GetRefNum())] = ObjNumKey(1);
        CPDF_Object* target = CPDF_Object::Resolve(ref);
        return target ? CloneWithVisited(target, true, visited) : nullptr;
      }
      return CPDF_RefObject::Create(ref->GetTable(), ref->GetRefNum());
    }
    default: return nullptr;
  }
}

}  // namespace

// --- numbers -------------------------------------------------------------------------------

CPDF_NumberObject::CPDF_NumberObject(int value) : is_integer_(1), int_value_(value) {
  type_ = PDFOBJ_NUMBER;
}

// Integers and floats share int_value_; a float's bit pattern is copied in with memcpy and reread
// as a float.
CPDF_NumberObject::CPDF_NumberObject(bool is_integer, uint32_t bits) : is_integer_(is_integer) {
  std::memcpy(&int_value_, &bits, sizeof bits);
  type_ = PDFOBJ_NUMBER;
}

CPDF_NumberObject::CPDF_NumberObject(const CQX_ByteSpan& text) {
  bool is_integer = true;
  uint32_t bits = 0;
  // The parser decides between integer and float and returns the bits to store.
  QX_ParseNumber(text, &is_integer, &bits);
  is_integer_ = is_integer ? 1 : 0;
  std::memcpy(&int_value_, &bits, sizeof bits);
  type_ = PDFOBJ_NUMBER;
}

CPDF_NumberObject* CPDF_NumberObject::CreateFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return new CPDF_NumberObject(false, bits);
}

// --- arrays --------------------------------------------------------------------------------

CPDF_ArrayObject::~CPDF_ArrayObject() {
  // Elements are released, so direct ones are destroyed and numbered ones stay with the object
  // table.
  for (int i = 0; i < elements_.GetSize(); ++i) CPDF_Object::Release(Slots()[i]);
  elements_.RemoveAll();
}

CPDF_Object* CPDF_ArrayObject::GetRaw(int index) const {
  if (index < 0 || index >= elements_.GetSize()) return nullptr;
  return Slots()[index];
}

CPDF_Object* CPDF_ArrayObject::GetResolved(int index) const { return ResolveFully(GetRaw(index)); }

CPDF_DictObject* CPDF_ArrayObject::GetDict(int index) const {
  return CPDF_Object::GetDict(GetRaw(index));
}

CPDF_StreamObject* CPDF_ArrayObject::GetStream(int index) const {
  CPDF_Object* target = GetResolved(index);
  return target && target->GetType() == PDFOBJ_STREAM ? static_cast<CPDF_StreamObject*>(target)
                                                      : nullptr;
}

CPDF_ArrayObject* CPDF_ArrayObject::GetArray(int index) const {
  return AsArray(GetResolved(index));
}

// Needs exactly four numbers, taken as left, bottom, right, top; any other count gives a default
// rectangle.
CQX_RealRect CPDF_ArrayObject::GetRect() const {
  CQX_RealRect rect;
  if (GetCount() != 4) return rect;
  rect.left = GetNumber(0);
  rect.bottom = GetNumber(1);
  rect.right = GetNumber(2);
  rect.top = GetNumber(3);
  return rect;
}

CQX_Matrix2x3 CPDF_ArrayObject::GetMatrix() const {
  // Needs exactly six numbers; any other count gives a default matrix.
  if (GetCount() != 6) return CQX_Matrix2x3();
  return CQX_Matrix2x3(GetNumber(0), GetNumber(1), GetNumber(2), GetNumber(3), GetNumber(4),
                       GetNumber(5));
}

CPDF_Object* CPDF_ArrayObject::Store(CPDF_Object* object, CPDF_ObjectTable* table) {
  // A numbered object is replaced by a new reference through the table; a direct object is stored
  // as it is.
  if (object && object->GetObjNum() != 0) return CPDF_RefObject::Create(table, object->GetObjNum());
  return object;
}

bool CPDF_ArrayObject::Add(CPDF_Object* object, CPDF_ObjectTable* table) {
  CPDF_Object* stored = Store(object, table);
  if (!stored) return false;
  void* slot = elements_.InsertSpaceAt(elements_.GetSize(), 1);
  if (!slot) {
    // Only a reference made here is destroyed on failure; the caller's object is left as it was.
    if (stored != object) CPDF_Object::Destroy(stored);
    return false;
  }
  std::memcpy(slot, &stored, sizeof stored);
  stored->SetParent(this);
  MarkModified();
  return true;
}

// Stores without a parent link and without marking the array modified. Clone uses this to fill new
// copies.
bool CPDF_ArrayObject::AppendDirect(CPDF_Object* object) {
  void* slot = elements_.InsertSpaceAt(elements_.GetSize(), 1);
  if (!slot) return false;
  std::memcpy(slot, &object, sizeof object);
  return true;
}

void CPDF_ArrayObject::SetAt(int index, CPDF_Object* object, CPDF_ObjectTable* table) {
  // An index out of range leaves the array as it is.
  if (index < 0 || index >= elements_.GetSize()) return;
  CPDF_Object* stored = Store(object, table);
  if (!stored) return;
  // The old element is released only once a replacement exists, so a failed Store leaves the slot
  // untouched.
  CPDF_Object::Release(Slots()[index]);
  Slots()[index] = stored;
  stored->SetParent(this);
  MarkModified();
}

void CPDF_ArrayObject::RemoveAt(int index) {
  if (index < 0 || index >= elements_.GetSize()) return;
  // The element is released before its slot is removed, and the later elements move down one
  // place.
  CPDF_Object::Release(Slots()[index]);
  elements_.RemoveAt(index);
  MarkModified();
}

// --- dictionaries --------------------------------------------------------------------------

CPDF_DictObject::~CPDF_DictObject() {
  // Releases every value, as the array destructor does.
  QX_Position position = entries_.GetStartPosition();
  while (position) CPDF_Object::Release(static_cast<CPDF_Object*>(entries_.GetNextValue(position)));
  entries_.RemoveAll();
}

CPDF_Object* CPDF_DictObject::GetRaw(const CQX_ByteSpan& key) const {
  void* value = nullptr;
  return entries_.Lookup(key, value) ? static_cast<CPDF_Object*>(value) : nullptr;
}

bool CPDF_DictObject::HasKey(const CQX_ByteSpan& key) const {
  void* value = nullptr;
  return entries_.Lookup(key, value);
}

CPDF_Object* CPDF_DictObject::GetResolved(const CQX_ByteSpan& key) const {
  return ResolveFully(GetRaw(key));
}

CQX_ByteStr CPDF_DictObject::GetString(const CQX_ByteSpan& key) const {
  return CPDF_Object::GetString(GetRaw(key));
}

CQX_ByteSpan CPDF_DictObject::GetStringView(const CQX_ByteSpan& key) const {
  return CPDF_Object::GetStringView(GetRaw(key));
}

int CPDF_DictObject::GetInteger(const CQX_ByteSpan& key) const {
  return CPDF_Object::GetInteger(GetRaw(key));
}

int CPDF_DictObject::GetInteger(const CPDF_DictObject* dict, const CQX_ByteSpan& key,
                                int default_value) {
  if (!dict) return default_value;
  CPDF_Object* value = dict->GetRaw(key);
  return value ? CPDF_Object::GetInteger(value) : default_value;
}

float CPDF_DictObject::GetNumber(const CQX_ByteSpan& key) const {
  return CPDF_Object::GetNumber(GetRaw(key));
}

CPDF_DictObject* CPDF_DictObject::GetDict(const CQX_ByteSpan& key) const {
  return CPDF_Object::GetDict(GetRaw(key));
}

CPDF_ArrayObject* CPDF_DictObject::GetArray(const CQX_ByteSpan& key) const {
  return AsArray(GetResolved(key));
}

CPDF_StreamObject* CPDF_DictObject::GetStream(const CQX_ByteSpan& key) const {
  CPDF_Object* target = GetResolved(key);
  return target && target->GetType() == PDFOBJ_STREAM ? static_cast<CPDF_StreamObject*>(target)
                                                      : nullptr;
}

CQX_RealRect CPDF_DictObject::GetRect(const CQX_ByteSpan& key) const {
  CPDF_ArrayObject* array = GetArray(key);
  return array ? array->GetRect() : CQX_RealRect();
}

CQX_Matrix2x3 CPDF_DictObject::GetMatrix(const CQX_ByteSpan& key) const {
  CPDF_ArrayObject* array = GetArray(key);
  return array ? array->GetMatrix() : CQX_Matrix2x3();
}

CPDF_Object* CPDF_DictObject::NextEntry(QX_Position& position, CQX_ByteStr& key) const {
  // Advances position; a null position, meaning the end was reached, gives null and leaves key
  // unchanged.
  if (!position) return nullptr;
  void* value = nullptr;
  entries_.GetNextAssoc(position, key, value);
  return static_cast<CPDF_Object*>(value);
}

int CPDF_DictObject::GetEntryCount() const {
  // The map's count is not used; the entries are counted by walking them.
  int count = 0;
  QX_Position position = entries_.GetStartPosition();
  while (position) {
    entries_.GetNextValue(position);
    ++count;
  }
  return count;
}

void CPDF_DictObject::SetAt(const CQX_ByteSpan& key, CPDF_Object* object, CPDF_ObjectTable* table) {
  CPDF_Object* old = GetRaw(key);
  // Setting the object that is already there does nothing, so it is not released.
  if (old && old == object) return;
  CPDF_Object* stored = object;
  if (object && object->GetObjNum() != 0) {
    stored = CPDF_RefObject::Create(table, object->GetObjNum());
    if (!stored) return;
  }
  if (stored) {
    if (!entries_.SetAt(key, stored)) {
      if (stored != object) CPDF_Object::Destroy(stored);
      return;
    }
    stored->SetParent(this);
  } else {
    // A null object removes the key.
    entries_.RemoveKey(key);
  }
  // The old value is released only after the new one is stored; when storing fails, the old entry
  // stays and is kept.
  CPDF_Object::Release(old);
  MarkModified();
}

// Stores as it is, without turning a numbered object into a reference, without a parent link and
// without marking the dictionary modified.
bool CPDF_DictObject::SetDirect(const CQX_ByteSpan& key, CPDF_Object* object) {
  CPDF_Object* old = GetRaw(key);
  if (!entries_.SetAt(key, object)) return false;
  if (old != object) CPDF_Object::Release(old);
  return true;
}

void CPDF_DictObject::SetInteger(const CQX_ByteSpan& key, int value) {
  if (CPDF_NumberObject* number = CPDF_NumberObject::Create(value)) SetAt(key, number);
}

void CPDF_DictObject::SetName(const CQX_ByteSpan& key, const CQX_ByteStr& name) {
  if (CPDF_NameObject* object = CPDF_NameObject::Create(name)) SetAt(key, object);
}

void CPDF_DictObject::RemoveAt(const CQX_ByteSpan& key) {
  void* value = nullptr;
  if (!entries_.Lookup(key, value)) return;
  entries_.RemoveKey(key);
  CPDF_Object::Release(static_cast<CPDF_Object*>(value));
  MarkModified();
}

void CPDF_DictObject::RenameKey(const CQX_ByteSpan& old_key, const CQX_ByteSpan& new_key) {
  void* value = nullptr;
  if (!entries_.Lookup(old_key, value)) return;
  // Renaming a key to itself is a no-op; releasing here would destroy a value that is still in
  // use.
  if (old_key == new_key) return;
  // The key may point into the value being moved; keep a copy before the map changes.
  const CQX_ByteStr new_copy(new_key);
  void* replaced = nullptr;
  const bool had_new = entries_.Lookup(new_copy, replaced);
  // When the new key cannot be set, the map keeps the old key and nothing is released.
  if (!entries_.SetAt(new_copy, value)) return;
  entries_.RemoveKey(old_key);
  // A value already stored under the new key is released, unless it is the value being moved.
  if (had_new && replaced != value) CPDF_Object::Release(static_cast<CPDF_Object*>(replaced));
  MarkModified();
}

// --- streams -------------------------------------------------------------------------------

CPDF_StreamObject::CPDF_StreamObject(uint8_t* data, uint32_t size, CPDF_DictObject* dict)
    : dict_(dict), raw_size_(size), data_(data) {
  // Data is freed only while generation_ is -1, which marks an in-memory buffer that the stream
  // owns.
  type_ = PDFOBJ_STREAM;
}

CPDF_StreamObject::~CPDF_StreamObject() {
  FreeData();
  CPDF_Object::Release(dict_);
}

void CPDF_StreamObject::FreeData() {
  if (generation_ == -1) QX_Free(data_, 0);
  data_ = nullptr;
}

void CPDF_StreamObject::SetFileData(IQX_FileRead* file, uint32_t offset, uint32_t size,
                                    int generation) {
  FreeData();
  file_ = file;
  file_offset_ = offset;
  raw_size_ = size;
  // A negative generation becomes 0, so a file-backed stream never goes back to freeing memory
  // data.
  generation_ = generation < 0 ? 0 : generation;
}

int CPDF_StreamObject::ReadRawData(uint32_t offset, uint8_t* buffer, uint32_t size) const {
  // A range outside the stream's bytes would read past the data.
  if (offset > raw_size_ || size > raw_size_ - offset) return 0;
  if (generation_ != -1) {
    // File reads take int offsets, so the absolute position and the size must both fit in 31 bits.
    if (!file_ || file_offset_ + static_cast<uint64_t>(offset) > 0x7FFFFFFF || size > 0x7FFFFFFF)
      return 0;
    return file_->ReadAt(buffer, static_cast<int>(file_offset_ + offset), static_cast<int>(size))
               ? 1
               : 0;
  }
  // An in-memory stream with no data, or a read of zero bytes, succeeds without copying anything.
  if (data_ && size) std::memcpy(buffer, data_ + offset, size);
  return 1;
}

// --- object table --------------------------------------------------------------------------

CPDF_ObjectTable::~CPDF_ObjectTable() {
  QX_Position position = objects_.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    objects_.GetNextAssoc(position, key, value);
    // Table entries are numbered, so Release would skip them; Destroy is called directly.
    CPDF_Object::Destroy(static_cast<CPDF_Object*>(value));
  }
  objects_.RemoveAll();
}

CPDF_Object* CPDF_ObjectTable::Lookup(uint32_t objnum, CPDF_ParseContext* context) {
  // Object number 0 is never a table entry.
  if (objnum == 0) return nullptr;
  CQX_ScopedLock lock(&lock_);
  void* value = nullptr;
  if (objects_.Lookup(ObjNumKey(objnum), value)) {
    auto* object = static_cast<CPDF_Object*>(value);
    // A cached entry marked with kPdfInvalidObjNum reads as missing, and it is not parsed again.
    return object && object->GetObjNum() != kPdfInvalidObjNum ? object : nullptr;
  }
  if (!loader_) return nullptr;
  CPDF_Object* object = loader_->ParseIndirectObject(this, objnum, context);
  if (!object) return nullptr;
  // A parsed object gets its number and a clear modified flag, so only later edits mark it
  // changed.
  object->SetObjNum(objnum);
  object->SetModified(false);
  if (objnum > last_objnum_) last_objnum_ = objnum;
  void* existing = nullptr;
  // When an entry for this number appeared while parsing, a different object in it is destroyed
  // before the new one replaces it.
  if (objects_.Lookup(ObjNumKey(objnum), existing) && existing != object)
    CPDF_Object::Destroy(static_cast<CPDF_Object*>(existing));
  objects_[ObjNumKey(objnum)] = object;
  return object;
}

int CPDF_ObjectTable::IsFormStream(uint32_t objnum, int* is_form) {
  *is_form = 0;
  {
    // The lock covers only the cache check; it is released before the loader is asked.
    CQX_ScopedLock lock(&lock_);
    void* value = nullptr;
    if (objects_.Lookup(ObjNumKey(objnum), value)) {
      auto* object = static_cast<CPDF_Object*>(value);
      if (object && object->GetType() == PDFOBJ_STREAM) {
        CPDF_DictObject* dict = static_cast<CPDF_StreamObject*>(object)->GetDict();
        *is_form = dict && dict->GetStringView("Subtype") == CQX_ByteSpan("Form");
      }
      // A cached object answers directly: only a stream whose Subtype is Form counts as a form.
      return 1;
    }
  }
  if (loader_) return loader_->IsFormStream(objnum, is_form);
  // With no loader, an unknown object number reports success with *is_form left at 0.
  return 1;
}
